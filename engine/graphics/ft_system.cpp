/*
 * Connects FreeType to the engine. Its allocations go through the engine's memory manager with a
 * cap on block size. Its streams read either a file opened by path with the C runtime's buffered
 * calls or an engine file object. QX_FTNewLibrary builds the memory record first and hands it back
 * with the library, and QX_FTDoneLibrary takes that same record and frees it once the library is
 * done. Each stream kind has its own read and close callbacks, which FreeType calls through the
 * stream record.
 */
#include "graphics/ft_system.h"

#include <cstdio>
#include <cstring>

#include FT_MODULE_H

#include "base/memory_manager.h"
#include "base/stream_interfaces.h"

namespace {

// FreeType sizes some blocks from lengths a font file claims before it reads them (a 28 KB Type 1
// file asked for 2 GB, cleared). No real face needs one block this large: refuse it, and the face
// fails to load.
constexpr long kLargestFontBlock = 256L << 20;

void* FtAlloc(FT_Memory, long size) {
  // Sizes at or below zero are refused along with oversized ones, so FreeType gets a null block in
  // either case.
  if (size <= 0 || size > kLargestFontBlock) return nullptr;
  return QX_Allocate(static_cast<QX_SIZE>(size), 0);
}

void FtFree(FT_Memory, void* block) { QX_Free(block, 0); }

void* FtRealloc(FT_Memory, long, long new_size, void* block) {
  if (new_size <= 0 || new_size > kLargestFontBlock) return nullptr;
  return QX_Reallocate(block, static_cast<QX_SIZE>(new_size), 0);
}

unsigned long FtStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                           unsigned long count) {
  FILE* file = static_cast<FILE*>(stream->descriptor.pointer);
  // A pure seek answers non-zero for failure, as FreeType expects.
  if (!count && offset > stream->size) return 1;
  if (!file) return 0;
  // Seeks only when FreeType's recorded position differs from the offset, so sequential reads skip
  // the seek.
  if (stream->pos != offset && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  if (!count) return 0;
  return static_cast<unsigned long>(std::fread(buffer, 1, count, file));
}

void FtStreamClose(FT_Stream stream) {
  FILE* file = static_cast<FILE*>(stream->descriptor.pointer);
  if (file) std::fclose(file);
  // Clearing the descriptor and size leaves the record with no way back to the closed file.
  stream->descriptor.pointer = nullptr;
  stream->size = 0;
  stream->base = nullptr;
}

}  // namespace

FT_Memory QX_FTNewMemory() {
  FT_Memory memory = static_cast<FT_Memory>(QX_Allocate(sizeof(*memory), 0));
  if (!memory) return nullptr;
  memory->user = nullptr;
  memory->alloc = FtAlloc;
  memory->free = FtFree;
  memory->realloc = FtRealloc;
  return memory;
}

void QX_FTDoneMemory(FT_Memory memory) { QX_Free(memory, 0); }

FT_Library QX_FTNewLibrary(FT_Memory* memory_out) {
  *memory_out = nullptr;
  FT_Memory memory = QX_FTNewMemory();
  if (!memory) return nullptr;
  FT_Library library = nullptr;
  // If FreeType cannot build the library, the memory record is freed here and *memory_out stays
  // null, so the caller has nothing to release.
  if (FT_New_Library(memory, &library) != 0) {
    QX_FTDoneMemory(memory);
    return nullptr;
  }
  FT_Add_Default_Modules(library);
  FT_Set_Default_Properties(library);
  *memory_out = memory;
  return library;
}

void QX_FTDoneLibrary(FT_Library library, FT_Memory memory) {
  if (library) FT_Done_Library(library);
  QX_FTDoneMemory(memory);
}

FT_Error QX_FTStreamOpen(FT_Stream stream, const char* path) {
  if (!stream) return FT_Err_Invalid_Stream_Handle;
  stream->descriptor.pointer = nullptr;
  // Only the pointer is kept, so `path` must stay valid while the stream is in use.
  stream->pathname.pointer = const_cast<char*>(path);
  stream->base = nullptr;
  stream->pos = 0;
  stream->read = nullptr;
  stream->close = nullptr;
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return FT_Err_Cannot_Open_Resource;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // An empty file, or one whose size cannot be learned, is refused before FreeType sees it.
  if (size <= 0) {
    std::fclose(file);
    return FT_Err_Cannot_Open_Stream;
  }
  // Rewinds after measuring, so the file position matches pos 0.
  std::fseek(file, 0, SEEK_SET);
  stream->size = static_cast<unsigned long>(size);
  stream->descriptor.pointer = file;
  stream->read = FtStreamRead;
  stream->close = FtStreamClose;
  return 0;
}

namespace {

unsigned long FileStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                             unsigned long count) {
  // A zero-count call is a pure seek: non-zero reports an offset past the end.
  if (!count) return offset > stream->size ? 1 : 0;
  IQX_FileRead* file = static_cast<IQX_FileRead*>(stream->descriptor.pointer);
  if (offset >= stream->size) return 0;
  // The count is trimmed to the bytes left. For example, size 100, offset 90 and count 20 reads 10
  // bytes and returns 10. A failed ReadAt returns 0.
  if (count > stream->size - offset) count = stream->size - offset;
  return file->ReadAt(buffer, static_cast<int>(offset), static_cast<int>(count)) ? count : 0;
}

// Nothing to close: the engine file stays the caller's.
void FileStreamClose(FT_Stream) {}

}  // namespace

FT_Stream QX_FTNewFileStream(IQX_FileRead* file, unsigned long size) {
  FT_Stream stream = static_cast<FT_Stream>(QX_Allocate(sizeof(FT_StreamRec), 1));
  if (!stream) return nullptr;
  // Zeroing leaves base null, so FreeType reads through the callback rather than from a memory
  // block.
  std::memset(stream, 0, sizeof(*stream));
  stream->size = size;
  stream->descriptor.pointer = file;
  stream->read = FileStreamRead;
  stream->close = FileStreamClose;
  return stream;
}
