/*
 * Caches one document's fonts, colour spaces, patterns, images, ICC profiles and font file
 * contents, each in a pointer map of counted entries under its own mutex. Entries are keyed by the
 * defining object, images by object number, and ICC profiles also by a SHA-1 of their bytes so
 * streams with equal bytes share one profile. A Get counts up a cached object or builds one at
 * count 2; a release that finds count 1 destroys it. Clear(false) frees objects whose count is
 * below 2, Clear(true) all. Per-object mutexes are created on request and kept until destruction.
 */
#include "pdf/doc_resource_cache.h"

#include "pdf/color_space.h"
#include "pdf/icc_color_space.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_pattern.h"
#include "pdf/resource_hooks.h"
#include "pdf/sha1.h"
#include "pdf/stream_contents.h"

namespace {

// Length in bytes of a SHA-1 digest.
constexpr int kDigestSize = 20;

// Null when the key is absent; the maps hold entries as void pointers.
CPDF_CacheEntry* EntryOf(const CQX_PtrHashMap& map, const void* key) {
  void* value = nullptr;
  if (!map.Lookup(const_cast<void*>(key), value)) return nullptr;
  return static_cast<CPDF_CacheEntry*>(value);
}

// Images are keyed by object number rather than by address, so stream objects with the same number
// share one entry.
void* ImageKey(const CPDF_StreamObject* stream) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(stream->GetObjNum()));
}

// Full and short device names both count; 0 means the name must be looked up in the resources.
int StockFamilyOfName(const CQX_ByteSpan& name) {
  if (name == "DeviceRGB" || name == "RGB") return PDFCS_DEVICERGB;
  if (name == "DeviceGray" || name == "G") return PDFCS_DEVICEGRAY;
  if (name == "DeviceCMYK" || name == "CMYK") return PDFCS_DEVICECMYK;
  if (name == "Pattern") return PDFCS_PATTERN;
  return 0;
}

// Resource key that may replace a device family; Pattern has none.
const char* DefaultSpaceKey(int family) {
  switch (family) {
    case PDFCS_DEVICEGRAY: return "DefaultGray";
    case PDFCS_DEVICERGB: return "DefaultRGB";
    case PDFCS_DEVICECMYK: return "DefaultCMYK";
    default: return nullptr;
  }
}

// Stores a new entry under the key; false (and the entry freed) when the map has no room.
bool StoreEntry(CQX_PtrHashMap& map, void* key, CPDF_CacheEntry* entry) {
  // The stored value is read back to see whether the insert took; on failure only the entry is
  // freed and the caller frees the object.
  map[key] = entry;
  if (map.GetValueAt(key) == entry) return true;
  delete entry;
  return false;
}

// Stock spaces are never deleted.
void ReleaseSpace(CPDF_ColorSpace* space) { CPDF_ColorSpace::Discard(space); }

}  // namespace

CPDF_DocResourceCache::CPDF_DocResourceCache(CPDF_Document* document) : document_(document) {
  fonts_.InitHashTable(64);
  color_spaces_.InitHashTable(32);
  patterns_.InitHashTable(16);
  images_.InitHashTable(64);
  icc_profiles_.InitHashTable(16);
  icc_digests_.InitHashTable(16);
  font_files_.InitHashTable(32);
  object_locks_.InitHashTable(64);
}

CPDF_DocResourceCache::~CPDF_DocResourceCache() {
  // The first pass frees unused objects, the second forces the rest.
  Clear(false);
  Clear(true);
  // Entries that outlived their objects (patterns, fonts, colour spaces keep theirs) go now.
  CQX_PtrHashMap* kept[] = {&patterns_, &fonts_, &color_spaces_};
  for (CQX_PtrHashMap* map : kept) {
    QX_Position position = map->GetStartPosition();
    while (position) {
      void* key = nullptr;
      void* value = nullptr;
      map->GetNextAssoc(position, key, value);
      delete static_cast<CPDF_CacheEntry*>(value);
    }
    map->RemoveAll();
  }
  QX_Position position = object_locks_.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    object_locks_.GetNextAssoc(position, key, value);
    auto* lock = static_cast<QX_Mutex*>(value);
    QX_MutexDestroy(lock);
    // These mutexes were placement-constructed in QX_Allocate memory, so they are destroyed and
    // freed by hand.
    lock->~QX_Mutex();
    QX_Free(lock, 0);
  }
  object_locks_.RemoveAll();
  QX_MutexDestroy(&object_lock_lock_);
  QX_MutexDestroy(&font_file_lock_);
  QX_MutexDestroy(&icc_lock_);
  QX_MutexDestroy(&image_lock_);
  QX_MutexDestroy(&pattern_lock_);
  QX_MutexDestroy(&color_space_lock_);
  QX_MutexDestroy(&font_lock_);
}

