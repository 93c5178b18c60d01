// Small whole-file helpers of the library's files: its own (store, templates) and the documents it
// protects.
#ifndef SEALSUITE_SEALCORE_FILE_IO_H
#define SEALSUITE_SEALCORE_FILE_IO_H

#include "sealcore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sealcore {

// Drops separators at the end of a folder path, but not the one of a drive's root ("C:\\").
std::wstring WithoutTrailingSeparators(std::wstring folder);
// Creates each missing folder of an absolute path; true when the folder exists afterwards.
bool CreateFolderChain(const std::wstring& folder);

// The whole file, read with others still allowed to read it; QRMS_E_CANNOT_OPEN when it is missing,
// QRMS_E_FILE_ACCESS when it is locked, larger than limit or cannot be read to the end.
QRMS_RESULT ReadFileBytes(const std::wstring& path, std::string& bytes, uint64_t limit);
bool ReadWholeFile(const std::wstring& path, std::string& bytes, uint64_t limit = 16u << 20);

// A new file at temporary (replacing one there) holding bytes, flushed; deleted again on failure.
bool WriteNewFile(const std::wstring& temporary, const std::string& bytes);
// Moves temporary over path; the temporary is deleted when that fails.
bool MoveOver(const std::wstring& temporary, const std::wstring& path);
// The files of a folder matching pattern ("*.xml"), as full paths sorted by file name.
std::vector<std::wstring> ListFolderFiles(const std::wstring& folder, const std::wstring& pattern);

// Written beside the target under a name of its own and moved over it, so that a file is never
// half written and two writers never share a temporary file.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
// A temporary name beside path that no other thread or process picks.
std::wstring UniqueTemporaryPath(const std::wstring& path);

// The names Windows keeps for devices (CON, PRN, AUX, NUL, COM1..9, LPT1..9), also with an
// extension or trailing blanks: no file of such a name can be made.
bool IsReservedDeviceName(const std::wstring& name);

}  // namespace sealcore

#endif
