/*
 * Caches FreeType faces built over in-memory font data and hands them out with reference counts.
 * Single fonts are keyed by face name, weight and italic; collections are keyed by data size and
 * checksum, and their faces are created per index on demand. lock_ guards the cache, while the
 * graphics module's engine mutex guards FreeType calls; where both are held, lock_ is taken first.
 * ReleaseFace finds a face's record by scanning the cache and frees the record when the count
 * reaches zero. Substitute lookups go to an external mapper first and then to the manager's own
 * mapper.
 */
#include "graphics/font_manager.h"

#include "graphics/builtin_fonts.h"
#include "graphics/font_mapper.h"
#include "graphics/ft_system.h"
#include "graphics/graphics_module.h"

namespace {

QX_Mutex* EngineMutex() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  return module ? module->GetEngineMutex() : nullptr;
}

// For example, "Foo", 700 and italic give "Foo,700I".
CQX_ByteStr SingleFileKey(const CQX_ByteStr& face_name, int weight, bool italic) {
  CQX_ByteStr key;
  key.Format("%s,%d%c", face_name.c_str(), weight, italic ? 'I' : 'N');
  return key;
}

CQX_ByteStr CollectionKey(uint32_t size, uint32_t checksum) {
  CQX_ByteStr key;
  // Both values are printed as signed ints, so sizes above 0x7FFFFFFF print negative; equal inputs
  // still give equal keys.
  key.Format("%d:%d", static_cast<int>(size), static_cast<int>(checksum));
  return key;
}

uint32_t ReadBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Memory faces read from font_data, so every face is destroyed under the engine mutex before that
// data is freed.
void FreeRecord(QX_CachedFaceRecord* record) {
  {
    CQX_ScopedLock engine(EngineMutex());
    if (record->face) FT_Done_Face(record->face);
    for (FT_Face face : record->collection_faces) {
      if (face) FT_Done_Face(face);
    }
  }
  QX_Free(record->font_data, 0);
  delete record;
}

bool RecordHolds(const QX_CachedFaceRecord* record, FT_Face face) {
  if (record->kind == QX_CachedFaceRecord::kSingle) return record->face == face;
  for (FT_Face slot : record->collection_faces) {
    if (slot == face) return true;
  }
  return false;
}

// The record of the cache that holds `face`, and its key; null when none does. A face belongs
// to one record only.
QX_CachedFaceRecord* FindRecordHolding(const CQX_StrHashMap& cache, FT_Face face,
                                       CQX_ByteStr* key) {
  // Every visited key is written into *key, so when a record is returned *key holds that record's
  // key. The cost is linear in the cache size.
  QX_Position position = cache.GetStartPosition();
  while (position) {
    void* value = nullptr;
    cache.GetNextAssoc(position, *key, value);
    QX_CachedFaceRecord* record = static_cast<QX_CachedFaceRecord*>(value);
    if (RecordHolds(record, face)) return record;
  }
  return nullptr;
}

}  // namespace

// Returns the position of face_offset in the collection's offset table. A missing offset or data
// shorter than 12 bytes falls back to face 0. For example, a count of 3 with size 20 gives room
// for 2, so only two offsets are compared.
int QX_GetCollectionFaceIndex(const uint8_t* data, uint32_t size, uint32_t face_offset) {
  if (!data || size < 12) return 0;
  const uint32_t count = ReadBigEndian32(data + 8);
  // Only the offsets the data really hold are read.
  const uint32_t room = (size - 12) / 4;
  const uint32_t limit = count < room ? count : room;
  for (uint32_t i = 0; i < limit; ++i) {
    if (ReadBigEndian32(data + 12 + 4 * i) == face_offset) return static_cast<int>(i);
  }
  return 0;
}

CQX_FontManager::CQX_FontManager() : face_cache_(10) { mapper_ = new CQX_FontMapper(this); }