// A new entry starts at 2: one for the caller's use, one that keeps the object cached after that
// use is released. Get gives 2, Release 1 with the object kept, and Clear(false) then frees it;
// another Get before that brings it back to 2.
CPDF_CacheEntry* CPDF_DocResourceCache::NewEntry(void* object) {
  auto* entry = new CPDF_CacheEntry();
  if (!entry) return nullptr;
  entry->object = object;
  entry->count = 2;
  return entry;
}

// find_only returns an already built font and never creates one. An entry left with a null object
// by a release or a Clear is refilled and its count reset to 2.
CPDF_Font* CPDF_DocResourceCache::GetFont(CPDF_DictObject* dict, bool find_only) {
  if (!dict) return nullptr;
  CQX_ScopedLock guard(&font_lock_);
  CPDF_CacheEntry* entry = EntryOf(fonts_, dict);
  if (entry && entry->object) {
    ++entry->count;
    return static_cast<CPDF_Font*>(entry->object);
  }
  if (find_only) return nullptr;
  CPDF_Font* font = PDF_CreateFont(document_, dict);
  if (!font) return nullptr;
  if (entry) {
    entry->object = font;
    entry->count = 2;
    return font;
  }
  entry = NewEntry(font);
  if (!entry || !StoreEntry(fonts_, dict, entry)) {
    PDF_DeleteFont(font);
    return nullptr;
  }
  return font;
}

void CPDF_DocResourceCache::ReleaseFont(CPDF_DictObject* dict, bool force) {
  if (!dict) return;
  CQX_ScopedLock guard(&font_lock_);
  CPDF_CacheEntry* entry = EntryOf(fonts_, dict);
  if (!entry || !entry->object) return;
  // At count 1 the font is destroyed but its entry stays with count 0 and a null object; force
  // destroys the font at any count and removes the entry too.
  const int was = entry->count--;
  if (was == 1 || force) {
    PDF_DeleteFont(static_cast<CPDF_Font*>(entry->object));
    entry->object = nullptr;
  }
  if (force) {
    fonts_.RemoveKey(dict);
    delete entry;
  }
}

// Arrays of two or more elements are cached per array; names and one-element arrays are resolved
// on each call. A device name yields the matching Default space from the resources when there is
// one, else the page module's stock space; other names are looked up in the resources' ColorSpace
// dictionary.
CPDF_ColorSpace* CPDF_DocResourceCache::GetColorSpace(CPDF_Object* object,
                                                      const CPDF_DictObject* resources) {
  if (!object) return nullptr;
  if (object->GetType() == PDFOBJ_ARRAY && static_cast<CPDF_ArrayObject*>(object)->GetCount() > 1) {
    return GetCachedColorSpace(static_cast<CPDF_ArrayObject*>(object));
  }
  // One-element arrays and names in resources may lead back to themselves.
  CPDF_ColorSpaceNesting nesting(object);
  if (nesting.Refused()) return nullptr;
  if (object->GetType() == PDFOBJ_NAME) {
    const CQX_ByteSpan name = CPDF_Object::GetStringView(object);
    const int family = StockFamilyOfName(name);
    const CPDF_DictObject* spaces = resources ? resources->GetDict("ColorSpace") : nullptr;
    if (family == 0) {
      if (!spaces) return nullptr;
      CPDF_Object* entry = spaces->GetResolved(name);
      // Resolved with no resources, so a name found here can lead only to a stock space, not back
      // into this dictionary.
      return entry ? GetColorSpace(entry, nullptr) : nullptr;
    }
    const char* default_key = DefaultSpaceKey(family);
    if (spaces && default_key) {
      CPDF_Object* default_space = spaces->GetResolved(default_key);
      // Also resolved without resources: a DefaultRGB of /DeviceRGB yields the stock space rather
      // than DefaultRGB again.
      if (default_space) return GetColorSpace(default_space, nullptr);
    }
    CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
    return manager && manager->GetPageModule()
               ? manager->GetPageModule()->GetStockColorSpace(family)
               : nullptr;
  }
  if (object->GetType() != PDFOBJ_ARRAY) return nullptr;
  auto* array = static_cast<CPDF_ArrayObject*>(object);
  if (array->GetCount() == 0) return nullptr;
  // A one-element array such as [/DeviceRGB] acts as its only element, with the same resources.
  return GetColorSpace(array->GetResolved(0), resources);
}

