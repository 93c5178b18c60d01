// The objects behind the protector, decryptor and encryption-information handles.
#ifndef SEALSUITE_SEALCORE_PROTECTION_OBJECTS_H
#define SEALSUITE_SEALCORE_PROTECTION_OBJECTS_H

#include "object_registry.h"
#include "protection_policy.h"
#include "sealcore.h"

#include <string>
#include <vector>

namespace sealcore {

// The protector and the decryptor both work through the files found under their source.
class FileListObject : public HandleObject {
 public:
  explicit FileListObject(Family family) : HandleObject(family) {}

  std::vector<std::wstring> files;
  bool preserveAttributes = false;
};

class Sealer : public FileListObject {
 public:
  Sealer() : FileListObject(Family::Sealer) {}

  bool templateSet = false;
  ProtectionPolicy policy;  // template, issuer and users; options are set per file
};

class Decryptor : public FileListObject {
 public:
  Decryptor() : FileListObject(Family::Decryptor) {}
};

class EncryptInfo : public HandleObject {
 public:
  EncryptInfo() : HandleObject(Family::EncryptInfo) {}

  bool sourceSet = false;
  // What reading the policy of the source gave, kept so that a large file is read once.
  QRMS_RESULT policyResult = QRMS_E_NO_SOURCE;
  ProtectionPolicy policy;
};

}  // namespace sealcore

#endif