// Records are freed whatever their reference counts, so faces handed out become invalid once the
// manager is destroyed.
CQX_FontManager::~CQX_FontManager() {
  delete mapper_;
  QX_Position position = face_cache_.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    face_cache_.GetNextAssoc(position, key, value);
    FreeRecord(static_cast<QX_CachedFaceRecord*>(value));
  }
  face_cache_.RemoveAll();
  if (ft_library_) QX_FTDoneLibrary(ft_library_, ft_memory_);
}

void CQX_FontManager::InitFreeType() {
  if (!ft_library_) ft_library_ = QX_FTNewLibrary(&ft_memory_);
}

FT_Face CQX_FontManager::FindSubstituteFace(const CQX_ByteStr& name, int truetype, uint32_t flags,
                                            int weight, int italic_angle, int code_page,
                                            CQX_FontSubstitution* subst) {
  // lock_ stays held through both mapper calls.
  CQX_ScopedLock lock(&lock_);
  InitFreeType();
  if (ext_mapper_) {
    FT_Face face = ext_mapper_->FindSubstituteFace(name, truetype, flags, weight, italic_angle,
                                                   code_page, subst);
    if (face) return face;
  }
  if (!mapper_) return nullptr;
  return mapper_->FindSubstituteFace(name, truetype, flags, weight, italic_angle, code_page, subst);
}

int CQX_FontManager::GetBuiltinFaceData(const uint8_t** data, uint32_t* size, int index) const {
  // An out-of-range index returns 0 and leaves *data and *size untouched; otherwise an installed
  // override takes precedence over the built-in table.
  if (index < 0 || index >= QX_BUILTIN_FACE_COUNT) return 0;
  if (builtin_overrides_[index].data) {
    *data = builtin_overrides_[index].data;
    *size = builtin_overrides_[index].size;
  } else {
    *data = g_QXBuiltinFonts[index].data;
    *size = g_QXBuiltinFonts[index].size;
  }
  return 1;
}

bool CQX_FontManager::HasBuiltinOverride(int index) const {
  return index >= 0 && index < QX_BUILTIN_FACE_COUNT && builtin_overrides_[index].data;
}

