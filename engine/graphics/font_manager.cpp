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

CQX_ByteStr SingleFileKey(const CQX_ByteStr& face_name, int weight, bool italic) {
  CQX_ByteStr key;
  key.Format("%s,%d%c", face_name.c_str(), weight, italic ? 'I' : 'N');
  return key;
}

CQX_ByteStr CollectionKey(uint32_t size, uint32_t checksum) {
  CQX_ByteStr key;
  key.Format("%d:%d", (int)size, (int)checksum);
  return key;
}

uint32_t ReadBigEndian32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void FreeRecord(QX_CachedFaceRecord* record) {
  {
    CQX_ScopedLock engine(EngineMutex());
    if (record->m_Face) FT_Done_Face(record->m_Face);
    for (FT_Face face : record->m_CollectionFaces) {
      if (face) FT_Done_Face(face);
    }
  }
  QX_Free(record->m_pFontData, 0);
  delete record;
}

bool RecordHolds(const QX_CachedFaceRecord* record, FT_Face face) {
  if (record->m_Kind == QX_CachedFaceRecord::kSingle) return record->m_Face == face;
  for (FT_Face slot : record->m_CollectionFaces) {
    if (slot == face) return true;
  }
  return false;
}

}  // namespace

int QX_GetCollectionFaceIndex(const uint8_t* data, uint32_t size, uint32_t face_offset) {
  if (!data || size < 12) return 0;
  const uint32_t count = ReadBigEndian32(data + 8);
  // Only the offsets the data really hold are read.
  const uint32_t room = (size - 12) / 4;
  const uint32_t limit = count < room ? count : room;
  for (uint32_t i = 0; i < limit; ++i) {
    if (ReadBigEndian32(data + 12 + 4 * i) == face_offset) return (int)i;
  }
  return 0;
}

CQX_FontManager::CQX_FontManager() : m_FaceCache(10) {
  m_pMapper = new CQX_FontMapper(this);
}

CQX_FontManager::~CQX_FontManager() {
  delete m_pMapper;
  QX_Position position = m_FaceCache.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    m_FaceCache.GetNextAssoc(position, key, value);
    FreeRecord(static_cast<QX_CachedFaceRecord*>(value));
  }
  m_FaceCache.RemoveAll();
  if (m_FTLibrary) QX_FTDoneLibrary(m_FTLibrary, m_FTMemory);
}

void CQX_FontManager::InitFreeType() {
  if (!m_FTLibrary) m_FTLibrary = QX_FTNewLibrary(&m_FTMemory);
}

FT_Face CQX_FontManager::FindSubstituteFace(const CQX_ByteStr& name, int truetype, uint32_t flags,
                                            int weight, int italic_angle, int code_page,
                                            CQX_FontSubstitution* subst) {
  CQX_ScopedLock lock(&m_Lock);
  InitFreeType();
  if (m_pExtMapper) {
    FT_Face face = m_pExtMapper->FindSubstituteFace(name, truetype, flags, weight, italic_angle,
                                                    code_page, subst);
    if (face) return face;
  }
  if (!m_pMapper) return nullptr;
  return m_pMapper->FindSubstituteFace(name, truetype, flags, weight, italic_angle, code_page, subst);
}

int CQX_FontManager::GetBuiltinFaceData(const uint8_t** data, uint32_t* size, int index) const {
  if (index < 0 || index >= QX_BUILTIN_FACE_COUNT) return 0;
  if (m_BuiltinOverrides[index].data) {
    *data = m_BuiltinOverrides[index].data;
    *size = m_BuiltinOverrides[index].size;
  } else {
    *data = g_QXBuiltinFonts[index].data;
    *size = g_QXBuiltinFonts[index].size;
  }
  return 1;
}

bool CQX_FontManager::HasBuiltinOverride(int index) const {
  return index >= 0 && index < QX_BUILTIN_FACE_COUNT && m_BuiltinOverrides[index].data;
}

FT_Face CQX_FontManager::NewMemoryFaceLocked(const uint8_t* data, uint32_t size, int face_index) {
  InitFreeType();
  if (!m_FTLibrary || !data || size > 0x7FFFFFFF) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(m_FTLibrary, data, (FT_Long)size, face_index, &face) != 0) return nullptr;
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
  CQX_ScopedLock lock(&m_Lock);
  void* value = nullptr;
  if (!m_FaceCache.Lookup(key, value)) return nullptr;
  QX_CachedFaceRecord* record = static_cast<QX_CachedFaceRecord*>(value);
  ++record->m_RefCount;
  *font_data = record->m_pFontData;
  return record->m_Face;
}

