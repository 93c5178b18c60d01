/*
 * Tests the content-stream interpreter and the page objects it builds. A fixture builds a document
 * from objects written as text, runs content through a CPDF_ContentLoader (optionally pausing
 * between slices) and flattens the resulting object list into text lines. Those lines are compared
 * word by word, with numbers checked within a tolerance, against reference traces stored with each
 * fixture case. Other tests drive single pieces directly (operand ring, name unescaping, lexer,
 * inline image keys) or check how objects share and hand back cached images, shadings, patterns
 * and Type 3 fonts. Each case's document, loader, page and directly parsed objects are rebuilt by
 * NewDocument and torn down by DropDocument in a fixed order.
 */
#include "pdf/content_interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec_module_manager.h"
#include "graphics/graphics_module.h"
#include "object_text.h"
#include "pdf/cid_font.h"
#include "pdf/content_loader.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/font_resources.h"
#include "pdf/font_store.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_pattern.h"
#include "pdf/special_color_spaces.h"
#include "pdf/tests/test_support.h"
#include "pdf/type3_font.h"

namespace {

// Prints three decimals so our numbers and the reference traces compare as text; any value whose
// magnitude is below 0.0005 prints as 0.000, so -0.0001 gives "0.000" rather than "-0.000".
std::string Fmt(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", std::fabs(v) < 0.0005f ? 0.0f : v);
  return buffer;
}

// Compares two lines word by word, numbers within a tolerance.
bool SameLine(const std::string& a, const std::string& b, double tolerance) {
  std::istringstream in_a(a), in_b(b);
  std::string word_a, word_b;
  // Takes one whitespace-separated word from each line per turn. If one line runs out before the
  // other, the lines differ; if both run out together, every word matched.
  for (;;) {
    const bool more_a = static_cast<bool>(in_a >> word_a);
    const bool more_b = static_cast<bool>(in_b >> word_b);
    if (more_a != more_b) return false;
    if (!more_a) return true;
    // Identical words need no parse, so keywords such as "path" or "glyph" match only when they
    // are spelled the same.
    if (word_a == word_b) continue;
    char* end_a = nullptr;
    char* end_b = nullptr;
    const double value_a = std::strtod(word_a.c_str(), &end_a);
    const double value_b = std::strtod(word_b.c_str(), &end_b);
    // A word counts as a number only if strtod used all of it, so "path" against "shade" fails
    // here. "1.000" against "1.015" passes at tolerance 0.02, and even at tolerance 0, "1" against
    // "1.0" still passes.
    if (*end_a || *end_b || std::fabs(value_a - value_b) > tolerance) return false;
  }
}

void ExpectSameLines(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                     double tolerance, const std::string& label) {
  // ASSERT_EQ returns only from this helper, so a count mismatch skips the per-line checks for
  // this label while the calling test goes on.
  ASSERT_EQ(ours.size(), theirs.size()) << label;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_TRUE(SameLine(ours[i], theirs[i], tolerance))
        << label << " line " << i << ": ours \"" << ours[i] << "\", theirs \"" << theirs[i] << "\"";
  }
}

// Asks to pause every time it is consulted and counts the requests, so each Continue or
// ResumeParsing call does exactly one slice of work.
class CountingPause : public IQX_PauseCheck {
 public:
  // Returning true unconditionally is what forces the loader to stop after every slice.
  bool ShouldPause() override {
    ++asked;
    return true;
  }
  int asked = 0;
};

// The page model as the application starts it, and a document whose objects come from text.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback is a plain function, so it reports through the static counter, which is reset
    // for each test.
    CPDF_ModuleManager::Get()->SetUnsupportedCallback(&ContentTest::OnUnsupported);
    unsupported_reports = 0;
    // The loader is made before the document because the document reads every indirect object
    // through it.
    loader_ = new TextObjectLoader;
    document_ = new CPDF_Document(loader_);
  }
  void TearDown() override { DropDocument(); }

  // The caches go before the objects that key them.
  void DropDocument() {
    // The page goes first: its objects hold resources that the document caches below own.
    delete page_;
    page_ = nullptr;
    // The render cache is destroyed through the render module and then detached, so the document
    // no longer points at the freed cache.
    CPDF_ModuleManager::Get()->GetRenderModule()->DestroyDocRenderCache(
        document_->PeekDocRenderCache());
    document_->DetachDocRenderCache();
    CPDF_ModuleManager::Get()->GetPageModule()->DestroyDocCache(document_);
    CPDF_ModuleManager::Get()->GetPageModule()->ReleaseDocStandardFonts(document_);
    // Objects parsed by Direct belong to the test and are destroyed while the object table they
    // were resolved against still exists.
    for (CPDF_Object* object : direct_) CPDF_Object::Destroy(object);
    direct_.clear();
    // The loader outlives the document that was built on it and is deleted last.
    delete document_;
    document_ = nullptr;
    delete loader_;
    loader_ = nullptr;
  }
  // Every pointer taken from the previous document (resources_, Indirect results, page objects,
  // fonts, glyphs) is invalid once this returns.
  void NewDocument() {
    DropDocument();
    loader_ = new TextObjectLoader;
    document_ = new CPDF_Document(loader_);
  }

  static void OnUnsupported(int code, const char* text) {
    // Only an unsupported-blend report with exactly this text is counted; every other code or text
    // is ignored.
    if (code == kPdfUnsupportedBlend && std::string(text) == "Unsupported Blend Type")
      ++unsupported_reports;
  }

  // References in the text resolve through the document's table; the returned object stays alive
  // until DropDocument.
  CPDF_Object* Direct(const std::string& text) {
    CPDF_Object* object = ParseLinkedObject(text, document_->GetObjectTable());
    direct_.push_back(object);
    return object;
  }
  CPDF_Object* Indirect(uint32_t number) {
    // Looks up object number in the document's table; its text must have been registered earlier
    // through loader_->Set.
    return document_->GetObjectTable()->Lookup(number, nullptr);
  }

  // Reads a fixture case's objects; returns the contents stream.
  CPDF_StreamObject* LoadCase(const std::string& name) {
    // Each case starts from a fresh document, so object numbers from an earlier case cannot leak
    // into this one.
    NewDocument();
    std::vector<std::string> lines = FixtureLines(name + ".objects");
    uint32_t resources = 0, contents = 0;
    // A line is either "page R C", naming the numbers of the resources dictionary and the contents
    // stream, or "N text", which registers object N's text with the loader.
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::string head;
      in >> head;
      if (head == "page") {
        in >> resources >> contents;
        continue;
      }
      // For a line such as "12 << /Length 5 >>", everything after the first space becomes object
      // 12's text.
      const size_t space = line.find(' ');
      loader_->Set(static_cast<uint32_t>(std::stoul(head)), line.substr(space + 1));
    }
    resources_ = CPDF_Object::GetDict(Indirect(resources));
    // The cast is unchecked; callers assert that the result is not null before using it.
    return static_cast<CPDF_StreamObject*>(Indirect(contents));
  }

  // Runs a page whose content is the stream, pausing after every slice when asked.
  CPDF_FormContent* RunPage(CPDF_StreamObject* contents, const CPDF_ParseOptions& options,
                            IQX_PauseCheck* pause = nullptr, int* continues = nullptr) {
    // Deleting the previous page here means a pointer returned by an earlier RunPage dangles once
    // this is called again.
    delete page_;
    // The page takes whatever resources_ holds at this moment, so tests set resources_ before
    // running content.
    page_ = new CPDF_FormContent(document_, resources_, nullptr, nullptr);
    CPDF_ContentLoader loader;
    loader.StartPage(page_, contents, nullptr, &options);
    int calls = 0;
    // Continue is called until the status leaves kToBeContinued; the number of calls is handed
    // back so the slicing test can check how the work was split.
    while (loader.GetStatus() == CPDF_ContentLoader::kToBeContinued) {
      loader.Continue(pause);
      ++calls;
    }
    if (continues) *continues = calls;
    // Records whether the interpreter flagged a missing resource; it stays false when the loader
    // made no interpreter.
    missing_ = loader.GetInterpreter() && loader.GetInterpreter()->IsResourceMissing();
    return page_;
  }

  CPDF_FormContent* RunText(const std::string& content, const CPDF_ParseOptions& options = {}) {
    // The content text becomes the stream data of a direct stream through the "@data" key of the
    // object text format, and it runs against the current resources_.
    CPDF_Object* stream = Direct("<< /@data (" + content + ") >>");
    return RunPage(static_cast<CPDF_StreamObject*>(stream), options);
  }

  // What the objects paint, in the mutool line format (see make_content_fixtures.py).
  static void Describe(const CPDF_FormContent* list, const CQX_Matrix2x3* outer,
                       std::vector<std::string>* out) {
    for (int i = 0; i < list->CountObjects(); ++i) {
      const CPDF_PageObject* object = list->ObjectAt(i);
      switch (object->type) {
        case PDFPAGE_PATH: {
          const auto* path = static_cast<const CPDF_PathObject*>(object);
          // The path's own point box is taken first and then carried through the object's matrix
          // and every enclosing form matrix.
          CQX_RealRect box = path->path->points.GetBoundingBox();
          CQX_Matrix2x3 m = path->matrix;
          // The outer matrix is concatenated after the object's own, so a point goes through the
          // inner matrix before the outer one.
          if (outer) m.Concat(*outer);
          box.Transform(m);
          std::string line = "path " + std::to_string(path->fill_type) + " " +
                             std::to_string(path->stroke) + " " + Fmt(box.left) + " " +
                             Fmt(box.bottom) + " " + Fmt(box.right) + " " + Fmt(box.top);
          const CPDF_Color& color = path->color_state->fill_color;
          const int family = color.GetColorSpace() ? color.GetColorSpace()->GetFamily() : 0;
          // Fill components are printed only for filled paths whose space lies in the family range
          // PDFCS_DEVICEGRAY to PDFCS_DEVICECMYK; a DeviceRGB fill of 1 0 0 adds " 1.000 0.000
          // 0.000".
          if (path->fill_type != 0 && family >= PDFCS_DEVICEGRAY && family <= PDFCS_DEVICECMYK) {
            for (int c = 0; c < color.GetColorSpace()->CountComponents(); ++c)
              line += " " + Fmt(color.GetBuffer()[c]);
          }
          out->push_back(line);
          break;
        }
        case PDFPAGE_TEXT: {
          const auto* text = static_cast<const CPDF_TextObject*>(object);
          const float* tm = text->text_state->matrix;
          // One "glyph x y" line per code; the origin of code c is the object's position plus the
          // advance before c along the first column of the text matrix (tm[0], tm[2]).
          for (int c = 0; c < text->CountCodes(); ++c) {
            // Kerning markers only move later glyphs and paint nothing, so they get no line.
            if (text->CodeAt(c) == kPdfKerningMarker) continue;
            // The first code sits at the object's position, so no advance is read for it.
            const float p = c == 0 ? 0 : text->PositionBefore(c);
            float x = text->position_x + tm[0] * p;
            float y = text->position_y + tm[2] * p;
            if (outer) outer->TransformPoint(x, y);
            out->push_back("glyph " + Fmt(x) + " " + Fmt(y));
          }
          break;
        }
        case PDFPAGE_IMAGE: {
          CQX_Matrix2x3 m = static_cast<const CPDF_ImageObject*>(object)->matrix;
          if (outer) m.Concat(*outer);
          // Images print all six entries of their composed matrix, which fixes both their
          // placement and their size.
          out->push_back("image " + Fmt(m.a) + " " + Fmt(m.b) + " " + Fmt(m.c) + " " + Fmt(m.d) +
                         " " + Fmt(m.e) + " " + Fmt(m.f));
          break;
        }
        // Shadings give a bare "shade" line; no box or colour of theirs is compared.
        case PDFPAGE_SHADING: out->push_back("shade"); break;
        case PDFPAGE_FORM: {
          const auto* form = static_cast<const CPDF_FormObject*>(object);
          CQX_Matrix2x3 m = form->matrix;
          if (outer) m.Concat(*outer);
          // Recursing with the composed matrix flattens nested forms into the same list of lines
          // that in-line drawing produces, which is what lets both options be compared.
          Describe(form->form, &m, out);
          break;
        }
      }
    }
  }

  // Runs the content and gives the glyph of the code in the Type 3 font of its first object.
  CPDF_Type3Glyph* FirstType3Glyph(const std::string& content, uint32_t code) {
    CPDF_FormContent* page = RunText(content);
    // Yields nullptr when the page is empty or the first object has no text state, no font or a
    // font that is not Type 3, so callers can simply assert on the result.
    const CPDF_TextStateData* text =
        page->CountObjects() > 0 ? page->ObjectAt(0)->text_state.Get() : nullptr;
    if (!text || !text->font || text->font->GetFontType() != CPDF_Font::kType3) return nullptr;
    return static_cast<CPDF_Type3Font*>(text->font)->LoadGlyph(code, 0);
  }

  // Convenience form of Describe for a top-level list, with no outer matrix.
  static std::vector<std::string> Describe(const CPDF_FormContent* list) {
    std::vector<std::string> lines;
    Describe(list, nullptr, &lines);
    return lines;
  }

  // Static because OnUnsupported is a plain function with no fixture to reach.
  static int unsupported_reports;
  // Being a member, it is in place from construction until after TearDown, around every document
  // this fixture makes.
  RunningPageModel engine_{true};
  TextObjectLoader* loader_ = nullptr;
  CPDF_Document* document_ = nullptr;
  CPDF_DictObject* resources_ = nullptr;
  CPDF_FormContent* page_ = nullptr;
  // Set by each RunPage call, so a check reflects only the most recent run.
  bool missing_ = false;
  // Owned objects made by Direct, destroyed by DropDocument.
  std::vector<CPDF_Object*> direct_;
};

