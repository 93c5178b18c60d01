// Every handle and string that the library hands out, so that a stale or foreign handle is refused
// instead of followed, and so that the unload report can name what a caller never gave back.
#ifndef SEALSUITE_SEALCORE_OBJECT_REGISTRY_H
#define SEALSUITE_SEALCORE_OBJECT_REGISTRY_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sealcore {

enum class Family {
  Sealer,
  Decryptor,
  EncryptInfo,
  CusTemplate,
  Watermark,
  WatermarkNode,
  WatermarkRender
};

const char* FamilyName(Family family);

class HandleObject {
 public:
  explicit HandleObject(Family family) : family_(family) {}
  virtual ~HandleObject() = default;
  Family family() const { return family_; }

 private:
  Family family_;
};

class ObjectRegistry {
 public:
  // Takes ownership; the object's address is the handle.
  void* Add(std::unique_ptr<HandleObject> object);
  HandleObject* Find(const void* handle, Family family);
  bool Remove(const void* handle, Family family);
  // "sealer#3", or "0" for a null handle and "unknown" for one never handed out.
  std::string Describe(const void* handle);

  // A zero-terminated copy of text, freed by RemoveBuffer.
  wchar_t* AddBuffer(const std::wstring& text);
  bool RemoveBuffer(const wchar_t* buffer);
  std::string DescribeBuffer(const wchar_t* buffer);

  // One line per handle or string still live.
  std::vector<std::string> LiveReport();

 private:
  struct HandleEntry {
    std::unique_ptr<HandleObject> object;
    unsigned long serial = 0;
  };
  struct BufferEntry {
    std::unique_ptr<wchar_t[]> text;
    unsigned long serial = 0;
  };
  std::recursive_mutex mutex_;
  std::map<const void*, HandleEntry> handles_;
  std::map<const wchar_t*, BufferEntry> buffers_;
  std::map<Family, unsigned long> handle_serials_;
  unsigned long buffer_serial_ = 0;
};

// The process-wide registry (never destroyed, so the unload report can still read it).
ObjectRegistry& Registry();

}  // namespace sealcore

#endif
