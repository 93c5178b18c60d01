/*
 * Scans the font files of an IQX_FontFileSource into face records and picks the best-scoring
 * record for a font request. Update walks only the files added since the last scan and splits
 * 'ttcf' collections into their faces. AddFace opens each face through FreeType just long enough
 * to read its weight, style, pitch, name and charset bits, then closes it again. Records are
 * deduplicated by a key built from those attributes; order_ owns them and faces_ maps each key to
 * the same pointer. Choose scores every record and opens the winner's face lazily, keeping the
 * face and its stream in the record until the record is destroyed.
 */
#include "graphics/font_file_source.h"

#include <cstdio>
#include <cstring>

#include "base/stream_interfaces.h"
#include "graphics/font_mapper.h"
#include "graphics/ft_system.h"

namespace {

// Big-endian reads, as SFNT data stores its integers.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A face over the file through a stream the caller keeps; null when FreeType cannot open it.
FT_Face OpenFace(FT_Library library, IQX_FileRead* file, uint32_t size, int face_index,
                 FT_Stream* stream_out) {
  // On success the stream belongs to the caller, who must free it with QX_Free only after
  // FT_Done_Face on the face. On failure the stream is freed here and *stream_out is left
  // untouched.
  if (!library) return nullptr;
  FT_Stream stream = QX_FTNewFileStream(file, size);
  if (!stream) return nullptr;
  FT_Open_Args args;
  std::memset(&args, 0, sizeof(args));
  args.flags = FT_OPEN_STREAM;
  args.stream = stream;
  FT_Face face = nullptr;
  if (FT_Open_Face(library, &args, face_index, &face) != 0) {
    QX_Free(stream, 0);
    return nullptr;
  }
  *stream_out = stream;
  return face;
}

// Reads `length` bytes at `offset` of the file; false when they are not all there.
bool ReadBytes(IQX_FileRead* file, uint32_t file_size, uint32_t offset, uint32_t length,
               CQX_ByteStr* out) {
  // The checks compare length against file_size - offset rather than computing offset + length, so
  // the sum cannot wrap; the 0x7FFFFFFF cap keeps the int casts below non-negative.
  if (offset > file_size || length > file_size - offset || length > 0x7FFFFFFF) return false;
  // A zero length still allocates one byte so the buffer is non-null; no read is made and *out
  // becomes an empty string.
  uint8_t* buffer = static_cast<uint8_t*>(QX_Allocate(length ? length : 1, 1));
  if (!buffer) return false;
  const bool ok =
      !length || file->ReadAt(buffer, static_cast<int>(offset), static_cast<int>(length));
  if (ok) *out = CQX_ByteStr(buffer, static_cast<int>(length));
  QX_Free(buffer, 0);
  return ok;
}

// The SFNT table of `tag` from the table directory at `face_offset`; empty when absent.
CQX_ByteStr ReadTable(IQX_FileRead* file, uint32_t file_size, const CQX_ByteStr& directory,
                      uint32_t tag) {
  const uint8_t* dir = reinterpret_cast<const uint8_t*>(directory.c_str());
  // The directory begins with a 12-byte header whose table count sits at byte 4; a shorter
  // directory, for example an empty one from a non-SFNT face, yields no tables.
  const int tables = directory.GetLength() >= 12 ? Read16(dir + 4) : 0;
  // Each 16-byte record holds the tag at 0, the offset at 8 and the length at 12; the loop stops
  // at the first record that would run past the bytes read.
  for (int i = 0; i < tables && 12 + 16 * i + 16 <= directory.GetLength(); ++i) {
    const uint8_t* record = dir + 12 + 16 * i;
    if (Read32(record) != tag) continue;
    CQX_ByteStr table;
    // A matching record whose bytes cannot be read gives an empty table rather than a search for a
    // later record with the same tag.
    if (ReadBytes(file, file_size, Read32(record + 8), Read32(record + 12), &table)) return table;
    return CQX_ByteStr();
  }
  return CQX_ByteStr();
}

// A Macintosh Roman name record of the 'name' table.
CQX_ByteStr MacRomanName(const CQX_ByteStr& table, int name_id) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(table.c_str());
  const uint32_t size = static_cast<uint32_t>(table.GetLength());
  if (size < 6) return CQX_ByteStr();
  // The header is format at 0, record count at 2 and string-storage offset at 4; each 12-byte
  // record then has platform at 0, encoding at 2, name id at 6, length at 8 and offset at 10.
  const uint32_t count = Read16(t + 2), strings = Read16(t + 4);
  for (uint32_t i = 0; i < count && 6 + 12 * i + 12 <= size; ++i) {
    const uint8_t* r = t + 6 + 12 * i;
    // Only platform 1 with encoding 0 is accepted, and the first such record with the wanted id
    // wins.
    if (Read16(r) != 1 || Read16(r + 2) != 0 || Read16(r + 6) != name_id) continue;
    const uint32_t length = Read16(r + 8), offset = strings + Read16(r + 10);
    if (offset > size || length > size - offset) return CQX_ByteStr();
    return CQX_ByteStr(t + offset, static_cast<int>(length));
  }
  return CQX_ByteStr();
}