int ContentTest::unsupported_reports = 0;

// Cases shared by several tests; each has an ".objects" fixture and reference traces stored under
// the same name.
const char* const kMutoolCases[] = {"paths",  "text",  "plaintext", "colors",
                                    "images", "forms", "marked"};

TEST_F(ContentTest, PaintedObjectsMatchMutoolTrace) {
  for (const char* name : kMutoolCases) {
    CPDF_StreamObject* contents = LoadCase(name);
    ASSERT_NE(contents, nullptr) << name;
    CPDF_ParseOptions in_line;
    // Forms are drawn in line, so the page list holds the forms' own objects as the traces list
    // them.
    in_line.forms_as_objects = 0;
    ExpectSameLines(Describe(RunPage(contents, in_line)),
                    FixtureLines(std::string(name) + ".mutool"), 0.02, name);
    // Every resource in these cases exists, so none may be flagged missing.
    EXPECT_FALSE(missing_) << name;
  }
}

TEST_F(ContentTest, FormsAsObjectsPaintWhatFormsInLinePaint) {
  CPDF_StreamObject* contents = LoadCase("forms");
  CPDF_ParseOptions in_line;
  in_line.forms_as_objects = 0;
  const std::vector<std::string> expected = Describe(RunPage(contents, in_line));
  // Default options turn each Do of a form into one form object, so the same content gives three
  // objects.
  CPDF_FormContent* page = RunPage(contents, CPDF_ParseOptions());
  ASSERT_EQ(page->CountObjects(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(page->ObjectAt(i)->type, PDFPAGE_FORM);
  // Describe flattens the form objects, so the result must match the in-line run almost exactly,
  // hence the tight 0.001 tolerance.
  ExpectSameLines(Describe(page), expected, 0.001, "forms");
  // The form's box is the transformed box of its objects.
  const CPDF_PageObject* first = page->ObjectAt(0);
  EXPECT_NEAR(first->left, 100, 1.5);
  EXPECT_NEAR(first->bottom, 100, 1.5);
  EXPECT_NEAR(first->right, 180, 1.5);
}

TEST_F(ContentTest, TransformedObjectsPaintWhatTurnedContentPaints) {
  // The cases again under "0 0.5 -0.5 0 500 100 cm": mutool's trace of those is what the plain
  // cases' objects paint once transformed by that matrix.
  const CQX_Matrix2x3 turn(0, 0.5f, -0.5f, 0, 500, 100);
  for (const char* name : {"paths", "text", "images", "forms", "shadings"}) {
    const std::string turned_name = std::string(name) + "_turned";
    // The boxes the interpreter gives the turned content, for the objects that have one.
    std::vector<CQX_RealRect> turned_boxes;
    // The turned boxes are collected before the plain case runs, because RunPage deletes the
    // previous page.
    CPDF_FormContent* turned = RunPage(LoadCase(turned_name), CPDF_ParseOptions());
    for (int i = 0; i < turned->CountObjects(); ++i)
      turned_boxes.push_back(turned->ObjectAt(i)->GetBox());
    CPDF_FormContent* page = RunPage(LoadCase(name), CPDF_ParseOptions());
    ASSERT_EQ(page->CountObjects(), static_cast<int>(turned_boxes.size())) << name;
    for (int i = 0; i < page->CountObjects(); ++i) {
      CPDF_PageObject* object = page->ObjectAt(i);
      // Whether the shading was clipped is noted before the object is transformed.
      const bool clipped_shading = object->type == PDFPAGE_SHADING && !object->clip_path.IsNull();
      // Transform changes the object in place, so the Describe call after the loop prints the
      // transformed objects.
      object->Transform(turn);
      // A shading without a clip has no box of its own to compare.
      if (object->type == PDFPAGE_SHADING && !clipped_shading) continue;
      const CQX_RealRect box = object->GetBox();
      EXPECT_NEAR(box.left, turned_boxes[i].left, 0.05) << name << " object " << i;
      EXPECT_NEAR(box.right, turned_boxes[i].right, 0.05) << name << " object " << i;
      EXPECT_NEAR(box.bottom, turned_boxes[i].bottom, 0.05) << name << " object " << i;
      EXPECT_NEAR(box.top, turned_boxes[i].top, 0.05) << name << " object " << i;
      if (clipped_shading) {
        // The clip went with the shading: its path lies where the turned content's clip lies.
        const CQX_RealRect clip = object->clip_path.GetPath(0)->points.GetBoundingBox();
        // Under the turn matrix these bounds are the image of a clip spanning x 10 to 310 and y 10
        // to 210.
        EXPECT_NEAR(clip.left, 395, 0.05);
        EXPECT_NEAR(clip.right, 495, 0.05);
        EXPECT_NEAR(clip.bottom, 105, 0.05);
        EXPECT_NEAR(clip.top, 255, 0.05);
      }
    }
    ExpectSameLines(Describe(page), FixtureLines(turned_name + ".mutool"), 0.02, turned_name);
  }
}

TEST_F(ContentTest, DuplicatedFormsKeepTheirNestedObjects) {
  // Form objects copied into a list of their own paint what mutool traces after the page that
  // made them is gone; the form that holds another form copies that one too.
  CPDF_FormContent copies(document_, nullptr, nullptr, nullptr);
  CPDF_FormContent* page = RunPage(LoadCase("forms"), CPDF_ParseOptions());
  ASSERT_EQ(page->CountObjects(), 3);
  for (int i = 0; i < page->CountObjects(); ++i) {
    const auto* form = static_cast<const CPDF_FormObject*>(page->ObjectAt(i));
    // A clone keeps the form's stream and resources but holds new objects of its own, as the
    // checks below require.
    CPDF_FormContent* clone = form->form->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->CountObjects(), form->form->CountObjects());
    EXPECT_EQ(clone->form_stream, form->form->form_stream);
    EXPECT_EQ(clone->resources, form->form->resources);
    for (int j = 0; j < clone->CountObjects(); ++j)
      EXPECT_NE(clone->ObjectAt(j), form->form->ObjectAt(j));
    delete clone;
    // Duplicate copies the whole form object into the list that stands apart from the page.
    copies.AppendObject(page->ObjectAt(i)->Duplicate());
  }
  const auto* outer = static_cast<const CPDF_FormObject*>(copies.ObjectAt(2));
  ASSERT_EQ(outer->form->ObjectAt(0)->type, PDFPAGE_FORM);
  // The third form holds a nested form; its copy must be a new object, not the page's.
  EXPECT_NE(outer->form->ObjectAt(0),
            static_cast<const CPDF_FormObject*>(page->ObjectAt(2))->form->ObjectAt(0));
  // Deleting the page first proves the copies still paint the traced content on their own.
  delete page_;
  page_ = nullptr;
  ExpectSameLines(Describe(&copies), FixtureLines("forms.mutool"), 0.02, "copies");
}

TEST_F(ContentTest, VerticalTextMatchesPdfminerAndMutool) {
  // pdfminer gives the origins; mutool the origins less the vertical origin of each glyph.
  CPDF_FormContent* page = RunPage(LoadCase("vertical"), CPDF_ParseOptions());
  ASSERT_EQ(page->CountObjects(), 3);
  std::vector<std::string> origins, shifted;
  for (int i = 0; i < page->CountObjects(); ++i) {
    const auto* text = static_cast<const CPDF_TextObject*>(page->ObjectAt(i));
    auto* font = static_cast<CPDF_CIDFont*>(text->text_state->font);
    ASSERT_TRUE(font->IsVertical());
    const float* tm = text->text_state->matrix;
    const float size = text->text_state->font_size;
    // Each code's origin follows the second column of the text matrix (tm[1], tm[3]), since
    // vertical text advances downward instead of along the first column.
    for (int c = 0; c < text->CountCodes(); ++c) {
      const uint32_t code = text->CodeAt(c);
      if (code == kPdfKerningMarker) continue;
      const float p = c == 0 ? 0 : text->PositionBefore(c);
      const float x = text->position_x + tm[1] * p;
      const float y = text->position_y + tm[3] * p;
      int16_t vx = 0, vy = 0;
      // The vertical origin is in thousandths of text space, so it is scaled by the font size over
      // 1000 before being subtracted; a vy of 880 at size 10 shifts y by 8.8.
      font->VertOrigin(font->CIDOfCode(code), &vx, &vy);
      origins.push_back(Fmt(x) + " " + Fmt(y));
      shifted.push_back("glyph " + Fmt(x - vx * size / 1000) + " " + Fmt(y - vy * size / 1000));
    }
    // The box spans the column the glyphs take, a font size wide around the origins.
    EXPECT_GE(text->left, 94) << i;
    EXPECT_LE(text->right, 106) << i;
    EXPECT_LE(text->top, 701) << i;
    EXPECT_GE(text->bottom, 620) << i;
  }
  std::vector<std::string> theirs;
  // The reference lines carry a five-character prefix before the coordinates; dropping it leaves
  // the two numbers to compare.
  for (const std::string& line : FixtureLines("vertical.pdfminer"))
    theirs.push_back(line.substr(5));
  ExpectSameLines(origins, theirs, 0.02, "pdfminer");
  ExpectSameLines(shifted, FixtureLines("vertical.mutool"), 0.02, "mutool");
  // The first string's three advances took the second string 32 units down (its origin: the
  // boxes follow the glyphs of whichever face stands in for the font).
  const auto* first = static_cast<const CPDF_TextObject*>(page->ObjectAt(0));
  const auto* second = static_cast<const CPDF_TextObject*>(page->ObjectAt(1));
  EXPECT_NEAR(second->position_y - first->position_y, -32, 1);
}

TEST_F(ContentTest, TextPositionsMatchPdfminer) {
  CPDF_StreamObject* contents = LoadCase("plaintext");
  // pdfminer orders characters by its layout: compare the sorted origins.
  std::vector<std::string> ours;
  for (const std::string& line : Describe(RunPage(contents, CPDF_ParseOptions()))) {
    // Dropping the six characters of "glyph " leaves just the coordinates.
    ours.push_back(line.substr(6));
  }
  std::vector<std::string> theirs;
  for (const std::string& line : FixtureLines("plaintext.pdfminer"))
    theirs.push_back(line.substr(5));
  // Orders lines by y and then x, parsed back from the formatted text, so both lists follow the
  // same order whatever order the characters were drawn in.
  auto by_value = [](const std::string& a, const std::string& b) {
    float ax, ay, bx, by;
    std::sscanf(a.c_str(), "%f %f", &ax, &ay);
    std::sscanf(b.c_str(), "%f %f", &bx, &by);
    return ay != by ? ay < by : ax < bx;
  };
  std::sort(ours.begin(), ours.end(), by_value);
  std::sort(theirs.begin(), theirs.end(), by_value);
  ExpectSameLines(ours, theirs, 0.02, "pdfminer");
}

TEST_F(ContentTest, OperatorsAndOperandCountsMatchPikepdf) {
  for (const char* name : kMutoolCases) {
    CPDF_StreamObject* contents = LoadCase(name);
    CPDF_StreamContents data;
    data.Load(contents, false, 0, false);
    // Only the lexer runs here; no objects are built and no operator is executed.
    CPDF_ContentLexer lexer(data.GetData(), data.GetSize());
    std::vector<std::string> ours;
    int operands = 0;
    for (;;) {
      const CPDF_ContentElement element = lexer.ParseNextElement();
      if (element == CPDF_ContentElement::EndOfData) break;
      // Every non-keyword element is counted as an operand of the next keyword.
      if (element != CPDF_ContentElement::Keyword) {
        ++operands;
        continue;
      }
      const std::string word(lexer.GetWord().GetPtr(), lexer.GetWord().GetLength());
      if (word == "BI") {
        // The image's dictionary and data up to EI are one instruction.
        while (lexer.ParseNextElement() != CPDF_ContentElement::EndOfData &&
               !(lexer.GetWord() == "ID")) {
        }
        CPDF_DictObject* dict = CPDF_DictObject::Create();
        // Reads the raw data after ID so the lexer lands past it; what it returns is released
        // straight away.
        CPDF_StreamObject* stream = lexer.ReadInlineStream(nullptr, dict, nullptr, false);
        // Exactly one of the two is released: the stream when one was made, the dictionary
        // otherwise.
        if (stream) CPDF_Object::Release(stream);
        else CPDF_Object::Release(dict);
        // Skips what follows until EI, so the whole inline image counts as one "BI" line with no
        // operand count.
        while (lexer.ParseNextElement() != CPDF_ContentElement::EndOfData &&
               !(lexer.GetWord() == "EI")) {
        }
        ours.push_back("BI");
      } else {
        ours.push_back(word + " " + std::to_string(operands));
      }
      // The count restarts after every keyword, BI included.
      operands = 0;
    }
    // Operator names and counts must match exactly, so the tolerance is zero.
    ExpectSameLines(ours, FixtureLines(std::string(name) + ".pikepdf"), 0, name);
  }
}

TEST_F(ContentTest, SlicesWithPausesGiveTheListOfOnePass) {
  // Enough objects for several slices.
  std::string content;
  // Each "i 0 5 5 re f" paints one filled 5 by 5 square with x from 0 to 249, so all 250 lines are
  // different.
  for (int i = 0; i < 250; ++i) content += std::to_string(i) + " 0 5 5 re f ";
  CPDF_Object* stream = Direct("<< /@data (" + content + ") >>");
  const std::vector<std::string> whole =
      Describe(RunPage(static_cast<CPDF_StreamObject*>(stream), CPDF_ParseOptions()));
  ASSERT_EQ(whole.size(), 250u);
  CountingPause pause;
  int continues = 0;
  const std::vector<std::string> sliced = Describe(
      RunPage(static_cast<CPDF_StreamObject*>(stream), CPDF_ParseOptions(), &pause, &continues));
  // Slicing must not change, drop or reorder any object.
  EXPECT_EQ(sliced, whole);
  // One turn gets the content, three parse 100, 100 and 50 objects.
  EXPECT_EQ(continues, 4);
  // Each shared case, sliced at every pause, must describe the same as its single-pass run.
  for (const char* name : kMutoolCases) {
    CPDF_StreamObject* contents = LoadCase(name);
    const std::vector<std::string> one = Describe(RunPage(contents, CPDF_ParseOptions()));
    CountingPause every;
    EXPECT_EQ(Describe(RunPage(contents, CPDF_ParseOptions(), &every)), one) << name;
  }
}

TEST_F(ContentTest, AFormOf250ObjectsIsDoneAfterThreeSlices) {
  std::string content;
  for (int i = 0; i < 250; ++i) content += "0 0 m 1 1 l S ";
  auto* stream = static_cast<CPDF_StreamObject*>(Direct("<< /@data (" + content + ") >>"));
  // A form parsed on its own, without a page or loader, with no resources and the stream as its
  // content.
  CPDF_FormContent form(document_, nullptr, stream, nullptr);
  CPDF_ParseOptions options;
  form.BeginParsing(nullptr, nullptr, nullptr, &options, 0);
  CountingPause pause;
  int slices = 0;
  // Each ResumeParsing call does one slice, since the pause check asks to stop every time.
  while (form.GetStatus() == CPDF_FormContent::kParsing) {
    form.ResumeParsing(&pause);
    ++slices;
  }
  // Three slices for 250 objects matches slices of 100, 100 and 50, with no extra turn to load the
  // content here.
  EXPECT_EQ(slices, 3);
  EXPECT_EQ(form.CountObjects(), 250);
}

TEST_F(ContentTest, OperandRingKeepsTheSixteenMostRecent) {
  CPDF_ContentInterpreter interpreter;
  // Pushes the numbers 1 to 17, one more than the ring holds.
  for (int i = 1; i <= 17; ++i) {
    const std::string text = std::to_string(i);
    interpreter.PushNumber(text.c_str(), static_cast<int>(text.size()));
  }
  EXPECT_EQ(interpreter.CountOperands(), 16);
  // Index 0 is the newest operand (17) and index 15 the oldest still kept (2); the 1 was pushed
  // out, and index 16 lies beyond the count and reads as 0.
  EXPECT_EQ(interpreter.OperandNumber(0), 17);
  EXPECT_EQ(interpreter.OperandNumber(15), 2);
  EXPECT_EQ(interpreter.OperandNumber(16), 0);
  interpreter.PushObject(CPDF_StringObject::Create("x", false));
  // Pushing the string pushes out the 2, so the oldest kept becomes 3.
  EXPECT_EQ(interpreter.OperandNumber(15), 3);
  EXPECT_EQ(interpreter.OperandString(0), "x");
  // A number asked for as an object becomes one in place.
  CPDF_Object* number = interpreter.OperandObject(1);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(CPDF_Object::GetInteger(number), 17);
  // Clearing empties the ring, so the next operator starts with no operands.
  interpreter.ClearOperands();
  EXPECT_EQ(interpreter.CountOperands(), 0);
}

TEST_F(ContentTest, NamesAreUnescapedWithoutReadingPastTheirEnd) {
  struct Case {
    std::string written;
    std::string stored;
  } cases[] = {
      {"A#42", "AB"},
      {"A#", "A#"},
      {"A#4", "A#4"},
      {"#4x", std::string(1, '\x40')},
      {"Long#20Name#20Over#20Thirty#20Two#20Bytes", "Long Name Over Thirty Two Bytes"},
      {std::string(40, 'n'), std::string(40, 'n')},
  };
  for (const Case& c : cases) {
    CPDF_ContentInterpreter interpreter;
    // Bytes after the name's end must not be read: the copy ends exactly there.
    std::vector<char> exact(c.written.begin(), c.written.end());
    interpreter.PushName(exact.data(), static_cast<int>(exact.size()));
    EXPECT_EQ(
        std::string(interpreter.OperandString(0).c_str(), interpreter.OperandString(0).GetLength()),
        c.stored)
        << c.written;
  }
}

TEST_F(ContentTest, WrongCountsOfStrictOperatorsEndTheParse) {
  struct Case {
    const char* content;
    int objects;
  } cases[] = {
      {"1 0 rg 0 0 5 5 re f", 0},
      {"1 0 0 rg 0 0 5 5 re f", 1},
      {"1 0 0 K 0 0 5 5 re f", 0},
      {"0 m 0 0 5 5 re f", 0},
      {"0 0 m 0 w 1 l 0 0 5 5 re f", 0},
      // The fast path after a move reads its operators without counting operands.
      {"0 0 m 1 l 0 0 5 5 re f", 1},
      {"50 60 Tz 0 0 5 5 re f", 1},
      {"Q Q 0 0 5 5 re f", 1},
      {"0 0 5 5 re f unknownop 0 0 5 5 re f", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunText(c.content)->CountObjects(), c.objects) << c.content;
  }
  CPDF_FormContent* page = RunText("1 0 0 rg 0 0 5 5 re f");
  const CPDF_PathObject* path = static_cast<const CPDF_PathObject*>(page->ObjectAt(0));
  // The fill colour 1 0 0 packs into fill_rgb as 255.
  EXPECT_EQ(path->color_state->fill_rgb, 255);
}

TEST_F(ContentTest, PathConstructionEdgeCases) {
  // Describes the one path the content paints as "x,y:flag" per point, or the object count when
  // there is not exactly one.
  auto points = [this](const std::string& content) {
    CPDF_FormContent* page = RunText(content);
    std::string text;
    if (page->CountObjects() != 1)
      return std::string("objects ") + std::to_string(page->CountObjects());
    const CQX_PathPoints& p = static_cast<const CPDF_PathObject*>(page->ObjectAt(0))->path->points;
    for (int i = 0; i < p.GetPointCount(); ++i) {
      text += Fmt(p.GetPointX(i)) + "," + Fmt(p.GetPointY(i)) + ":" + std::to_string(p.GetFlag(i)) +
              " ";
    }
    return text;
  };
  struct Case {
    const char* content;
    const char* points;
  } cases[] = {
      {"0 0 m 10 0 l h S", "0.000,0.000:6 10.000,0.000:2 0.000,0.000:3 "},
      {"0 0 m 10 0 l 0 0 l h S", "0.000,0.000:6 10.000,0.000:2 0.000,0.000:3 "},
      {"0 0 m 5 5 m 10 10 l S", "5.000,5.000:6 10.000,10.000:2 "},
      {"0 0 m 1 2 3 4 5 6 7 8 l S", "0.000,0.000:6 1.000,2.000:2 "},
      {"10 0 l 0 0 m 1 1 l S", "0.000,0.000:6 1.000,1.000:2 "},
      {"0 0 m 1 1 l 5 5 m S", "0.000,0.000:6 1.000,1.000:2 "},
      // "b*" always adds its closing line, even after a trailing move.
      {"0 0 m 1 1 l 0 0 m b*", "0.000,0.000:6 1.000,1.000:2 0.000,0.000:6 0.000,0.000:3 "},
      {"1 2 3 4 re n", "objects 0"},
      {"0 0 m 1 1 2 2 v S", "0.000,0.000:6 0.000,0.000:4 1.000,1.000:4 2.000,2.000:4 "},
      {"0 0 m 1 1 2 2 y S", "0.000,0.000:6 1.000,1.000:4 2.000,2.000:4 2.000,2.000:4 "},
      // Dispatched operators (after a non-path keyword) give what the fast path gives.
      {"0 0 m 0 w 10 0 l h S", "0.000,0.000:6 10.000,0.000:2 0.000,0.000:3 "},
  };
  for (const auto& c : cases) EXPECT_EQ(points(c.content), c.points) << c.content;
  // Each path operator after a non-path operator goes through the operator table; it must give
  // what the fast path after "m" gives.
  for (const char* op :
       {"5 6 m", "5 6 l", "1 2 3 4 5 6 c", "1 2 3 4 v", "1 2 3 4 y", "h", "1 2 3 4 re"}) {
    // The "1 i" in the dispatched form is a flatness operator, which sends the next path operator
    // through the table instead of the fast path.
    const std::string fast = "0 0 m 1 1 l " + std::string(op) + " 7 8 l S";
    const std::string dispatched = "0 0 m 1 1 l 1 i " + std::string(op) + " 7 8 l S";
    EXPECT_EQ(points(dispatched), points(fast)) << op;
  }
}

TEST_F(ContentTest, ClipsFollowTheirRules) {
  // One point clips everything away.
  CPDF_FormContent* page = RunText("10 10 m W n 0 0 5 5 re f");
  ASSERT_EQ(page->CountObjects(), 1);
  const CPDF_ClipPath& clip = page->ObjectAt(0)->clip_path;
  ASSERT_EQ(clip.CountPaths(), 1);
  CQX_RealRect box = clip.GetPath(0)->points.GetBoundingBox();
  EXPECT_EQ(box.right - box.left, 0);
  // W and W* record different types, as this and the nested case below show.
  EXPECT_EQ(clip->path_types[0], 2);
  // A smaller rectangle inside the last one replaces it.
  page = RunText("0 0 100 100 re W n 10 10 20 20 re W* n 0 0 300 300 re f");
  const CPDF_ClipPath& nested = page->ObjectAt(0)->clip_path;
  ASSERT_EQ(nested.CountPaths(), 1);
  // The 10 to 30 rectangle lies inside the 0 to 100 one, so only it is kept.
  EXPECT_EQ(nested.GetPath(0)->points.GetBoundingBox().left, 10);
  EXPECT_EQ(nested->path_types[0], 1);
  // Clips are kept in device space.
  page = RunText("2 0 0 2 0 0 cm 0 0 10 10 re W n 0 0 50 50 re f");
  // The clip goes through the scale of 2: its right edge is 10 in user space and 20 in device
  // space.
  EXPECT_EQ(page->ObjectAt(0)->clip_path.GetPath(0)->points.GetBoundingBox().right, 20);
  // A clip rectangle that holds the object is dropped at the end; one that cuts it stays.
  page = RunText("0 0 100 100 re W n 10 10 20 20 re f 0 0 200 200 re f");
  // The first square (10 to 30) lies inside the 0 to 100 clip, so the clip is dropped; the 200 by
  // 200 square is cut, so its clip stays.
  EXPECT_TRUE(page->ObjectAt(0)->clip_path.IsNull());
  EXPECT_FALSE(page->ObjectAt(1)->clip_path.IsNull());
}

TEST_F(ContentTest, TextClipsAreBoundedAndAppliedAtEndText) {
  Direct("<< >>");
  resources_ = CPDF_Object::GetDict(
      Direct("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  // Render mode 7 clips at ET only when the mode is still above 3.
  CPDF_FormContent* page = RunText("BT /F1 10 Tf 7 Tr (ab) Tj ET 0 0 5 5 re f");
  ASSERT_EQ(page->CountObjects(), 2);
  const CPDF_ClipPath& clip = page->ObjectAt(1)->clip_path;
  ASSERT_FALSE(clip.IsNull());
  EXPECT_EQ(clip->text_count, 2);
  // Switching the mode to 0 before ET leaves no text clip on the following object.
  page = RunText("BT /F1 10 Tf 7 Tr (ab) Tj 0 Tr ET 0 0 5 5 re f");
  EXPECT_TRUE(page->ObjectAt(1)->clip_path.IsNull());
  // Mode 3 paints nothing and adds nothing to the clip.
  page = RunText("BT /F1 10 Tf 3 Tr (ab) Tj ET 0 0 5 5 re f");
  EXPECT_TRUE(page->ObjectAt(1)->clip_path.IsNull());
  // 1023 groups of one text and a separator would be 2046 entries: the clip keeps at most 1024.
  std::string content = "BT /F1 10 Tf 7 Tr ";
  // 600 groups would need 1200 entries, so the limit is reached long before the end.
  for (int i = 0; i < 600; ++i) content += "(a) Tj ET BT ";
  content += "ET 0 0 5 5 re f";
  page = RunText(content);
  const CPDF_PageObject* last = page->ObjectAt(page->CountObjects() - 1);
  ASSERT_FALSE(last->clip_path.IsNull());
  EXPECT_EQ(last->clip_path->text_count, 1024);
  // A group that would end one past the limit is refused whole.
  content = "BT /F1 10 Tf 7 Tr ";
  // 511 groups of text and separator fill 1022 entries; the final group's two texts and separator
  // would make 1025, so the whole group is refused and the count stays 1022.
  for (int i = 0; i < 511; ++i) content += "(a) Tj ET BT ";
  content += "(a) Tj (b) Tj ET 0 0 5 5 re f";
  page = RunText(content);
  last = page->ObjectAt(page->CountObjects() - 1);
  EXPECT_EQ(last->clip_path->text_count, 1022);
}

TEST_F(ContentTest, TextOperatorsMoveThePosition) {
  resources_ = CPDF_Object::GetDict(
      Direct("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  // A kerning marker of 500 at size 10 starts B five units left.
  CPDF_FormContent* page = RunText("BT /F1 10 Tf [(A) 500 (B)] TJ ET");
  ASSERT_EQ(page->CountObjects(), 1);
  auto* text = static_cast<const CPDF_TextObject*>(page->ObjectAt(0));
  ASSERT_EQ(text->CountCodes(), 3);
  EXPECT_EQ(text->CodeAt(1), kPdfKerningMarker);
  // The marker's stored position is the raw TJ number, not a distance.
  EXPECT_FLOAT_EQ(text->PositionBefore(1), 500);
  // B starts after A's advance of 6.67 (a width of 667 at size 10) less 500/1000 times 10 = 5,
  // which gives about 1.67.
  EXPECT_NEAR(text->PositionBefore(2), 6.67f - 5, 0.01);
  // A leading number uses the horizontal scale, a trailing one does not.
  page = RunText("BT /F1 10 Tf 50 Tz [-1000 (A) -1000] TJ (B) Tj ET");
  ASSERT_EQ(page->CountObjects(), 2);
  // The leading -1000 moves 10 units scaled by 0.5, so A starts at 5.
  EXPECT_NEAR(static_cast<const CPDF_TextObject*>(page->ObjectAt(0))->position_x, 5, 0.01);
  // B follows A's scaled advance of 6.67 times 0.5 and the trailing -1000, applied as a full 10
  // units, which gives about 18.3.
  EXPECT_NEAR(static_cast<const CPDF_TextObject*>(page->ObjectAt(1))->position_x,
              5 + 6.67 * 0.5 + 10, 0.01);
  // Objects shown one after another share one text state.
  page = RunText("BT /F1 10 Tf (A) Tj (B) Tj ET");
  ASSERT_EQ(page->CountObjects(), 2);
  EXPECT_EQ(page->ObjectAt(0)->text_state.Get(), page->ObjectAt(1)->text_state.Get());
  // A missing font falls back to Helvetica and flags the resource.
  page = RunText("BT /Nope 10 Tf (A) Tj ET");
  ASSERT_EQ(page->CountObjects(), 1);
  EXPECT_TRUE(missing_);
  // One code is kept in place, and in its copies.
  page = RunText("BT /F1 10 Tf (A) Tj ET");
  auto* single = static_cast<const CPDF_TextObject*>(page->ObjectAt(0));
  EXPECT_EQ(single->CountCodes(), 1);
  // A single code is kept in the object itself, so no positions array is allocated.
  EXPECT_EQ(single->positions, nullptr);
  CPDF_PageObject* copy = single->Duplicate();
  EXPECT_EQ(static_cast<CPDF_TextObject*>(copy)->CodeAt(0), static_cast<uint32_t>('A'));
  delete copy;
}

TEST_F(ContentTest, ColourOperatorsFollowTheirSpaces) {
  resources_ = CPDF_Object::GetDict(Direct(
      "<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >> "
      "/Pattern << /P0 << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 "
      "/YStep 1 /@data (0 0 1 1 re f) >> >> >>"));
  // "k" picks DeviceCMYK; the "sc" that follows gives three values to a four-component space, and
  // the 0.1 checked below shows the k values stay.
  CPDF_FormContent* page = RunText(
      "0.1 0.2 0.3 0.4 k 0.5 0.5 0.5 sc 0 0 1 1 re f "
      "/DeviceRGB cs 0 0 1 1 re f "
      "/Pattern cs /P0 scn 0 0 1 1 re f "
      "/Nope cs 0 0 1 1 re f");
  ASSERT_EQ(page->CountObjects(), 4);
  const CPDF_Color& cmyk = page->ObjectAt(0)->color_state->fill_color;
  EXPECT_EQ(cmyk.GetColorSpace()->GetFamily(), PDFCS_DEVICECMYK);
  EXPECT_FLOAT_EQ(cmyk.GetBuffer()[0], 0.1f);
  // DeviceRGB is replaced by the resources' DefaultRGB, which is a CalRGB space.
  EXPECT_EQ(page->ObjectAt(1)->color_state->fill_color.GetColorSpace()->GetFamily(), PDFCS_CALRGB);
  const CPDF_ColorStateData* pattern = page->ObjectAt(2)->color_state.Get();
  EXPECT_TRUE(pattern->fill_color.IsPattern());
  ASSERT_NE(pattern->fill_color.GetPatternValue(), nullptr);
  // The tiling pattern's fill gives fill_rgb 0xBFBFBF.
  EXPECT_EQ(pattern->fill_rgb, 0xBFBFBF);
  // An unknown space keeps the pattern space from before and flags the resource missing.
  EXPECT_TRUE(page->ObjectAt(3)->color_state->fill_color.IsPattern());
  EXPECT_TRUE(missing_);
}

TEST_F(ContentTest, ExtGStateKeysAndBlendModes) {
  resources_ = CPDF_Object::GetDict(Direct(
      "<< /ExtGState << /Mul << /BM /Multiply >> /Scr << /BM /Screen >> /Foo << /BM /Foo >> "
      "/Arr << /BM [/Darken /Normal] >> /All << /LW 3 /LC 1 /LJ 2 /ML 4 /D [[2 1] 1] /RI "
      "/Saturation /OP true /OPM 1 /CA 2 /ca -1 /FL 0.5 /SM 0.25 /SA true /AIS true /TK true >> "
      "/Long << /BM /AVeryLongBlendModeName >> >> >>"));
  CPDF_FormContent* page = RunText("/Mul gs 0 0 1 1 re f");
  // Multiply gives type 1 and sets no transparency flag on the page; Screen gives type 2 and sets
  // PDFTRANS_GROUP.
  EXPECT_EQ(page->ObjectAt(0)->general_state->blend_type, 1);
  EXPECT_EQ(page->transparency, 0);
  page = RunText("/Scr gs 0 0 1 1 re f");
  EXPECT_EQ(page->ObjectAt(0)->general_state->blend_type, 2);
  EXPECT_NE(page->transparency & PDFTRANS_GROUP, 0);
  page = RunText("/Foo gs 0 0 1 1 re f");
  // An unknown blend name falls back to type 0 and is reported once through the unsupported
  // callback.
  EXPECT_EQ(page->ObjectAt(0)->general_state->blend_type, 0);
  EXPECT_EQ(unsupported_reports, 1);
  page = RunText("/Arr gs 0 0 1 1 re f");
  // From an array of names only the first, Darken, is used.
  EXPECT_EQ(page->ObjectAt(0)->general_state->blend_type, 4);
  EXPECT_STREQ(page->ObjectAt(0)->general_state->blend_mode, "Darken");
  page = RunText("/Long gs 0 0 1 1 re f");
  // A name too long to store is replaced by Normal.
  EXPECT_STREQ(page->ObjectAt(0)->general_state->blend_mode, "Normal");
  page = RunText("2 0 0 2 5 5 cm /All gs 0 0 1 1 re S");
  const CPDF_PageObject* all = page->ObjectAt(0);
  const CQX_StrokeState& stroke = all->graph_state->state;
  EXPECT_EQ(stroke.line_width, 3);
  EXPECT_EQ(stroke.line_cap, 1);
  EXPECT_EQ(stroke.line_join, 2);
  EXPECT_EQ(stroke.miter_limit, 4);
  ASSERT_EQ(stroke.dash_count, 2);
  EXPECT_EQ(stroke.dash_phase, 1);
  const CPDF_GeneralStateData* general = all->general_state.Get();
  EXPECT_EQ(general->rendering_intent, kPdfRenderIntentSaturation);
  EXPECT_EQ(general->stroke_overprint, 1);
  EXPECT_EQ(general->fill_overprint, 1);
  EXPECT_EQ(general->overprint_mode, 1);
  // CA 2 is clamped to 1 and ca -1 to 0.
  EXPECT_EQ(general->stroke_alpha, 1);
  EXPECT_EQ(general->fill_alpha, 0);
  EXPECT_EQ(general->flatness, 0.5f);
  EXPECT_EQ(general->smoothness, 0.25f);
  EXPECT_EQ(general->stroke_adjust, 1);
  EXPECT_EQ(general->alpha_is_shape, 1);
  EXPECT_EQ(general->text_knockout, 1);
  // The graphics state keeps the CTM in force when gs ran, here the 2 0 0 2 5 5 matrix.
  EXPECT_EQ(general->matrix[0], 2);
  EXPECT_EQ(general->matrix[4], 5);
  page = RunText("/Missing gs 0 0 1 1 re f");
  EXPECT_TRUE(missing_);
}

TEST_F(ContentTest, ExtGStateTransferMaskFontAndHalftoneKeys) {
  const std::string f1 = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  const std::string f2 = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>";
  resources_ = CPDF_Object::GetDict(Direct(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /ExtGState << "
      "/Tr << /TR " +
      f1 + " >> /Tr2 << /TR " + f1 + " /TR2 " + f2 +
      " >> /TrName << /TR "
      "/Identity >> /Mask << /SMask << /S /Luminosity >> >> /NoMask << /SMask /None >> "
      "/Font << /Font [/F1 24] >> /Bg << /BG " +
      f1 + " /UCR " + f1 + " >> /Bg2 << /BG " + f1 + " /BG2 " + f2 + " /UCR " + f1 + " /UCR2 " +
      f2 + " >> /Ht << /HT /Default >> >> >>"));
  auto general = [this](const std::string& content) {
    CPDF_FormContent* page = RunText(content + " 0 0 1 1 re f");
    return page->ObjectAt(page->CountObjects() - 1)->general_state.Get();
  };
  auto n_of = [](const CPDF_Object* function) {
    return CPDF_DictObject::GetInteger(CPDF_Object::GetDict(function), "N", 0);
  };
  const CPDF_GeneralStateData* state = general("/Tr gs");
  EXPECT_EQ(n_of(state->transfer_function), 1);
  EXPECT_NE(state->transfer_table, nullptr);
  // When both TR and TR2 are given, the TR2 function is the one kept.
  EXPECT_EQ(n_of(general("/Tr2 gs")->transfer_function), 2);
  state = general("/Tr gs /TrName gs");
  // The name /Identity clears both the function and its table.
  EXPECT_EQ(state->transfer_function, nullptr);
  EXPECT_EQ(state->transfer_table, nullptr);
  state = general("2 0 0 2 5 5 cm /Mask gs");
  ASSERT_NE(state->soft_mask, nullptr);
  EXPECT_EQ(state->soft_mask->GetString("S"), "Luminosity");
  // The soft mask stores the CTM in force at gs as its matrix.
  EXPECT_EQ(state->smask_matrix[0], 2);
  EXPECT_EQ(state->smask_matrix[4], 5);
  // /SMask /None removes a soft mask set before it.
  EXPECT_EQ(general("/Mask gs /NoMask gs")->soft_mask, nullptr);
  state = general("/Bg gs");
  EXPECT_EQ(n_of(state->black_generation), 1);
  EXPECT_EQ(n_of(state->undercolor_removal), 1);
  state = general("/Bg2 gs");
  // BG2 and UCR2 are kept over BG and UCR when both appear.
  EXPECT_EQ(n_of(state->black_generation), 2);
  EXPECT_EQ(n_of(state->undercolor_removal), 2);
  state = general("/Ht gs");
  EXPECT_EQ(CPDF_Object::GetString(state->halftone), "Default");
  // The Font key of the graphics state sets font and size, so Tj works without any Tf.
  CPDF_FormContent* page = RunText("/Font gs BT (Hi) Tj ET");
  ASSERT_EQ(page->CountObjects(), 1);
  const CPDF_TextStateData* text = page->ObjectAt(0)->text_state.Get();
  EXPECT_EQ(text->font_size, 24);
  ASSERT_NE(text->font, nullptr);
  EXPECT_EQ(text->font->GetBaseFont(), "Helvetica");
  EXPECT_FALSE(missing_);
}

TEST_F(ContentTest, MarkedContentIsSharedByTheObjectsItEncloses) {
  resources_ = CPDF_Object::GetDict(Direct("<< /Properties << /MC0 << /Name (L) >> >> >>"));
  // The objects are drawn under 1, 2, 3, 1 and 0 marks; the last BDC names a missing property,
  // paints nothing, and the extra EMC at the end is ignored.
  CPDF_FormContent* page = RunText(
      "/A BMC 0 0 1 1 re f /B << /K 1 >> BDC 0 0 1 1 re f /OC /MC0 BDC 0 0 1 1 re f EMC EMC "
      "0 0 1 1 re f EMC 0 0 1 1 re f /OC /Missing BDC EMC EMC");
  ASSERT_EQ(page->CountObjects(), 5);
  const int depths[] = {1, 2, 3, 1, 0};
  for (int i = 0; i < 5; ++i) {
    const CPDF_ContentMarks& marks = page->ObjectAt(i)->content_marks;
    EXPECT_EQ(marks.IsNull() ? 0 : marks->count, depths[i]) << i;
  }
  const CPDF_ContentMarkData* three = page->ObjectAt(2)->content_marks.Get();
  // An inline dictionary and a named Properties resource give marks of different kinds.
  EXPECT_EQ(three->items[1]->kind, CPDF_ContentMarkItem::kDirectDict);
  EXPECT_EQ(three->items[1]->properties->GetInteger("K"), 1);
  EXPECT_EQ(three->items[2]->kind, CPDF_ContentMarkItem::kPropertiesResource);
  CPDF_ParseOptions no_marks;
  // With marked content turned off, no object carries marks.
  no_marks.marked_content = 0;
  page = RunText("/A BMC 0 0 1 1 re f EMC", no_marks);
  EXPECT_TRUE(page->ObjectAt(0)->content_marks.IsNull());
}

TEST_F(ContentTest, ImagesAreSharedAndBoxed) {
  loader_->Set(20,
               "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /@data <80> >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /XObject << /Im /@20 >> >>"));
  // "Do" of the same image twice gives two objects that share one image.
  CPDF_FormContent* page = RunText("q 100 0 0 50 10 20 cm /Im Do /Im Do Q");
  ASSERT_EQ(page->CountObjects(), 2);
  const auto* first = static_cast<const CPDF_ImageObject*>(page->ObjectAt(0));
  const auto* second = static_cast<const CPDF_ImageObject*>(page->ObjectAt(1));
  EXPECT_EQ(first->image, second->image);
  // The box is the unit square through "100 0 0 50 10 20 cm": x 10 to 110 and y 20 to 70.
  EXPECT_EQ(first->left, 10);
  EXPECT_EQ(first->right, 110);
  EXPECT_EQ(first->bottom, 20);
  EXPECT_EQ(first->top, 70);
  QX_IntRect outer = first->OuterBox(nullptr);
  EXPECT_EQ(outer.right, 110);
  EXPECT_EQ(document_->GetDocResourceCache()->FindImageEntry(first->image->GetStream())->count, 3);
  // An inline image with an unknown filter gives no object; a good one gives its own resource.
  page =
      RunText("BI /W 1 /H 1 /CS /G /BPC 8 /F /Nope ID x EI BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI");
  ASSERT_EQ(page->CountObjects(), 1);
  const auto* inline_image = static_cast<const CPDF_ImageObject*>(page->ObjectAt(0));
  EXPECT_TRUE(inline_image->image->IsInline());
  EXPECT_EQ(inline_image->image->width, 1);
  CPDF_PageObject* copy = inline_image->Duplicate();
  ASSERT_NE(copy, nullptr);
  // A duplicated inline image gets an image of its own, not the original's.
  EXPECT_NE(static_cast<CPDF_ImageObject*>(copy)->image, inline_image->image);
  delete copy;
  CPDF_ParseOptions text_only;
  text_only.text_only = 1;
  // With text_only set, the XObject image, the inline image and the path all give no object.
  page = RunText("/Im Do BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI 0 0 1 1 re f", text_only);
  EXPECT_EQ(page->CountObjects(), 0);
}

TEST_F(ContentTest, InlineImageNamesAreExpanded) {
  CPDF_Object* dict = Direct(
      "<< /BPC 8 /CS /RGB /F [/AHx /Fl] /DP << /F /DCT >> /I true "
      "/D [0 1] /IM false /W 2 /H 3 /X /G >>");
  // Expands the short keys and the short names of values in place, including names inside arrays
  // and nested dictionaries.
  PDF_ExpandInlineImageNames(dict);
  auto* expanded = static_cast<CPDF_DictObject*>(dict);
  EXPECT_EQ(expanded->GetInteger("BitsPerComponent"), 8);
  EXPECT_EQ(expanded->GetString("ColorSpace"), "DeviceRGB");
  EXPECT_EQ(expanded->GetArray("Filter")->GetString(0), "ASCIIHexDecode");
  EXPECT_EQ(expanded->GetArray("Filter")->GetString(1), "FlateDecode");
  EXPECT_EQ(expanded->GetDict("DecodeParms")->GetString("Filter"), "DCTDecode");
  EXPECT_EQ(expanded->GetInteger("Interpolate"), 1);
  EXPECT_EQ(expanded->GetArray("Decode")->GetCount(), 2);
  EXPECT_TRUE(expanded->HasKey("ImageMask"));
  EXPECT_EQ(expanded->GetInteger("Width"), 2);
  EXPECT_EQ(expanded->GetInteger("Height"), 3);
  // Unknown keys stay; their name values are expanded all the same.
  EXPECT_EQ(expanded->GetString("X"), "DeviceGray");
  // Short keys do not remain alongside the long ones.
  EXPECT_FALSE(expanded->HasKey("BPC"));
}

TEST_F(ContentTest, InlineImagesReadSizesAfterManyOtherKeys) {
  // The sizes come after a hundred keys the image does not use.
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
  // The two-by-three gray image has six data bytes, one per pixel.
  CPDF_FormContent* page =
      RunText("BI " + keys + "/W 2 /H 3 /CS /G /BPC 8 ID \x10\x20\x30" + "\x40\x50\x60 EI");
  ASSERT_EQ(page->CountObjects(), 1);
  const auto* image = static_cast<const CPDF_ImageObject*>(page->ObjectAt(0));
  EXPECT_EQ(image->image->width, 2);
  EXPECT_EQ(image->image->height, 3);
  // The image's dictionary holds the long names, so the expansion reached keys that came after the
  // hundred unused ones.
  CPDF_DictObject* dict = image->image->GetStream()->GetDict();
  EXPECT_EQ(dict->GetString("ColorSpace"), "DeviceGray");
  EXPECT_EQ(dict->GetInteger("BitsPerComponent"), 8);
  EXPECT_EQ(image->image->GetStream()->GetRawSize(), 6u);
}

TEST_F(ContentTest, FormsAreBoundedInDepthAndInWork) {
  // A form that draws itself twice per level would mean 2^30 runs without a bound on the work.
  loader_->Set(30,
               "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject "
               "<< /Me /@30 >> >> /@data (0 0 1 1 re f /Me Do /Me Do) >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /XObject << /Me /@30 >> >>"));
  // The bound must hold both when forms are drawn in line and when they become form objects.
  for (int as_objects = 0; as_objects < 2; ++as_objects) {
    CPDF_ParseOptions options;
    options.forms_as_objects = as_objects;
    CPDF_FormContent* page = RunText("/Me Do", options);
    std::vector<std::string> lines = Describe(page);
    // At most kMaxFormExecutions rectangles are painted, yet at least 30, so the recursion was cut
    // off neither early nor never.
    EXPECT_LE(lines.size(), static_cast<size_t>(CPDF_ContentInterpreter::kMaxFormExecutions));
    EXPECT_GE(lines.size(), 30u);
  }
}

TEST_F(ContentTest, ShadingsTakeTheClipOrTheBox) {
  resources_ = CPDF_Object::GetDict(Direct(
      "<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>"));
  // The first shading is clipped by the 10 20 30 40 rectangle; the second is unclipped; /Nope is
  // missing and gives no object.
  CPDF_FormContent* page = RunText("q 10 20 30 40 re W n /Sh sh Q /Sh sh /Nope sh");
  ASSERT_EQ(page->CountObjects(), 2);
  const CPDF_PageObject* clipped = page->ObjectAt(0);
  EXPECT_EQ(clipped->type, PDFPAGE_SHADING);
  // The loader keeps a shading's clip even when it holds the box.
  EXPECT_FALSE(clipped->clip_path.IsNull());
  // The clipped shading's box is the clip rectangle: x from 10, top at 20 + 40 = 60.
  EXPECT_EQ(clipped->left, 10);
  EXPECT_EQ(clipped->top, 60);
  EXPECT_TRUE(missing_);
}

TEST_F(ContentTest, CopiedShadingObjectsHandBackTheShadingTheyHeld) {
  const char* kFunction =
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  loader_->Set(50, std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] ") +
                       kFunction + " >>");
  loader_->Set(51, std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 1] ") +
                       kFunction + " >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /Shading << /A /@50 /B /@51 >> >>"));
  CPDF_FormContent* page = RunText("/A sh /B sh");
  ASSERT_EQ(page->CountObjects(), 2);
  CPDF_DocResourceCache* cache = document_->GetDocResourceCache();
  const CPDF_CacheEntry* a = cache->FindPatternEntry(Indirect(50));
  const CPDF_CacheEntry* b = cache->FindPatternEntry(Indirect(51));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Counts are read before the copy so the change can be measured.
  const int a_count = a->count;
  const int b_count = b->count;
  // Copying A's object over B's must release B's shading and take another hold on A's.
  page->ObjectAt(1)->CopyFrom(page->ObjectAt(0));
  EXPECT_EQ(b->count, b_count - 1);
  EXPECT_EQ(a->count, a_count + 1);
  EXPECT_EQ(static_cast<const CPDF_ShadingObject*>(page->ObjectAt(1))->shading,
            static_cast<const CPDF_ShadingObject*>(page->ObjectAt(0))->shading);
}

