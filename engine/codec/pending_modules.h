// Interfaces of the modules whose codecs are not built yet. The manager keeps a slot for each and
// leaves it null; each interface gains its operations when its module lands.
#ifndef CODEC_PENDING_MODULES_H_
#define CODEC_PENDING_MODULES_H_

class ICodec_FaxModule {
 public:
  virtual ~ICodec_FaxModule() = default;
};

class ICodec_JpegModule {
 public:
  virtual ~ICodec_JpegModule() = default;
};

class ICodec_JpxModule {
 public:
  virtual ~ICodec_JpxModule() = default;
};

class ICodec_IccModule {
 public:
  virtual ~ICodec_IccModule() = default;
};

class ICodec_GifModule {
 public:
  virtual ~ICodec_GifModule() = default;
};

class ICodec_BmpModule {
 public:
  virtual ~ICodec_BmpModule() = default;
};

class ICodec_TiffModule {
 public:
  virtual ~ICodec_TiffModule() = default;
};

#endif  // CODEC_PENDING_MODULES_H_
