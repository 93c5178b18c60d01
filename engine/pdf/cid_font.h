// Composite fonts: codes of one to four bytes through a CMap to CIDs, glyphs of an embedded or
// substitute font program, horizontal and vertical metrics, and Unicode through the collection.
#ifndef PDF_CID_FONT_H_
#define PDF_CID_FONT_H_

#include "base/grow_buffer.h"
#include "pdf/pdf_font.h"

class CPDF_CIDUnicodeTable;
class CPDF_CodeToCIDMap;
class CQX_CTTGSUBTable;

class CPDF_CIDFont : public CPDF_Font {
 public:
  CPDF_CIDFont();
  ~CPDF_CIDFont() override;

  bool IsVertical() const override;
  int HasUnicodeMapping() const override;
  uint32_t NextCharCode(const uint8_t* bytes, uint32_t length, uint32_t* offset) const override;
  uint32_t CountCharCodes(const uint8_t* bytes, uint32_t length) const override;
  int AppendCharCode(uint8_t* buffer, uint32_t code) const override;
  int CharCodeLength(uint32_t code) const override;
  int GlyphIndexOfCode(uint32_t code, int* vertical) override;
  int CharWidth(uint32_t code, int level = 0) override;
  void CharBBox(uint32_t code, QX_IntRect* box, int level = 0) override;
  bool Load() override;
  QX_WCHAR UnicodeOfCode(uint32_t code) override;
  int CodeOfUnicode(QX_WCHAR unicode) override;

  bool LoadGBK();
  uint16_t CIDOfCode(uint32_t code) const;
  int16_t VertAdvance(uint16_t cid) const;
  void VertOrigin(uint16_t cid, int16_t* x, int16_t* y) const;
  int VerticalGlyphOfCharmapCode(uint32_t code, int* substituted);

  const CPDF_CodeToCIDMap* GetCMap() const { return cmap_; }
  int GetCollection() const { return collection_; }
  bool IsCFF() const { return cff_ != 0; }
  int GetDefaultWidth() const { return default_width_; }

 private:
  struct WidthRun {
    uint32_t first;
    uint32_t last;
    int16_t values[3];  // width; or vertical advance, origin x, origin y
  };

  // Reads "W" (group 1) or "W2" (group 3) into runs; an array out of place ends the reading.
  static void ReadWidthRuns(CPDF_ArrayObject* array, int group, CQX_GrowBuffer* runs);
  static const WidthRun* FindRun(const CQX_GrowBuffer& runs, uint16_t cid);
  int HorizontalWidthOfCID(uint16_t cid) const;
  int GlyphOfEmbedded(uint32_t code, int* substituted);
  int GlyphOfSubstitute(uint32_t code, int* substituted);
  uint32_t CourierStdGlyph(uint32_t code);
  void SelectCharmapForCoding();
  void ComputeBox(uint32_t code, QX_IntRect* box);
  int Coding() const;
  bool TableLoaded() const;

  CPDF_CodeToCIDMap* cmap_ = nullptr;
  CPDF_CodeToCIDMap* owned_cmap_ = nullptr;
  CPDF_CIDUnicodeTable* unicode_table_ = nullptr;
  int collection_ = 0;
  int cff_ = 0;
  uint8_t* cid_to_gid_ = nullptr;  // the decoded "CIDToGIDMap" stream
  uint32_t cid_to_gid_size_ = 0;
  int has_cid_to_gid_ = 0;
  int identity_map_ = 0;
  uint16_t default_width_ = 1000;
  uint16_t* short_code_widths_ = nullptr;  // GBK fonts: 128 entries
  uint16_t boxes_[256][4];
  CQX_GrowBuffer widths_;
  int16_t default_vertical_[2] = {880, -1000};  // origin y, advance
  CQX_GrowBuffer vertical_metrics_;
  int courier_std_ = 0;
  uint8_t* gsub_data_ = nullptr;
  uint32_t gsub_size_ = 0;
  int gsub_read_ = 0;
  CQX_CTTGSUBTable* gsub_ = nullptr;
};

#endif  // PDF_CID_FONT_H_