// Copies a stream's data as it is read and notes whether another thread could take the lock of
// the pattern that the cache keeps for the stream.
class LockProbe : public CPDF_StreamDecryptor {
 public:
  LockProbe(CPDF_DocResourceCache* cache, CPDF_Object* shading)
      : cache_(cache), shading_(shading) {}
  uint32_t SizeHint(uint32_t size) override { return size; }
  // Runs when a read of the stream begins; another thread tries the pattern's lock, and when it
  // cannot take it, the read is counted as done under the lock.
  void* Start(uint32_t, int) override {
    ++reads;
    CPDF_CacheEntry* entry = cache_->FindPatternEntry(shading_);
    // Before the pattern is in the cache there is nothing to probe, and that read is not counted
    // as locked.
    if (!entry) return nullptr;
    auto* pattern = static_cast<CPDF_Pattern*>(entry->object);
    std::thread other([&] {
      if (QX_MutexTryLock(pattern->GetLock())) {
        QX_MutexUnlock(pattern->GetLock());
      } else {
        ++locked_reads;
      }
    });
    // Joining before returning ties the result to this read, while the reading thread still holds
    // the lock.
    other.join();
    return nullptr;
  }
  // Passes the data through unchanged, so the mesh decodes as it would without the probe.
  bool DecryptBlock(void*, const uint8_t* data, uint32_t size, CQX_GrowBuffer& out) override {
    return out.Append(data, static_cast<int>(size));
  }
  bool Finish(void*, CQX_GrowBuffer&) override { return true; }

