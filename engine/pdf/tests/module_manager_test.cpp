/*
 * Exercises the process-wide PDF module manager. The tests cover its Create/Get/Destroy lifetime,
 * the page and render definitions that do nothing until installed, the codec modules borrowed from
 * a client-owned codec manager, the client callbacks and module file path resolution. Each test
 * that calls Create ends with Destroy, so the next test starts with no manager. Later tests use
 * PageModelEnv for a ready manager and check the per-document caches and standard fonts held by
 * the page module.
 */
#include "pdf/module_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "page_model_env.h"
#include "pdf/codec_access.h"
#include "pdf/color_space.h"
#include "pdf/font_store.h"
#include "pdf/page_module.h"
#include "pdf/pdf_document.h"
#include "pdf/render_module.h"

namespace {

// Destroy must be callable with no manager and twice in a row, leaving Get null each time.
TEST(PdfModuleManagerTest, DestroyWithoutCreateOrTwiceDoesNothing) {
  CPDF_ModuleManager::Destroy();
  EXPECT_EQ(CPDF_ModuleManager::Get(), nullptr);
  CPDF_ModuleManager::Create();
  ASSERT_NE(CPDF_ModuleManager::Get(), nullptr);
  CPDF_ModuleManager::Destroy();
  EXPECT_EQ(CPDF_ModuleManager::Get(), nullptr);
  CPDF_ModuleManager::Destroy();
  EXPECT_EQ(CPDF_ModuleManager::Get(), nullptr);
}

// Before installation, the default definitions hand out null for the font store, stock colour
// spaces and the render member. A document gets no caches from them.
TEST(PdfModuleManagerTest, DefaultDefinitionsDoNothingUntilInstalled) {
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  ASSERT_NE(manager->GetPageModule(), nullptr);
  EXPECT_EQ(manager->GetPageModule()->GetFontStore(), nullptr);
  EXPECT_EQ(manager->GetPageModule()->GetStockColorSpace(PDFCS_DEVICERGB), nullptr);
  EXPECT_EQ(manager->GetRenderModule()->GetMember(), nullptr);
  {
    CPDF_Document document;
    EXPECT_EQ(document.GetDocResourceCache(), nullptr);
    EXPECT_EQ(document.GetDocRenderCache(), nullptr);
  }

  manager->InstallPageModule();
  manager->InstallRenderModule();
  CPDF_PageModuleDef* page = manager->GetPageModule();
  ASSERT_NE(page->GetFontStore(), nullptr);
  // After installation, each listed family has a stock space with the matching component count.
  // The page module returns the same object as CPDF_ColorSpace::StockSpace, and Lab has no stock
  // space.
  const int families[] = {PDFCS_DEVICEGRAY, PDFCS_DEVICERGB, PDFCS_DEVICECMYK, PDFCS_PATTERN};
  const int components[] = {1, 3, 4, 1};
  for (int i = 0; i < 4; ++i) {
    CPDF_ColorSpace* space = page->GetStockColorSpace(families[i]);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->GetFamily(), families[i]);
    EXPECT_EQ(space->CountComponents(), components[i]);
    EXPECT_EQ(CPDF_ColorSpace::StockSpace(families[i]), space);
  }
  EXPECT_EQ(page->GetStockColorSpace(PDFCS_LAB), nullptr);
  EXPECT_NE(manager->GetRenderModule()->GetMember(), nullptr);
  // The render options are read as an array of int32, and the test pins only their first two
  // values after installation.
  auto* options = static_cast<int32_t*>(manager->GetRenderModule()->GetRenderOptions());
  EXPECT_EQ(options[0], 0);
  EXPECT_EQ(options[1], 100);
  // Installing again replaces the definitions without leaking the old ones.
  manager->InstallPageModule();
  manager->InstallRenderModule();
  CPDF_ModuleManager::Destroy();
}

