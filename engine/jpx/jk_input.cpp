/*
 * Byte input for a JPEG 2000 codestream, with a table of marker names for messages. jk_input keeps
 * a buffer that derived classes refill through load_buffer; get, read and skip draw from it, and
 * put_back pushes bytes back in front of the read point. While marker watching is on, each byte
 * goes through get so that check_marker can throw the marker code and leave it to be read again.
 * jk_compressed_input reads from a j2k_compressed_source under a byte limit, and bytes read while
 * an exclusion is set do not count against that limit. jk_pph_input replays header bytes kept in
 * 28-byte chunks from a jk_chunk_server pool.
 */
#include "jpx/jk_input.h"

#include <cstring>

#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_messages.h"

namespace {

struct marker_name {
  int code;
  const char* name;
};

const marker_name kMarkerNames[] = {
    {JK_SOC, "SOC"}, {JK_SIZ, "SIZ"}, {JK_COD, "COD"}, {JK_COC, "COC"}, {JK_TLM, "TLM"},
    {JK_PLM, "PLM"}, {JK_PLT, "PLT"}, {JK_QCD, "QCD"}, {JK_QCC, "QCC"}, {JK_RGN, "RGN"},
    {JK_POC, "POC"}, {JK_PPM, "PPM"}, {JK_PPT, "PPT"}, {JK_CRG, "CRG"}, {JK_COM, "COM"},
    {JK_SOT, "SOT"}, {JK_SOP, "SOP"}, {JK_EPH, "EPH"}, {JK_SOD, "SOD"}, {JK_EOC, "EOC"},
};

}  // namespace

void print_marker(int code, j2k_message& message) {
  for (const marker_name& m : kMarkerNames) {
    if (m.code == code) {
      message.write_text("<");
      message.write_text(m.name);
      message.write_text(">");
      return;
    }
  }
  // Codes not in the table print as hex, and the caller's hex setting is put back afterwards.
  bool was_hex = message.hex_mode;
  message.hex_mode = true;
  message.write_text("0x");
  message.write_number(code);
  message.hex_mode = was_hex;
}

jk_input::jk_input() { empty_buffer(); }

bool jk_input::get(QX_BYTE& byte) {
  if (exhausted) return false;
  if (next_unread == buffer_end && !load_buffer()) return false;
  // With watching on, a byte of 0x90 or more after 0xFF is taken as a marker code.
  byte = *next_unread++;
  if (watch_markers) {
    if (last_was_ff && byte >= 0x90) check_marker(byte);
    last_was_ff = byte == 0xFF;
  }
  return true;
}

QX_INT32 jk_input::read(QX_BYTE* destination, QX_INT32 count) {
  if (exhausted || count <= 0) return 0;
  QX_INT32 done = 0;
  if (watch_markers) {
    while (done < count && get(destination[done])) ++done;
    return done;
  }
  while (done < count) {
    if (next_unread == buffer_end && !load_buffer()) break;
    QX_INT32 n = static_cast<QX_INT32>(buffer_end - next_unread);
    if (n > count - done) n = count - done;
    std::memcpy(destination + done, next_unread, static_cast<size_t>(n));
    next_unread += n;
    done += n;
  }
  return done;
}

QX_INT32 jk_input::skip(QX_INT32 count) {
  if (exhausted || count <= 0) return 0;
  QX_INT32 done = 0;
  if (watch_markers) {
    QX_BYTE byte;
    while (done < count && get(byte)) ++done;
    return done;
  }
  while (done < count) {
    if (next_unread == buffer_end && !load_buffer()) break;
    QX_INT32 n = static_cast<QX_INT32>(buffer_end - next_unread);
    if (n > count - done) n = count - done;
    next_unread += n;
    done += n;
  }
  return done;
}

void jk_input::put_back(QX_BYTE byte) {
  // The room before the data holds what was read just before a fresh load.
  if (next_unread == buffer) return;
  *--next_unread = byte;
}

// The low byte goes back first so that the high byte is read first, in codestream order.
void jk_input::put_back_code(int code) {
  put_back(static_cast<QX_BYTE>(code));
  put_back(static_cast<QX_BYTE>(code >> 8));
}