  int reads = 0;
  int locked_reads = 0;

 private:
  CPDF_DocResourceCache* cache_;
  CPDF_Object* shading_;
};

TEST_F(ContentTest, MeshBoundsAreReadUnderThePatternLock) {
  // A free-form triangle mesh: flag, x, y and r, g, b in a byte each.
  loader_->Set(52,
               "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
               "/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1] /Filter /ASCIIHexDecode "
               "/@data (000A0AFF0000 00640A00FF00 00373C0000FF>) >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /Shading << /M /@52 >> >>"));
  auto* mesh = static_cast<CPDF_StreamObject*>(Indirect(52));
  ASSERT_NE(mesh, nullptr);
  LockProbe probe(document_->GetDocResourceCache(), mesh);
  // The probe is installed only for this run and removed before the asserts, while the probe is
  // still alive.
  mesh->SetDecryptor(&probe);
  // The clip is larger than the mesh, so the object's box comes from the mesh's own bounds.
  CPDF_FormContent* page = RunText("0 0 500 500 re W n /M sh");
  mesh->SetDecryptor(nullptr);
  ASSERT_EQ(page->CountObjects(), 1);
  EXPECT_NEAR(page->ObjectAt(0)->left, 10, 0.01);
  EXPECT_NEAR(page->ObjectAt(0)->right, 100, 0.01);
  EXPECT_NEAR(page->ObjectAt(0)->top, 60, 0.01);
  EXPECT_GT(probe.reads, 0);
  // Every read counted had to find the lock already held.
  EXPECT_EQ(probe.locked_reads, probe.reads);
}

