// The library's font lock, one for the process.
//
// cairo 1.16 looks glyphs up holding a scaled font's lock and then its
// process-wide glyph cache's; a full cache evicts glyphs of another scaled
// font, taking that font's lock while it holds the cache's. Two threads can
// deadlock that way. And cairo keeps released scaled fonts for reuse in one
// process-wide list: releasing one may finalise the oldest, a font of any
// context, in whatever thread releases it, and with it that context's
// FreeType face and library references (FreeType's counts and face lists
// are not thread-safe). So every call of the library that looks glyphs up,
// creates or releases a scaled font or a cairo context that holds one, or
// creates, references or releases a FreeType library, face or HarfBuzz font
// holds this one lock meanwhile. No message is logged under it (a message
// callback must not run under a lock of the library).
#ifndef SCRIVEL_FONT_LOCK_H
#define SCRIVEL_FONT_LOCK_H

#include "base/base.h"

class FontLock {
public:
    FontLock();
    ~FontLock();
    FontLock(const FontLock &) = delete;
    FontLock &operator=(const FontLock &) = delete;
};

#endif  // SCRIVEL_FONT_LOCK_H
