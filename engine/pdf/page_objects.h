// Page objects: the text, path, image, shading and form objects that a page's, form's or Type 3
// glyph's content becomes, each with its shared graphic states, its box and its marked-content
// marks; the image resource that image objects share; and the object list of a form.
#ifndef PDF_PAGE_OBJECTS_H_
#define PDF_PAGE_OBJECTS_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/geometry.h"
#include "base/mutex.h"
#include "base/pause_check.h"
#include "base/pointer_list.h"
#include "pdf/graphic_states.h"
#include "pdf/pdf_object.h"

class CPDF_ContentLoader;
class CPDF_InterpreterState;
class CPDF_Document;
class CPDF_ShadingPattern;
class CPDF_Type3Char;
struct CPDF_CacheEntry;

enum : int32_t {
  PDFPAGE_TEXT = 1,
  PDFPAGE_PATH = 2,
  PDFPAGE_IMAGE = 3,
  PDFPAGE_SHADING = 4,
  PDFPAGE_FORM = 5,
};

// Transparency flags of a form's object list.
enum : int32_t {
  PDFTRANS_GROUP = 0x100,
  PDFTRANS_ISOLATED = 0x200,
  PDFTRANS_KNOCKOUT = 0x400,
};

// Marks the position of a kerning adjustment among a text object's codes.
constexpr uint32_t kPdfKerningMarker = 0xFFFFFFFF;

// What the content loader and the interpreter are asked to do.
struct CPDF_ParseOptions {
  int32_t text_only = 0;       // path, colour and image operators do nothing
  int32_t marked_content = 1;  // record marked-content sequences
  int32_t forms_as_objects = 1;
  int32_t reserved = 0;  // passed on to nested parses unread
};

// One marked-content item: kind 0 no properties, 1 a properties resource (not owned),
// 2 an owned copy of an inline dictionary.
struct CPDF_ContentMarkItem : public CQX_Object {
  enum Kind { kNone = 0, kPropertiesResource = 1, kDirectDict = 2 };
  CPDF_ContentMarkItem() = default;
  ~CPDF_ContentMarkItem();
  CPDF_ContentMarkItem(const CPDF_ContentMarkItem&) = delete;
  CPDF_ContentMarkItem& operator=(const CPDF_ContentMarkItem&) = delete;

  CQX_ByteStr tag;
  int32_t kind = kNone;
  CPDF_DictObject* properties = nullptr;
};

struct CPDF_ContentMarkData : public CQX_Object {
  CPDF_ContentMarkData() = default;
  ~CPDF_ContentMarkData();
  CPDF_ContentMarkData(const CPDF_ContentMarkData&) = delete;
  CPDF_ContentMarkData& operator=(const CPDF_ContentMarkData&) = delete;
  bool CopyFrom(const CPDF_ContentMarkData& other);
  // Takes the item; false (item deleted) when memory runs out.
  bool Add(CPDF_ContentMarkItem* item);
  void RemoveLast();

  int32_t count = 0;
  CPDF_ContentMarkItem** items = nullptr;
  int32_t ref_count = 0;
};
using CPDF_ContentMarks = CPDF_CountedRef<CPDF_ContentMarkData>;

class CPDF_PageObject : public CPDF_GraphicStates {
 public:
  // Null for a type outside 1..5 or when memory runs out.
  static CPDF_PageObject* NewOfType(int type);

  virtual void Transform(const CQX_Matrix2x3& matrix) = 0;
  virtual void CopyContents(const CPDF_PageObject* source) { (void)source; }
  virtual ~CPDF_PageObject() = default;

  CPDF_PageObject* Duplicate() const;
  void CopyFrom(const CPDF_PageObject* source);
  QX_IntRect OuterBox(const CQX_Matrix2x3* matrix) const;
  CQX_RealRect GetBox() const { return CQX_RealRect(left, right, bottom, top); }
  void SetBox(const CQX_RealRect& box);

  static void* operator new(QX_SIZE size) noexcept { return CQX_Object::operator new(size); }
  static void operator delete(void* pointer) noexcept { CQX_Object::operator delete(pointer); }

  int32_t type;
  float left = 0;
  float right = 0;
  float top = 0;
  float bottom = 0;
  CPDF_ContentMarks content_marks;

 protected:
  explicit CPDF_PageObject(int object_type) : type(object_type) {}
};

class CPDF_TextObject : public CPDF_PageObject {
 public:
  CPDF_TextObject() : CPDF_PageObject(PDFPAGE_TEXT) {}
  ~CPDF_TextObject() override;

  void Transform(const CQX_Matrix2x3& matrix) override;
  void CopyContents(const CPDF_PageObject* source) override;

  CQX_Matrix2x3 TextMatrix() const;
  // Each string is one run of codes; kernings[i] is the adjustment after string i.
  void SetCodes(const CQX_ByteStr* strings, const float* kernings, int count);
  void ComputeExtent(float* x_advance, float* y_advance, float horizontal_scale, int level);

  int CountCodes() const { return count; }
  uint32_t CodeAt(int index) const { return count <= 1 ? single_code : codes[index]; }
  float PositionBefore(int index) const { return positions[index - 1]; }

  float position_x = 0;
  float position_y = 0;
  int32_t count = 0;
  union {
    uint32_t single_code;
    uint32_t* codes;
  };
  float* positions = nullptr;

 private:
  void FreeCodes();
  // Keeps the codes in the form their number asks for: in place below two, else the arrays.
  void StoreCodes(uint32_t* code_array, float* position_array, int entries);
};

class CPDF_PathObject : public CPDF_PageObject {
 public:
  CPDF_PathObject() : CPDF_PageObject(PDFPAGE_PATH) {}
  ~CPDF_PathObject() override { path.Release(); }