// Charmap encodings are folded into the same bit set as the OS/2 code-page ranges, so non-SFNT
// faces can be scored like SFNT ones. Several encodings may add bits, and WANSUNG and JOHAB share
// 0x80000.
uint32_t CharsetBitsOfCharmaps(FT_Face face) {
  uint32_t bits = 0;
  for (int i = 0; i < face->num_charmaps; ++i) {
    switch (face->charmaps[i]->encoding) {
      case FT_ENCODING_WANSUNG:
      case FT_ENCODING_JOHAB: bits |= 0x80000; break;
      case FT_ENCODING_BIG5: bits |= 0x100000; break;
      case FT_ENCODING_GB2312: bits |= 0x40000; break;
      case FT_ENCODING_SJIS: bits |= 0x20000; break;
      case FT_ENCODING_MS_SYMBOL: bits |= 0x80000000u; break;
      case FT_ENCODING_ADOBE_CUSTOM:
      case FT_ENCODING_ADOBE_EXPERT:
      case FT_ENCODING_ADOBE_STANDARD:
      case FT_ENCODING_ADOBE_LATIN_1: bits |= 0x200000; break;
      default: break;
    }
  }
  return bits;
}

// A uint32_t has at most ten decimal digits, so 16 characters always hold it.
void AppendNumber(CQX_ByteStr& key, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u", value);
  key += text;
}

}  // namespace

// The returned bits line up with those set elsewhere in this file: 128 gives 0x20000, the bit for
// FT_ENCODING_SJIS, and any unlisted charset gives 0x200000, the bit for the Adobe encodings.
uint32_t QX_CharsetToCharsetBit(int charset) {
  switch (charset) {
    case 128: return 0x20000;
    case 129: return 0x80000;
    case 134: return 0x40000;
    case 136: return 0x100000;
    case 161: return 0x8;
    case 162: return 0x10;
    case 177: return 0x20;
    case 178: return 0x40;
    case 186: return 0x80;
    case 222: return 0x10000;
    case 238: return 0x2;
    case 2: return 0x80000000u;
    default: return 0x200000;
  }
}

uint32_t QX_CodePageRangeToCharsetBits(uint32_t range) {
  // Bits 1, 3 to 7, 16, 17, 18 and 20 pass through unchanged.
  uint32_t bits = range & ((1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) |
                           (1u << 16) | (1u << 17) | (1u << 18) | (1u << 20));
  // Bits 19 and 21 both fold into 0x80000, so a range of 1u << 21 returns 0x80000.
  if (range & ((1u << 19) | (1u << 21))) bits |= 0x80000;
  if (range & (1u << 31)) bits |= 0x80000000u;
  // A range with none of these bits is treated as 0x200000, the same default as
  // QX_CharsetToCharsetBit.
  return bits ? bits : 0x200000;
}

QX_FontFileFace::~QX_FontFileFace() {
  if (face) FT_Done_Face(face);
  QX_Free(stream, 0);
}

