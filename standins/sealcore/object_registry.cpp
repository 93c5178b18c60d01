/*
 * Keeps every object the library hands out in a map keyed by its address, and zero-terminated
 * string copies in a second map, all under one recursive mutex. Handles get a serial counted per
 * family, and strings share one counter. Describe, DescribeBuffer and LiveReport print these as
 * name#serial. Find and Remove check the family as well as the address.
 */
#include "object_registry.h"

#include <cstring>

namespace sealcore {

// A value outside the enum falls out of the switch and is named "handle".
const char* FamilyName(Family family) {
  switch (family) {
    case Family::Sealer: return "sealer";
    case Family::Decryptor: return "decryptor";
    case Family::EncryptInfo: return "encryptinfo";
    case Family::CusTemplate: return "custemplate";
    case Family::Watermark: return "watermark";
    case Family::WatermarkNode: return "watermarknode";
    case Family::WatermarkRender: return "watermarkrender";
  }
  return "handle";
}

void* ObjectRegistry::Add(std::unique_ptr<HandleObject> object) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  void* handle = object.get();
  // Serials count up from 1 within each family and are never reused: the first sealer is sealer#1,
  // and the first decryptor is decryptor#1.
  const unsigned long serial = ++handle_serials_[object->family()];
  handles_[handle] = HandleEntry{std::move(object), serial};
  return handle;
}

HandleObject* ObjectRegistry::Find(const void* handle, Family family) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(handle);
  // A known address of another family is treated as not found.
  if (it == handles_.end() || it->second.object->family() != family) return nullptr;
  return it->second.object.get();
}

bool ObjectRegistry::Remove(const void* handle, Family family) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.object->family() != family) return false;
  // Erasing the entry destroys the object through its unique_ptr.
  handles_.erase(it);
  return true;
}

std::string ObjectRegistry::Describe(const void* handle) {
  // A null handle is described without taking the lock.
  if (handle == nullptr) return "0";
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return "unknown";
  return std::string(FamilyName(it->second.object->family())) + "#" +
         std::to_string(it->second.serial);
}

wchar_t* ObjectRegistry::AddBuffer(const std::wstring& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::unique_ptr<wchar_t[]> copy(new wchar_t[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  wchar_t* buffer = copy.get();
  buffers_[buffer] = BufferEntry{std::move(copy), ++buffer_serial_};
  return buffer;
}

bool ObjectRegistry::RemoveBuffer(const wchar_t* buffer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return buffers_.erase(buffer) == 1;
}

std::string ObjectRegistry::DescribeBuffer(const wchar_t* buffer) {
  if (buffer == nullptr) return "0";
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = buffers_.find(buffer);
  return it == buffers_.end() ? "unknown" : "string#" + std::to_string(it->second.serial);
}

// Lines come in the maps' address order, handles before strings, not in creation order.
std::vector<std::string> ObjectRegistry::LiveReport() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& [handle, entry] : handles_)
    lines.push_back(std::string(FamilyName(entry.object->family())) + "#" +
                    std::to_string(entry.serial));
  for (const auto& [buffer, entry] : buffers_)
    lines.push_back("string#" + std::to_string(entry.serial));
  return lines;
}

ObjectRegistry& Registry() {
  static ObjectRegistry* registry = new ObjectRegistry;
  return *registry;
}

}  // namespace sealcore
