// Font files read into memory: every file is opened without blocking,
// checked to be a regular file and read once; the bytes are shared by every
// context that reads the same unchanged file, and faces are opened from them.
// A file changed, truncated or replaced afterwards cannot reach a face that
// was opened before.
#ifndef SCRIVEL_FONTFILE_H
#define SCRIVEL_FONTFILE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/base.h"

// Files larger than this are refused rather than read.
constexpr off_t kMaxFontFileBytes = off_t(256) << 20;

// The bytes of one font file, as read, and what identified the file then.
struct FontData {
    std::string path;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    std::unique_ptr<uint8_t[]> bytes;
};
using FontDataPtr = std::shared_ptr<const FontData>;

// Why a font file could not be had.
enum class FontFileError {
    none,
    open,         // stat() or open() failed
    not_regular,  // a directory, FIFO, device or socket
    size,         // larger than kMaxFontFileBytes
    read,         // a read error, or the file changed while it was read
};

// The file at path: from the process-wide store when a file of the same path,
// device, inode, size and modification time was read before and is still in
// use, else read now. Null, with the reason in *error, when it cannot be
// had. Never blocks on a FIFO and never opens a device.
SCRIVEL_HIDDEN FontDataPtr load_font_file(const char *path, FontFileError *error);

// Opens face 0 of data with library (FT_Open_Face on a memory stream). The
// face keeps data alive until FreeType closes it, however long cairo or
// HarfBuzz hold it. The caller holds the font lock (FontLock).
SCRIVEL_HIDDEN FT_Error open_font_face(FT_Library library, const FontDataPtr &data, FT_Face *face);

// Opens face 0 of the file that face (opened by open_font_face) was opened
// from once more: a face of its own, whose size may change independently.
// The caller holds the font lock.
SCRIVEL_HIDDEN FT_Error open_font_face_again(FT_Library library, FT_Face face, FT_Face *again);

// Files of the store that are still in use (for tests).
SCRIVEL_HIDDEN size_t font_store_files();

#endif  // SCRIVEL_FONTFILE_H
