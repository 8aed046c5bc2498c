// The font lock: a process-wide mutex held for the lifetime of a FontLock.
#include "scrivel/font_lock.h"

#include <mutex>

namespace {
std::mutex font_mutex;
}

FontLock::FontLock() { font_mutex.lock(); }
FontLock::~FontLock() { font_mutex.unlock(); }
