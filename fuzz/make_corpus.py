#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The input formats are described at the top of fuzz_render.cc and
fuzz_cache.cc. Run it again after changing a format; the files it writes are
committed, and scripts/fuzz.sh works on copies of them.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

ARGB32, INDEX8, INDEX4 = 0, 1, 2
F_PALETTE, F_SMALL_CACHE, F_RECOLOUR = 1, 2, 4
F_ALIGN_RIGHT, F_EXACT_BOX, F_FONT_SPACING = 2 << 3, 32, 64

PALETTE16 = [0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
             0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFFC0C0C0, 0xFF800000,
             0xFF008000, 0xFF000080, 0xFF808000, 0x80000000]


def render_input(frames, fmt=ARGB32, size=48, rotation=0, colors=None, palette=None,
                 pal_end=None, pal_start=0, flags=0, cache_kib4=0):
    """frames: list of texts (str or bytes), joined with NUL bytes."""
    if palette is not None:
        flags |= F_PALETTE
        if pal_end is None:
            pal_end = pal_start + len(palette)
    else:
        palette, pal_end = [], 0
    if colors is None:
        colors = (2, 1, 0) if fmt != ARGB32 else (0xFFFFFFFF, 0xFF000000, 0x80000000)
    head = struct.pack('<BBHHBBIiIII', fmt, flags, pal_end, pal_start, len(palette), cache_kib4,
                       size & 0xFFFFFFFF, rotation, *colors)
    assert len(head) == 28
    body = b''.join(struct.pack('<I', c) for c in palette)
    texts = [f.encode('utf-8') if isinstance(f, str) else f for f in frames]
    return head + body + b'\0'.join(texts)


SCRIPTS = {
    'arabic': 'مرحبا بالعالم ١٢٣',
    'bengali': 'বাংলা লিপি',
    'georgian': 'ქართული ენა',
    'gujarati': 'ગુજરાતી લિપિ',
    'gurmukhi': 'ਗੁਰਮੁਖੀ ਲਿਪੀ',
    'hebrew': 'שָׁלוֹם עוֹלָם',
    'javanese': 'ꦲꦏ꧀ꦱꦫꦗꦮ',
    'kannada': 'ಕನ್ನಡ ಲಿಪಿ',
    'lao': 'ພາສາລາວ',
    'malayalam': 'മലയാളം ലിപി',
    'myanmar': 'မြန်မာဘာသာ',
    'oriya': 'ଓଡ଼ିଆ ଲିପି',
    'latin': 'Camera 3 · Entrance — Ünïcødé ŀ ﬁ',
    'sundanese': 'ᮃᮊ᮪ᮞᮛ ᮞᮥᮔ᮪ᮓ',
    'tamil': 'தமிழ் எழுத்து',
    'telugu': 'తెలుగు లిపి',
    'thai': 'ภาษาไทย สวัสดี',
    'han': '你好，世界 漢字',
}


