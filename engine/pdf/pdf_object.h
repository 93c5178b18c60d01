// PDF values: plain records selected by a type code. Arrays and dictionaries own their direct
// children; indirect objects belong to the object table and are reached through references.
#ifndef PDF_PDF_OBJECT_H_
#define PDF_PDF_OBJECT_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/compact_str_map.h"
#include "base/container_types.h"
#include "base/geometry.h"
#include "base/grow_buffer.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/ptr_hash_map.h"
#include "base/raw_array.h"
#include "base/stream_interfaces.h"

enum : uint8_t {
  PDFOBJ_BOOLEAN = 1,
  PDFOBJ_NUMBER = 2,
  PDFOBJ_STRING = 3,
  PDFOBJ_NAME = 4,
  PDFOBJ_ARRAY = 5,
  PDFOBJ_DICTIONARY = 6,
  PDFOBJ_STREAM = 7,
  PDFOBJ_NULL = 8,
  PDFOBJ_REFERENCE = 9,
};

// Object numbers of this value mark an entry of the table that must not resolve.
constexpr uint32_t kPdfInvalidObjNum = 0xFFFFFFFF;

class CPDF_ArrayObject;
class CPDF_DictObject;
class CPDF_ObjectTable;
class CPDF_StreamObject;

// Whatever the document parser needs to load an object; zero-filled when a reader has none.
struct CPDF_ParseContext {
  uint32_t flags = 0;
  void* data = nullptr;
};

class CPDF_Object : public CQX_Object {
 public:
  CPDF_Object(const CPDF_Object&) = delete;
  CPDF_Object& operator=(const CPDF_Object&) = delete;

  uint8_t GetType() const { return type_; }
  bool IsModified() const { return modified_ != 0; }
  void SetModified(bool modified) { modified_ = modified ? 1 : 0; }
  CPDF_Object* GetParent() const { return parent_; }
  void SetParent(CPDF_Object* parent) { parent_ = parent; }
  uint32_t GetObjNum() const { return objnum_; }
  void SetObjNum(uint32_t objnum) { objnum_ = objnum; }

  // Deletes a direct object; an indirect one is left to its table. Null is ignored.
  static void Release(CPDF_Object* object);
  // Frees the object and everything it owns, whatever its object number.
  static void Destroy(CPDF_Object* object);

  // Accessors are static so that a null object gives the default.
  static CQX_ByteStr GetString(const CPDF_Object* object);
  static CQX_ByteSpan GetStringView(const CPDF_Object* object);
  static float GetNumber(const CPDF_Object* object);
  static int GetInteger(const CPDF_Object* object);
  static CPDF_DictObject* GetDict(const CPDF_Object* object);
  // The dictionary of a dictionary or stream object itself; references are not followed.
  static const CPDF_DictObject* GetDirectDict(const CPDF_Object* object);
  static CPDF_ArrayObject* AsArray(CPDF_Object* object);
  // A reference gives the object of its number in its table (null when there is none).
  static CPDF_Object* Resolve(const CPDF_Object* object, CPDF_ParseContext* context = nullptr);
  // Follows references to a non-reference, with a bound so that a table whose references point
  // at each other cannot hang the reader.
  static CPDF_Object* ResolveFully(const CPDF_Object* object);
  // Independent copy; with direct, references are replaced by copies of what they point at.
  static CPDF_Object* Clone(const CPDF_Object* object, bool direct);

 protected:
  CPDF_Object() = default;
  ~CPDF_Object() = default;
  // Flags the topmost container above (or this object itself when it has no parent).
  void MarkModified();

  uint8_t type_ = 0;  // written last by each constructor, once the body is built
  uint8_t modified_ = 0;
  CPDF_Object* parent_ = nullptr;
  uint32_t objnum_ = 0;
};

class CPDF_BoolObject : public CPDF_Object {
 public:
  explicit CPDF_BoolObject(bool value) : value_(value ? 1 : 0) { type_ = PDFOBJ_BOOLEAN; }
  static CPDF_BoolObject* Create(bool value) { return new CPDF_BoolObject(value); }
  bool GetValue() const { return value_ != 0; }

 private:
  int32_t value_;
};

class CPDF_NumberObject : public CPDF_Object {
 public:
  explicit CPDF_NumberObject(int value);
  CPDF_NumberObject(bool is_integer, uint32_t bits);
  // A "." anywhere makes the number a float.
  explicit CPDF_NumberObject(const CQX_ByteSpan& text);
  static CPDF_NumberObject* Create(int value) { return new CPDF_NumberObject(value); }
  static CPDF_NumberObject* Create(bool is_integer, uint32_t bits) {
    return new CPDF_NumberObject(is_integer, bits);
  }
  static CPDF_NumberObject* Create(const CQX_ByteSpan& text) { return new CPDF_NumberObject(text); }
  static CPDF_NumberObject* CreateFloat(float value);

