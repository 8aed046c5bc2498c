// How the blend's loops over a frame's bytes, and the conversion's over an
// overlay's pixels, are compiled: twice on x86-64, for AVX2 and for the
// baseline, with the machine's best chosen when the library is loaded. Only
// for functions of internal linkage (clones of functions that other files
// call do not link with every compiler).
#ifndef SCRIVEL_BLEND_VECTORS_H
#define SCRIVEL_BLEND_VECTORS_H

// Not under ThreadSanitizer: the resolver that picks a clone runs while
// the library is relocated, before ThreadSanitizer's runtime is set up, and
// its instrumented code crashes there.
#if defined(__SANITIZE_THREAD__)
#define SCRIVEL_BLEND_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SCRIVEL_BLEND_THREAD_SANITIZER 1
#endif
#endif

#if defined(__x86_64__) && !defined(SCRIVEL_BLEND_THREAD_SANITIZER)
#define SCRIVEL_BLEND_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SCRIVEL_BLEND_VECTOR_CLONES
#endif

#endif  // SCRIVEL_BLEND_VECTORS_H