def render_seeds():
    seeds = {}
    seeds['clock'] = render_input(['12:30:45', '12:30:46', '12:30:47', '12:30:48'])
    seeds['clock_date'] = render_input(['2026-12-22 15:43:08', '2026-12-22 15:43:09'],
                                       size=30, flags=F_RECOLOUR)
    seeds['clock_index8_rot30'] = render_input(['08:59:59', '09:00:00'], fmt=INDEX8, rotation=30,
                                               palette=PALETTE16)
    seeds['clock_index4_rot-90'] = render_input(['23:59:59', '00:00:00'], fmt=INDEX4,
                                                rotation=-90, palette=PALETTE16, colors=(6, 1, 12))
    # The exact box: widths of whole words only, right-aligned lines across it.
    seeds['exact_box_index4_rot30'] = render_input(['Kamera 3\nNord', 'ABC'], fmt=INDEX4, rotation=30,
                                                   palette=PALETTE16, flags=F_EXACT_BOX | F_ALIGN_RIGHT)
    seeds['exact_box_index8'] = render_input(['ABC\n' + SCRIPTS['arabic']], fmt=INDEX8, palette=PALETTE16,
                                             flags=F_EXACT_BOX | F_ALIGN_RIGHT)
    seeds['exact_box_rot-45'] = render_input(['12:30:45', '12:30:46'], rotation=-45, flags=F_EXACT_BOX)
    # One seed per script of the font table, spread over formats and angles.
    angles = [0, 45, -30, 90, 180, -180, 15, -135]
    for i, (name, text) in enumerate(sorted(SCRIPTS.items())):
        fmt = i % 3
        pal = PALETTE16 if fmt != ARGB32 else None
        seeds['script_' + name] = render_input([text], fmt=fmt, size=24 + 4 * (i % 5),
                                               rotation=angles[i % len(angles)], palette=pal)
    seeds['scripts_multiline'] = render_input(
        ['\n'.join(SCRIPTS[k] for k in ('latin', 'arabic', 'hebrew', 'thai', 'han', 'tamil'))],
        size=32, rotation=-30)
    seeds['devanagari_cyrillic_greek'] = render_input(['नमस्ते दुनिया · Привет · Γειά σου'])
    # Mixed directions, with explicit embeddings and overrides.
    seeds['bidi_mix'] = render_input(['abc שלום 123 مرحبا def ٤٥٦'], size=36)
    # Font spacing: digit runs, spaces between Arabic words, marks on digits
    # and the titlo, turned and indexed.
    seeds['font_spacing_clock'] = render_input(['12:30:45', '١٢:٣٠:٤٦', '१२:३०'], flags=F_FONT_SPACING,
                                               colors=(0xFFFFFFFF, 0xFF000000, 0x80204060))
    seeds['font_spacing_marks_rot30'] = render_input(['كِتَابٌ جَدِيدٌ x1́y 2̈\nбг҃ъ ст҃ый'], size=60, rotation=30,
                                                     flags=F_FONT_SPACING)
    seeds['font_spacing_index4_rot-150'] = render_input(['Kamera 3 · الكاميرا ٣'], fmt=INDEX4, rotation=-150,
                                                        palette=PALETTE16, flags=F_FONT_SPACING)
    seeds['bidi_controls'] = render_input(['\u202eabc\u202c \u202bשלום abc\u202c \u2067مرحبا\u2069 x'],
                                          fmt=INDEX8, palette=PALETTE16, rotation=60)
    seeds['bidi_multiline_index4'] = render_input(['abc\nשלום abc\nمرحبا 12\n'], fmt=INDEX4,
                                                  palette=PALETTE16, rotation=135)
    # Long runs of combining marks stack up and widen the ink.
    seeds['combining_acute_300'] = render_input(['a' + '\u0301' * 300], size=20)
    seeds['combining_mixed'] = render_input(['e' + '\u0300\u0301\u0302\u0303\u0308\u0323' * 40 + 'x'],
                                            size=16, rotation=10)
    seeds['combining_leading'] = render_input(['\u0301\u0302\u0303 abc', '\u05b0\u05b1 ש'], size=28)
    seeds['combining_hebrew_thai'] = render_input(['ש' + '\u05b4\u05bc' * 50 + ' ก' + '\u0e34\u0e48' * 50],
                                                  fmt=INDEX8, palette=PALETTE16)
    # The line limit: 511 newlines are accepted, 512 refused; blank lines
    # beyond the limit are the empty text.
    seeds['newlines_511'] = render_input(['a\n' * 511 + 'b'], size=10)
    seeds['newlines_512'] = render_input(['a\n' * 512 + 'b'], size=10)
    seeds['newlines_600_blank'] = render_input(['\n' * 600, ' \t\r\n\v\f'], size=20)
    seeds['empty_lines'] = render_input(['\n\na\n\n', ''], fmt=INDEX4, palette=PALETTE16, rotation=-45)
    # Sizes: zero and one draw nothing; huge ones reach the width limit, the
    # margin limit and FreeType's own limits.
    seeds['size_0'] = render_input(['12:30'], size=0)
    seeds['size_0_index4_rotated'] = render_input(['0'], fmt=INDEX4, size=0, rotation=32,
                                                  palette=PALETTE16)
    seeds['size_1_rotated'] = render_input(['12:30\nab'], size=1, rotation=77)
    seeds['size_2'] = render_input(['12:30'], size=2, fmt=INDEX8, palette=PALETTE16)
    seeds['size_max'] = render_input(['x'], size=0xFFFFFFFF)
    seeds['size_margin_limit'] = render_input([''], size=779914)
    seeds['size_huge_empty'] = render_input(['', '\n'], size=100000)
    seeds['size_huge_dot'] = render_input(['.'], size=60000)
    seeds['size_wide_line'] = render_input(['W' * 1200], size=48)
    # Rotation range ends and beyond.
    seeds['rotation_181'] = render_input(['abc'], rotation=181)
    seeds['rotation_min'] = render_input(['abc'], rotation=-0x80000000)
    seeds['rotation_max'] = render_input(['abc'], rotation=0x7FFFFFFF)
    # Invalid UTF-8: stray bytes, truncated and overlong sequences, surrogates.
    seeds['utf8_invalid'] = render_input([b'\xff\xfe abc \x80\x81 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 z'])
    seeds['utf8_truncated_line_ends'] = render_input([b'abc\xe2\x82\nde\xf0\x9f\x98\n\xc3'],
                                                     fmt=INDEX8, palette=PALETTE16, rotation=-90)
    seeds['utf8_invalid_digits'] = render_input([b'1\xff2\xfe3', b'1\xff2\xfe4'], fmt=INDEX4,
                                                palette=PALETTE16)
    # Palettes: refused sizes, no transparent entry, an empty range, none at
    # all in an indexed context, one in an ARGB32 context, a full 256.
    seeds['palette_none_index8'] = render_input(['abc'], fmt=INDEX8)
    seeds['palette_257'] = render_input(['abc'], fmt=INDEX8, palette=PALETTE16, pal_end=257)
    seeds['palette_no_transparent'] = render_input(['abc'], fmt=INDEX4, palette=PALETTE16[1:])
    seeds['palette_empty_range'] = render_input(['abc'], fmt=INDEX4, palette=[], pal_end=4,
                                                pal_start=4)
    seeds['palette_argb32'] = render_input(['abc'], fmt=ARGB32, palette=PALETTE16)
    seeds['palette_256_index4'] = render_input(['Hello 12'], fmt=INDEX4,
                                               palette=[(i * 0x01010101) | 0xFF000000 if i else 0
                                                        for i in range(255)], pal_end=256,
                                               colors=(200, 17, 300), rotation=33)
    seeds['palette_offset_range'] = render_input(['abc 12'], fmt=INDEX8, palette=PALETTE16[:6],
                                                 pal_start=2, colors=(0xFFFFFFFF, 3, 5))
    # A tiny glyph cache: entries are evicted while their render needs them.
    seeds['small_cache_multiline'] = render_input(['Hello\nWorld 12:30\nשלום\n你好'], size=40,
                                                  flags=F_SMALL_CACHE, cache_kib4=8, rotation=20)
    seeds['zero_cache_index8'] = render_input(['abc 123', 'abd 124'], fmt=INDEX8, palette=PALETTE16,
                                              flags=F_SMALL_CACHE, cache_kib4=0)
    return seeds


