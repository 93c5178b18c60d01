// The line-and-tab layout shared by the library's text files: the store, the stored templates and
// the policy a protected file carries.
#ifndef SEALSUITE_SEALCORE_RECORD_TEXT_H
#define SEALSUITE_SEALCORE_RECORD_TEXT_H

#include <string>
#include <vector>

namespace sealcore {

// Split at LF; a final LF adds no empty line.
std::vector<std::string> SplitLines(const std::string& text);

// Split at tabs; a line without a tab is one field.
std::vector<std::string> SplitFields(const std::string& line);

// The lines after the first, which must be magic; a CR before each LF is dropped. False when the
// text is empty or starts with another line.
bool ReadRecords(const std::string& text, const char* magic, std::vector<std::string>& records);

}  // namespace sealcore

#endif