// Every codec getter returns null until SetCodecModule runs. After it, each getter returns the
// codec manager's own module, and the free function PDF_GetFlateModule reaches the same one.
TEST(PdfModuleManagerTest, CodecModulesComeFromTheClientsManager) {
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  EXPECT_EQ(manager->GetFlateModule(), nullptr);
  EXPECT_EQ(manager->GetIccModule(), nullptr);
  EXPECT_EQ(manager->GetJpegModule(), nullptr);
  EXPECT_EQ(manager->GetFaxModule(), nullptr);
  CCodec_ModuleManager* codecs = CCodec_ModuleManager::Create();
  manager->SetCodecModule(codecs);
  EXPECT_EQ(manager->GetFlateModule(), codecs->GetFlateModule());
  EXPECT_EQ(manager->GetIccModule(), codecs->GetIccModule());
  EXPECT_EQ(manager->GetJpegModule(), codecs->GetJpegModule());
  EXPECT_EQ(manager->GetFaxModule(), codecs->GetFaxModule());
  EXPECT_EQ(PDF_GetFlateModule(), codecs->GetFlateModule());
  CPDF_ModuleManager::Destroy();
  // The stream decoders no longer reach the manager the client is about to destroy.
  EXPECT_EQ(PDF_GetCodecModuleManager(), nullptr);
  // The client frees its codec manager last, after the PDF manager is gone.
  CCodec_ModuleManager::Destroy(codecs);
}

// The callbacks record into these namespace globals, so the lambdas need no captures.
int g_requests = 0;
int g_last_code = 0;
std::string g_last_text;

TEST(PdfModuleManagerTest, CallbacksReachTheClient) {
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  // With no callback set, a request answers 0 and a report is dropped.
  EXPECT_EQ(manager->RequestModule("Eastern Asian Language Support"), 0);
  manager->ReportUnsupported(kPdfUnsupportedBlend, "Unsupported Blend Type");
  manager->SetModuleRequestCallback([](const char* module) {
    ++g_requests;
    return std::string(module) == "Eastern Asian Language Support" ? 1 : 0;
  });
  manager->SetUnsupportedCallback([](int code, const char* text) {
    g_last_code = code;
    g_last_text = text;
  });
  EXPECT_EQ(manager->RequestModule("Eastern Asian Language Support"), 1);
  EXPECT_EQ(manager->RequestModule("Other"), 0);
  // The request callback's return value comes back unchanged, and each request calls it once,
  // hence the count of two.
  EXPECT_EQ(g_requests, 2);
  manager->ReportUnsupported(kPdfUnsupportedBlend, "Unsupported Blend Type");
  // The report callback receives the code and text exactly as given.
  EXPECT_EQ(g_last_code, 2);
  EXPECT_EQ(g_last_text, "Unsupported Blend Type");
  CPDF_ModuleManager::Destroy();
}

// Copies with the explicit length, so gtest compares and prints the actual contents.
std::string Str(const CQX_ByteStr& s) { return std::string(s.c_str(), s.GetLength()); }

// The lookup order under test is a folder registered for the module name, then the default folder,
// then the folder of the running program.
TEST(PdfModuleManagerTest, ModuleFilePathPrefersRegisteredThenDefaultThenProgramFolder) {
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  // Expected paths are built with the platform separator, so the same assertions hold on every
  // platform.
  const std::string sep(1, PDF_PathSeparator());

  // Nothing registered: the program's folder, one separator and the file.
  CQX_ByteStr program;
  ASSERT_TRUE(PDF_GetProgramPath(&program));
  std::string folder = Str(program);
  // Cuts the program path at its last slash or backslash, whichever separator the platform wrote.
  folder = folder.substr(0, folder.find_last_of("\\/"));
  EXPECT_EQ(Str(manager->GetModuleFilePath("CJK", "QZPDFCJK.BIN")), folder + sep + "QZPDFCJK.BIN");

  manager->SetDefaultModuleFolder(CQX_ByteStr(("dflt" + sep + "dir").c_str()));
  EXPECT_EQ(Str(manager->GetModuleFilePath("CJK", "f.bin")), "dflt" + sep + "dir" + sep + "f.bin");

  // A registered folder gives the same path with or without its trailing separator, so no
  // separator is doubled or lost.
  ASSERT_TRUE(manager->SetModuleFolder("CJK", CQX_ByteStr(("mods" + sep).c_str())));
  const std::string with_separator = Str(manager->GetModuleFilePath("CJK", "f.bin"));
  ASSERT_TRUE(manager->SetModuleFolder("CJK", CQX_ByteStr("mods")));
  EXPECT_EQ(Str(manager->GetModuleFilePath("CJK", "f.bin")), with_separator);
  EXPECT_EQ(with_separator, "mods" + sep + "f.bin");
  // A backslash ends a folder on every platform, as the stored paths write it.
  ASSERT_TRUE(manager->SetModuleFolder("Win", CQX_ByteStr("C:\\mods\\")));
  EXPECT_EQ(Str(manager->GetModuleFilePath("Win", "f.bin")), "C:\\mods\\f.bin");
  // Other modules still take the default folder.
  EXPECT_EQ(Str(manager->GetModuleFilePath("Other", "f.bin")),
            "dflt" + sep + "dir" + sep + "f.bin");
  CPDF_ModuleManager::Destroy();
}