// color_space_lock_ is held for the whole lookup and build.
CPDF_ColorSpace* CPDF_DocResourceCache::GetCachedColorSpace(CPDF_ArrayObject* array) {
  CQX_ScopedLock guard(&color_space_lock_);
  CPDF_CacheEntry* entry = EntryOf(color_spaces_, array);
  if (entry && entry->object) {
    ++entry->count;
    return static_cast<CPDF_ColorSpace*>(entry->object);
  }
  CPDF_ColorSpace* space = CPDF_ColorSpace::CreateFromObject(document_, array);
  if (!space) return nullptr;
  // Building the space may have stored an entry for this array meanwhile (a base that names it).
  entry = EntryOf(color_spaces_, array);
  if (entry) {
    if (entry->object) {
      // The entry stored meanwhile wins: the new space is dropped and the stored one is counted
      // for the caller.
      ReleaseSpace(space);
      ++entry->count;
      return static_cast<CPDF_ColorSpace*>(entry->object);
    }
    entry->object = space;
    entry->count = 2;
    return space;
  }
  entry = NewEntry(space);
  if (!entry || !StoreEntry(color_spaces_, array, entry)) {
    ReleaseSpace(space);
    return nullptr;
  }
  return space;
}

// Counts up like a Get but never builds a space.
CPDF_ColorSpace* CPDF_DocResourceCache::FindColorSpace(CPDF_Object* array) {
  if (!array) return nullptr;
  CQX_ScopedLock guard(&color_space_lock_);
  CPDF_CacheEntry* entry = EntryOf(color_spaces_, array);
  if (!entry || !entry->object) return nullptr;
  ++entry->count;
  return static_cast<CPDF_ColorSpace*>(entry->object);
}

void CPDF_DocResourceCache::ReleaseColorSpace(const CPDF_Object* array) {
  if (!array) return;
  CQX_ScopedLock guard(&color_space_lock_);
  CPDF_CacheEntry* entry = EntryOf(color_spaces_, array);
  if (!entry || !entry->object) return;
  // At count 1 the space is released and the entry stays with a null object for the next Get.
  if (entry->count-- == 1) {
    auto* space = static_cast<CPDF_ColorSpace*>(entry->object);
    entry->object = nullptr;
    ReleaseSpace(space);
  }
}

// Keyed by the object alone, so a later Get for it returns the pattern built with the first
// caller's matrix. With shading set the object becomes a shading pattern directly; otherwise
// PatternType picks tiling or shading, and any other type yields null with nothing stored.
CPDF_Pattern* CPDF_DocResourceCache::GetPattern(CPDF_Object* object, bool shading,
                                                const CQX_Matrix2x3* matrix) {
  if (!object) return nullptr;
  CQX_ScopedLock guard(&pattern_lock_);
  CPDF_CacheEntry* entry = EntryOf(patterns_, object);
  if (entry && entry->object) {
    ++entry->count;
    return static_cast<CPDF_Pattern*>(entry->object);
  }
  CPDF_Pattern* pattern = nullptr;
  if (shading) {
    pattern = new CPDF_ShadingPattern(document_, object, true, matrix);
  } else {
    switch (CPDF_DictObject::GetInteger(CPDF_Object::GetDict(object), "PatternType", 0)) {
      case PDF_PATTERN_TILING: pattern = new CPDF_TilingPattern(document_, object, matrix); break;
      case PDF_PATTERN_SHADING:
        pattern = new CPDF_ShadingPattern(document_, object, false, matrix);
        break;
      default: break;
    }
  }
  if (!pattern) return nullptr;
  if (entry) {
    entry->object = pattern;
    entry->count = 2;
    return pattern;
  }
  entry = NewEntry(pattern);
  if (!entry || !StoreEntry(patterns_, object, entry)) {
    delete pattern;
    return nullptr;
  }
  return pattern;
}

