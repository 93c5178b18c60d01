// Interpreting a large generated content stream of paths, text and inline images into page
// objects, beside mutool trace of the same page written to /dev/null (run as a child process).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/codec_module_manager.h"
#include "graphics/graphics_module.h"
#include "pdf/content_loader.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"

namespace {

// The generated stream targets 10 << 20 = 10 MiB; the loop stops only after passing that size, so
// the stream ends slightly larger.
constexpr size_t kContentSize = 10 << 20;

std::string MakeContent() {
  std::string content;
  // The extra 4096 reserved bytes cover the last item's overshoot, which is at most two 512-byte
  // buffers plus 18 bytes of image data and EI, so no reallocation happens near the end.
  content.reserve(kContentSize + 4096);
  char buffer[512];
  for (int i = 0; content.size() < kContentSize; ++i) {
    // x cycles through 0 to 499, while y advances every 500 items and wraps at 700; for example, i
    // = 1234 gives x = 234 and y = 2.
    const int x = i % 500, y = (i / 500) % 700;
    // Each item draws a filled curve path, a stroked rectangle and a text object, all inside q/Q
    // so the graphics state does not build up from item to item; the fill's first component runs
    // 0.0 to 0.9 with i % 10.
    std::snprintf(buffer, sizeof buffer,
                  "q 0.%d 0.5 0.2 rg %d %d m %d %d l %d %d %d %d %d %d c h f "
                  "1 w %d %d 20 10 re S Q "
                  "BT /F1 9 Tf %d %d Td [(Item) -120 (%d)] TJ ET ",
                  i % 10, x, y, x + 30, y, x + 30, y + 20, x + 10, y + 25, x, y + 10, x, y, x,
                  y + 40, i);
    content += buffer;
    // Every 8th item adds an inline image; /W 2 /H 2 /RGB /BPC 8 needs 2×2×3 = 12 data bytes,
    // which is exactly the count appended on the next lines.
    if (i % 8 == 0) {
      std::snprintf(buffer, sizeof buffer, "q 10 0 0 10 %d %d cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID ",
                    x, y);
      content += buffer;
      content.append("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0", 12);
      content += " EI Q ";
    }
  }
  return content;
}

const std::string& Content() {
  // The static is built on the first call and then shared, so the engine and the written file use
  // the same bytes.
  static const std::string content = MakeContent();
  return content;
}

// The same page as a file for the peer.
std::string WritePdf() {
  const std::string& content = Content();
  std::string pdf = "%PDF-1.4\n";
  // The objects are numbered 1 to 5 in array order, which is what the "2 0 R", "4 0 R" and "5 0 R"
  // references rely on.
  std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
      ">> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string offsets;
  char line[32];
  for (int i = 0; i < 5; ++i) {
    // Each xref entry must be exactly 20 bytes: a 10-digit offset, space, 5-digit generation,
    // space, 'n', space and newline. It is recorded before the object is appended, so it holds
    // that object's start offset.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    offsets += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // "0 6" covers free entry 0 plus the five objects, and startxref gives the offset of the "xref"
  // keyword.
  pdf += "xref\n0 6\n0000000000 65535 f \n" + offsets + "trailer\n<< /Size 6 /Root 1 0 R >>\n" +
         "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir ? dir : "/tmp") + "/content_bench.pdf";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::string();
  std::fwrite(pdf.data(), 1, pdf.size(), file);
  std::fclose(file);
  return path;
}

void Interpret_qx(benchmark::State& state) {
  CQX_GraphicsModule::Create();
  CCodec_ModuleManager* codecs = CCodec_ModuleManager::Create();
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager::Get()->SetCodecModule(codecs);
  // The codec module is set on the manager before the page and render modules are installed.
  CPDF_ModuleManager::Get()->InstallPageModule();
  CPDF_ModuleManager::Get()->InstallRenderModule();
  {
    CPDF_Document document;
    const std::string& content = Content();
    // The content is copied into a buffer from the engine's allocator, and that buffer becomes the
    // stream's data.
    auto* data = static_cast<uint8_t*>(QX_Allocate(content.size(), 0));
    std::memcpy(data, content.data(), content.size());
    CPDF_DictObject* font = CPDF_DictObject::Create();
    font->SetName("Type", "Font");
    font->SetName("Subtype", "Type1");
    font->SetName("BaseFont", "Helvetica");
    CPDF_DictObject* fonts = CPDF_DictObject::Create();
    fonts->SetAt("F1", font);
    CPDF_DictObject* resources = CPDF_DictObject::Create();
    resources->SetAt("Font", fonts);
    CPDF_StreamObject* stream = CPDF_StreamObject::Create(
        data, static_cast<uint32_t>(content.size()), CPDF_DictObject::Create());
    int objects = 0;
    for (auto _ : state) {
      // A fresh page and loader each iteration, so every pass parses the whole stream from the
      // start; StartPage and then a single Continue(nullptr) produce the page's objects.
      CPDF_FormContent page(&document, resources, nullptr, nullptr);
      CPDF_ContentLoader loader;
      loader.StartPage(&page, stream, nullptr, nullptr);
      loader.Continue(nullptr);
      objects = page.CountObjects();
      benchmark::DoNotOptimize(objects);
    }
    // The counter reports the object count from the last iteration.
    state.counters["objects"] = objects;
    // The document's cache is destroyed while the document is still alive, before the stream and
    // resources are released.
    CPDF_ModuleManager::Get()->GetPageModule()->DestroyDocCache(&document);
    CPDF_Object::Release(stream);
    CPDF_Object::Release(resources);
  }
  CPDF_ModuleManager::Destroy();
  CCodec_ModuleManager::Destroy(codecs);
  CQX_GraphicsModule::Destroy();
}

void Interpret_peer(benchmark::State& state) {
  const std::string path = WritePdf();
  if (path.empty()) {
    state.SkipWithError("cannot write the page");
    return;
  }
  const std::string command = "mutool trace '" + path + "' > /dev/null 2>&1";
  for (auto _ : state) {
    // std::system returns nonzero when the command cannot run or exits unsuccessfully; the first
    // failure marks the case as an error and stops timing.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("mutool trace failed");
      break;
    }
  }
  // The temporary file is removed once the peer finishes, on success or failure.
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(Interpret_qx)->Name("ContentStream/qx/10M")->Unit(benchmark::kMillisecond);
BENCHMARK(Interpret_peer)->Name("ContentStream/peer/10M")->Unit(benchmark::kMillisecond);
