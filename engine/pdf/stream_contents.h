// Reads a stream whole: from memory or the document file, decrypted, through its filters.
#ifndef PDF_STREAM_CONTENTS_H_
#define PDF_STREAM_CONTENTS_H_

#include <cstdint>

#include "base/byte_string.h"
#include "pdf/pdf_object.h"

class CPDF_StreamContents {
 public:
  CPDF_StreamContents() = default;
  ~CPDF_StreamContents();
  CPDF_StreamContents(const CPDF_StreamContents&) = delete;
  CPDF_StreamContents& operator=(const CPDF_StreamContents&) = delete;

  // raw: no filters; image_access: stop before a final image-style filter and report it.
  void Load(const CPDF_Object* stream, bool raw, uint32_t estimated_size, bool image_access);

  const uint8_t* GetData() const;
  uint32_t GetSize() const;
  // The caller owns the result (free with QX_Free); null when there is nothing or no memory.
  uint8_t* TakeData();

  const CQX_ByteStr& GetImageEncoding() const { return image_encoding_; }
  CPDF_DictObject* GetImageParams() const { return image_params_; }
  bool OwnsData() const { return owns_data_ != 0; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  int32_t owns_data_ = 0;
  CQX_ByteStr image_encoding_;
  CPDF_DictObject* image_params_ = nullptr;
  const CPDF_StreamObject* stream_ = nullptr;
  uint8_t* source_buffer_ = nullptr;
};

#endif  // PDF_STREAM_CONTENTS_H_
