// Interfaces of the modules whose codecs are not built yet. The manager keeps a slot for each and
// leaves it null; each interface gains its operations when its module lands.
#ifndef CODEC_PENDING_MODULES_H_
#define CODEC_PENDING_MODULES_H_

class ICodec_JpxModule {
 public:
  virtual ~ICodec_JpxModule() = default;
};

#endif  // CODEC_PENDING_MODULES_H_
