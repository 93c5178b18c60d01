#ifndef GRAPHICS_FT_SYSTEM_H_
#define GRAPHICS_FT_SYSTEM_H_

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

// FreeType's memory record over the engine's memory manager; null when it cannot be allocated.
FT_Memory QX_FTNewMemory();
void QX_FTDoneMemory(FT_Memory memory);

// A FreeType library whose every allocation goes through the engine, with FreeType's default
// modules; null on failure. QX_FTDoneLibrary also frees the library's memory record.
FT_Library QX_FTNewLibrary(FT_Memory* memory);
void QX_FTDoneLibrary(FT_Library library, FT_Memory memory);

// Opens `path` as a FreeType stream read with the runtime library's buffered file calls; FreeType's
// own error codes (0 done).
FT_Error QX_FTStreamOpen(FT_Stream stream, const char* path);

class IQX_FileRead;

// A new FreeType stream over `size` bytes of an engine file, which stays the caller's; QX_Free it
// after the face made from it is done. Null when it cannot be allocated.
FT_Stream QX_FTNewFileStream(IQX_FileRead* file, unsigned long size);

#endif  // GRAPHICS_FT_SYSTEM_H_
