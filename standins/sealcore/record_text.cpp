#include "record_text.h"

namespace sealcore {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (;;) {
    const size_t tab = line.find('\t', begin);
    fields.push_back(
        line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
    if (tab == std::string::npos) return fields;
    begin = tab + 1;
  }
}

bool ReadRecords(const std::string& text, const char* magic, std::vector<std::string>& records) {
  records = SplitLines(text);
  for (std::string& line : records)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  if (records.empty() || records.front() != magic) return false;
  records.erase(records.begin());
  return true;
}

}  // namespace sealcore
