// The objects behind the protector, decryptor and encryption-information handles.
#ifndef SEALSUITE_SEALCORE_PROTECTION_OBJECTS_H
#define SEALSUITE_SEALCORE_PROTECTION_OBJECTS_H

#include "object_registry.h"

namespace sealcore {

class Sealer : public HandleObject {
 public:
  Sealer() : HandleObject(Family::Sealer) {}
};

class Decryptor : public HandleObject {
 public:
  Decryptor() : HandleObject(Family::Decryptor) {}
};

class EncryptInfo : public HandleObject {
 public:
  EncryptInfo() : HandleObject(Family::EncryptInfo) {}
};

}  // namespace sealcore

#endif