int QX_ScoreFontFileFace(const QX_FontFileFace& face, uint32_t charset_bit,
                         const CQX_ByteStr& normalized_family, bool fixed_pitch, bool italic,
                         int weight) {
  // Charset 90, family 45, pitch 25, italic 10 and weight 5 add up to at most 175. Pitch, italic
  // and weight together reach only 40, so a face under the 45 threshold must match at least the
  // charset or the family.
  int score = 0;
  if (face.charsets & charset_bit) score += 90;
  // The family counts as matching when the normalized request occurs anywhere in the normalized
  // face name, not only when the two are equal.
  if (!normalized_family.IsEmpty() &&
      QX_NormalizeFontName(face.face_name).Find(normalized_family.c_str()) >= 0)
    score += 45;
  if (face.fixed_pitch == fixed_pitch) score += 25;
  if (face.italic == italic) score += 10;
  if (face.weight == weight) score += 5;
  return score;
}

CQX_FontFileFaces::~CQX_FontFileFaces() { Clear(); }

void CQX_FontFileFaces::Clear() {
  // Only order_ is walked for deletion, because faces_ holds the same pointers and deleting
  // through both would free each record twice.
  for (int i = 0; i < order_.GetSize(); ++i) delete order_[i];
  order_.RemoveAll();
  faces_.RemoveAll();
  // Resetting the count makes the next Update rescan every file of the source.
  scanned_count_ = 0;
}

void CQX_FontFileFaces::Update(IQX_FontFileSource* source, FT_Library library) {
  if (!source) return;
  const int count = source->GetCount();
  // The source count may only grow for this to pick up new files; a source that shrinks is never
  // rescanned until Clear.
  if (count <= scanned_count_) return;
  for (int i = scanned_count_; i < count; ++i) {
    IQX_FileRead* file = source->GetFile(i);
    if (!file || file->Size() < 4) continue;
    const uint32_t size = static_cast<uint32_t>(file->Size());
    uint8_t head[12] = {};
    // Files of 4 to 11 bytes read only the tag, and the face count then stays 0.
    if (!file->ReadAt(head, 0, size >= 12 ? 12 : 4)) continue;
    if (std::memcmp(head, "ttcf", 4) != 0) {
      // Any file that does not start with 'ttcf' is tried as a single face at index 0 and offset
      // 0.
      AddFace(file, size, 0, 0, library);
      continue;
    }
    const uint32_t faces = size >= 12 ? Read32(head + 8) : 0;
    // Each offset takes 4 bytes after the 12-byte header: more than the file holds is malformed.
    if (faces > (size - 12) / 4) continue;
    for (uint32_t f = 0; f < faces; ++f) {
      uint8_t offset[4];
      // The collection's offset table starts at byte 12, four bytes per face; a failed read stops
      // the rest of this file's faces.
      if (!file->ReadAt(offset, static_cast<int>(12 + 4 * f), 4)) break;
      AddFace(file, size, Read32(offset), static_cast<int>(f), library);
    }
  }
  scanned_count_ = count;
}

