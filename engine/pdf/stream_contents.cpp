/*
 * Gives callers a stream's whole data. Load either lends the bytes a memory stream already holds,
 * or builds an owned buffer by reading a file stream, decrypting it and running its filters.
 * owns_data_ decides whether GetData and GetSize report that buffer or the stream's own bytes.
 * TakeData hands an owned buffer to the caller or copies lent bytes. Before Load, GetData gives
 * null and GetSize 0.
 */
#include "pdf/stream_contents.h"

#include <cstring>

#include "base/grow_buffer.h"
#include "pdf/stream_filters.h"

CPDF_StreamContents::~CPDF_StreamContents() {
  if (owns_data_) QX_Free(data_, 0);
  QX_Free(source_buffer_, 0);
}

const uint8_t* CPDF_StreamContents::GetData() const {
  if (owns_data_) return data_;
  return stream_ ? stream_->GetInMemoryData() : nullptr;
}

uint32_t CPDF_StreamContents::GetSize() const {
  if (owns_data_) return size_;
  // A file stream that could not be read lends nothing: its raw size would describe no bytes.
  return stream_ && stream_->GetInMemoryData() ? stream_->GetRawSize() : 0;
}

// The owned buffer passes to the caller and is cleared here, so the destructor will not free it
// and later calls give null.
uint8_t* CPDF_StreamContents::TakeData() {
  if (owns_data_) {
    uint8_t* data = data_;
    data_ = nullptr;
    size_ = 0;
    return data;
  }
  const uint8_t* data = GetData();
  const uint32_t size = GetSize();
  if (!data || !size) return nullptr;
  auto* copy = static_cast<uint8_t*>(QX_Allocate(size, QX_ALLOC_QUIET));
  if (copy) std::memcpy(copy, data, size);
  return copy;
}

void CPDF_StreamContents::Load(const CPDF_Object* object, bool raw, uint32_t estimated_size,
                               bool image_access) {
  if (!object || object->GetType() != PDFOBJ_STREAM) return;
  const auto* stream = static_cast<const CPDF_StreamObject*>(object);
  stream_ = stream;
  const CPDF_DictObject* dict = stream->GetDict();
  const bool has_filter = dict && dict->HasKey("Filter");
  // A memory stream read raw or without filters is simply lent: owns_data_ stays 0 and GetData
  // returns the stream's bytes.
  if (stream->IsMemoryBased() && (!has_filter || raw)) return;  // the stream's own bytes
  const uint32_t raw_size = stream->GetRawSize();
  if (raw_size == 0) return;

  const uint8_t* source = nullptr;
  if (!stream->IsMemoryBased()) {
    source_buffer_ = static_cast<uint8_t*>(QX_Allocate(raw_size, QX_ALLOC_QUIET));
    if (!source_buffer_) return;
    if (!stream->ReadRawData(0, source_buffer_, raw_size)) {
      QX_Free(source_buffer_, 0);
      source_buffer_ = nullptr;
      return;
    }
    source = source_buffer_;
  } else {
    source = stream->GetInMemoryData();
    if (!source) return;
  }

  const uint8_t* decrypted = source;
  uint32_t decrypted_size = raw_size;
  uint8_t* decrypted_buffer = nullptr;
  if (CPDF_StreamDecryptor* decryptor = stream->GetDecryptor()) {
    CQX_GrowBuffer buffer;
    const uint32_t hint = decryptor->SizeHint(raw_size);
    if (hint > 0 && hint <= 0x7FFFFFFF) buffer.Reserve(static_cast<int>(hint), 0);
    void* context = decryptor->Start(stream->GetObjNum(), stream->GetGeneration());
    const bool ok = decryptor->DecryptBlock(context, source, raw_size, buffer) &&
                    decryptor->Finish(context, buffer);
    if (!ok) {
      QX_Free(source_buffer_, 0);
      source_buffer_ = nullptr;
      return;
    }
    decrypted_buffer = buffer.GetData();
    decrypted_size = static_cast<uint32_t>(buffer.GetLength());
    // Detaching keeps the decrypted bytes alive after buffer goes out of scope; from here this
    // function is responsible for them.
    buffer.DetachData();
    decrypted = decrypted_buffer;
  }

  const uint8_t* result = decrypted;
  uint32_t result_size = decrypted_size;
  if (has_filter && !raw) {
    uint8_t* decoded = nullptr;
    uint32_t decoded_size = 0;
    // When decoding fails, result stays the decrypted bytes, so the caller still gets the
    // undecoded data.
    if (PDF_DecodeFilters(decrypted, decrypted_size, dict, &decoded, &decoded_size,
                          &image_encoding_, &image_params_, estimated_size, image_access)) {
      result = decoded;
      result_size = decoded_size;
    }
  }

  // Intermediate buffers are freed unless one of them became the result, which data_ then owns.
  if (source_buffer_ && source_buffer_ != result) QX_Free(source_buffer_, 0);
  if (decrypted_buffer && decrypted_buffer != result) QX_Free(decrypted_buffer, 0);
  source_buffer_ = nullptr;
  // The filter chain can hand back its input unchanged, for example when the first filter is an
  // image filter; for an unencrypted memory stream that input is the stream's own memory, so it is
  // lent and not owned.
  const bool is_stream_data = stream->IsMemoryBased() && result == stream->GetInMemoryData();
  owns_data_ = is_stream_data ? 0 : 1;
  data_ = is_stream_data ? nullptr : const_cast<uint8_t*>(result);
  size_ = result_size;
}
