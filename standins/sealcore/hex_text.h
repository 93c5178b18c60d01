// Bytes as hexadecimal text, as the policy and the local store keep them: lower case when written,
// either case when read.
#ifndef SEALSUITE_SEALCORE_HEX_TEXT_H
#define SEALSUITE_SEALCORE_HEX_TEXT_H

#include <string>

namespace sealcore {

std::string ToHex(const std::string& bytes);
// False on an odd length or a character that is not a hex digit; `bytes` is then left as it was.
bool FromHex(const std::string& hex, std::string& bytes);

}  // namespace sealcore

#endif
