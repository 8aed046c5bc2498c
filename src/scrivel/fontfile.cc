// Font files read into memory and shared by contexts, and faces opened from
// that memory. FreeType's own file access maps the file: a file rewritten or
// truncated while a face uses it then raises SIGBUS, and a path swapped for
// a FIFO blocks the open. Reading the file once, through a descriptor opened
// with O_NONBLOCK and checked with fstat, rules out both.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <tuple>

#include "scrivel/fontfile.h"

namespace {

// What identifies one version of a file: its path and the fstat fields that
// change when the file is replaced or rewritten.
struct FileKey {
    std::string path;
    dev_t device;
    ino_t inode;
    off_t size;
    time_t seconds;
    long nanoseconds;
    bool operator<(const FileKey &o) const {
        return std::tie(path, device, inode, size, seconds, nanoseconds) <
               std::tie(o.path, o.device, o.inode, o.size, o.seconds, o.nanoseconds);
    }
};

FileKey key_of(const char *path, const struct stat &st) {
    return {path, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The files read and still held by a context or a face. An entry expires
// with its last holder (the bytes are freed then) and is removed at the next
// insertion.
std::mutex store_mutex;
std::map<FileKey, std::weak_ptr<const FontData>> store;

FontDataPtr find_in_store(const FileKey &key) {
    const std::lock_guard<std::mutex> lock(store_mutex);
    const auto found = store.find(key);
    return found == store.end() ? nullptr : found->second.lock();
}

// Stores data unless another thread stored the same file meanwhile; gives
// the one that is kept.
FontDataPtr keep_in_store(const FileKey &key, FontDataPtr data) {
    const std::lock_guard<std::mutex> lock(store_mutex);
    for (auto it = store.begin(); it != store.end();)
        it = it->second.expired() ? store.erase(it) : std::next(it);
    std::weak_ptr<const FontData> &slot = store[key];
    if (FontDataPtr kept = slot.lock()) return kept;
    slot = data;
    return data;
}

// Closes a descriptor on every path out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

bool read_all(int fd, uint8_t *bytes, off_t size) {
    off_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, bytes + done, static_cast<size_t>(size - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or the file is shorter now
        done += n;
    }
    return true;
}

bool same_version(const struct stat &a, const struct stat &b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// The stream of a face opened from memory: FreeType reads straight from the
// bytes (no read callback), and HarfBuzz, seeing such a stream, takes its
// tables from them too. FreeType calls close once, when the face is freed or
// its opening failed.
struct MemoryStream {
    FT_StreamRec stream;
    FontDataPtr data;
};

void close_memory_stream(FT_Stream stream) {
    delete static_cast<MemoryStream *>(stream->descriptor.pointer);
}

}  // namespace

FontDataPtr load_font_file(const char *path, FontFileError *error) {
    *error = FontFileError::none;
    const auto fail = [&](FontFileError why) -> FontDataPtr {
        *error = why;
        return nullptr;
    };
    // A path that is not a regular file now is never opened (a device may act
    // on an open); the descriptor is then checked again, since the path may
    // have been swapped in between. O_NONBLOCK keeps a FIFO from blocking.
    struct stat st;
    if (stat(path, &st) != 0) return fail(FontFileError::open);
    if (!S_ISREG(st.st_mode)) return fail(FontFileError::not_regular);
    Descriptor file{open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return fail(FontFileError::open);
    if (fstat(file.fd, &st) != 0) return fail(FontFileError::open);
    if (!S_ISREG(st.st_mode)) return fail(FontFileError::not_regular);
    if (st.st_size > kMaxFontFileBytes) return fail(FontFileError::size);

    const FileKey key = key_of(path, st);
    if (FontDataPtr found = find_in_store(key)) return found;

    // Memory running out throws, as everywhere in a layout: the call fails,
    // and the file is not taken for a broken one.
    auto data = std::make_shared<FontData>();
    data->path = path;
    data->device = st.st_dev;
    data->inode = st.st_ino;
    data->size = st.st_size;
    data->modified = st.st_mtim;
    data->bytes.reset(new uint8_t[static_cast<size_t>(st.st_size)]);
    struct stat after;
    if (!read_all(file.fd, data->bytes.get(), st.st_size)) return fail(FontFileError::read);
    if (fstat(file.fd, &after) != 0 || !same_version(st, after)) return fail(FontFileError::read);
    return keep_in_store(key, std::move(data));
}

FT_Error open_font_face(FT_Library library, const FontDataPtr &data, FT_Face *face) {
    MemoryStream *memory = new MemoryStream();
    memory->data = data;
    memory->stream.base = data->bytes.get();
    memory->stream.size = static_cast<unsigned long>(data->size);
    memory->stream.close = close_memory_stream;
    memory->stream.descriptor.pointer = memory;
    FT_Open_Args args = {};
    args.flags = FT_OPEN_STREAM;
    args.stream = &memory->stream;
    // FreeType owns the stream from here on, whatever the result.
    return FT_Open_Face(library, &args, 0, face);
}

FT_Error open_font_face_again(FT_Library library, FT_Face face, FT_Face *again) {
    // Every face of the library opens from a memory stream of ours (above).
    const MemoryStream *memory = static_cast<const MemoryStream *>(face->stream->descriptor.pointer);
    return open_font_face(library, memory->data, again);
}

size_t font_store_files() {
    const std::lock_guard<std::mutex> lock(store_mutex);
    size_t n = 0;
    for (const auto &entry : store) n += !entry.second.expired();
    return n;
}