TEST_F(ContentTest, TextCodesTakeTheFormTheirCountAsks) {
  CPDF_FontStore* store = PDF_GetFontStore();
  ASSERT_NE(store, nullptr);
  CPDF_Font* font = store->GetStandardFont(document_, "Helvetica");
  ASSERT_NE(font, nullptr);
  struct Case {
    std::vector<std::string> strings;
    std::vector<uint32_t> codes;
  } cases[] = {
      {{"", "A"}, {'A'}},
      {{"", ""}, {}},
      {{"A", ""}, {'A', kPdfKerningMarker}},
      {{"", "AB"}, {'A', 'B'}},
      {{"A", "", "B"}, {'A', kPdfKerningMarker, kPdfKerningMarker, 'B'}},
  };
  for (const Case& c : cases) {
    CPDF_TextObject text;
    // The font comes from the store's standard fonts and is shared with the document.
    text.text_state.MakeUnique()->font = font;
    std::vector<CQX_ByteStr> strings;
    for (const std::string& bytes : c.strings) strings.emplace_back(bytes.c_str());
    // Each string is followed by a kerning number of 100.
    const std::vector<float> kernings(strings.size(), 100.0f);
    // As the cases show, leading empty strings add no marker, while each string after a non-empty
    // one, including an empty one, is preceded by a kerning marker.
    text.SetCodes(strings.data(), kernings.data(), static_cast<int>(strings.size()));
    std::vector<uint32_t> codes;
    for (int i = 0; i < text.CountCodes(); ++i) codes.push_back(text.CodeAt(i));
    EXPECT_EQ(codes, c.codes) << c.strings.size() << " strings, first \"" << c.strings[0] << "\"";
    CPDF_PageObject* copy = text.Duplicate();
    ASSERT_NE(copy, nullptr);
    const auto* copied = static_cast<const CPDF_TextObject*>(copy);
    ASSERT_EQ(copied->CountCodes(), text.CountCodes());
    // The copy must reproduce every code, markers included.
    for (int i = 0; i < copied->CountCodes(); ++i) EXPECT_EQ(copied->CodeAt(i), c.codes[i]);
    delete copy;
    text.text_state.MakeUnique()->font = nullptr;
  }
}

