// Font files of a font-file source: collection headers, table directories, the name and OS/2
// tables, and the mapper's choice among the faces found.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/stream_interfaces.h"
#include "graphics/font_file_source.h"
#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/graphics_module.h"

namespace {

// Serves the input as a file: ReadNext moves the position, ReadAt leaves it alone.
class BytesFile final : public IQX_FileRead {
 public:
  // The size fits in an int because inputs above 0x1000000 bytes are refused.
  BytesFile(const uint8_t* data, size_t size) : data_(data), size_((int)size) {}
  void Release() override {}
  bool AtEnd() override { return position_ >= size_; }
  int Position() override { return position_; }
  int ReadNext(void* buffer, int n) override {
    // At most what is left is copied, e.g. size 10, position 8 and n 5 give 2; nothing left gives
    // 0.
    const int count = n < size_ - position_ ? n : size_ - position_;
    if (count <= 0) return 0;
    std::memcpy(buffer, data_ + position_, (size_t)count);
    position_ += count;
    return count;
  }
  int Size() override { return size_; }
  bool SetRange(int, int) override { return false; }
  void ClearRange() override {}
  bool ReadAt(void* buffer, int offset, int n) override {
    // Comparing n with size - offset avoids overflowing offset + n; e.g. size 10, offset 8 and n 3
    // fail.
    if (offset < 0 || n < 0 || offset > size_ || n > size_ - offset) return false;
    std::memcpy(buffer, data_ + offset, (size_t)n);
    return true;
  }

 private:
  const uint8_t* data_;
  int size_;
  int position_ = 0;
};

// Offers the one file under any index and does not own it.
class OneFileSource final : public IQX_FontFileSource {
 public:
  explicit OneFileSource(IQX_FileRead* file) : file_(file) {}
  int GetCount() override { return 1; }
  IQX_FileRead* GetFile(int) override { return file_; }

 private:
  IQX_FileRead* file_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x1000000) return 0;
  // The graphics module is made once and kept for every later input.
  if (!CQX_GraphicsModule::Get()) CQX_GraphicsModule::Create();
  CQX_FontManager* manager = CQX_GraphicsModule::Get()->GetFontManager();
  manager->InitFreeType();
  BytesFile file(data, size);
  OneFileSource source(&file);
  CQX_FontFileFaces faces;
  faces.Update(&source, manager->GetFTLibrary());
  // Bits of the first byte pick charset 128 or 0, the two flags, and weight 700 or 400.
  faces.Choose(data[0] & 1 ? 128 : 0, "Arial", (data[0] & 2) != 0, (data[0] & 4) != 0,
               data[0] & 8 ? 700 : 400, manager->GetFTLibrary());
  return 0;
}
