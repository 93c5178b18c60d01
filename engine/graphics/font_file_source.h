#ifndef GRAPHICS_FONT_FILE_SOURCE_H_
#define GRAPHICS_FONT_FILE_SOURCE_H_

#include <ft2build.h>

#include <cstdint>
#include FT_FREETYPE_H

#include "base/raw_array.h"
#include "base/str_hash_map.h"
#include "graphics/base_deps.h"

class IQX_FileRead;

// Font files the mapper may choose from besides the system's fonts. The source keeps the files;
// the count may grow, and the mapper scans the new files before its next use.
class IQX_FontFileSource {
 public:
  virtual int GetCount() = 0;
  virtual IQX_FileRead* GetFile(int index) = 0;

 protected:
  ~IQX_FontFileSource() = default;
};

// Windows charset bits as in an OS/2 table's first code-page range.
uint32_t QX_CharsetToCharsetBit(int charset);
// The charset bits of an OS/2 first code-page range.
uint32_t QX_CodePageRangeToCharsetBits(uint32_t range);

// One face of a font-file source.
struct QX_FontFileFace : public CQX_Object {
  ~QX_FontFileFace();
  IQX_FileRead* file = nullptr;
  FT_Face face = nullptr;  // opened when first chosen
  FT_Stream stream = nullptr;
  CQX_ByteStr face_name;
  uint32_t charsets = 0;
  uint32_t file_size = 0;
  uint32_t face_offset = 0;
  int face_index = 0;
  int weight = 400;
  bool italic = false;
  bool fixed_pitch = false;
  CQX_ByteStr table_directory;
};

// How well a face answers a request; a face is used only from 45 on.
int QX_ScoreFontFileFace(const QX_FontFileFace& face, uint32_t charset_bit,
                         const CQX_ByteStr& normalized_family, bool fixed_pitch, bool italic,
                         int weight);

// The faces of a source, scanned as the source grows, keyed so that a face seen twice is kept once.
class CQX_FontFileFaces {
 public:
  CQX_FontFileFaces() = default;
  ~CQX_FontFileFaces();
  CQX_FontFileFaces(const CQX_FontFileFaces&) = delete;
  CQX_FontFileFaces& operator=(const CQX_FontFileFaces&) = delete;

  // Scans the files the source gained since the last scan.
  void Update(IQX_FontFileSource* source, FT_Library library);
  // The best face for the request with its face opened, or null when none scores 45.
  QX_FontFileFace* Choose(int charset, const CQX_ByteStr& family, bool fixed_pitch, bool italic,
                          int weight, FT_Library library);
  int GetCount() const { return order_.GetSize(); }
  void Clear();

 private:
  void AddFace(IQX_FileRead* file, uint32_t file_size, uint32_t face_offset, int face_index,
               FT_Library library);

  CQX_StrHashMap faces_{10};
  // The same faces in the order they were found: ties go to the first.
  CQX_TypedArray<QX_FontFileFace*> order_;
  int scanned_count_ = 0;
};

#endif  // GRAPHICS_FONT_FILE_SOURCE_H_
