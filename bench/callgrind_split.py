#!/usr/bin/env python3
"""Splits a callgrind profile of the steady-clock frames by library.

Usage: callgrind_split.py FRAMES FULL.out [NO_SHAPER.out]

FULL.out holds the profiled frames (bench_overlay --profile dumps them);
NO_SHAPER.out the same frames with --toggle-collect='Shaper::shape(*',
which switches collection off inside the shaper, so its exclusive costs by
library are the frame without shaping. Both must be written with
--compress-strings=no --compress-pos=no.
"""
import collections
import re
import sys


def load(path):
    """Self cost and call edges (count, inclusive cost) per (object, function)."""
    self_cost = collections.Counter()
    edges = collections.defaultdict(lambda: [0, 0])
    ob = fn = None
    cob = cfn = None
    pending_calls = None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, _, value = line.partition("=")
            if key == "ob" and _:
                ob = value
            elif key == "fn" and _:
                fn = (ob, value)
            elif key == "cob" and _:
                cob = value
            elif key == "cfn" and _:
                cfn = value
            elif key == "calls" and _:
                pending_calls = int(value.split()[0])
            elif key in ("fl", "fi", "fe", "cfi", "cfl") and _:
                continue
            elif line[0].isdigit() or line[0] in "+-*":
                if fn is None:
                    continue
                cost = int(line.split()[1]) if len(line.split()) > 1 else 0
                if pending_calls is not None:
                    callee = (cob if cob is not None else ob, cfn)
                    edge = edges[(fn, callee)]
                    edge[0] += pending_calls
                    edge[1] += cost
                    pending_calls = None
                    cob = cfn = None
                else:
                    self_cost[fn] += cost
    return self_cost, edges


# The shaper's entry point, as callgrind names it (demangled, with arguments).
SHAPER = "Shaper::shape("

GROUPS = [
    ("dazurivedi", "our code (dazurivedi)"),
    ("bench_overlay", "benchmark harness"),
    ("libharfbuzz", "HarfBuzz"),
    ("libfreetype", "FreeType"),
    ("libcairo", "cairo"),
    ("libpixman", "pixman (under cairo)"),
    ("libglib", "GLib"),
    ("libfribidi", "FriBidi"),
    ("libc.so", "libc (malloc, free, memcpy, ...)"),
    ("libstdc++", "libstdc++"),
    ("libm.so", "libm"),
]


def group(obj):
    for needle, name in GROUPS:
        if needle in obj:
            return name
    return obj.rsplit("/", 1)[-1]


