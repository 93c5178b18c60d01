// The objects behind the protector, decryptor and encryption-information handles.
#ifndef SEALSUITE_SEALCORE_PROTECTION_OBJECTS_H
#define SEALSUITE_SEALCORE_PROTECTION_OBJECTS_H

#include "object_registry.h"
#include "protection_policy.h"

#include <string>
#include <vector>

namespace sealcore {

class Sealer : public HandleObject {
 public:
  Sealer() : HandleObject(Family::Sealer) {}

  std::vector<std::wstring> files;
  bool templateSet = false;
  ProtectionPolicy policy;  // template, issuer and users; options are set per file
  bool preserveAttributes = false;
};

class Decryptor : public HandleObject {
 public:
  Decryptor() : HandleObject(Family::Decryptor) {}

  std::vector<std::wstring> files;
  bool preserveAttributes = false;
};

class EncryptInfo : public HandleObject {
 public:
  EncryptInfo() : HandleObject(Family::EncryptInfo) {}

  bool sourceSet = false;
  std::string bytes;
};

}  // namespace sealcore

#endif
