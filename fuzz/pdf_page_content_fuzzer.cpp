// Whole content streams run through the content loader and interpreter into page objects, with a
// small resource dictionary of every category: fonts, graphic states, colour spaces, patterns,
// shadings, an image, forms (one that draws another) and properties. The first byte picks the
// parse options; the rest is the content, which is also the procedure of glyph "a" of the Type 3
// font /F3, so that glyphs can show themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/codec_module_manager.h"
#include "graphics/graphics_module.h"
#include "pdf/content_lexer.h"
#include "pdf/content_loader.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"

namespace {

CPDF_Object* Parse(const char* text) {
  CPDF_ContentLexer lexer(reinterpret_cast<const uint8_t*>(text),
                          static_cast<uint32_t>(std::strlen(text)));
  return lexer.ReadNextObject(true, false);
}

CPDF_StreamObject* Stream(const char* dict, const char* data, uint32_t size) {
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(size ? size : 1, 0));
  std::memcpy(bytes, data, size);
  return CPDF_StreamObject::Create(bytes, size, static_cast<CPDF_DictObject*>(Parse(dict)));
}

CPDF_DictObject* MakeResources() {
  auto* resources = static_cast<CPDF_DictObject*>(Parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> "
      "/ExtGState << /G0 << /LW 2 /D [[3 1] 0] /BM /Screen /CA 0.5 /ca 0.5 /SMask /None "
      "/Font [/F1 12] >> /G1 << /BM [/Foo /Multiply] /SMask << /S /Alpha >> /TR /Identity >> >> "
      "/ColorSpace << /C0 [/Indexed /DeviceRGB 1 <FF000000FF00>] /C1 [/Separation /S /DeviceGray "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] /DefaultRGB [/CalRGB << "
      "/WhitePoint [0.95 1 1.09] >>] >> "
      "/Shading << /S0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> "
      "/Properties << /P0 << /Name (p) >> >> >>"));
  auto* xobjects = CPDF_DictObject::Create();
  xobjects->SetAt("Im0", Stream("<< /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8 >>",
                                "\x10\x20", 2));
  // A form that draws another form. A form calling itself made every naming of it a chain as
  // deep as the interpreter allows, so a few dozen namings reached the page's execution count
  // and ran over a second; self-reference is the unit tests' to cover.
  static const char kForm[] = "0 0 1 1 re f /Fm1 Do BT /F1 5 Tf (x) Tj ET";
  CPDF_StreamObject* form = Stream(
      "<< /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 1 1] "
      "/Group << /S /Transparency /K true >> >>",
      kForm, sizeof kForm - 1);
  xobjects->SetAt("Fm0", form);
  static const char kInner[] = "0 0 1 1 re f";
  xobjects->SetAt("Fm1",
                  Stream("<< /Subtype /Form /BBox [0 0 10 10] >>", kInner, sizeof kInner - 1));
  // The forms are found through the page's resources.
  resources->SetAt("XObject", xobjects);
  auto* patterns = CPDF_DictObject::Create();
  static const char kCell[] = "0 0 1 1 re f";
  patterns->SetAt("Pa0", Stream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                                "/XStep 1 /YStep 1 >>",
                                kCell, sizeof kCell - 1));
  resources->SetAt("Pattern", patterns);
  return resources;
}

// A Type 3 font whose glyph "a" runs the given content through the page's resources.
CPDF_DictObject* MakeType3Font(const uint8_t* data, uint32_t size) {
  auto* font = static_cast<CPDF_DictObject*>(
      Parse("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            "/FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Differences [97 /a] >> "
            "/FirstChar 97 /LastChar 97 /Widths [0] >>"));
  auto* procedures = CPDF_DictObject::Create();
  procedures->SetAt("a", Stream("<< >>", reinterpret_cast<const char*>(data), size));
  font->SetAt("CharProcs", procedures);
  return font;
}

struct Engine {
  Engine() {
    CQX_GraphicsModule::Create();
    codecs = CCodec_ModuleManager::Create();
    CPDF_ModuleManager::Create();
    CPDF_ModuleManager::Get()->SetCodecModule(codecs);
    CPDF_ModuleManager::Get()->InstallPageModule();
    CPDF_ModuleManager::Get()->InstallRenderModule();
    resources = MakeResources();
  }
  CCodec_ModuleManager* codecs;
  CPDF_DictObject* resources;
};

class SliceCounter : public IQX_PauseCheck {
 public:
  bool ShouldPause() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size < 1 || size > (1 << 20)) return 0;
  CPDF_ParseOptions options;
  options.text_only = data[0] & 1;
  options.marked_content = (data[0] >> 1) & 1;
  options.forms_as_objects = (data[0] >> 2) & 1;
  const bool sliced = (data[0] >> 3) & 1;
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(size, 0));
  std::memcpy(bytes, data + 1, size - 1);
  CPDF_StreamObject* contents =
      CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(size - 1), CPDF_DictObject::Create());
  engine.resources->GetDict("Font")->SetAt(
      "F3", MakeType3Font(data + 1, static_cast<uint32_t>(size - 1)));
  {
    // Each input gets a document of its own so that nothing cached carries over.
    CPDF_Document document;
    {
      CPDF_FormContent page(&document, engine.resources, nullptr, nullptr);
      CPDF_ContentLoader loader;
      loader.StartPage(&page, contents, nullptr, &options);
      SliceCounter pause;
      while (loader.GetStatus() == CPDF_ContentLoader::kToBeContinued) {
        loader.Continue(sliced ? &pause : nullptr);
      }
      // Copies and transforms of what was made.
      CQX_Matrix2x3 turn(0, 1, -1, 0, 5, 5);
      for (int i = 0; i < page.CountObjects() && i < 64; ++i) {
        CPDF_PageObject* copy = page.ObjectAt(i)->Duplicate();
        if (copy) {
          copy->Transform(turn);
          delete copy;
        }
      }
    }
    CPDF_ModuleManager::Get()->GetRenderModule()->DestroyDocRenderCache(
        document.PeekDocRenderCache());
    document.DetachDocRenderCache();
    CPDF_ModuleManager::Get()->GetPageModule()->DestroyDocCache(&document);
    CPDF_ModuleManager::Get()->GetPageModule()->ReleaseDocStandardFonts(&document);
  }
  CPDF_Object::Release(contents);
  return 0;
}
