// CMaps (character codes to CIDs), CID-to-Unicode tables and the cache that shares them.
#ifndef PDF_CMAP_H_
#define PDF_CMAP_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/str_hash_map.h"
#include "pdf/cmap_package.h"

enum CPDF_CharCollection {
  kCollectionUnknown = 0,
  kCollectionGB1 = 1,
  kCollectionCNS1 = 2,
  kCollectionJapan1 = 3,
  kCollectionKorea1 = 4,
  kCollectionUCS = 5
};

enum CPDF_CMapCoding {
  CodingNone = 0,
  CodingGB = 1,
  CodingBig5 = 2,
  CodingJIS = 3,
  CodingKorean = 4,
  CodingUCS2 = 5,
  CodingIdentity = 6,
  CodingUTF16 = 7
};

enum CPDF_CMapCodeScheme { SingleByte = 0, DoubleByte = 1, LeadByteTable = 2, CodeSpaceRanges = 3 };

struct CPDF_CodeSpaceRange {
  int byte_count;
  uint8_t low[4];
  uint8_t high[4];
};

// The collection's name in PDF ("GB1", ...; "" for the unknown collection).
const char* PDF_CollectionName(int collection);
// The code page of codings 0 to 4; 0 for the others.
int PDF_CodingCodePage(int coding);

class CPDF_CMapCache;

// Built-in tables an extension may register with the font store, per collection 0..4.
// 16-bit maps: singles {code, CID}, ranges {low, high, first CID}; 32-bit maps: singles
// {high half, low half, CID}, ranges {high half, low, high, first CID}; all sorted by code.
struct CPDF_RegisteredCMap {
  const char* name;
  uint32_t kind16;  // 1 singles, 2 ranges
  const uint16_t* map16;
  uint32_t count16;
  uint32_t kind32;
  const uint16_t* map32;
  uint32_t count32;
  int32_t parent_step;  // records from this one to its parent's; 0 = none
};

struct CPDF_RegisteredTables {
  const CPDF_RegisteredCMap* cmaps[5] = {};
  uint32_t cmap_counts[5] = {};
  const uint16_t* unicode[5] = {};
  uint32_t unicode_counts[5] = {};
};

const CPDF_RegisteredCMap* QX_FindRegisteredCMap(const CPDF_RegisteredTables* tables,
                                                 const char* name, int collection);
uint16_t QX_RegisteredCMapLookup(const CPDF_RegisteredCMap* record, uint32_t code);
void QX_GetRegisteredCIDUnicodeTable(const CPDF_RegisteredTables* tables, int collection,
                                     const uint16_t** table, uint32_t* count);

class CPDF_CodeToCIDMap : public CQX_Object {
 public:
  CPDF_CodeToCIDMap() = default;
  ~CPDF_CodeToCIDMap();
  CPDF_CodeToCIDMap(const CPDF_CodeToCIDMap&) = delete;
  CPDF_CodeToCIDMap& operator=(const CPDF_CodeToCIDMap&) = delete;

  bool LoadByName(CPDF_CMapCache* cache, const CQX_ByteStr& name, bool allow_request);
  // Parses the decoded bytes of an embedded CMap stream; always succeeds.
  bool LoadFromStream(const uint8_t* data, uint32_t size);

  uint16_t CIDOfCode(uint32_t code) const;
  // Reads one code at *offset and moves past its bytes; never reads at or past length.
  uint32_t NextCode(const uint8_t* bytes, uint32_t length, uint32_t* offset) const;
  uint32_t CountCodes(const uint8_t* bytes, uint32_t length) const;
  int CodeLength(uint32_t code) const;
  // Writes at most four bytes.
  int AppendCode(uint8_t* buffer, uint32_t code) const;

  const CQX_ByteStr& GetName() const { return name_; }
  bool IsVertical() const { return vertical_ != 0; }
  int GetCollection() const { return collection_; }
  int GetCoding() const { return coding_; }
  int GetCodeScheme() const { return scheme_; }
  bool IsLoaded() const { return loaded_ != 0; }
  // False for Identity CMaps and those served by registered tables.
  bool HasDirectMap() const { return direct_map_ != nullptr; }
  const CPDF_CodeToCIDMap* GetParent() const { return parent_; }

 private:
  friend class CPDF_CMapTextParser;

  void Reset();
  bool LoadByNameAtDepth(CPDF_CMapCache* cache, const CQX_ByteStr& name, bool allow_request,
                         int depth);
  bool SetRanges(const CPDF_CodeSpaceRange* ranges, int count);
  bool AllocateDirectMap();

  CQX_ByteStr name_;
  int vertical_ = 0;
  int collection_ = 0;
  int coding_ = CodingNone;
  int scheme_ = DoubleByte;
  int range_count_ = 0;
  uint8_t* scheme_data_ = nullptr;  // lead-byte flags or code-space ranges
  uint16_t* direct_map_ = nullptr;  // 65,536 CIDs
  uint8_t* extended_ = nullptr;     // count, then {first code, first CID, span} records
  int loaded_ = 0;
  CPDF_CodeToCIDMap* parent_ = nullptr;
  const CPDF_RegisteredCMap* registered_ = nullptr;
};

class CPDF_CIDUnicodeTable : public CQX_Object {
 public:
  void Load(CPDF_CMapCache* cache, int collection, bool allow_request);
  bool IsLoaded() const { return registered_count_ != 0 || entry_.HasTable(); }
  uint16_t UnicodeOfCID(uint16_t cid) const;

 private:
  int collection_ = 0;
  const uint16_t* registered_ = nullptr;
  uint32_t registered_count_ = 0;
  CPDF_PackageEntry entry_;
};

// How the cache reaches the module that carries the package; supplied by the page module.
struct CPDF_CMapModuleAccess {
  // The full path of a module's file; false when the module has no path.
  bool (*file_path)(void* context, const char* module, const char* file, CQX_ByteStr* path);
  // Non-zero when the client made the module available.
  int (*request)(void* context, const char* module);
  void* context;
};

class CPDF_CMapCache : public CQX_Object {
 public:
  CPDF_CMapCache() = default;
  ~CPDF_CMapCache();
  CPDF_CMapCache(const CPDF_CMapCache&) = delete;
  CPDF_CMapCache& operator=(const CPDF_CMapCache&) = delete;

  void SetModuleAccess(const CPDF_CMapModuleAccess& access) { access_ = access; }
  // Not owned: the font store keeps the registered tables.
  void SetRegisteredTables(const CPDF_RegisteredTables* tables) { registered_ = tables; }
  const CPDF_RegisteredTables* GetRegisteredTables() const { return registered_; }
  CPDF_CMapPackage* GetPackage(bool allow_request);
  // Never null: an unknown or missing CMap comes back unloaded.
  CPDF_CodeToCIDMap* GetCMap(const CQX_ByteStr& name, bool allow_request);
  CPDF_CIDUnicodeTable* GetCIDUnicodeTable(int collection, bool allow_request);
  void Reload(bool reload);
  QX_Mutex* GetLock() { return &lock_; }

 private:
  CPDF_CMapPackage* OpenPackage();

  QX_Mutex lock_;
  bool requested_ = false;
  CPDF_CMapModuleAccess access_ = {nullptr, nullptr, nullptr};
  const CPDF_RegisteredTables* registered_ = nullptr;
  CPDF_CMapPackage* package_ = nullptr;
  CQX_StrHashMap cmaps_;
  CPDF_CIDUnicodeTable* tables_[6] = {};
};

#endif  // PDF_CMAP_H_