TEST_F(ContentTest, Type3GlyphsThatShowThemselvesAreOwnedOnce) {
  // A coloured glyph whose procedure shows its own code eight times, through the font's own
  // resources; the page shows it twice.
  loader_->Set(60,
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
               "[0.001 0 0 0.001 0 0] /CharProcs << /a /@61 >> /Encoding << /Differences "
               "[97 /a] >> /FirstChar 97 /LastChar 97 /Widths [0] /Resources << /Font << /T3 "
               "/@60 >> >> >>");
  loader_->Set(61,
               "<< /@data (500 0 d0 1 0 0 rg 0 0 500 700 re f BT /T3 1 Tf (aaaaaaaa) Tj ET) >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /Font << /T3 /@60 >> >>"));
  CPDF_FormContent* page = RunText("BT /T3 10 Tf (a) Tj (a) Tj ET");
  ASSERT_EQ(page->CountObjects(), 2);
  auto* text = static_cast<const CPDF_TextObject*>(page->ObjectAt(0));
  auto* font = static_cast<CPDF_Type3Font*>(text->text_state->font);
  ASSERT_EQ(font->GetFontType(), CPDF_Font::kType3);
  CPDF_Type3Glyph* glyph = font->LoadGlyph('a', 0);
  ASSERT_NE(glyph, nullptr);
  // The glyph sets its own fill colour, and d0 gives it a width of 500.
  EXPECT_TRUE(glyph->coloured);
  EXPECT_EQ(glyph->width, 500);
  ASSERT_NE(glyph->form, nullptr);
  // The rectangle and the text that shows the glyph again.
  EXPECT_EQ(glyph->form->CountObjects(), 2);
  // Showing it again from the same page uses the glyph that is there.
  EXPECT_EQ(font->LoadGlyph('a', 0), glyph);
  // The second "a" starts one advance later: 500 times 0.001 times size 10 gives 5 units.
  EXPECT_NEAR(page->ObjectAt(1)->left, page->ObjectAt(0)->left + 5, 0.01);
}