void CPDF_DocResourceCache::ReleasePattern(const CPDF_Object* object) {
  if (!object) return;
  CQX_ScopedLock guard(&pattern_lock_);
  CPDF_CacheEntry* entry = EntryOf(patterns_, object);
  if (!entry || !entry->object) return;
  // Same rule as colour spaces: the entry outlives the pattern with a null object.
  if (entry->count-- == 1) {
    auto* pattern = static_cast<CPDF_Pattern*>(entry->object);
    entry->object = nullptr;
    delete pattern;
  }
}

// Looked up by object number; an entry with no object is refilled at count 2.
CPDF_ImageResource* CPDF_DocResourceCache::GetImage(CPDF_StreamObject* stream) {
  if (!stream) return nullptr;
  CQX_ScopedLock guard(&image_lock_);
  CPDF_CacheEntry* entry = EntryOf(images_, ImageKey(stream));
  if (entry && entry->object) {
    ++entry->count;
    return static_cast<CPDF_ImageResource*>(entry->object);
  }
  CPDF_ImageResource* image = PDF_LoadImageResource(document_, stream);
  if (!image) return nullptr;
  if (entry) {
    entry->object = image;
    entry->count = 2;
    return image;
  }
  entry = NewEntry(image);
  if (!entry || !StoreEntry(images_, ImageKey(stream), entry)) {
    PDF_DeleteImageResource(image);
    return nullptr;
  }
  return image;
}

void CPDF_DocResourceCache::ReleaseImage(const CPDF_StreamObject* stream) {
  if (!stream) return;
  CQX_ScopedLock guard(&image_lock_);
  // Images lose their entry together with the object, through ReleaseCounted.
  ReleaseCounted(kImage, images_, ImageKey(stream), nullptr, false);
}

// Looks first by stream, then by a SHA-1 of the stream's bytes. On a digest hit the profile is
// counted on the other stream's entry and this stream gets none, so its release must pass the
// profile for ReleaseCounted to find it. components is used only when a new profile is built.
CPDF_IccData* CPDF_DocResourceCache::GetIccProfile(CPDF_StreamObject* stream, int components) {
  if (!stream) return nullptr;
  CQX_ScopedLock guard(&icc_lock_);
  CPDF_CacheEntry* entry = EntryOf(icc_profiles_, stream);
  if (entry && entry->object) {
    ++entry->count;
    return static_cast<CPDF_IccData*>(entry->object);
  }
  CPDF_StreamContents contents;
  contents.Load(stream, false, 0, false);
  uint8_t digest[kDigestSize];
  QX_SHA1(contents.GetData(), contents.GetSize(), digest);
  const CQX_ByteSpan digest_key(digest, kDigestSize);
  void* named = nullptr;
  if (icc_digests_.Lookup(digest_key, named)) {
    CPDF_CacheEntry* shared = EntryOf(icc_profiles_, named);
    if (shared && shared->object) {
      ++shared->count;
      return static_cast<CPDF_IccData*>(shared->object);
    }
    // The stream the digest names has lost its entry: the digest is stale.
    icc_digests_.RemoveKey(digest_key);
  }
  auto* profile = new CPDF_IccData(contents.GetData(), contents.GetSize(), components);
  if (!profile) return nullptr;
  entry = NewEntry(profile);
  if (!entry || !StoreEntry(icc_profiles_, stream, entry)) {
    delete profile;
    return nullptr;
  }
  // Set only once the entry is stored, pointing the digest at this stream.
  icc_digests_[digest_key] = stream;
  return profile;
}

void CPDF_DocResourceCache::ReleaseIccProfile(const CPDF_StreamObject* stream,
                                              CPDF_IccData* profile) {
  // Either argument alone suffices: stream finds the entry by key, profile by a scan of the map.
  if (!stream && !profile) return;
  CQX_ScopedLock guard(&icc_lock_);
  CPDF_CacheEntry* entry = stream ? EntryOf(icc_profiles_, stream) : nullptr;
  // An entry at count 1 is about to be destroyed, so its digest goes first and later streams with
  // the same bytes build a new profile.
  if (entry && entry->count < 2) RemoveDigestOf(stream);
  ReleaseCounted(kIccProfile, icc_profiles_, const_cast<CPDF_StreamObject*>(stream), profile,
                 false);
}

