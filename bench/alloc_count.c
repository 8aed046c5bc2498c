/*
 * Counts the heap allocations of the calling thread. The benchmark program
 * defines malloc and its relatives itself, so every library it loads binds
 * to these; each counts and forwards to glibc's allocator. In sanitizer
 * builds the sanitizer's allocator stays in place and nothing is counted.
 */
#include <errno.h>
#include <stddef.h>

#ifdef SCRIVEL_BENCH_NO_ALLOC_COUNT
unsigned long long scrivel_bench_alloc_calls(void) { return 0; }
#else

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

/* Initial-exec TLS of the program itself: no call, no allocation. */
static __thread unsigned long long alloc_calls;

unsigned long long scrivel_bench_alloc_calls(void) { return alloc_calls; }

void *malloc(size_t size) {
    alloc_calls++;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
    alloc_calls++;
    return __libc_calloc(count, size);
}

void *realloc(void *ptr, size_t size) {
    alloc_calls++;
    return __libc_realloc(ptr, size);
}

void *memalign(size_t alignment, size_t size) {
    alloc_calls++;
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    alloc_calls++;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    alloc_calls++;
    void *p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
#endif