FT_Face CQX_FontManager::AddCachedFace(const CQX_ByteStr& face_name, int weight, bool italic,
                                       uint8_t* font_data, uint32_t size, int face_index) {
  QX_CachedFaceRecord* record = new QX_CachedFaceRecord;
  if (!record) {
    QX_Free(font_data, 0);
    return nullptr;
  }
  record->m_Kind = QX_CachedFaceRecord::kSingle;
  record->m_bItalic = italic ? 1 : 0;
  record->m_Weight = weight;
  record->m_pFontData = font_data;
  {
    CQX_ScopedLock engine(EngineMutex());
    record->m_Face = NewMemoryFaceLocked(font_data, size, face_index);
  }
  if (!record->m_Face) {
    QX_Free(font_data, 0);
    delete record;
    return nullptr;
  }
  CQX_ScopedLock lock(&m_Lock);
  void*& slot = m_FaceCache[SingleFileKey(face_name, weight, italic)];
  if (slot) {
    // Another caller cached the same font meanwhile: share its record rather than lose one.
    QX_CachedFaceRecord* cached = static_cast<QX_CachedFaceRecord*>(slot);
    ++cached->m_RefCount;
    FreeRecord(record);
    return cached->m_Face;
  }
  slot = record;
  return record->m_Face;
}

FT_Face CQX_FontManager::GetCachedCollectionFace(uint32_t collection_size, uint32_t checksum,
                                                 uint32_t face_offset, uint8_t** font_data) {
  CQX_ScopedLock lock(&m_Lock);
  void* value = nullptr;
  if (!m_FaceCache.Lookup(CollectionKey(collection_size, checksum), value)) return nullptr;
  QX_CachedFaceRecord* record = static_cast<QX_CachedFaceRecord*>(value);
  ++record->m_RefCount;
  *font_data = record->m_pFontData;
  const int index = QX_GetCollectionFaceIndex(record->m_pFontData, collection_size, face_offset);
  if (index < 0 || index >= 16) return nullptr;
  if (!record->m_CollectionFaces[index])
    record->m_CollectionFaces[index] = NewMemoryFace(record->m_pFontData, collection_size, index);
  return record->m_CollectionFaces[index];
}

FT_Face CQX_FontManager::AddCachedCollectionFace(uint32_t collection_size, uint32_t checksum,
                                                 uint8_t* font_data, uint32_t size,
                                                 uint32_t face_offset) {
  QX_CachedFaceRecord* record = new QX_CachedFaceRecord;
  if (!record) {
    QX_Free(font_data, 0);
    return nullptr;
  }
  record->m_Kind = QX_CachedFaceRecord::kCollection;
  record->m_pFontData = font_data;
  CQX_ScopedLock lock(&m_Lock);
  m_FaceCache[CollectionKey(collection_size, checksum)] = record;
  const int index = QX_GetCollectionFaceIndex(font_data, size, face_offset);
  if (index < 0 || index >= 16) return nullptr;
  record->m_CollectionFaces[index] = NewMemoryFace(font_data, size, index);
  return record->m_CollectionFaces[index];
}

void CQX_FontManager::ReleaseFace(FT_Face face) {
  if (!face) return;
  CQX_ScopedLock lock(&m_Lock);
  QX_Position position = m_FaceCache.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    m_FaceCache.GetNextAssoc(position, key, value);
    QX_CachedFaceRecord* record = static_cast<QX_CachedFaceRecord*>(value);
    if (!RecordHolds(record, face)) continue;
    if (--record->m_RefCount == 0) {
      m_FaceCache.RemoveKey(key);
      FreeRecord(record);
    }
    // The map may have changed under the walk; a face belongs to one record only.
    return;
  }
}

int CQX_FontManager::GetCachedFaceRefCount(FT_Face face) {
  CQX_ScopedLock lock(&m_Lock);
  QX_Position position = m_FaceCache.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    m_FaceCache.GetNextAssoc(position, key, value);
    QX_CachedFaceRecord* record = static_cast<QX_CachedFaceRecord*>(value);
    if (face && RecordHolds(record, face)) return record->m_RefCount;
  }
  return 0;
}

void CQX_FontManager::SetSystemFontInfo(IQX_SystemFontInfo* info) {
  if (m_pMapper) m_pMapper->SetSystemFontInfo(info);
}