TEST(PdfModuleManagerTest, StartsAndStopsAsTheEditorDoes) {
  // The editor's order: codecs, manager, codec hand-over, page module, render module; stop twice.
  for (int run = 0; run < 2; ++run) {
    // Running the sequence twice shows that after a full stop, including the repeated Destroy,
    // everything can be created again.
    CCodec_ModuleManager* codecs = CCodec_ModuleManager::Create();
    CPDF_ModuleManager::Create();
    CPDF_ModuleManager::Get()->SetCodecModule(codecs);
    CPDF_ModuleManager::Get()->InstallPageModule();
    CPDF_ModuleManager::Get()->InstallRenderModule();
    CPDF_ModuleManager::Destroy();
    CPDF_ModuleManager::Destroy();
    CCodec_ModuleManager::Destroy(codecs);
  }
}

TEST(PdfModuleManagerTest, DocumentCachesAreMadeOnceAndFreedWithTheDocument) {
  PageModelEnv env;
  CPDF_Document document;
  // Under PageModelEnv each cache is made on first request, and later calls return the same
  // pointer.
  CPDF_DocResourceCache* cache = document.GetDocResourceCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(document.GetDocResourceCache(), cache);
  CPDF_DocRenderCache* render = document.GetDocRenderCache();
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(document.GetDocRenderCache(), render);
  // The render cache also carries a glyph cache registry.
  EXPECT_NE(render->GetGlyphCacheRegistry(), nullptr);
  env.manager()->GetPageModule()->ClearDocCache(&document);
  env.manager()->GetPageModule()->DestroyDocCache(&document);
  // Peek is used here because Get would make a fresh cache; null shows that DestroyDocCache freed
  // the cache.
  EXPECT_EQ(document.PeekDocResourceCache(), nullptr);
}

}  // namespace

namespace {

TEST(PdfModuleManagerTest, StandardFontsArePerDocumentAndReleasedWithIt) {
  PageModelEnv env;
  CPDF_FontStore* store = env.manager()->GetPageModule()->GetFontStore();
  ASSERT_NE(store, nullptr);
  EXPECT_NE(store->GetCMapCache(), nullptr);
  // Both documents are declared after env, so both are destroyed before it.
  CPDF_Document first, second;
  auto make = [](CPDF_Document* document) {
    // The store owns the font and its dictionary.
    return PDF_CreateFont(document, CPDF_DictObject::Create());
  };
  // Slots are keyed by document and index, and PageModelEnv counts the fonts made and deleted.
  store->Set(&first, 4, make(&first));
  store->Set(&first, 13, make(&first));
  store->Set(&second, 0, make(&second));
  EXPECT_EQ(PageModelEnv::fonts_made, 3);
  EXPECT_NE(store->Get(&first, 4), nullptr);
  EXPECT_EQ(store->Get(&first, 5), nullptr);
  // An unset slot and a negative index both give null.
  EXPECT_EQ(store->Get(&first, -1), nullptr);
  // Replacing a slot releases the font that was there.
  store->Set(&first, 4, make(&first));
  EXPECT_EQ(PageModelEnv::fonts_deleted, 1);
  env.manager()->GetPageModule()->ReleaseDocStandardFonts(&first);
  // Releasing the first document frees its two remaining fonts in slots 4 and 13, which takes the
  // deleted count from 1 to 3. The second document's slot survives.
  EXPECT_EQ(PageModelEnv::fonts_deleted, 3);
  EXPECT_EQ(store->Get(&first, 13), nullptr);
  EXPECT_NE(store->Get(&second, 0), nullptr);
  // ReloadCMaps runs while the second document's font is still registered.
  env.manager()->GetPageModule()->ReloadCMaps();
  // The second document's font goes when the document does.
}

}  // namespace