CPDF_StreamContents* CPDF_DocResourceCache::GetFontFileContents(CPDF_StreamObject* stream) {
  if (!stream) return nullptr;
  CQX_ScopedLock guard(&font_file_lock_);
  CPDF_CacheEntry* entry = EntryOf(font_files_, stream);
  if (entry && entry->object) {
    ++entry->count;
    return static_cast<CPDF_StreamContents*>(entry->object);
  }
  const CPDF_DictObject* dict = stream->GetDict();
  // Length1 to Length3 are summed in 64 bits so large values cannot wrap: 2000, 500 and 0 give
  // 2500. A negative or oversized sum passes 0 to Load instead.
  const int64_t estimate = static_cast<int64_t>(CPDF_DictObject::GetInteger(dict, "Length1", 0)) +
                           CPDF_DictObject::GetInteger(dict, "Length2", 0) +
                           CPDF_DictObject::GetInteger(dict, "Length3", 0);
  auto* contents = new CPDF_StreamContents();
  if (!contents) return nullptr;
  contents->Load(stream, false,
                 estimate < 0 || estimate > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(estimate),
                 false);
  if (entry) {
    entry->object = contents;
    entry->count = 2;
    return contents;
  }
  entry = NewEntry(contents);
  if (!entry || !StoreEntry(font_files_, stream, entry)) {
    delete contents;
    return nullptr;
  }
  return contents;
}

// Returns 1 when the contents were destroyed, else 0; force destroys them at any count.
int CPDF_DocResourceCache::ReleaseFontFile(const CPDF_StreamObject* stream, bool force) {
  if (!stream) return 0;
  CQX_ScopedLock guard(&font_file_lock_);
  return ReleaseCounted(kFontFile, font_files_, const_cast<CPDF_StreamObject*>(stream), nullptr,
                        force);
}

// One mutex per object, made on the first request and returned again by later calls; null when
// memory or the map insert fails.
QX_Mutex* CPDF_DocResourceCache::GetObjectLock(const CPDF_Object* object) {
  if (!object) return nullptr;
  CQX_ScopedLock guard(&object_lock_lock_);
  void* value = nullptr;
  if (object_locks_.Lookup(const_cast<CPDF_Object*>(object), value) && value) {
    return static_cast<QX_Mutex*>(value);
  }
  // Placement-constructed in QX_Allocate memory, matching the manual teardown in the destructor.
  auto* lock = new (QX_Allocate(sizeof(QX_Mutex), QX_ALLOC_QUIET)) QX_Mutex();
  if (!lock) return nullptr;
  QX_MutexInit(lock);
  object_locks_[const_cast<CPDF_Object*>(object)] = lock;
  if (object_locks_.GetValueAt(const_cast<CPDF_Object*>(object)) != lock) {
    lock->~QX_Mutex();
    QX_Free(lock, 0);
    return nullptr;
  }
  return lock;
}

// The Find functions return the entry without counting or building anything; the lock is held only
// during the lookup.
CPDF_CacheEntry* CPDF_DocResourceCache::FindFontEntry(const CPDF_Object* dict) {
  CQX_ScopedLock guard(&font_lock_);
  return dict ? EntryOf(fonts_, dict) : nullptr;
}

CPDF_CacheEntry* CPDF_DocResourceCache::FindColorSpaceEntry(const CPDF_Object* array) {
  CQX_ScopedLock guard(&color_space_lock_);
  return array ? EntryOf(color_spaces_, array) : nullptr;
}

CPDF_CacheEntry* CPDF_DocResourceCache::FindPatternEntry(const CPDF_Object* object) {
  CQX_ScopedLock guard(&pattern_lock_);
  return object ? EntryOf(patterns_, object) : nullptr;
}

CPDF_CacheEntry* CPDF_DocResourceCache::FindIccProfileEntry(const CPDF_Object* stream) {
  CQX_ScopedLock guard(&icc_lock_);
  return stream ? EntryOf(icc_profiles_, stream) : nullptr;
}

CPDF_CacheEntry* CPDF_DocResourceCache::FindImageEntry(const CPDF_StreamObject* stream) {
  CQX_ScopedLock guard(&image_lock_);
  // Found by object number, as in GetImage.
  return stream ? EntryOf(images_, ImageKey(stream)) : nullptr;
}