  bool IsInteger() const { return is_integer_ != 0; }
  int GetIntValue() const { return int_value_; }
  float GetFloatValue() const { return float_value_; }

 private:
  int32_t is_integer_ = 1;
  union {
    int32_t int_value_;
    float float_value_;
  };
};

class CPDF_StringObject : public CPDF_Object {
 public:
  CPDF_StringObject(const CQX_ByteStr& bytes, bool hex) : bytes_(bytes), hex_(hex ? 1 : 0) {
    type_ = PDFOBJ_STRING;
  }
  static CPDF_StringObject* Create(const CQX_ByteStr& bytes, bool hex) {
    return new CPDF_StringObject(bytes, hex);
  }
  const CQX_ByteStr& GetBytes() const { return bytes_; }
  bool IsHex() const { return hex_ != 0; }

 private:
  CQX_ByteStr bytes_;
  int32_t hex_;
};

class CPDF_NameObject : public CPDF_Object {
 public:
  // The bytes come without the slash.
  explicit CPDF_NameObject(const CQX_ByteStr& name) : name_(name) { type_ = PDFOBJ_NAME; }
  static CPDF_NameObject* Create(const CQX_ByteStr& name) { return new CPDF_NameObject(name); }
  const CQX_ByteStr& GetName() const { return name_; }

 private:
  CQX_ByteStr name_;
};

class CPDF_NullObject : public CPDF_Object {
 public:
  CPDF_NullObject() { type_ = PDFOBJ_NULL; }
  static CPDF_NullObject* Create() { return new CPDF_NullObject(); }
};

class CPDF_RefObject : public CPDF_Object {
 public:
  CPDF_RefObject(CPDF_ObjectTable* table, uint32_t number) : table_(table), number_(number) {
    type_ = PDFOBJ_REFERENCE;
  }
  static CPDF_RefObject* Create(CPDF_ObjectTable* table, uint32_t number) {
    return new CPDF_RefObject(table, number);
  }
  CPDF_ObjectTable* GetTable() const { return table_; }
  uint32_t GetRefNum() const { return number_; }

 private:
  CPDF_ObjectTable* table_;
  uint32_t number_;
};

class CPDF_ArrayObject : public CPDF_Object {
 public:
  CPDF_ArrayObject() : elements_(sizeof(CPDF_Object*)) { type_ = PDFOBJ_ARRAY; }
  ~CPDF_ArrayObject();
  static CPDF_ArrayObject* Create() { return new CPDF_ArrayObject(); }

  int GetCount() const { return elements_.GetSize(); }
  CPDF_Object* GetRaw(int index) const;
  CPDF_Object* GetResolved(int index) const;
  CQX_ByteStr GetString(int index) const { return CPDF_Object::GetString(GetRaw(index)); }
  CQX_ByteSpan GetStringView(int index) const { return CPDF_Object::GetStringView(GetRaw(index)); }
  int GetInteger(int index) const { return CPDF_Object::GetInteger(GetRaw(index)); }
  float GetNumber(int index) const { return CPDF_Object::GetNumber(GetRaw(index)); }
  CPDF_DictObject* GetDict(int index) const;
  CPDF_StreamObject* GetStream(int index) const;
  CPDF_ArrayObject* GetArray(int index) const;
  CQX_RealRect GetRect() const;
  CQX_Matrix2x3 GetMatrix() const;

  // The array takes the object (an indirect one is stored as a new reference); false, with
  // nothing stored, when the object is null or memory runs out.
  bool Add(CPDF_Object* object, CPDF_ObjectTable* table = nullptr);
  void SetAt(int index, CPDF_Object* object, CPDF_ObjectTable* table = nullptr);
  void RemoveAt(int index);
  // Appends without setting a parent or marking anything, as a copy is built.
  bool AppendDirect(CPDF_Object* object);

 private:
  CPDF_Object* Store(CPDF_Object* object, CPDF_ObjectTable* table);
  CPDF_Object** Slots() const { return static_cast<CPDF_Object**>(elements_.GetData()); }

  CQX_RawArray elements_;
};

class CPDF_DictObject : public CPDF_Object {
 public:
  CPDF_DictObject() { type_ = PDFOBJ_DICTIONARY; }
  ~CPDF_DictObject();
  static CPDF_DictObject* Create() { return new CPDF_DictObject(); }

  CPDF_Object* GetRaw(const CQX_ByteSpan& key) const;
  bool HasKey(const CQX_ByteSpan& key) const;
  CPDF_Object* GetResolved(const CQX_ByteSpan& key) const;
  CQX_ByteStr GetString(const CQX_ByteSpan& key) const;
  CQX_ByteSpan GetStringView(const CQX_ByteSpan& key) const;
  int GetInteger(const CQX_ByteSpan& key) const;
  float GetNumber(const CQX_ByteSpan& key) const;
  CPDF_DictObject* GetDict(const CQX_ByteSpan& key) const;
  CPDF_ArrayObject* GetArray(const CQX_ByteSpan& key) const;
  CPDF_StreamObject* GetStream(const CQX_ByteSpan& key) const;
  CQX_RealRect GetRect(const CQX_ByteSpan& key) const;
  CQX_Matrix2x3 GetMatrix(const CQX_ByteSpan& key) const;
  // Works on a null dictionary too: the default for it or for a missing key.
  static int GetInteger(const CPDF_DictObject* dict, const CQX_ByteSpan& key, int default_value);