void jk_input::start_marker_watch(bool reject_all) {
  reject_all_markers = reject_all;
  watch_markers = true;
  last_was_ff = false;
}

bool jk_input::stop_marker_watch() {
  if (!watch_markers) return true;
  watch_markers = false;
  if (exhausted) last_was_ff = false;
  // Returns false when the last byte taken was 0xFF, since a marker could have been split there.
  // An exhausted stream has no next byte, so it counts as clean.
  return !last_was_ff;
}

void jk_input::check_marker(QX_BYTE byte) {
  int code = 0xFF00 | byte;
  // Watching is turned off so that the peeking get calls below cannot call this method again.
  stop_marker_watch();
  if (reject_all_markers) {
    put_back_code(code);
    // The whole code is put back first, so the catcher finds the marker again at the read point.
    throw code;
  }
  // SOP and SOT only count as markers when the two bytes after them hold their fixed segment
  // lengths, 4 and 10. Any other value is left in the data.
  if (code == JK_SOP || code == JK_SOT) {
    QX_BYTE high = 0, low = 0;
    if (!get(high)) {
      // A failed peek sets exhausted, so it is cleared again here, and any byte already taken is
      // pushed back.
      exhausted = false;
    } else if (!get(low)) {
      put_back(high);
      exhausted = false;
    } else {
      put_back(low);
      put_back(high);
      int length = (high << 8) | low;
      if ((code == JK_SOP && length == 4) || (code == JK_SOT && length == 10)) {
        put_back_code(code);
        throw code;
      }
    }
  }
  watch_markers = true;
  // Watching starts again. If this byte was itself 0xFF, it can begin the next marker.
  last_was_ff = byte == 0xFF;
}

jk_compressed_input::jk_compressed_input(j2k_compressed_source* src) : source(src) {}

QX_INT32 jk_compressed_input::fill(QX_INT64 wanted) {
  // Asks for at most one buffer's worth. Whatever the source returns is clamped to between 0 and
  // the amount asked for.
  if (wanted > kDataSize) wanted = kDataSize;
  if (wanted <= 0) return 0;
  QX_INT32 got = source->read(data_start(), static_cast<QX_INT32>(wanted));
  if (got < 0) got = 0;
  if (got > wanted) got = static_cast<QX_INT32>(wanted);
  buffer_end = data_start() + got;
  return got;
}

bool jk_compressed_input::load_buffer() {
  QX_BYTE* old_end = buffer_end;
  // buffer_offset moves past the bytes just used, so it keeps counting from the start of the
  // stream.
  buffer_offset += static_cast<QX_INT32>(buffer_end - data_start());
  empty_buffer();
  QX_INT32 got;
  if (cached_mode) {
    got = fill(kDataSize);
  } else if (exclusion_mark) {
    // Bytes read under an exclusion add to excluded_bytes, which raises the limit by the same
    // amount.
    excluded_bytes += static_cast<QX_INT32>(old_end - exclusion_mark);
    exclusion_mark = data_start();
    got = fill(kDataSize);
  } else {
    saved_end = nullptr;
    // For example, with byte_limit 1000, excluded_bytes 20 and buffer_offset 1010, only 10 more
    // bytes may be loaded.
    QX_INT64 left = static_cast<QX_INT64>(excluded_bytes) + byte_limit - buffer_offset;
    if (left <= 0) {
      exhausted = true;
      return false;
    }
    got = fill(left);
  }
  if (got == 0) exhausted = true;
  return !exhausted;
}

