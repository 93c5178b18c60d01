// Push clients of the GIF and BMP modules as an application writes them: they feed a file in
// blocks of a chosen size, reposition on request and collect what the callbacks hand out.
#ifndef CODEC_TESTS_GIF_BMP_CLIENTS_H_
#define CODEC_TESTS_GIF_BMP_CLIENTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "codec/bmp_module.h"
#include "codec/gif_module.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;

std::string GifBmpFixturePath(const std::string& name);
bool ReadGifBmpFixture(const std::string& name, Bytes* data);
// The manifest's lines, split at blanks.
std::vector<std::vector<std::string>> GifBmpManifest();

// Hands a file to a reader: the uncommitted window followed by up to block_size new bytes.
class BlockFeeder {
 public:
  BlockFeeder(const Bytes& file, size_t block_size) : file_(file), block_size_(block_size) {}
  // False when the file has no more bytes.
  bool Feed(uint32_t available, const uint8_t* window, std::vector<uint8_t>* buffer);
  // Stream offset of the first byte of a window of `available` bytes.
  uint32_t WindowOffset(uint32_t available) const {
    return static_cast<uint32_t>(next_ - available);
  }
  bool Seek(uint32_t offset);

 private:
  const Bytes& file_;
  size_t block_size_;
  size_t next_ = 0;
};

struct GifFrameSeen {
  QX_IntRect rect;
  int local_palette_count = 0;
  Bytes local_palette;
  int delay = 0;
  bool user_input = false;
  int transparent_index = 0;
  int disposal = 0;
  bool interlaced = false;
  uint32_t data_position = 0;
  Bytes indices;               // width x height
  std::vector<int> row_order;  // row numbers in the order delivered
};

class GifClient {
 public:
  // Installs the callbacks in the module.
  GifClient(CCodec_GifModule* module, const Bytes& file, size_t block_size);
  ~GifClient();

  void* context() const { return context_; }
  // Runs a step, feeding more input while it answers 2; 2 at the end means the file ran out.
  int ReadHeader();
  int LoadFrameInfo(int* frame_count);
  int LoadFrame(int index, CCodec_ImageAttributes* attributes = nullptr);

  int width = 0;
  int height = 0;
  int global_palette_count = 0;
  Bytes global_palette;
  int background_index = 0;
  std::vector<GifFrameSeen> frames;  // by frame index, filled as frames are loaded
  std::vector<int> palette_buffer_frames;
  int current = -1;
  bool refuse_frame_start = false;

 private:
  template <typename Step>
  int Run(Step step);
  static void Position(void* self, uint32_t* offset);
  static uint8_t* PaletteBuffer(void* self, int frame_index, int byte_size);
  static bool FrameStart(void* self, uint32_t data_position, const QX_IntRect& frame,
                         int local_palette_count, uint8_t* local_palette, int delay,
                         bool user_input, int transparent_index, int disposal, bool interlaced);
  static void Row(void* self, int row_number, uint8_t* row);

  CCodec_GifModule* module_;
  BlockFeeder feeder_;
  std::vector<uint8_t> buffer_;
  void* context_ = nullptr;
};

class BmpClient {
 public:
  BmpClient(CCodec_BmpModule* module, const Bytes& file, size_t block_size);
  ~BmpClient();

  void* context() const { return context_; }
  int ReadHeader(CCodec_ImageAttributes* attributes = nullptr);
  int LoadImage();
  // RGB pixels, top row first, through the palette where there is one.
  Bytes Rgb() const;

  int width = 0;
  int height = 0;
  bool top_down = false;
  int components = 0;
  std::vector<uint32_t> palette;
  std::vector<Bytes> rows;  // by row index, as delivered
  std::vector<int> row_order;
  bool refuse_seek = false;

 private:
  template <typename Step>
  int Run(Step step);
  static bool Seek(void* self, uint32_t offset);
  static void Row(void* self, int row_index, uint8_t* row);

  CCodec_BmpModule* module_;
  BlockFeeder feeder_;
  std::vector<uint8_t> buffer_;
  void* context_ = nullptr;
};

}  // namespace codec_test

#endif  // CODEC_TESTS_GIF_BMP_CLIENTS_H_