  QX_Position FirstPosition() const { return entries_.GetStartPosition(); }
  CPDF_Object* NextEntry(QX_Position& position, CQX_ByteStr& key) const;
  int GetEntryCount() const;

  // Takes the object; null removes the key.
  void SetAt(const CQX_ByteSpan& key, CPDF_Object* object, CPDF_ObjectTable* table = nullptr);
  void SetInteger(const CQX_ByteSpan& key, int value);
  void SetName(const CQX_ByteSpan& key, const CQX_ByteStr& name);
  void RemoveAt(const CQX_ByteSpan& key);
  void RenameKey(const CQX_ByteSpan& old_key, const CQX_ByteSpan& new_key);
  // Stores without setting a parent or marking anything, as a copy is built.
  bool SetDirect(const CQX_ByteSpan& key, CPDF_Object* object);

 private:
  CQX_CompactStrMap entries_;
};

// Decrypts stream data block by block for one (object number, generation) context.
class CPDF_StreamDecryptor {
 public:
  virtual ~CPDF_StreamDecryptor() = default;
  virtual uint32_t SizeHint(uint32_t source_size) = 0;
  virtual void* Start(uint32_t objnum, int generation) = 0;
  virtual bool DecryptBlock(void* context, const uint8_t* data, uint32_t size,
                            CQX_GrowBuffer& out) = 0;
  virtual bool Finish(void* context, CQX_GrowBuffer& out) = 0;
};

class CPDF_StreamObject : public CPDF_Object {
 public:
  // Takes the data (allocated with QX_Allocate) and the dictionary.
  CPDF_StreamObject(uint8_t* data, uint32_t size, CPDF_DictObject* dict);
  ~CPDF_StreamObject();
  static CPDF_StreamObject* Create(uint8_t* data, uint32_t size, CPDF_DictObject* dict) {
    return new CPDF_StreamObject(data, size, dict);
  }
  // Data kept in the document file; the stream holds a reference to the file.
  void SetFileData(IQX_FileRead* file, uint32_t offset, uint32_t size, int generation);
  void SetDecryptor(CPDF_StreamDecryptor* decryptor) { decryptor_ = decryptor; }

  CPDF_DictObject* GetDict() const { return dict_; }
  uint32_t GetRawSize() const { return raw_size_; }
  int GetGeneration() const { return generation_; }
  bool IsMemoryBased() const { return generation_ == -1; }
  const uint8_t* GetInMemoryData() const { return generation_ == -1 ? data_ : nullptr; }
  CPDF_StreamDecryptor* GetDecryptor() const { return decryptor_; }

  // 1 when the bytes were read; a range outside the raw data gives 0.
  int ReadRawData(uint32_t offset, uint8_t* buffer, uint32_t size) const;

 private:
  void FreeData();

  CPDF_DictObject* dict_;
  uint32_t raw_size_;
  int32_t generation_ = -1;
  union {
    uint8_t* data_;
    IQX_FileRead* file_;
  };
  uint32_t file_offset_ = 0;
  CPDF_StreamDecryptor* decryptor_ = nullptr;
};

// Parses indirect objects on demand for the table.
class CPDF_ObjectLoader {
 public:
  virtual ~CPDF_ObjectLoader() = default;
  // A new object for the number, or null.
  virtual CPDF_Object* ParseIndirectObject(CPDF_ObjectTable* table, uint32_t objnum,
                                           CPDF_ParseContext* context) = 0;
  // The loader's result is passed on; *is_form tells whether the object is a form stream.
  virtual int IsFormStream(uint32_t objnum, int* is_form) = 0;
};

class CPDF_ObjectTable {
 public:
  explicit CPDF_ObjectTable(CPDF_ObjectLoader* loader = nullptr) : loader_(loader) {}
  ~CPDF_ObjectTable();
  CPDF_ObjectTable(const CPDF_ObjectTable&) = delete;
  CPDF_ObjectTable& operator=(const CPDF_ObjectTable&) = delete;

  CPDF_Object* Lookup(uint32_t objnum, CPDF_ParseContext* context);
  int IsFormStream(uint32_t objnum, int* is_form);
  uint32_t GetLastObjNum() const { return last_objnum_; }

 private:
  CQX_PtrHashMap objects_;
  CPDF_ObjectLoader* loader_;
  uint32_t last_objnum_ = 0;
  QX_Mutex lock_;
};

#endif  // PDF_PDF_OBJECT_H_
