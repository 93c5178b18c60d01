// Exports of the watermark families: profiles and their files, nodes, and the preview renderer.
#include "sealcore.h"

#include "export_support.h"
#include "file_io.h"
#include "library_state.h"
#include "watermark_objects.h"

#include <cmath>

using namespace sealcore;

namespace {

// Decimal text for the trace arguments and outputs of these calls.
std::string Int(int32_t value) { return std::to_string(value); }

// A null folder falls back to DefaultWatermarkFolder, and the result goes through
// WithoutTrailingSeparators before Save appends a backslash and the file name.
std::wstring FolderOrDefault(const wchar_t* folder) {
  return WithoutTrailingSeparators(folder ? folder : DefaultWatermarkFolder());
}

// Names become file names: no separators, reserved characters or dot-only names.
bool ValidProfileName(const wchar_t* name) {
  // Control characters and the characters Windows forbids in file names are refused; a name made
  // only of dots and spaces, one of 200 characters or more, and a reserved device name are refused
  // too.
  if (!name || !*name) return false;
  for (const wchar_t* at = name; *at; ++at)
    if (*at < 32 || wcschr(L"\\/:*?\"<>|", *at)) return false;
  const std::wstring text(name);
  return text.find_first_not_of(L". ") != std::wstring::npos && text.size() < 200 &&
         !IsReservedDeviceName(text);
}

// Everything before the last separator of either kind, or empty when there is none. Save uses it
// to decide whether an old file lies in the target folder.
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Registers a new profile object holding the data and hands its handle to the caller. An empty
// path marks a profile that has no file yet, so Save treats it as new and DeleteFile refuses it.
QRMS_RESULT AddProfile(Call& call, WatermarkProfileData data, const std::wstring& path,
                       QRMSWatermarkHandle* out) {
  auto profile = std::make_unique<WatermarkProfile>();
  profile->data = std::move(data);
  profile->filePath = path;
  *out = static_cast<QRMSWatermarkHandle>(Registry().Add(std::move(profile)));
  call.Output("watermark", Registry().Describe(*out));
  return call.Finish(QRMS_S_OK);
}

// The node gets its own copy of the data, so edits through node setters stay in the node until
// UpdateNode writes them back. UpdateNode finds the profile's entry by originalName, starting from
// the name the node had when handed out.
QRMS_RESULT HandOutNode(Call& call, const WatermarkNodeData& data, const void* profile,
                        QRMSWatermarkNodeHandle* out) {
  auto node = std::make_unique<WatermarkNode>();
  node->data = data;
  node->profile = profile;
  node->originalName = data.name;
  *out = static_cast<QRMSWatermarkNodeHandle>(Registry().Add(std::move(node)));
  call.Output("node", Registry().Describe(*out));
  return call.Finish(QRMS_S_OK);
}

// Node names are compared without regard to letter case, both for lookup and for keeping names
// unique.
bool SameName(const Text16& a, const Text16& b) {
  return EqualNoCase(FromText16(a), FromText16(b));
}

}  // namespace

// ---------------------------------------------------------------- profiles

