// UTF-8 <-> UTF-16 for the library's trace and store files.
#ifndef SEALSUITE_SEALCORE_TEXT_CODEC_H
#define SEALSUITE_SEALCORE_TEXT_CODEC_H

#include <string>

namespace sealcore {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// Reads an environment variable; empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name);

}  // namespace sealcore

#endif