TEST_F(ContentTest, Type3FontsWhoseGlyphsShowEachOtherGoWithTheirDocument) {
  // Glyph "a" of font A shows glyph "b" of font B, which shows "a" of A again. Whichever of the
  // two the document's caches delete first, the other's glyphs still hold it and must not touch
  // it on their way out.
  const char* kFont =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/FirstChar 97 /LastChar 98 /Widths [500 500] ";
  loader_->Set(64, std::string(kFont) +
                       "/CharProcs << /a /@65 >> /Encoding << /Differences [97 /a] >> "
                       "/Resources << /Font << /B /@66 >> >> >>");
  loader_->Set(65, "<< /@data (500 0 d0 BT /B 5 Tf (b) Tj ET) >>");
  loader_->Set(66, std::string(kFont) +
                       "/CharProcs << /b /@67 >> /Encoding << /Differences [98 /b] >> "
                       "/Resources << /Font << /A /@64 >> >> >>");
  loader_->Set(67, "<< /@data (500 0 d0 BT /A 5 Tf (a) Tj ET) >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /Font << /A /@64 >> >>"));
  CPDF_Type3Glyph* glyph = FirstType3Glyph("BT /A 10 Tf (a) Tj ET", 'a');
  ASSERT_NE(glyph, nullptr);
  ASSERT_NE(glyph->form, nullptr);
  ASSERT_EQ(glyph->form->CountObjects(), 1);
  const CPDF_Font* b = glyph->form->ObjectAt(0)->text_state->font;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetFontType(), CPDF_Font::kType3);
  // B is the font behind object 66, reached only through A's glyph.
  EXPECT_EQ(b->GetFontDict(), Indirect(66));
  // Dropping the document inside the test runs the teardown where the two fonts still hold each
  // other.
  NewDocument();
}

