#ifndef JPX_JK_INPUT_H_
#define JPX_JK_INPUT_H_

#include "base/base_types.h"
#include "base/memory_manager.h"

class j2k_compressed_source;
class j2k_message;

// Marker codes of the code-stream.
#define JK_SOC 0xFF4F
#define JK_SIZ 0xFF51
#define JK_COD 0xFF52
#define JK_COC 0xFF53
#define JK_TLM 0xFF55
#define JK_PLM 0xFF57
#define JK_PLT 0xFF58
#define JK_QCD 0xFF5C
#define JK_QCC 0xFF5D
#define JK_RGN 0xFF5E
#define JK_POC 0xFF5F
#define JK_PPM 0xFF60
#define JK_PPT 0xFF61
#define JK_CRG 0xFF63
#define JK_COM 0xFF64
#define JK_SOT 0xFF90
#define JK_SOP 0xFF91
#define JK_EPH 0xFF92
#define JK_SOD 0xFF93
#define JK_EOC 0xFFD9

// Writes "<NAME>" for a known marker code, else "0x" and the code in hexadecimal.
void print_marker(int code, j2k_message& message);

// Buffered byte input. While marker watching is on, a marker code found inside the data is put
// back and thrown as an int (the 16-bit code), so the caller can read it again as a marker.
class jk_input {
 public:
  jk_input();
  virtual ~jk_input() {}
  jk_input(const jk_input&) = delete;
  jk_input& operator=(const jk_input&) = delete;

  bool get(QX_BYTE& byte);
  QX_INT32 read(QX_BYTE* destination, QX_INT32 count);
  virtual QX_INT32 skip(QX_INT32 count);
  // At most the bytes just read may be put back, and never more than six.
  void put_back(QX_BYTE byte);
  void put_back_code(int code);
  void start_marker_watch(bool reject_all);
  // False when a 0xFF byte is pending: its marker code would be incomplete.
  bool stop_marker_watch();
  bool is_exhausted() const { return exhausted; }
  void set_exhausted() { exhausted = true; }

 protected:
  static const int kPutBackRoom = 6;
  static const int kDataSize = 512;
  virtual bool load_buffer() = 0;
  void check_marker(QX_BYTE byte);
  QX_BYTE* data_start() { return buffer + kPutBackRoom; }
  void empty_buffer() { next_unread = buffer_end = data_start(); }

  QX_BYTE buffer[kPutBackRoom + kDataSize];
  QX_BYTE* next_unread;
  QX_BYTE* buffer_end;
  bool exhausted = false;
  bool watch_markers = false;
  bool last_was_ff = false;
  bool reject_all_markers = false;
};

// Input over the compressed data source of a code-stream.
class jk_compressed_input : public jk_input {
 public:
  explicit jk_compressed_input(j2k_compressed_source* source);
  QX_INT32 skip(QX_INT32 count) override;
  bool can_seek() const;
  // A negative position selects the precinct -1 - position of a caching source.
  void seek(QX_INT32 position);
  bool load_tile_header(QX_INT32 tile, QX_INT32 tile_count);
  QX_INT32 get_bytes_read();
  void set_exclusion(bool on);
  // Source position of the next unread byte.
  QX_INT64 position() const {
    return static_cast<QX_INT64>(buffer_offset) + (next_unread - buffer - kPutBackRoom);
  }

 protected:
  bool load_buffer() override;

 private:
  QX_INT32 fill(QX_INT64 wanted);

  j2k_compressed_source* source;
  QX_INT32 buffer_offset = 0;
  QX_INT32 byte_limit = 0x3FFFFFFF;
  QX_INT32 max_offset_read = 0;
  QX_INT32 excluded_bytes = 0;
  QX_BYTE* exclusion_mark = nullptr;
  QX_BYTE* saved_end = nullptr;
  bool cached_mode = false;
};

// 28 bytes of packet data or packed headers with a link to the next chunk.
struct jk_chunk {
  jk_chunk* next;
  QX_BYTE bytes[28];
};

// Hands out chunks from a free list refilled 200 at a time; shared by one code-stream.
class jk_chunk_server {
 public:
  jk_chunk_server() = default;
  ~jk_chunk_server();
  jk_chunk_server(const jk_chunk_server&) = delete;
  jk_chunk_server& operator=(const jk_chunk_server&) = delete;

  jk_chunk* get_chunk();
  void release_chunk(jk_chunk* chunk);
  void attach() { ++attach_count_; }
  int detach() { return --attach_count_; }
  void account_structure(QX_INT64 bytes) { structure_bytes_ += bytes; }
  QX_INT64 get_chunks_made() const { return chunks_made_; }
  QX_INT64 get_chunks_in_use() const { return chunks_in_use_; }
  QX_INT64 get_peak_chunks() const { return peak_chunks_; }

 private:
  struct block {
    block* next;
    jk_chunk chunks[200];
  };
  block* blocks_ = nullptr;
  jk_chunk* free_list_ = nullptr;
  QX_INT64 chunks_made_ = 0;
  QX_INT64 chunks_in_use_ = 0;
  QX_INT64 peak_chunks_ = 0;
  QX_INT64 structure_bytes_ = 0;
  int attach_count_ = 0;
};

// Input over the packed packet headers of a PPM or PPT set, kept in chunks until destruction.
class jk_pph_input : public jk_input {
 public:
  explicit jk_pph_input(jk_chunk_server* server);
  ~jk_pph_input() override;
  void add_bytes(const QX_BYTE* data, QX_INT32 count);

 protected:
  bool load_buffer() override;

 private:
  jk_chunk* first_chunk = nullptr;
  jk_chunk* read_chunk = nullptr;
  jk_chunk* write_chunk = nullptr;
  QX_INT32 read_pos = 0;
  QX_INT32 write_pos = 0;
  jk_chunk_server* server;
};

// Buffered big-endian output of the marker writers.
class jk_marker_output {
 public:
  jk_marker_output() : next_free(buffer), buffer_end(buffer + sizeof(buffer)) {}
  virtual ~jk_marker_output() {}
  jk_marker_output(const jk_marker_output&) = delete;
  jk_marker_output& operator=(const jk_marker_output&) = delete;

  void put_byte(QX_BYTE value) {
    if (next_free == buffer_end) flush();
    *next_free++ = value;
  }
  int put_word(QX_UINT32 value) {
    put_byte(static_cast<QX_BYTE>(value >> 8));
    put_byte(static_cast<QX_BYTE>(value));
    return 2;
  }
  int put_dword(QX_UINT32 value) {
    put_word(value >> 16);
    put_word(value & 0xFFFF);
    return 4;
  }

 protected:
  // Empties the buffer to its destination, leaving next_free at the buffer start.
  virtual void flush() = 0;

  QX_BYTE buffer[512];
  QX_BYTE* next_free;
  QX_BYTE* buffer_end;
};

#endif  // JPX_JK_INPUT_H_
