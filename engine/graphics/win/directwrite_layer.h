#ifndef GRAPHICS_WIN_DIRECTWRITE_LAYER_H_
#define GRAPHICS_WIN_DIRECTWRITE_LAYER_H_

#include <windows.h>
#include <dwrite.h>

#include <cstdint>

#include "graphics/base_deps.h"

// Serves an in-memory font file to DirectWrite: the key is the font data itself.
class CDwFontFileStream final : public IDWriteFontFileStream {
 public:
  CDwFontFileStream(const void* data, UINT64 size) : data_(data), size_(size) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE ReadFileFragment(const void** fragment, UINT64 offset, UINT64 size,
                                             void** context) override;
  void STDMETHODCALLTYPE ReleaseFileFragment(void* /*context*/) override {}
  HRESULT STDMETHODCALLTYPE GetFileSize(UINT64* size) override;
  HRESULT STDMETHODCALLTYPE GetLastWriteTime(UINT64* time) override;

 private:
  ~CDwFontFileStream() = default;
  LONG ref_count_ = 1;
  const void* data_;
  UINT64 size_;
};

// The process-wide loader that makes streams over font data keys.
class CDwFontFileLoader final : public IDWriteFontFileLoader {
 public:
  // The one instance, made on first need; null when it cannot be allocated.
  static CDwFontFileLoader* GetLoader();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateStreamFromKey(const void* key, UINT32 key_size,
                                                IDWriteFontFileStream** stream) override;

 private:
  CDwFontFileLoader() = default;
  ~CDwFontFileLoader() = default;
  LONG ref_count_ = 1;
};

// A DirectWrite factory and font collection; empty in this system, so only its teardown runs.
class CQX_DirectWriteLayer {
 public:
  struct FactoryHolder {
    int released = 0;
    IDWriteFactory* factory = nullptr;
  };
  // Unregisters the loader from the factory, releases the factory and the collection.
  void Teardown();

  FactoryHolder* factory_holder = nullptr;
  IUnknown* font_collection = nullptr;
};

#endif  // GRAPHICS_WIN_DIRECTWRITE_LAYER_H_