TEST_F(ContentTest, Type3GlyphsWithPatternsAndShadingsGoWithTheirDocument) {
  // The glyph shows itself, so the font outlives the caches' first clearing; the forced one then
  // deletes patterns before fonts: the glyph's pattern colour must not touch its pattern on the
  // way out, nor may its shading object touch its shading.
  loader_->Set(68,
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
               "[0.001 0 0 0.001 0 0] /CharProcs << /a /@69 >> /Encoding << /Differences [97 /a] "
               ">> /FirstChar 97 /LastChar 97 /Widths [500] /Resources << /Pattern << /P /@70 >> "
               "/Font << /T3 /@68 >> /Shading << /S /@71 >> >> >>");
  loader_->Set(69,
               "<< /@data (500 0 d0 /Pattern cs /P scn 0 0 500 700 re f BT /T3 1 Tf (a) Tj ET "
               "q 0 0 500 700 re W n /S sh Q) >>");
  loader_->Set(71,
               "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << "
               "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  loader_->Set(70,
               "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
               "/YStep 10 /Resources << >> /@data (0 0 5 5 re f) >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /Font << /T3 /@68 >> >>"));
  CPDF_Type3Glyph* glyph = FirstType3Glyph("BT /T3 10 Tf (a) Tj ET", 'a');
  ASSERT_NE(glyph, nullptr);
  ASSERT_NE(glyph->form, nullptr);
  ASSERT_EQ(glyph->form->CountObjects(), 3);
  // The glyph's objects are the pattern-filled rectangle, the text that shows the glyph again, and
  // the clipped shading.
  EXPECT_EQ(glyph->form->ObjectAt(2)->type, PDFPAGE_SHADING);
  const CPDF_Color& fill = glyph->form->ObjectAt(0)->color_state->fill_color;
  ASSERT_NE(fill.GetPatternValue(), nullptr);
  // The pattern colour holds the pattern, which the forced clearing deletes before the font.
  EXPECT_NE(fill.GetPatternValue()->pattern, nullptr);
  NewDocument();
}

TEST_F(ContentTest, ColouredType3GlyphsTakeTheColoursOfThePageThatShowsThem) {
  // The font has no resources of its own: its glyph's colour space comes from the page.
  loader_->Set(62,
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
               "[0.001 0 0 0.001 0 0] /CharProcs << /a /@63 >> /Encoding << /Differences "
               "[97 /a] >> /FirstChar 97 /LastChar 97 /Widths [500] >>");
  loader_->Set(63, "<< /@data (500 0 d0 /C cs 1 sc 0 0 500 700 re f) >>");
  auto glyph_family = [this](const char* space) {
    resources_ = CPDF_Object::GetDict(
        Direct(std::string("<< /Font << /T3 /@62 >> /ColorSpace << /C ") + space + " >> >>"));
    CPDF_FormContent* page = RunText("BT /T3 10 Tf (a) Tj ET");
    auto* font = static_cast<CPDF_Type3Font*>(page->ObjectAt(0)->text_state->font);
    CPDF_Type3Glyph* glyph = font->LoadGlyph('a', 0);
    if (!glyph || !glyph->form || glyph->form->CountObjects() != 1) return -1;
    const CPDF_ColorSpace* used = glyph->form->ObjectAt(0)->color_state->fill_color.GetColorSpace();
    return used ? used->GetFamily() : 0;
  };
  // Two pages of one document share the font; each sees the glyph in its own colour space.
  EXPECT_EQ(glyph_family("[/Indexed /DeviceRGB 1 <FF000000FF00>]"), PDFCS_INDEXED);
  EXPECT_EQ(glyph_family("[/Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] "
                         "/C0 [1] /C1 [0] /N 1 >>]"),
            PDFCS_SEPARATION);
}

TEST_F(ContentTest, Type3GlyphProceduresRunThroughTheInterpreter) {
  loader_->Set(40,
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
               "[0.001 0 0 0.001 0 0] /CharProcs << /a /@41 >> /Encoding << /Differences "
               "[97 /a] >> /FirstChar 97 /LastChar 97 /Widths [0] >>");
  // d1 gives the width 600 and the glyph box 0 0 500 700, even though Widths gives 0.
  loader_->Set(41, "<< /@data (600 0 0 0 500 700 d1 0 0 500 700 re f) >>");
  resources_ = CPDF_Object::GetDict(Direct("<< /Font << /T3 /@40 >> >>"));
  CPDF_FormContent* page = RunText("BT /T3 10 Tf (a) Tj ET");
  ASSERT_EQ(page->CountObjects(), 1);
  auto* text = static_cast<const CPDF_TextObject*>(page->ObjectAt(0));
  CPDF_Font* font = text->text_state->font;
  ASSERT_EQ(font->GetFontType(), CPDF_Font::kType3);
  // The width comes from the glyph procedure's d1, not from Widths.
  EXPECT_EQ(font->CharWidth('a'), 600);
  QX_IntRect box;
  font->CharBBox('a', &box);
  EXPECT_EQ(box.right, 500);
  EXPECT_EQ(box.top, 700);
  // The text box ends at 500 times 0.001 times size 10 = 5.
  EXPECT_NEAR(text->right, 5, 0.01);
}

TEST_F(ContentTest, PageObjectBasics) {
  // Types outside the known kinds give no object.
  EXPECT_EQ(CPDF_PageObject::NewOfType(0), nullptr);
  EXPECT_EQ(CPDF_PageObject::NewOfType(6), nullptr);
  // A stroked path of width 0 is widened by half a unit.
  CPDF_FormContent* page = RunText("0 w 10 10 m 20 30 l S");
  const CPDF_PageObject* path = page->ObjectAt(0);
  // Half a unit is added on each side: 10 - 0.5 = 9.5 and 30 + 0.5 = 30.5.
  EXPECT_EQ(path->left, 9.5f);
  EXPECT_EQ(path->top, 30.5f);
  CPDF_PageObject* text = CPDF_PageObject::NewOfType(PDFPAGE_TEXT);
  text->CopyFrom(path);  // different types: nothing happens
  EXPECT_EQ(text->left, 0);
  delete text;
  CPDF_FormContent empty(document_, nullptr, nullptr, nullptr);
  // A list with no objects has a zero box.
  const CQX_RealRect box = empty.ContentBox();
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  auto* group = static_cast<CPDF_StreamObject*>(
      Direct("<< /Group << /S /Transparency /K true >> /@data () >>"));
  CPDF_FormContent knockout(document_, nullptr, group, nullptr);
  // A transparency group with K set gives this flag value.
  EXPECT_EQ(knockout.transparency, 0x500);
  // A form without a box gets no clip of its own; one with a box clips what cuts it.
  auto* unboxed = static_cast<CPDF_StreamObject*>(Direct("<< /@data (0 0 50 50 re f) >>"));
  CPDF_FormContent open(document_, nullptr, unboxed, nullptr);
  CPDF_ParseOptions options;
  open.ParseAll(nullptr, nullptr, nullptr, &options, 0);
  ASSERT_EQ(open.CountObjects(), 1);
  // Without a BBox the form adds no clip to what it paints.
  EXPECT_TRUE(open.ObjectAt(0)->clip_path.IsNull());
  auto* boxed = static_cast<CPDF_StreamObject*>(
      Direct("<< /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] /@data (0 0 50 50 re f) >>"));
  CPDF_FormContent closed(document_, nullptr, boxed, nullptr);
  closed.ParseAll(nullptr, nullptr, nullptr, &options, 0);
  ASSERT_EQ(closed.CountObjects(), 1);
  const CPDF_PageObject* cut = closed.ObjectAt(0);
  ASSERT_EQ(cut->clip_path.CountPaths(), 1);
  // The 10-unit BBox goes through the form's scale of 2, so the clip ends at 20, while the 50-unit
  // rectangle ends at 100.
  EXPECT_EQ(cut->clip_path.GetPath(0)->points.GetBoundingBox().right, 20);
  EXPECT_EQ(cut->right, 100);
}

}  // namespace