void jk_compressed_input::set_exclusion(bool on) {
  if (cached_mode) return;
  if (on) {
    if (exclusion_mark) return;
    exclusion_mark = next_unread;
    // An end that was cut short when the last exclusion ended is lifted again.
    if (saved_end) {
      buffer_end = saved_end;
      saved_end = nullptr;
    }
    return;
  }
  if (!exclusion_mark) return;
  excluded_bytes += static_cast<QX_INT32>(next_unread - exclusion_mark);
  exclusion_mark = nullptr;
  // The buffer is cut short when the limit falls inside it. For example, with byte_limit 100,
  // buffer_offset 0 and excluded_bytes 10, a buffer of 150 bytes ends at 110, and saved_end keeps
  // the real end.
  QX_INT64 allowed = static_cast<QX_INT64>(byte_limit) - buffer_offset + excluded_bytes;
  if (allowed < buffer_end - data_start()) {
    saved_end = buffer_end;
    QX_BYTE* limit = data_start() + (allowed > 0 ? allowed : 0);
    if (limit < next_unread) {
      // If reading has already gone past the limit, the overrun comes back out of excluded_bytes
      // and the input is exhausted.
      excluded_bytes -= static_cast<QX_INT32>(next_unread - limit);
      buffer_end = next_unread;
      exhausted = true;
    } else {
      buffer_end = limit;
    }
  }
}

void jk_compressed_input::seek(QX_INT32 target) {
  if (target < 0) {
    cached_mode = true;
    empty_buffer();
    // A negative target names a cached precinct as -1 - target, so -1 selects precinct 0 and -5
    // selects precinct 4.
    if (!source->select_precinct(-1 - static_cast<QX_INT64>(target)))
      j2k_raise_core(
          "Attempting to load cached precinct packets from a compressed data source "
          "which does not appear to support caching.  It is possible that the source "
          "has been incorrectly implemented.");
    exhausted = fill(kDataSize) == 0;
    return;
  }
  QX_INT64 current = position();
  // A seek reads on from somewhere else: an end met before (EOC, or the last byte) no longer holds.
  if (target < byte_limit) exhausted = false;
  if (target == current) return;
  // Before the position moves, the highest offset consumed so far is recorded for get_bytes_read.
  if (current - 1 > max_offset_read) max_offset_read = static_cast<QX_INT32>(current - 1);
  if (target >= byte_limit) {
    empty_buffer();
    buffer_offset = byte_limit;
    exhausted = true;
    return;
  }
  // A target that lies inside the current buffer only moves the read pointer, and the source is
  // not touched.
  if (target >= buffer_offset && target < buffer_offset + (buffer_end - data_start())) {
    next_unread = data_start() + (target - buffer_offset);
    return;
  }
  empty_buffer();
  buffer_offset = target;
  if (!source->seek(target))
    j2k_raise_core(
        "Attempting to seek inside a compressed data source which does not appear to "
        "support seeking.  The source may have been implemented incorrectly.");
  exhausted = fill(static_cast<QX_INT64>(byte_limit) - target) == 0;
}

bool jk_compressed_input::can_seek() const {
  return (source->capabilities() & J2K_SOURCE_CAP_SEEKABLE) != 0;
}

QX_INT32 jk_compressed_input::skip(QX_INT32 count) {
  if (!can_seek()) return jk_input::skip(count);
  if (count <= 0) return 0;
  QX_INT64 before = position();
  // The target is clamped to byte_limit, and the return value is the distance actually moved.
  QX_INT64 target = before + count;
  if (target > byte_limit) target = byte_limit;
  seek(static_cast<QX_INT32>(target));
  return static_cast<QX_INT32>(position() - before);
}

bool jk_compressed_input::load_tile_header(QX_INT32 tile, QX_INT32 tile_count) {
  cached_mode = true;
  empty_buffer();
  if (source->select_tile_header(tile, tile_count)) {
    exhausted = fill(kDataSize) == 0;
    return true;
  }
  // A source that supports caching but has no header for this tile gives false. Any other source
  // raises an error.
  if (source->capabilities() & J2K_SOURCE_CAP_CACHED) {
    exhausted = true;
    return false;
  }
  j2k_raise_core(
      "Attempting to load cached tile header data from a compressed data source which "
      "does not appear to support caching.  It is possible that the source has been "
      "incorrectly implemented.");
}

QX_INT32 jk_compressed_input::get_bytes_read() {
  // Cached reads report 0. Otherwise the result is one past the highest offset consumed.
  if (cached_mode) return 0;
  QX_INT64 current = position();
  if (current - 1 > max_offset_read) max_offset_read = static_cast<QX_INT32>(current - 1);
  return max_offset_read + 1;
}

