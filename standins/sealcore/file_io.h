// Small whole-file helpers of the library's own files (store, templates).
#ifndef SEALSUITE_SEALCORE_FILE_IO_H
#define SEALSUITE_SEALCORE_FILE_IO_H

#include <cstdint>
#include <string>

namespace sealcore {

// Drops separators at the end of a folder path, but not the one of a drive's root ("C:\\").
std::wstring WithoutTrailingSeparators(std::wstring folder);
// Creates each missing folder of an absolute path; true when the folder exists afterwards.
bool CreateFolderChain(const std::wstring& folder);
bool ReadWholeFile(const std::wstring& path, std::string& bytes, uint64_t limit = 16u << 20);
// Written beside the target and moved over it, so that a file is never half written.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);

}  // namespace sealcore

#endif