void CQX_FontFileFaces::AddFace(IQX_FileRead* file, uint32_t file_size, uint32_t face_offset,
                                int face_index, FT_Library library) {
  FT_Stream stream = nullptr;
  // The face opened here is only for reading attributes and is closed below; Choose reopens it
  // when the record wins.
  FT_Face face = OpenFace(library, file, file_size, face_index, &stream);
  if (!face) return;
  QX_FontFileFace* record = new QX_FontFileFace;
  if (!record) {
    FT_Done_Face(face);
    QX_Free(stream, 0);
    return;
  }
  record->file = file;
  record->file_size = file_size;
  record->face_offset = face_offset;
  record->face_index = face_index;
  // Weight is only ever 700 or 400, so a request for any other weight never gains the weight
  // points.
  record->weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  CQX_ByteStr style(face->style_name ? face->style_name : "");
  style.MakeLower();
  record->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) || style.Find("italic") >= 0;
  record->fixed_pitch = FT_IS_FIXED_WIDTH(face);
  if (FT_IS_SFNT(face)) {
    uint8_t count[2] = {};
    // The table count sits at byte 4 of the face's directory, and the directory spans 12 + 16 ×
    // count bytes; for example, 10 tables read 172 bytes.
    if (face_offset <= file_size - 12 && file->ReadAt(count, static_cast<int>(face_offset) + 4, 2))
      ReadBytes(file, file_size, face_offset, 12 + 16u * Read16(count), &record->table_directory);
    const CQX_ByteStr names = ReadTable(file, file_size, record->table_directory, 0x6E616D65);
    // Name ids 1 and 2 give the family and subfamily. A non-"Regular" subfamily is appended, so
    // "Foo" with "Bold" becomes "Foo Bold".
    record->face_name = MacRomanName(names, 1);
    const CQX_ByteStr subfamily = MacRomanName(names, 2);
    if (!subfamily.IsEmpty() && subfamily != "Regular") {
      record->face_name += " ";
      record->face_name += subfamily;
    }
    if (record->face_name.IsEmpty()) record->face_name = "Untitled";
    const CQX_ByteStr os2 = ReadTable(file, file_size, record->table_directory, 0x4F532F32);
    // The first code-page range is read at byte 78 of the OS/2 table, which needs at least 86
    // bytes; shorter or missing tables leave no charset bits.
    record->charsets = os2.GetLength() >= 86
                           ? QX_CodePageRangeToCharsetBits(
                                 Read32(reinterpret_cast<const uint8_t*>(os2.c_str()) + 78))
                           : 0;
  } else {
    record->face_name = face->family_name ? face->family_name : "";
    if (face->style_name && std::strcmp(face->style_name, "Regular") != 0) {
      record->face_name += " ";
      record->face_name += face->style_name;
    }
    record->charsets = CharsetBitsOfCharmaps(face);
  }
  FT_Done_Face(face);
  QX_Free(stream, 0);
  // The key mixes name, raw directory bytes and the numeric attributes, so the same face reached
  // through two files of equal size and contents collapses to one record.
  CQX_ByteStr key = record->face_name;
  key += record->table_directory;
  AppendNumber(key, record->charsets);
  AppendNumber(key, record->face_offset);
  AppendNumber(key, record->file_size);
  key += record->italic ? "I" : "N";
  AppendNumber(key, static_cast<uint32_t>(record->weight));
  AppendNumber(key, record->fixed_pitch ? 1 : 0);
  void* existing = nullptr;
  if (faces_.Lookup(key, existing)) {
    delete record;
    return;
  }
  // The record is added to order_ before faces_, so a failed add leaves neither container holding
  // it.
  if (!order_.Add(record)) {
    delete record;
    return;
  }
  faces_[key] = record;
}

QX_FontFileFace* CQX_FontFileFaces::Choose(int charset, const CQX_ByteStr& family, bool fixed_pitch,
                                           bool italic, int weight, FT_Library library) {
  const uint32_t bit = QX_CharsetToCharsetBit(charset);
  const CQX_ByteStr normalized = QX_NormalizeFontName(family);
  QX_FontFileFace* best = nullptr;
  int best_score = -1;
  for (int i = 0; i < order_.GetSize(); ++i) {
    QX_FontFileFace* face = order_[i];
    const int score = QX_ScoreFontFileFace(*face, bit, normalized, fixed_pitch, italic, weight);
    // Strict comparison keeps the earliest record in order_ among equal scores.
    if (score > best_score) {
      best = face;
      best_score = score;
    }
  }
  if (!best || best_score < 45) return nullptr;
  if (!best->face) {
    // The face and stream are stored in the record, and its destructor releases them. If opening
    // fails, null is returned without trying the next-best record.
    best->face = OpenFace(library, best->file, best->file_size, best->face_index, &best->stream);
    if (!best->face) return nullptr;
    // A width of 0 makes FreeType use the height, giving 64-pixel square sizing.
    FT_Set_Pixel_Sizes(best->face, 0, 64);
  }
  return best;
}
