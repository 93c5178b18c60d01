/*
 * Gives DirectWrite an in-memory font through minimal COM objects: the process-wide loader turns
 * each key into a stream whose fragments point straight into the key's bytes. The layer's teardown
 * unregisters that loader from its factory and releases the factory and the collection. Each
 * object starts with a count of one and deletes itself when Release brings the count to zero.
 */
#include "graphics/win/directwrite_layer.h"

#include <new>

#include "graphics/system_font_rules.h"

namespace {

// The cached single loader, cleared by its Release when the count reaches zero so the next
// GetLoader makes a new one.
CDwFontFileLoader* g_loader = nullptr;

// A COM object of ours answers to IUnknown and its one interface.
template <typename Interface>
HRESULT AnswerInterface(Interface* self, REFIID iid, void** object) {
  if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
    *object = self;
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CDwFontFileStream::QueryInterface(REFIID iid, void** object) {
  return AnswerInterface<IDWriteFontFileStream>(this, iid, object);
}

ULONG STDMETHODCALLTYPE CDwFontFileStream::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&ref_count_));
}

ULONG STDMETHODCALLTYPE CDwFontFileStream::Release() {
  const LONG count = InterlockedDecrement(&ref_count_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CDwFontFileStream::ReadFileFragment(const void** fragment, UINT64 offset,
                                                              UINT64 size, void** context) {
  *context = nullptr;
  // Fragments are pointers into data_ with nothing copied, which is why ReleaseFileFragment has
  // nothing to free.
  if (!QX_FontFragmentInBounds(offset, size, size_)) {
    *fragment = nullptr;
    return E_FAIL;
  }
  *fragment = static_cast<const uint8_t*>(data_) + offset;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDwFontFileStream::GetFileSize(UINT64* size) {
  *size = size_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDwFontFileStream::GetLastWriteTime(UINT64* time) {
  *time = 0;
  // Memory data has no write time, so zero is reported along with E_NOTIMPL.
  return E_NOTIMPL;
}

CDwFontFileLoader* CDwFontFileLoader::GetLoader() {
  // nothrow new returns null on failure, and the next call tries again.
  if (!g_loader) g_loader = new (std::nothrow) CDwFontFileLoader;
  return g_loader;
}

HRESULT STDMETHODCALLTYPE CDwFontFileLoader::QueryInterface(REFIID iid, void** object) {
  return AnswerInterface<IDWriteFontFileLoader>(this, iid, object);
}

ULONG STDMETHODCALLTYPE CDwFontFileLoader::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&ref_count_));
}

ULONG STDMETHODCALLTYPE CDwFontFileLoader::Release() {
  const LONG count = InterlockedDecrement(&ref_count_);
  if (count == 0) {
    if (g_loader == this) g_loader = nullptr;
    delete this;
  }
  return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CDwFontFileLoader::CreateStreamFromKey(const void* key, UINT32 key_size,
                                                                 IDWriteFontFileStream** stream) {
  *stream = nullptr;
  CDwFontFileStream* made = new (std::nothrow) CDwFontFileStream(key, key_size);
  if (!made) return E_OUTOFMEMORY;
  // The stream exists before the key is checked, so Release drops its initial count to zero and
  // deletes it.
  if (!key) {
    made->Release();
    return E_FAIL;
  }
  *stream = made;
  return S_OK;
}

void CQX_DirectWriteLayer::Teardown() {
  if (factory_holder) {
    FactoryHolder* holder = factory_holder;
    // A factory already marked released is neither unregistered nor released again.
    if (holder->factory && !holder->released) {
      CDwFontFileLoader* loader = CDwFontFileLoader::GetLoader();
      if (loader) holder->factory->UnregisterFontFileLoader(loader);
      holder->factory->Release();
    }
    delete holder;
    factory_holder = nullptr;
  }
  if (font_collection) font_collection->Release();
  font_collection = nullptr;
}