// The caller must hold the engine mutex. The size cap keeps the FT_Long cast non-negative, and a
// face that rejects 64 × 64 pixel sizing is destroyed rather than returned.
FT_Face CQX_FontManager::NewMemoryFaceLocked(const uint8_t* data, uint32_t size, int face_index) {
  InitFreeType();
  if (!ft_library_ || !data || size > 0x7FFFFFFF) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(ft_library_, data, static_cast<FT_Long>(size), face_index, &face) != 0)
    return nullptr;
  if (FT_Set_Pixel_Sizes(face, 64, 64) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

FT_Face CQX_FontManager::NewMemoryFace(const uint8_t* data, uint32_t size, int face_index) {
  CQX_ScopedLock engine(EngineMutex());
  return NewMemoryFaceLocked(data, size, face_index);
}

FT_Face CQX_FontManager::GetCachedFace(const CQX_ByteStr& face_name, int weight, bool italic,
                                       uint8_t** font_data) {
  const CQX_ByteStr key = SingleFileKey(face_name, weight, italic);
  CQX_ScopedLock lock(&lock_);
  void* value = nullptr;
  if (!face_cache_.Lookup(key, value)) return nullptr;
  QX_CachedFaceRecord* record = static_cast<QX_CachedFaceRecord*>(value);
  // Each successful lookup adds a reference, which must be balanced by ReleaseFace on the returned
  // face.
  ++record->ref_count;
  *font_data = record->font_data;
  return record->face;
}

FT_Face CQX_FontManager::AddCachedFace(const CQX_ByteStr& face_name, int weight, bool italic,
                                       uint8_t* font_data, uint32_t size, int face_index) {
  // font_data passes to this call on every path: the record keeps it, or it is freed on failure or
  // duplicate.
  QX_CachedFaceRecord* record = new QX_CachedFaceRecord;
  if (!record) {
    QX_Free(font_data, 0);
    return nullptr;
  }
  record->kind = QX_CachedFaceRecord::kSingle;
  record->italic = italic ? 1 : 0;
  record->weight = weight;
  record->font_data = font_data;
  {
    CQX_ScopedLock engine(EngineMutex());
    // The face is built holding only the engine mutex, so another caller may insert the same key
    // before lock_ is taken below.
    record->face = NewMemoryFaceLocked(font_data, size, face_index);
  }
  if (!record->face) {
    QX_Free(font_data, 0);
    delete record;
    return nullptr;
  }
  CQX_ScopedLock lock(&lock_);
  void*& slot = face_cache_[SingleFileKey(face_name, weight, italic)];
  if (slot) {
    // Another caller cached the same font meanwhile: share its record rather than lose one.
    QX_CachedFaceRecord* cached = static_cast<QX_CachedFaceRecord*>(slot);
    ++cached->ref_count;
    FreeRecord(record);
    return cached->face;
  }
  slot = record;
  return record->face;
}

FT_Face CQX_FontManager::GetCachedCollectionFace(uint32_t collection_size, uint32_t checksum,
                                                 uint32_t face_offset, uint8_t** font_data) {
  CQX_ScopedLock lock(&lock_);
  void* value = nullptr;
  if (!face_cache_.Lookup(CollectionKey(collection_size, checksum), value)) return nullptr;
  QX_CachedFaceRecord* record = static_cast<QX_CachedFaceRecord*>(value);
  ++record->ref_count;
  *font_data = record->font_data;
  const int index = QX_GetCollectionFaceIndex(record->font_data, collection_size, face_offset);
  // Only 16 face slots exist per collection record, so indexes from 16 on return null.
  if (index < 0 || index >= 16) return nullptr;
  if (!record->collection_faces[index])
    record->collection_faces[index] = NewMemoryFace(record->font_data, collection_size, index);
  return record->collection_faces[index];
}

FT_Face CQX_FontManager::AddCachedCollectionFace(uint32_t collection_size, uint32_t checksum,
                                                 uint8_t* font_data, uint32_t size,
                                                 uint32_t face_offset) {
  QX_CachedFaceRecord* record = new QX_CachedFaceRecord;
  if (!record) {
    QX_Free(font_data, 0);
    return nullptr;
  }
  record->kind = QX_CachedFaceRecord::kCollection;
  record->font_data = font_data;
  CQX_ScopedLock lock(&lock_);
  // The record is cached before its first face is created, so it stays in the cache even when the
  // index check fails.
  face_cache_[CollectionKey(collection_size, checksum)] = record;
  const int index = QX_GetCollectionFaceIndex(font_data, size, face_offset);
  if (index < 0 || index >= 16) return nullptr;
  record->collection_faces[index] = NewMemoryFace(font_data, size, index);
  return record->collection_faces[index];
}

void CQX_FontManager::ReleaseFace(FT_Face face) {
  if (!face) return;
  CQX_ScopedLock lock(&lock_);
  CQX_ByteStr key;
  QX_CachedFaceRecord* record = FindRecordHolding(face_cache_, face, &key);
  // Faces not held by any cached record are ignored. The key is removed before FreeRecord so the
  // map never points at freed memory.
  if (record && --record->ref_count == 0) {
    face_cache_.RemoveKey(key);
    FreeRecord(record);
  }
}

int CQX_FontManager::GetCachedFaceRefCount(FT_Face face) {
  if (!face) return 0;
  CQX_ScopedLock lock(&lock_);
  CQX_ByteStr key;
  const QX_CachedFaceRecord* record = FindRecordHolding(face_cache_, face, &key);
  // Uncached faces report 0.
  return record ? record->ref_count : 0;
}

void CQX_FontManager::SetSystemFontInfo(IQX_SystemFontInfo* info) {
  if (mapper_) mapper_->SetSystemFontInfo(info);
}