jk_chunk_server::~jk_chunk_server() {
  if (chunks_in_use_ != 0)
    j2k_warn(J2K_CORE_WARNING,
             "The compressed data buffer server is being destroyed before all allocated buffers "
             "have been returned.  The problem is most likely connected with a bug in the "
             "code-block destruction code.");
  if (structure_bytes_ != 0)
    j2k_warn(J2K_CORE_WARNING,
             "The compressed data buffer server is being destroyed before all size accounting "
             "associated with fixed data structures has been completed.  This is most likely due "
             "to a bug in the memory accounting logic used for dynamic cache management.");
  // Every block is freed even after a warning, so any chunks still held point into freed memory.
  while (blocks_) {
    block* next = blocks_->next;
    QX_Free(blocks_, 0);
    blocks_ = next;
  }
}

jk_chunk* jk_chunk_server::get_chunk() {
  if (!free_list_) {
    auto* fresh = static_cast<block*>(QX_Allocate(sizeof(block), 0));
    if (!fresh) j2k_raise_core("Out of memory for compressed data buffers.");
    fresh->next = blocks_;
    blocks_ = fresh;
    // A new block of 200 chunks is linked into the free list in order, with chunk 0 at the head.
    for (int i = 0; i < 199; ++i) fresh->chunks[i].next = &fresh->chunks[i + 1];
    fresh->chunks[199].next = free_list_;
    free_list_ = &fresh->chunks[0];
    chunks_made_ += 200;
  }
  jk_chunk* chunk = free_list_;
  free_list_ = chunk->next;
  chunk->next = nullptr;
  if (++chunks_in_use_ > peak_chunks_) peak_chunks_ = chunks_in_use_;
  return chunk;
}

void jk_chunk_server::release_chunk(jk_chunk* chunk) {
  // Null is ignored. A chunk goes back to the head of the free list, so it is the next one handed
  // out.
  if (!chunk) return;
  chunk->next = free_list_;
  free_list_ = chunk;
  --chunks_in_use_;
}

jk_pph_input::jk_pph_input(jk_chunk_server* chunk_server) : server(chunk_server) {}

jk_pph_input::~jk_pph_input() {
  while (first_chunk) {
    jk_chunk* next = first_chunk->next;
    server->release_chunk(first_chunk);
    first_chunk = next;
  }
}

void jk_pph_input::add_bytes(const QX_BYTE* data, QX_INT32 count) {
  if (!data || count <= 0) return;
  if (!first_chunk) {
    first_chunk = read_chunk = write_chunk = server->get_chunk();
    read_pos = write_pos = 0;
  }
  while (count > 0) {
    // Chunks hold 28 bytes each, so 60 bytes fill two chunks and put 4 in a third.
    if (write_pos == 28) {
      jk_chunk* next = server->get_chunk();
      write_chunk->next = next;
      write_chunk = next;
      write_pos = 0;
    }
    QX_INT32 n = 28 - write_pos;
    if (n > count) n = count;
    std::memcpy(write_chunk->bytes + write_pos, data, static_cast<size_t>(n));
    write_pos += n;
    data += n;
    count -= n;
  }
}

bool jk_pph_input::load_buffer() {
  if (!first_chunk) {
    exhausted = true;
    return false;
  }
  empty_buffer();
  QX_BYTE* out = data_start();
  // At most kDataSize - kPutBackRoom bytes are copied per load, reading across chunks from
  // read_chunk/read_pos.
  const QX_INT32 room = kDataSize - kPutBackRoom;
  QX_INT32 copied = 0;
  while (copied < room) {
    if (read_pos == 28 && read_chunk != write_chunk) {
      read_chunk = read_chunk->next;
      read_pos = 0;
    }
    // In the write chunk, reading stops at write_pos, the point where bytes stop being added.
    QX_INT32 end = read_chunk == write_chunk ? write_pos : 28;
    QX_INT32 n = end - read_pos;
    if (n <= 0) break;
    if (n > room - copied) n = room - copied;
    std::memcpy(out + copied, read_chunk->bytes + read_pos, static_cast<size_t>(n));
    read_pos += n;
    copied += n;
  }
  buffer_end = out + copied;
  if (copied == 0) exhausted = true;
  return copied > 0;
}