QRMS_RESULT QRMS_CALL QRMSWatermark_Create(QRMSWatermarkHandle* out) {
  return CreateHandle<QRMSWatermarkHandle, WatermarkProfile>("QRMSWatermark_Create",
                                                             Family::Watermark, out);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_Release(QRMSWatermarkHandle handle) {
  return ReleaseHandle("QRMSWatermark_Release", Family::Watermark, handle);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_SetName(QRMSWatermarkHandle handle, const wchar_t* name) {
  Call call("QRMSWatermark_SetName", Args(handle, "name=" + Quote(name)));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!ValidProfileName(name)) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // Only the in-memory name changes; the profile's file moves to the new name at the next Save.
  profile->data.name = ToText16(name);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_GetName(QRMSWatermarkHandle handle, wchar_t** name) {
  Call call("QRMSWatermark_GetName", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!name) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  HandOut(call, "name", FromText16(profile->data.name), name);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_Save(QRMSWatermarkHandle handle, const wchar_t* folder) {
  Call call("QRMSWatermark_Save", Args(handle, "folder=" + Quote(folder)));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  // The file is named after the profile, so a profile that never got a name cannot be saved.
  if (profile->data.name.empty()) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  const std::wstring target = FolderOrDefault(folder);
  if (target.empty() || !CreateFolderChain(target)) return call.Finish(QRMS_E_FILE_ACCESS);
  const auto lock = Library().store.LockUpdates();
  // Saving goes ahead when no lock object is returned, but a lock that could not be taken refuses
  // the save.
  if (lock && !lock->held()) return call.Finish(QRMS_E_FILE_ACCESS);
  // The file is named after the profile, so a renamed profile moves to its new name; it never
  // replaces another profile's file, and its old file goes only once the new one is written.
  std::wstring path = target + L"\\" + FromText16(profile->data.name) + L".xml";
  // A profile loaded from "C:\W\Draft.xml" and renamed "draft" gives "C:\W\draft.xml", which
  // matches ignoring case, so it rewrites its own file.
  const bool ownFile = EqualNoCase(path, profile->filePath);
  if (ownFile) path = profile->filePath;  // a change of letter case only keeps the file's name
  else if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    return call.Finish(QRMS_E_FILE_ACCESS);
  if (!WriteProfileFile(path, profile->data)) return call.Finish(QRMS_E_FILE_ACCESS);
  // The old file is removed only when it lies in the target folder; saving into another folder
  // leaves the original in place, and a failed delete is ignored.
  if (!ownFile && !profile->filePath.empty() && EqualNoCase(FolderOf(profile->filePath), target))
    DeleteFileW(profile->filePath.c_str());
  profile->filePath = path;
  call.Output("file", Quote(path.c_str()));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_GetCount(const wchar_t* folder, int32_t* count) {
  Call call("QRMSWatermark_GetCount", "folder=" + Quote(folder));
  if (call.Skipped()) return call.Finish(0);
  if (!count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *count = 0;
  LibraryState& library = Library();
  std::lock_guard<std::recursive_mutex> lock(library.mutex);
  if (!library.initialized) return call.Finish(QRMS_E_NOT_INITIALIZED);
  // The listing is kept in library state because LoadI indexes it; LoadI always sees the files of
  // the most recent GetCount, not a fresh scan.
  library.watermarkListing = ListProfileFiles(FolderOrDefault(folder));
  *count = static_cast<int32_t>(library.watermarkListing.size());
  call.Output("count", Int(*count));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_LoadI(int32_t index, QRMSWatermarkHandle* out) {
  Call call("QRMSWatermark_LoadI", "index=" + Int(index));
  if (call.Skipped()) return call.Finish(0);
  if (!out) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = nullptr;
  LibraryState& library = Library();
  std::lock_guard<std::recursive_mutex> lock(library.mutex);
  // The index refers to the listing built by the last GetCount, read under the same mutex that
  // GetCount fills it under.
  if (!ValidIndex(index, library.watermarkListing.size()))
    return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  // A copy, so the path stays valid however the listing changes later.
  const std::wstring path = library.watermarkListing[static_cast<size_t>(index)];
  WatermarkProfileData data;
  const QRMS_RESULT read = ReadProfileFile(path, data);
  if (read != QRMS_S_OK) return call.Finish(read);
  // The profile remembers its file, so Save rewrites it and DeleteFile can remove it.
  return AddProfile(call, std::move(data), path, out);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_LoadII(const wchar_t* path, QRMSWatermarkHandle* out) {
  Call call("QRMSWatermark_LoadII", "path=" + Quote(path));
  if (call.Skipped()) return call.Finish(0);
  if (!out || !path || !*path) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = nullptr;
  if (!Library().initialized) return call.Finish(QRMS_E_NOT_INITIALIZED);
  WatermarkProfileData data;
  const QRMS_RESULT read = ReadProfileFile(path, data);
  if (read != QRMS_S_OK) return call.Finish(read);
  return AddProfile(call, std::move(data), path, out);
}

// The encoded value carries no name, so the given name is validated and applied, and the profile
// starts without a file.
QRMS_RESULT QRMS_CALL QRMSWatermark_LoadIII(const wchar_t* name, const wchar_t* value,
                                            QRMSWatermarkHandle* out) {
  Call call("QRMSWatermark_LoadIII", "name=" + Quote(name) + " value=" + Pointer(value));
  if (call.Skipped()) return call.Finish(0);
  if (!out) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = nullptr;
  if (!Library().initialized) return call.Finish(QRMS_E_NOT_INITIALIZED);
  WatermarkProfileData data;
  if (!ValidProfileName(name) || !value || !DecodeWatermarkValue(ToNarrowAscii(value), data))
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  data.name = ToText16(name);
  return AddProfile(call, std::move(data), std::wstring(), out);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_GetValue(QRMSWatermarkHandle handle, wchar_t** value) {
  Call call("QRMSWatermark_GetValue", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!value) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  std::string encoded;
  // The profile is the same XML written without a name, then compressed and base64-encoded; only a
  // compression failure fails here.
  if (!EncodeWatermarkValue(profile->data, encoded)) return call.Finish(QRMS_E_EXCEPTION);
  // The base64 text is ASCII, so widening byte by byte gives the same characters.
  HandOut(call, "value", std::wstring(encoded.begin(), encoded.end()), value);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_DeleteFile(QRMSWatermarkHandle handle) {
  Call call("QRMSWatermark_DeleteFile", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (profile->filePath.empty() || !DeleteFileW(profile->filePath.c_str()))
    return call.Finish(QRMS_E_FILE_ACCESS);
  call.Output("file", Quote(profile->filePath.c_str()));
  // The handle and its data stay valid; with the path cleared, a later Save writes a new file and
  // deletes nothing.
  profile->filePath.clear();
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_GetNodeCount(QRMSWatermarkHandle handle, int32_t* count) {
  Call call("QRMSWatermark_GetNodeCount", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *count = static_cast<int32_t>(profile->data.nodes.size());
  call.Output("count", Int(*count));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_GetNodeI(QRMSWatermarkHandle handle, int32_t index,
                                             QRMSWatermarkNodeHandle* out) {
  Call call("QRMSWatermark_GetNodeI", Args(handle, "index=" + Int(index)));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!out) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = nullptr;
  if (!ValidIndex(index, profile->data.nodes.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  // The node handle holds a copy of the entry; changes reach the profile only through UpdateNode.
  return HandOutNode(call, profile->data.nodes[static_cast<size_t>(index)], handle, out);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_GetNodeII(QRMSWatermarkHandle handle, const wchar_t* name,
                                              QRMSWatermarkNodeHandle* out) {
  Call call("QRMSWatermark_GetNodeII", Args(handle, "name=" + Quote(name)));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!out || !name) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = nullptr;
  for (const WatermarkNodeData& node : profile->data.nodes)
    if (SameName(node.name, ToText16(name))) return HandOutNode(call, node, handle, out);
  return call.Finish(QRMS_E_INVALID_ARGUMENT);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_AddNode(QRMSWatermarkHandle handle,
                                            QRMSWatermarkNodeHandle nodeHandle) {
  Call call("QRMSWatermark_AddNode", Args(handle, "node=" + Registry().Describe(nodeHandle)));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  WatermarkNode* node = FindNode(nodeHandle);
  if (!profile || !node) return call.Finish(QRMS_E_INVALID_HANDLE);
  // Nodes are found by name: two of one name would hide each other.
  if (node->data.name.empty() || profile->data.nodes.size() >= kMaxWatermarkNodes)
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // The check ignores case, matching how GetNodeII, RemoveNodeII and UpdateNode find nodes.
  for (const WatermarkNodeData& existing : profile->data.nodes)
    if (SameName(existing.name, node->data.name)) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // The profile stores a copy. Linking the node to this profile and recording its name lets a
  // later UpdateNode on the same handle update this entry.
  profile->data.nodes.push_back(node->data);
  node->profile = handle;
  node->originalName = node->data.name;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermark_RemoveNodeII(QRMSWatermarkHandle handle, const wchar_t* name) {
  Call call("QRMSWatermark_RemoveNodeII", Args(handle, "name=" + Quote(name)));
  if (call.Skipped()) return call.Finish(0);
  WatermarkProfile* profile = FindProfile(handle);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!name) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  auto& nodes = profile->data.nodes;
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    if (SameName(it->name, ToText16(name))) {
      // Only the first match is erased. A node handle copied from that entry keeps its data, but
      // UpdateNode then finds no entry and fails.
      nodes.erase(it);
      return call.Finish(QRMS_S_OK);
    }
  }
  return call.Finish(QRMS_E_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------- nodes

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Create(QRMSWatermarkNodeHandle* out) {
  return CreateHandle<QRMSWatermarkNodeHandle, WatermarkNode>("QRMSWatermarkNode_Create",
                                                              Family::WatermarkNode, out);
}

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Release(QRMSWatermarkNodeHandle handle) {
  return ReleaseHandle("QRMSWatermarkNode_Release", Family::WatermarkNode, handle);
}

// Writes the node's data back over the profile entry named originalName. If the profile holds "A"
// and "B" and node "A" is renamed "B", the loop meets "B" as a conflict and refuses. A change of
// letter case only, such as "a" to "A", matches the node's own entry first, so it never conflicts
// with itself.
QRMS_RESULT QRMS_CALL QRMSWatermarkNode_UpdateNode(QRMSWatermarkNodeHandle handle) {
  Call call("QRMSWatermarkNode_UpdateNode", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  WatermarkNode* node = FindNode(handle);
  if (!node) return call.Finish(QRMS_E_INVALID_HANDLE);
  WatermarkProfile* profile = FindProfile(node->profile);
  // A node whose profile handle no longer resolves, or whose name was emptied, cannot be written
  // back.
  if (!profile || node->data.name.empty()) return call.Finish(QRMS_E_INVALID_HANDLE);
  WatermarkNodeData* target = nullptr;
  for (WatermarkNodeData& existing : profile->data.nodes) {
    if (SameName(existing.name, node->originalName)) target = &existing;
    else if (SameName(existing.name, node->data.name)) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  }
  if (!target) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *target = node->data;
  // The new name becomes the key for the next UpdateNode.
  node->originalName = node->data.name;
  return call.Finish(QRMS_S_OK);
}

namespace {

// Shared shape of the node setters and getters.
template <typename Apply>
QRMS_RESULT NodeCall(const char* function, QRMSWatermarkNodeHandle handle,
                     const std::string& arguments, Apply apply) {
  Call call(function, Args(handle, arguments));
  if (call.Skipped()) return call.Finish(0);
  WatermarkNode* node = FindNode(handle);
  if (!node) return call.Finish(QRMS_E_INVALID_HANDLE);
  // apply gets the node's own copy of the data, never the profile's entry, and its result becomes
  // the call's result.
  return call.Finish(apply(call, node->data));
}

QRMS_RESULT SetInt(const char* function, QRMSWatermarkNodeHandle handle, int32_t value, int32_t low,
                   int32_t high, int32_t WatermarkNodeData::*field) {
  return NodeCall(function, handle, "value=" + Int(value), [&](Call&, WatermarkNodeData& data) {
    // An out-of-range value leaves the field unchanged; the member pointer lets one helper serve
    // every NODE_INT field.
    if (value < low || value > high) return QRMS_E_INVALID_ARGUMENT;
    data.*field = value;
    return QRMS_S_OK;
  });
}

QRMS_RESULT GetInt(const char* function, QRMSWatermarkNodeHandle handle, int32_t* out,
                   int32_t WatermarkNodeData::*field) {
  return NodeCall(function, handle, "", [&](Call& call, WatermarkNodeData& data) {
    if (!out) return QRMS_E_INVALID_ARGUMENT;
    *out = data.*field;
    call.Output("value", Int(*out));
    return QRMS_S_OK;
  });
}

QRMS_RESULT SetText(const char* function, QRMSWatermarkNodeHandle handle, const wchar_t* text,
                    bool allowEmpty, Text16 WatermarkNodeData::*field) {
  return NodeCall(function, handle, "text=" + Quote(text), [&](Call&, WatermarkNodeData& data) {
    // A null text is always refused, and an empty one unless allowEmpty is set.
    if (!text || (!allowEmpty && !*text)) return QRMS_E_INVALID_ARGUMENT;
    data.*field = ToText16(text);
    return QRMS_S_OK;
  });
}

QRMS_RESULT GetText(const char* function, QRMSWatermarkNodeHandle handle, wchar_t** out,
                    Text16 WatermarkNodeData::*field) {
  return NodeCall(function, handle, "", [&](Call& call, WatermarkNodeData& data) {
    if (!out) return QRMS_E_INVALID_ARGUMENT;
    HandOut(call, "text", FromText16(data.*field), out);
    return QRMS_S_OK;
  });
}

}  // namespace

// Defines an exported Set/Get pair for one text field; NODE_TEXT(Name, name, false) gives
// QRMSWatermarkNode_SetName and QRMSWatermarkNode_GetName, refusing empty text.
#define NODE_TEXT(Name, field, allowEmpty)                                                \
  QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Set##Name(QRMSWatermarkNodeHandle node,         \
                                                    const wchar_t* text) {                \
    return SetText("QRMSWatermarkNode_Set" #Name, node, text, allowEmpty,                 \
                   &WatermarkNodeData::field);                                            \
  }                                                                                       \
  QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Get##Name(QRMSWatermarkNodeHandle node,         \
                                                    wchar_t** text) {                     \
    return GetText("QRMSWatermarkNode_Get" #Name, node, text, &WatermarkNodeData::field); \
  }
// Defines an exported Set/Get pair for one int field, with the setter refusing values outside
// low..high.
#define NODE_INT(Name, field, low, high)                                                           \
  QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Set##Name(QRMSWatermarkNodeHandle node, int32_t value) { \
    return SetInt("QRMSWatermarkNode_Set" #Name, node, value, low, high,                           \
                  &WatermarkNodeData::field);                                                      \
  }                                                                                                \
  QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Get##Name(QRMSWatermarkNodeHandle node,                  \
                                                    int32_t* value) {                              \
    return GetInt("QRMSWatermarkNode_Get" #Name, node, value, &WatermarkNodeData::field);          \
  }

// Only content may be empty; the integer bounds equal those ReadChild and ValidNodeFields apply,
// so set values read back from the XML.
NODE_TEXT(Name, name, false)
NODE_TEXT(Content, content, true)
NODE_TEXT(ContentFontName, fontName, false)
NODE_INT(ContentFontSize, fontSize, 1, 1000)
NODE_INT(ContentUnderLine, underline, 0, 1)
NODE_INT(ContentAlignType, align, 0, 2)
NODE_INT(ContentRotation, rotation, -360, 360)
NODE_INT(ContentOpacity, opacity, 0, 100)
NODE_INT(ContentScale, scale, 0, 100)

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentColor(QRMSWatermarkNodeHandle node,
                                                        uint32_t colorref) {
  return NodeCall("QRMSWatermarkNode_SetContentColor", node, "color=" + Hex(colorref),
                  [&](Call&, WatermarkNodeData& data) {
                    // Only the three low bytes hold red, green and blue, and ProfileToXml writes
                    // only those, so a higher byte is refused rather than dropped.
                    if (colorref > 0xFFFFFF) return QRMS_E_INVALID_ARGUMENT;
                    data.color = colorref;
                    return QRMS_S_OK;
                  });
}

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentColor(QRMSWatermarkNodeHandle node,
                                                        uint32_t* colorref) {
  return NodeCall("QRMSWatermarkNode_GetContentColor", node, "",
                  [&](Call& call, WatermarkNodeData& data) {
                    if (!colorref) return QRMS_E_INVALID_ARGUMENT;
                    *colorref = data.color;
                    call.Output("color", Hex(data.color));
                    return QRMS_S_OK;
                  });
}

namespace {

// vertical picks which of the two distance, unit and anchor triples is written. Units 0 to 5 match
// what the Location reader accepts, and anchors 0 to 2 match the row and column the Location type
// yields.
QRMS_RESULT SetPosition(const char* function, QRMSWatermarkNodeHandle node, float distance,
                        int32_t unit, int32_t anchor, bool vertical) {
  return NodeCall(
      function, node,
      "distance=" + std::to_string(distance) + " unit=" + Int(unit) + " anchor=" + Int(anchor),
      [&](Call&, WatermarkNodeData& data) {
        // Besides being finite, the distance is kept within plus or minus 100000.
        if (!std::isfinite(distance) || std::fabs(distance) > 100000.0f || unit < 0 || unit > 5 ||
            anchor < 0 || anchor > 2)
          return QRMS_E_INVALID_ARGUMENT;
        (vertical ? data.verticalDistance : data.horizontalDistance) = distance;
        (vertical ? data.verticalUnit : data.horizontalUnit) = unit;
        (vertical ? data.verticalAnchor : data.horizontalAnchor) = anchor;
        return QRMS_S_OK;
      });
}

QRMS_RESULT GetPosition(const char* function, QRMSWatermarkNodeHandle node, float* distance,
                        int32_t* unit, int32_t* anchor, bool vertical) {
  return NodeCall(function, node, "", [&](Call&, WatermarkNodeData& data) {
    if (!distance || !unit || !anchor) return QRMS_E_INVALID_ARGUMENT;
    *distance = vertical ? data.verticalDistance : data.horizontalDistance;
    *unit = vertical ? data.verticalUnit : data.horizontalUnit;
    *anchor = vertical ? data.verticalAnchor : data.horizontalAnchor;
    return QRMS_S_OK;
  });
}

}  // namespace

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentVerticalPosition(QRMSWatermarkNodeHandle node,
                                                                   float distance, int32_t unit,
                                                                   int32_t anchor) {
  return SetPosition("QRMSWatermarkNode_SetContentVerticalPosition", node, distance, unit, anchor,
                     true);
}
QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentVerticalPosition(QRMSWatermarkNodeHandle node,
                                                                   float* distance, int32_t* unit,
                                                                   int32_t* anchor) {
  return GetPosition("QRMSWatermarkNode_GetContentVerticalPosition", node, distance, unit, anchor,
                     true);
}
QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentHorizontalPosition(QRMSWatermarkNodeHandle node,
                                                                     float distance, int32_t unit,
                                                                     int32_t anchor) {
  return SetPosition("QRMSWatermarkNode_SetContentHorizontalPosition", node, distance, unit, anchor,
                     false);
}
QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentHorizontalPosition(QRMSWatermarkNodeHandle node,
                                                                     float* distance, int32_t* unit,
                                                                     int32_t* anchor) {
  return GetPosition("QRMSWatermarkNode_GetContentHorizontalPosition", node, distance, unit, anchor,
                     false);
}

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetImpactPageI(QRMSWatermarkNodeHandle node,
                                                       int32_t allPages, int32_t firstPage,
                                                       int32_t lastPage, int32_t subset) {
  return NodeCall(
      "QRMSWatermarkNode_SetImpactPageI", node,
      "all=" + Int(allPages) + " first=" + Int(firstPage) + " last=" + Int(lastPage) +
          " subset=" + Int(subset),
      [&](Call&, WatermarkNodeData& data) {
        // With allPages nonzero, firstPage and lastPage are not checked, and they are stored as 1.
        // Otherwise 1 <= firstPage <= lastPage must hold; (0, 3, 7, 1) selects the even pages from
        // 3 to 7.
        if (subset < 0 || subset > 2 || (!allPages && (firstPage < 1 || lastPage < firstPage)))
          return QRMS_E_INVALID_ARGUMENT;
        data.pageType = allPages ? 0 : 1;
        data.firstPage = allPages ? 1 : firstPage;
        data.lastPage = allPages ? 1 : lastPage;
        data.subset = subset;
        // Leaving the page-list mode drops its list, so ProfileToXml writes no stale pages.
        data.pageList.clear();
        return QRMS_S_OK;
      });
}

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetImpactPageI(QRMSWatermarkNodeHandle node,
                                                       int32_t* allPages, int32_t* firstPage,
                                                       int32_t* lastPage, int32_t* subset) {
  return NodeCall("QRMSWatermarkNode_GetImpactPageI", node, "",
                  [&](Call&, WatermarkNodeData& data) {
                    if (!allPages || !firstPage || !lastPage || !subset)
                      return QRMS_E_INVALID_ARGUMENT;
                    *allPages = data.pageType == 0 ? 1 : 0;
                    *firstPage = data.firstPage;
                    *lastPage = data.lastPage;
                    *subset = data.subset;
                    return QRMS_S_OK;
                  });
}

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetImpactPageII(QRMSWatermarkNodeHandle node,
                                                        const wchar_t* pages, int32_t subset) {
  return NodeCall("QRMSWatermarkNode_SetImpactPageII", node,
                  "pages=" + Quote(pages) + " subset=" + Int(subset),
                  [&](Call&, WatermarkNodeData& data) {
                    if (subset < 0 || subset > 2 || !pages || !ValidPageList(ToText16(pages)))
                      return QRMS_E_INVALID_ARGUMENT;
                    // firstPage and lastPage are left as they were; the page list alone decides
                    // the pages in this mode.
                    data.pageType = 2;
                    data.pageList = ToText16(pages);
                    data.subset = subset;
                    return QRMS_S_OK;
                  });
}

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetImpactPageII(QRMSWatermarkNodeHandle node,
                                                        wchar_t** pages, int32_t* subset) {
  return NodeCall("QRMSWatermarkNode_GetImpactPageII", node, "",
                  [&](Call& call, WatermarkNodeData& data) {
                    if (!pages || !subset) return QRMS_E_INVALID_ARGUMENT;
                    *pages = nullptr;
                    *subset = data.subset;
                    // Outside page-list mode *pages stays null, while subset is still reported.
                    if (data.pageType == 2)
                      HandOut(call, "pages", FromText16(data.pageList), pages);
                    return QRMS_S_OK;
                  });
}

QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetImpactMode(QRMSWatermarkNodeHandle node, int32_t* mode) {
  return NodeCall("QRMSWatermarkNode_GetImpactMode", node, "",
                  [&](Call& call, WatermarkNodeData& data) {
                    if (!mode) return QRMS_E_INVALID_ARGUMENT;
                    *mode = data.pageType == 2 ? 2 : 1;
                    call.Output("mode", Int(*mode));
                    return QRMS_S_OK;
                  });
}

// ---------------------------------------------------------------- preview renderer

QRMS_RESULT QRMS_CALL QRMSWatermarkRender_Create(void* previewWindow,
                                                 QRMSWatermarkRenderHandle* out) {
  HWND window = static_cast<HWND>(previewWindow);
  return CreateHandleWith("QRMSWatermarkRender_Create", Family::WatermarkRender, out,
                          [window]() -> std::unique_ptr<HandleObject> {
                            // Returning null makes the creation fail.
                            if (!IsWindow(window)) return nullptr;
                            auto renderer = std::make_unique<WatermarkRenderer>();
                            RECT client = {};
                            GetClientRect(window, &client);
                            renderer->window = window;
                            // The client size is clamped to at least one pixel so the bitmap
                            // always gets a valid size.
                            renderer->width = client.right > 1 ? client.right : 1;
                            renderer->height = client.bottom > 1 ? client.bottom : 1;
                            HDC screen = GetDC(window);
                            renderer->memory = CreateCompatibleDC(screen);
                            renderer->bitmap =
                                CreateCompatibleBitmap(screen, renderer->width, renderer->height);
                            ReleaseDC(window, screen);
                            if (!renderer->memory || !renderer->bitmap) return nullptr;
                            // The memory DC draws into the bitmap; previous keeps what the DC held
                            // before it.
                            renderer->previous = SelectObject(renderer->memory, renderer->bitmap);
                            // An empty node list paints the preview with no watermark.
                            RenderNodes(*renderer, {});
                            return renderer;
                          });
}

QRMS_RESULT QRMS_CALL QRMSWatermarkRender_Release(QRMSWatermarkRenderHandle renderer) {
  return ReleaseHandle("QRMSWatermarkRender_Release", Family::WatermarkRender, renderer);
}

QRMS_RESULT QRMS_CALL QRMSWatermarkRender_Rendering(QRMSWatermarkRenderHandle handle,
                                                    QRMSWatermarkHandle watermark,
                                                    QRMSWatermarkNodeHandle node) {
  Call call("QRMSWatermarkRender_Rendering",
            Args(handle, "watermark=" + Registry().Describe(watermark) +
                             " node=" + Registry().Describe(node)));
  if (call.Skipped()) return call.Finish(0);
  auto* renderer = Lookup<WatermarkRenderer>(handle, Family::WatermarkRender);
  if (!renderer) return call.Finish(QRMS_E_INVALID_HANDLE);
  std::vector<const WatermarkNodeData*> nodes;
  // Four cases: neither handle renders an empty preview, a profile alone renders all its nodes,
  // and a profile with a node renders just that node. A node without a profile is refused.
  if (watermark) {
    WatermarkProfile* profile = FindProfile(watermark);
    if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
    if (node) {
      // One node, which need not belong to the profile yet (a node being added).
      WatermarkNode* one = FindNode(node);
      if (!one) return call.Finish(QRMS_E_INVALID_HANDLE);
      nodes.push_back(&one->data);
    } else {
      for (const WatermarkNodeData& each : profile->data.nodes) nodes.push_back(&each);
    }
  } else if (node) {
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  }
  RenderNodes(*renderer, nodes);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSWatermarkRender_GetDC(QRMSWatermarkRenderHandle handle,
                                                void** deviceContext) {
  Call call("QRMSWatermarkRender_GetDC", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  auto* renderer = Lookup<WatermarkRenderer>(handle, Family::WatermarkRender);
  if (!renderer) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!deviceContext) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *deviceContext = renderer->memory;
  return call.Finish(QRMS_S_OK);
}