def cache_op_insert(n, fontsize, font, outline, bg, font_index, rot_sel, glyphs, value_mode, *value,
                    rot_extra=b''):
    """An insertion; rot_extra holds the operand bytes of rotation selectors 6 and 7."""
    out = struct.pack('<BBBBBBBB', 0, n, fontsize, font, outline, bg, font_index, rot_sel)
    out += rot_extra + bytes(glyphs[:n])
    out += bytes([value_mode])
    if value_mode == 3:
        out += struct.pack('<II', *value)
    else:
        out += bytes(value[:2])
        if value_mode == 0:
            out += struct.pack('<H', value[2])
        elif value_mode == 1:
            out += struct.pack('<I', value[2])
    return out


def cache_input(capacity, ops, wide=False):
    head = struct.pack('<BI', 3 if wide else 0, capacity)
    return head + b''.join(ops)


def cache_seeds():
    seeds = {}
    ins = cache_op_insert
    lookup_stored = lambda i: bytes([1, i])
    dup = lambda i, *v: bytes([2, i]) + bytes([v[0]]) + bytes(v[1:])
    # A 600 / 300 / 200 byte sequence in a 1000 byte cache, with and without
    # a lookup of the oldest entry before the last insertion.
    a = ins(1, 0, 0, 0, 0, 0, 0, [1], 0, 0, 0, 600)
    b = ins(1, 0, 0, 0, 0, 0, 0, [2], 0, 0, 0, 300)
    c = ins(1, 0, 0, 0, 0, 0, 0, [3], 0, 0, 0, 200)
    seeds['evict_order'] = cache_input(1000, [a, b, c])
    seeds['evict_after_lookup'] = cache_input(1000, [a, b, lookup_stored(0), c])
    seeds['exact_capacity'] = cache_input(1000, [a, ins(1, 1, 0, 0, 0, 0, 0, [1], 0, 0, 0, 1000),
                                                 ins(1, 2, 0, 0, 0, 0, 0, [1], 0, 0, 0, 1001)])
    seeds['real_bitmaps'] = cache_input(1500, [ins(3, 1, 1, 0, 0, 1, 2, [0, 1, 2], 2, 10, 20),
                                               ins(0, 1, 1, 0, 0, 1, 2, [], 2, 3, 3),
                                               ins(8, 3, 2, 1, 1, 2, 6, [3] * 8, 2, 15, 15, 0, 7),
                                               lookup_stored(1), bytes([3]) + bytes(8)])
    seeds['duplicates'] = cache_input(2000, [a, dup(0, 0, 0, 0, 100, 0), dup(0, 2, 4, 4), b,
                                             lookup_stored(1), dup(1, 2, 1, 1)])
    seeds['nan_and_signed_zero'] = cache_input(2000, [ins(1, 0, 0, 0, 0, 0, 3, [1], 2, 2, 2),
                                                      ins(1, 0, 0, 0, 0, 0, 0, [1], 2, 2, 2),
                                                      ins(1, 0, 0, 0, 0, 0, 1, [1], 2, 2, 2),
                                                      bytes([3, 1, 0, 0, 0, 0, 0, 1, 1]),
                                                      bytes([3, 1, 0, 0, 0, 0, 0, 3, 1])])
    seeds['rotation_bits'] = cache_input(4000, [ins(2, 1, 0, 0, 0, 0, 7, [1, 2], 2, 1, 1,
                                                    rot_extra=struct.pack('<I', 0x7f800000)),
                                                ins(2, 1, 0, 0, 0, 0, 5, [1, 2], 2, 1, 1),
                                                ins(2, 1, 0, 0, 0, 0, 4, [1, 2], 2, 1, 1)])
    seeds['null_arguments'] = cache_input(500, [bytes([4, 1, 0, 0, 0, 0, 0, 0, 1]), bytes([5]), a])
    seeds['zero_capacity'] = cache_input(0, [ins(0, 0, 0, 0, 0, 0, 0, [], 0, 0, 0, 0),
                                             ins(0, 0, 0, 0, 0, 0, 0, [], 0, 0, 0, 1)])
    seeds['huge_sizes'] = cache_input(0xFFFFFFFF, [ins(1, 0, 0, 0, 0, 0, 0, [1], 1, 0, 0, 0xF0000000),
                                                   ins(1, 1, 0, 0, 0, 0, 0, [1], 1, 0, 0, 0x20000000),
                                                   ins(1, 2, 0, 0, 0, 0, 0, [1], 3, 0x10000, 0x10000)],
                                      wide=True)
    # Pixel words 2^31 x 2^31: their byte count leaves 64 bits.
    seeds['byte_size_beyond_64_bits'] = cache_input(5000, [ins(1, 0, 0, 0, 0, 0, 0, [1], 3, 0x80000000,
                                                               0x80000000)])
    seeds['many_small'] = cache_input(1200, [ins(1, i % 4, i % 3, 0, 0, 0, 6, [i], 0, 0, 0, 100 + i,
                                                 rot_extra=bytes([i % 4]))
                                             for i in range(40)] + [lookup_stored(i % 7) for i in range(10)])
    return seeds


def write(target, seeds):
    path = os.path.join(HERE, 'corpus', target)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(path, name), 'wb') as f:
            f.write(data)
    print(f'{target}: {len(seeds)} seeds in {os.path.relpath(path)}')


if __name__ == '__main__':
    write('fuzz_render', render_seeds())
    write('fuzz_cache', cache_seeds())
