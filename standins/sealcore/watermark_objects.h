// The objects behind watermark profile, node and renderer handles, and the profile files.
#ifndef SEALSUITE_SEALCORE_WATERMARK_OBJECTS_H
#define SEALSUITE_SEALCORE_WATERMARK_OBJECTS_H

#include "object_registry.h"
#include "sealcore.h"
#include "watermark_codec.h"

#include <windows.h>

#include <string>
#include <vector>

namespace sealcore {

class WatermarkProfile : public HandleObject {
 public:
  WatermarkProfile() : HandleObject(Family::Watermark) {}
  WatermarkProfileData data;
  std::wstring filePath;  // the file it was loaded from or first saved to
};

// A node handed out by a profile is a copy that remembers where it came from, so that UpdateNode
// can write it back (by its name when handed out, which a rename does not change).
class WatermarkNode : public HandleObject {
 public:
  WatermarkNode() : HandleObject(Family::WatermarkNode) {}
  WatermarkNodeData data;
  const void* profile = nullptr;
  Text16 originalName;
};

class WatermarkRenderer : public HandleObject {
 public:
  WatermarkRenderer() : HandleObject(Family::WatermarkRender) {}
  ~WatermarkRenderer() override;
  HWND window = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  int width = 0;
  int height = 0;
};

WatermarkProfile* FindProfile(const void* handle);
WatermarkNode* FindNode(const void* handle);

Text16 ToText16(const wchar_t* text);
std::wstring FromText16(const Text16& text);
// The encoded value as bytes; characters outside ASCII become '?' (which no value holds).
std::string ToNarrowAscii(const std::wstring& text);

// Application data, then "\Quvex Software\RMS\Watermark"; empty when unknown.
std::wstring DefaultWatermarkFolder();
// The profile files ("*.xml") of a folder, sorted by file name.
std::vector<std::wstring> ListProfileFiles(const std::wstring& folder);
QRMS_RESULT ReadProfileFile(const std::wstring& path, WatermarkProfileData& profile);
bool WriteProfileFile(const std::wstring& path, const WatermarkProfileData& profile);

// Draws the nodes into the renderer's memory context (white page) and repaints its window.
void RenderNodes(WatermarkRenderer& renderer, const std::vector<const WatermarkNodeData*>& nodes);

}  // namespace sealcore

#endif