def short(fn):
    obj, name = fn
    return "%s [%s]" % (name, obj.rsplit("/", 1)[-1])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    frames = int(sys.argv[1])
    self_cost, edges = load(sys.argv[2])
    total = sum(self_cost.values())
    per_frame = total / frames

    inclusive = collections.Counter(self_cost)
    calls_to = collections.Counter()
    callers = collections.defaultdict(collections.Counter)
    for (caller, callee), (count, cost) in edges.items():
        if caller != callee:
            inclusive[caller] += cost
        calls_to[callee] += count
        callers[callee][caller] += count

    def inclusive_of(name):
        return sum(v for (o, n), v in inclusive.items() if n == name)

    # The benchmark program defines malloc and its relatives itself and
    # forwards to glibc, whose entry points then show up a second time: count
    # allocations at the program's definitions when they exist.
    allocators = {"malloc", "calloc", "realloc", "memalign", "posix_memalign", "aligned_alloc"}
    counted_in_program = any(n in allocators and "bench_overlay" in o for (o, n) in calls_to)

    def is_allocator(fn):
        return fn[1] in allocators and (not counted_in_program or "bench_overlay" in fn[0])

    def calls_of(name):
        if name in allocators:
            return sum(v for fn, v in calls_to.items() if fn[1] == name and is_allocator(fn))
        return sum(v for (o, n), v in calls_to.items() if n == name)

    print("Instructions per frame: %.0f (%d frames, %d in all)" % (per_frame, frames, total))

    shaper = sum(v for (o, n), v in inclusive.items() if n.startswith(SHAPER))
    print("\nInclusive split of one frame")
    rows = [("Shaper::shape (FriBidi, HarfBuzz shaping, advances)", shaper)]
    rest = None
    if len(sys.argv) > 3:
        rest_self, _ = load(sys.argv[3])
        rest = collections.Counter()
        for fn, cost in rest_self.items():
            rest[group(fn[0])] += cost
        for name, cost in rest.most_common():
            rows.append((name + " (outside the shaper)", cost))
    for name, cost in rows:
        print("  %-62s %10.0f  %5.1f%%" % (name, cost / frames, 100.0 * cost / total))
    if rest is not None:
        print("  %-62s %10.0f  %5.1f%%" % ("sum", (shaper + sum(rest.values())) / frames,
                                          100.0 * (shaper + sum(rest.values())) / total))

    print("\nExclusive cost by library (everything, the shaper's callees included)")
    by_group = collections.Counter()
    for fn, cost in self_cost.items():
        by_group[group(fn[0])] += cost
    for name, cost in by_group.most_common():
        print("  %-62s %10.0f  %5.1f%%" % (name, cost / frames, 100.0 * cost / total))

    print("\nTop inclusive functions (named ones), instructions per frame")
    shown = 0
    for fn, cost in inclusive.most_common():
        # Unnamed functions, the harness and the program's start-up frames.
        if re.match(r"0x[0-9a-f]+", fn[1]) or "bench_overlay" in fn[0]:
            continue
        if "libc.so" in fn[0] and ("start" in fn[1] or "below main" in fn[1]):
            continue
        print("  %10.0f  %5.1f%%  %s" % (cost / frames, 100.0 * cost / total, short(fn)))
        shown += 1
        if shown == 30:
            break

    print("\nOur own functions: self and inclusive instructions per frame")
    ours = [fn for fn in inclusive if "dazurivedi" in fn[0]]
    for fn in sorted(ours, key=lambda f: -inclusive[f])[:16]:
        print("  %10.0f self %10.0f incl  %s" % (self_cost[fn] / frames, inclusive[fn] / frames,
                                                 fn[1]))

    print("\nCalls per frame")
    for name in ["malloc", "calloc", "realloc", "free", "memalign", "posix_memalign",
                 "mmap64", "munmap", "g_malloc", "g_malloc0", "g_free",
                 "hb_shape_full", "hb_shape_plan_create_cached2", "hb_buffer_add_utf32",
                 "fribidi_get_bidi_types", "fribidi_get_par_embedding_levels_ex",
                 "hb_unicode_script", "FT_Get_Advance",
                 "FT_Load_Sfnt_Table", "FT_Load_Glyph", "FT_Get_Char_Index",
                 "get_font_context(scrivel*, int, int)", "g_hash_table_lookup",
                 "select_font_index(scrivel*, unsigned int, int, int)",
                 "convert_unichar_to_font_index(scrivel*, unsigned int, int)",
                 "family_to_font_index(scrivel const*, FT_FaceRec_*, unsigned int, bool*)",
                 "strcmp",
                 "__strcmp_avx2", "g_unichar_get_script", "g_unichar_isspace",
                 "cairo_glyph_extents", "cairo_scaled_font_glyph_extents",
                 "blob_key_create", "free_blob_key", "lru_cache_lookup",
                 "blob_key_hash(void const*)", "blob_key_equal(void const*, void const*)",
                 "get_cached_glyph_blob(scrivel*, scrivel_shape const*, scrivel_blob const*)",
                 "fill_background(unsigned int*, scrivel_shape const*, unsigned int, unsigned int)",
                 "split_lines(char***, int*, char const*)", "g_utf8_validate", "g_utf8_strlen"]:
        n = calls_of(name)
        if n:
            print("  %-70s %8.1f" % (name, n / frames))

    # Allocation calls by the first caller that is not an allocator wrapper;
    # a wrapper's count is passed up to its callers in proportion.
    wrappers = {"g_malloc", "g_malloc0", "g_try_malloc", "g_try_malloc0", "g_realloc",
                "g_malloc_n", "g_malloc0_n", "g_try_malloc0_n", "g_realloc_n", "g_slice_alloc",
                "g_slice_alloc0", "operator new(unsigned long)", "_Znwm", "g_memdup2",
                "g_strdup", "g_strndup"}
    origin = collections.Counter()

    def attribute(fn, count, depth=0):
        name = fn[1]
        if depth < 8 and (is_allocator(fn) or name in wrappers) and callers[fn]:
            up = sum(callers[fn].values())
            for caller, n in callers[fn].items():
                attribute(caller, count * n / up, depth + 1)
        else:
            origin[fn] += count

    for fn in list(calls_to):
        if is_allocator(fn):
            attribute(fn, calls_to[fn])
    print("\nAllocation calls per frame by origin (%.1f in all)" % (sum(origin.values()) / frames))
    for fn, count in origin.most_common(20):
        if count / frames >= 0.05:
            print("  %8.1f  %s" % (count / frames, short(fn)))


if __name__ == "__main__":
    main()