CPDF_CacheEntry* CPDF_DocResourceCache::FindFontFileEntry(const CPDF_Object* stream) {
  CQX_ScopedLock guard(&font_file_lock_);
  return stream ? EntryOf(font_files_, stream) : nullptr;
}

// Each kind goes to its own deleter; colour spaces go through ReleaseSpace.
void CPDF_DocResourceCache::DestroyObject(Kind kind, void* object) {
  if (!object) return;
  switch (kind) {
    case kPattern: delete static_cast<CPDF_Pattern*>(object); break;
    case kFont: PDF_DeleteFont(static_cast<CPDF_Font*>(object)); break;
    case kImage: PDF_DeleteImageResource(static_cast<CPDF_ImageResource*>(object)); break;
    case kColorSpace: ReleaseSpace(static_cast<CPDF_ColorSpace*>(object)); break;
    case kIccProfile: delete static_cast<CPDF_IccData*>(object); break;
    case kFontFile: delete static_cast<CPDF_StreamContents*>(object); break;
  }
}

// Finds the entry by key or, failing that and given object, by scanning for the entry that holds
// object and taking its key. When the count was 1 or force is set, the object is destroyed, the
// entry removed and 1 returned; otherwise 0.
int CPDF_DocResourceCache::ReleaseCounted(Kind kind, CQX_PtrHashMap& map, void* key, void* object,
                                          bool force) {
  CPDF_CacheEntry* entry = key ? EntryOf(map, key) : nullptr;
  if (!entry && object) {
    QX_Position position = map.GetStartPosition();
    while (position) {
      void* candidate_key = nullptr;
      void* value = nullptr;
      map.GetNextAssoc(position, candidate_key, value);
      auto* candidate = static_cast<CPDF_CacheEntry*>(value);
      if (candidate && candidate->object == object) {
        entry = candidate;
        key = candidate_key;
        break;
      }
    }
  }
  if (!entry) return 0;
  const int was = entry->count--;
  if (was != 1 && !force) return 0;
  DestroyObject(kind, entry->object);
  map.RemoveKey(key);
  delete entry;
  return 1;
}

// Linear scan that stops at the first digest naming this stream.
void CPDF_DocResourceCache::RemoveDigestOf(const void* stream) {
  QX_Position position = icc_digests_.GetStartPosition();
  while (position) {
    CQX_ByteStr digest;
    void* value = nullptr;
    icc_digests_.GetNextAssoc(position, digest, value);
    if (value == stream) {
      icc_digests_.RemoveKey(digest);
      return;
    }
  }
}

void CPDF_DocResourceCache::ClearMember(Kind kind, CQX_PtrHashMap& map, QX_Mutex* lock,
                                        bool force) {
  // A busy lock makes this call skip the kind rather than wait for it.
  if (!QX_MutexTryLock(lock)) return;
  CQX_MutexGuard guard(lock);
  // Patterns, fonts and colour spaces keep their entries; the others lose them with the object.
  const bool keep_entry = kind == kPattern || kind == kFont || kind == kColorSpace;
  QX_Position position = map.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    map.GetNextAssoc(position, key, value);
    auto* entry = static_cast<CPDF_CacheEntry*>(value);
    // Without force, entries counted 2 or more are in use and stay.
    if (!entry || (!force && entry->count >= 2)) continue;
    // The next Get refills the entry and resets its count to 2.
    if (keep_entry) {
      void* object = entry->object;
      entry->object = nullptr;
      DestroyObject(kind, object);
      continue;
    }
    // The digest is removed first so no digest names a stream whose entry is gone.
    if (kind == kIccProfile) RemoveDigestOf(key);
    DestroyObject(kind, entry->object);
    map.RemoveKey(key);
    delete entry;
  }
}

// Each kind is cleared under its own lock, one after another.
void CPDF_DocResourceCache::Clear(bool force) {
  ClearMember(kPattern, patterns_, &pattern_lock_, force);
  ClearMember(kFont, fonts_, &font_lock_, force);
  ClearMember(kImage, images_, &image_lock_, force);
  ClearMember(kColorSpace, color_spaces_, &color_space_lock_, force);
  ClearMember(kIccProfile, icc_profiles_, &icc_lock_, force);
  ClearMember(kFontFile, font_files_, &font_file_lock_, force);
}