  void Transform(const CQX_Matrix2x3& matrix) override;
  void CopyContents(const CPDF_PageObject* source) override;
  void CalcBoundingBox();

  CPDF_Path path;
  int32_t fill_type = 0;
  int32_t stroke = 0;
  CQX_Matrix2x3 matrix;
};

class CPDF_ImageResource : public CQX_Object {
 public:
  explicit CPDF_ImageResource(CPDF_Document* document);
  ~CPDF_ImageResource();
  CPDF_ImageResource(const CPDF_ImageResource&) = delete;
  CPDF_ImageResource& operator=(const CPDF_ImageResource&) = delete;

  int Load(CPDF_StreamObject* stream, CPDF_DictObject* inline_dict);
  // Destroys an image that the document cache does not own.
  void Release();
  CPDF_ImageResource* Clone();

  bool IsInline() const { return inline_dict != nullptr; }
  CPDF_StreamObject* GetStream() const { return stream; }

  int32_t reserved[3] = {};
  CPDF_StreamObject* stream = nullptr;
  CPDF_DictObject* inline_dict = nullptr;
  CPDF_DictObject* dict_copy = nullptr;
  int32_t height = 0;
  int32_t width = 0;
  int32_t is_mask = 0;
  int32_t interpolate = 0;
  CPDF_Document* document;
  CPDF_DictObject* optional_content = nullptr;
  QX_Mutex lock;
};

class CPDF_ImageObject : public CPDF_PageObject {
 public:
  CPDF_ImageObject() : CPDF_PageObject(PDFPAGE_IMAGE) {}
  ~CPDF_ImageObject() override;

  void Transform(const CQX_Matrix2x3& matrix) override;
  void CopyContents(const CPDF_PageObject* source) override;
  void CalcBoundingBox();

  CPDF_ImageResource* image = nullptr;
  CQX_Matrix2x3 matrix;
};

class CPDF_ShadingObject : public CPDF_PageObject {
 public:
  CPDF_ShadingObject() : CPDF_PageObject(PDFPAGE_SHADING) {}
  ~CPDF_ShadingObject() override;

  void Transform(const CQX_Matrix2x3& matrix) override;
  void CopyContents(const CPDF_PageObject* source) override;
  void CalcBoundingBox();

  CPDF_ShadingPattern* shading = nullptr;
  CPDF_CacheEntry* entry = nullptr;
  CQX_Matrix2x3 matrix;

 private:
  void ReleaseShading();
};

class CPDF_FormContent;

class CPDF_FormObject : public CPDF_PageObject {
 public:
  CPDF_FormObject() : CPDF_PageObject(PDFPAGE_FORM) {}
  ~CPDF_FormObject() override;

  void Transform(const CQX_Matrix2x3& matrix) override;
  void CopyContents(const CPDF_PageObject* source) override;
  void CalcBoundingBox();

  CPDF_FormContent* form = nullptr;
  CQX_Matrix2x3 matrix;
};

// The page-object list of a form, also used for Type 3 glyph procedures.
class CPDF_FormContent : public CQX_Object {
 public:
  enum Status { kNotParsed = 0, kParsing = 1, kParsed = 2 };

  CPDF_FormContent(CPDF_Document* document, CPDF_DictObject* page_resources,
                   CPDF_StreamObject* form_stream, CPDF_DictObject* parent_resources);
  virtual ~CPDF_FormContent();
  CPDF_FormContent(const CPDF_FormContent&) = delete;
  CPDF_FormContent& operator=(const CPDF_FormContent&) = delete;

  void BeginParsing(const CPDF_InterpreterState* states, const CQX_Matrix2x3* parent_matrix,
                    CPDF_Type3Char* type3_char, const CPDF_ParseOptions* options, int level);
  void ResumeParsing(IQX_PauseCheck* pause);
  void ParseAll(const CPDF_InterpreterState* states, const CQX_Matrix2x3* parent_matrix,
                CPDF_Type3Char* type3_char, const CPDF_ParseOptions* options, int level);
  void Clear();
  CQX_RealRect ContentBox() const;
  CPDF_FormContent* Clone() const;

  // The list takes the object; false (object deleted) when memory runs out.
  bool AppendObject(CPDF_PageObject* object);
  int CountObjects() const { return objects.GetCount(); }
  CPDF_PageObject* ObjectAt(int index) const;
  int GetStatus() const { return status; }

  CPDF_DictObject* form_dict = nullptr;
  CPDF_StreamObject* form_stream;
  CPDF_Document* document;
  CPDF_DictObject* page_resources;
  CPDF_DictObject* resources = nullptr;
  int32_t reserved[4] = {};
  int32_t transparency = 0;
  void* string_map = nullptr;  // never filled in this program
  CQX_PointerList objects{128};
  int32_t reserved2 = 0;
  int32_t owns_objects = 1;
  CPDF_ContentLoader* loader = nullptr;
  int32_t status = kNotParsed;
  // The page's count of form executions, shared by the loaders of nested forms; null for none.
  int* form_executions = nullptr;
};

// A Type 3 glyph procedure's object list.
class CPDF_Form : public CPDF_FormContent {
 public:
  using CPDF_FormContent::CPDF_FormContent;
};

// What a glyph procedure reports back through the loader: d0 or d1 and their numbers.
class CPDF_Type3Char {
 public:
  int32_t coloured = 0;
  int32_t width = 0;  // 1000 x wx, rounded
  QX_IntRect box;     // 1000 x the d1 box, rounded
};

// Lets the document caches and clip paths make and delete image resources and page objects, and
// Type 3 fonts run their glyph procedures, unless other hooks are installed. Idempotent.
void PDF_InstallPageObjectHooks();

#endif  // PDF_PAGE_OBJECTS_H_
