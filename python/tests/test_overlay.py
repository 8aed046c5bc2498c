"""Overlay against the C library's own render of the same settings."""
import datetime
import logging
import re
import threading

import numpy as np
import pytest

import dazurivedi
from conftest import MIXED, NOTO, ROOT, CError, rss_bytes

PALETTE = [0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFFE01B24, 0x80000000, 0xFF2EC27E]

CASES = {
    "mixed line": dict(text=MIXED, background=0x80000000),
    "rotated, own colours": dict(text=MIXED, size=40, rotation=-30, color=0xFFFFFF00,
                                 outline=0xFF800000, background=0xC0202040),
    "three lines": dict(text="Kamera 3 · الكاميرا ٣\nשלום עולם · नमस्ते\n12:30:45", size=36),
    "serif font file": dict(text="2026-12-22 15:43:08", fonts={12: NOTO + "NotoSerif-Regular.ttf"}),
    "run spacing": dict(text=MIXED, rotation=20, spacing=dazurivedi.SPACING_RUNS),
}


@pytest.mark.parametrize("settings", CASES.values(), ids=CASES.keys())
def test_bgra_render_is_the_c_render(c_renderer, settings):
    width, height, words = c_renderer(**settings)
    pixels = dazurivedi.Overlay(**settings).render()
    assert pixels.shape == (height, width, 4) and pixels.dtype == np.uint8
    assert np.count_nonzero(words) > 0
    assert np.array_equal(pixels, words.view(np.uint8).reshape(height, width, 4))


@pytest.mark.parametrize("index_bits", [8, 4])
@pytest.mark.parametrize("rotation", [0, 30])
def test_palette_render_is_one_index_per_pixel(c_renderer, index_bits, rotation):
    settings = dict(text=MIXED, size=40, rotation=rotation, color=2, outline=1, background=4,
                    palette=PALETTE, index_bits=index_bits)
    width, height, words = c_renderer(**settings)
    # The header's rule: pixel j of a row is in word j / p, bits (j % p) * b up.
    per_word = 32 // index_bits
    column = np.arange(width)
    expected = (words[:, column // per_word] >> ((column % per_word) * index_bits)) \
        & ((1 << index_bits) - 1)
    indices = dazurivedi.Overlay(**settings).render()
    assert indices.shape == (height, width) and indices.dtype == np.uint8
    assert {1, 2, 4} <= set(np.unique(expected))  # outline, text and background drawn
    assert np.array_equal(indices, expected)


def test_channels_are_premultiplied_bgra():
    pixels = dazurivedi.Overlay("x", background=0x80FF4020).render()
    # 0x80FF4020 premultiplied: R 0x80, G 0x20, B 0x10, A 0x80; a corner is background only.
    assert list(pixels[0, 0]) == [0x10, 0x20, 0x80, 0x80]


@pytest.mark.parametrize("palette", [None, PALETTE])
def test_sizes_that_cannot_draw_raise_at_construction_and_when_set(palette, caplog):
    # Glyphs of 0.7 x size pixels: none at 0 and 1; at 2, one pixel an em,
    # which FreeType refuses for most fonts.
    for size in (0, 1, 2):
        with pytest.raises(dazurivedi.OverlayError, match="size"):
            dazurivedi.Overlay("12:30", size=size, palette=palette)
    with caplog.at_level(logging.WARNING, logger="dazurivedi"):
        overlay = dazurivedi.Overlay("12:30 שלום", size=3, palette=palette)
        assert overlay.render().any()  # the smallest size draws, with every font
    assert not [r for r in caplog.records if r.name == "dazurivedi"]
    with pytest.raises(dazurivedi.OverlayError):
        overlay.size = 2
    assert overlay.size == 3 and overlay.render().any()


def test_palette_mode_takes_indices_and_its_defaults_draw():
    # Defaults: the entry nearest white for the text, nearest black for the
    # outline, the transparent entry for the background.
    overlay = dazurivedi.Overlay("12:30", palette=PALETTE)
    assert (overlay.color, overlay.outline, overlay.background) == (2, 1, 0)
    assert {0, 1, 2} <= set(np.unique(overlay.render()))
    for name in ("color", "outline", "background"):
        with pytest.raises(ValueError, match=name):
            dazurivedi.Overlay("12:30", palette=PALETTE, **{name: len(PALETTE)})
    with pytest.raises(ValueError, match="color"):
        dazurivedi.Overlay("12:30", palette=PALETTE, color=0xFFFFFFFF)  # a colour, not an index


def test_to_pil_of_a_palette_overlay_is_a_palette_image():
    Image = pytest.importorskip("PIL.Image")
    overlay = dazurivedi.Overlay(MIXED, palette=PALETTE)
    image = overlay.to_pil()
    assert isinstance(image, Image.Image) and image.mode == "P"
    assert np.array_equal(np.asarray(image), overlay.render())
    rgba = np.asarray(image.convert("RGBA")).reshape(-1, 4)
    colours = {(c >> 16 & 255, c >> 8 & 255, c & 255, c >> 24) for c in PALETTE}
    assert {tuple(p) for p in np.unique(rgba, axis=0)} <= colours


def test_changes_lay_out_only_when_needed_and_draw_the_new_settings():
    overlay = dazurivedi.Overlay("12:30:45", background=0x80000000)
    steps = [  # (change, lays out again)
        ({"text": "12:30:45"}, False),
        ({"color": 0xFFFFFF00}, False),
        ({"background": 0xFF202020, "outline": 0xFF0000FF}, False),
        ({"text": "12:30:46"}, True),
        ({"size": 64}, True),
        ({"size": 64, "rotation": 0}, False),
        ({"rotation": 90}, True),
        ({"text": "الكاميرا ٣", "size": 40}, True),
        ({"spacing": dazurivedi.SPACING_FONT}, False),
        ({"spacing": dazurivedi.SPACING_RUNS}, True),
    ]
    settings = dict(text="12:30:45", background=0x80000000)
    for change, relayout in steps:
        before = overlay.layouts
        for name, value in change.items():
            setattr(overlay, name, value)
        settings.update(change)
        drawn = overlay.render()
        assert overlay.layouts == before + relayout, change
        assert np.array_equal(drawn, dazurivedi.Overlay(**settings).render()), change
        assert (overlay.size, overlay.rotation, overlay.text) == \
            (settings.get("size", 48), settings.get("rotation", 0), settings["text"])


def test_render_into_a_given_array():
    overlay = dazurivedi.Overlay(MIXED)
    out = np.zeros(overlay.shape, np.uint8)
    assert overlay.render(out=out) is out
    assert np.array_equal(out, overlay.render())
    with pytest.raises(ValueError):
        overlay.render(out=np.zeros((2, 2, 4), np.uint8))


LAYOUT_ERRORS = {
    "rotation": (dict(text="12:30", rotation=181), dazurivedi.ERR_ROTATION),
    "513 lines": (dict(text="a\n" * 512), dazurivedi.ERR_TEXT),
    "too wide": (dict(text="W" * 2000), dazurivedi.ERR_WIDTH),
    "size FreeType refuses": (dict(text="A", size=100000), dazurivedi.ERR_INTERNAL),
    "font index": (dict(text="A", fonts={100000: NOTO + "NotoSans-Regular.ttf"}),
                   dazurivedi.ERR_FONT_INDEX),
    "font file": (dict(text="A", fonts={12: "/nonexistent/font.ttf"}), dazurivedi.ERR_FONT_FILE),
    "font face": (dict(text="A", fonts={12: "/etc/hostname"}), dazurivedi.ERR_FONT_FACE),
    "no transparent entry": (dict(text="A", color=1, palette=[0xFF000000, 0xFFFFFFFF]),
                             dazurivedi.ERR_PALETTE_TRANSPARENT),
    "palette too large": (dict(text="A", palette=[0] * 257), dazurivedi.ERR_PALETTE_SIZE),
    "run taller than an image": (dict(text="\u00c5j", size=45000), dazurivedi.ERR_RUN_SIZE),
}


def test_result_codes_are_the_headers():
    header = (ROOT / "include" / "dazurivedi.h").read_text()
    codes = {"ERR_" + name: int(value)
             for name, value in re.findall(r"#define SCRIVEL_ERR_(\w+) \((-\d+)\)", header)}
    assert len(codes) >= 13
    for name, value in codes.items():
        assert name in dazurivedi.__all__ and getattr(dazurivedi, name) == value, name


@pytest.mark.parametrize("settings, code", LAYOUT_ERRORS.values(), ids=LAYOUT_ERRORS.keys())
def test_library_errors_raise_with_the_code_and_text(c_renderer, settings, code):
    with pytest.raises(CError) as c_error:
        c_renderer(**settings)
    with pytest.raises(dazurivedi.OverlayError) as error:
        dazurivedi.Overlay(**settings)
    assert error.value.code == code
    assert error.value.text == str(c_error.value)


def test_a_failed_layout_raises_until_the_setting_is_fixed():
    overlay = dazurivedi.Overlay("12:30")
    overlay.rotation = -200
    for attempt in (lambda: overlay.render(), lambda: overlay.shape):
        with pytest.raises(dazurivedi.OverlayError) as error:
            attempt()
        assert error.value.code == dazurivedi.ERR_ROTATION
    overlay.rotation = -180
    assert np.array_equal(overlay.render(), dazurivedi.Overlay("12:30", rotation=-180).render())


SERIF = NOTO + "NotoSerif-Regular.ttf"
BAD_VALUES = {  # settings, the error, what its message names
    "NUL in the text": (dict(text="12\x0030"), ValueError, "text"),
    "text None": (dict(text=None), TypeError, "text"),
    "text a number": (dict(text=123), TypeError, "text"),
    "negative size": (dict(size=-1), ValueError, "size"),
    "colour beyond 32 bits": (dict(color=2**32), ValueError, "color"),
    "rotation beyond 32 bits": (dict(rotation=2**31), ValueError, "rotation"),
    "fractional rotation": (dict(rotation=1.5), TypeError, ""),
    "index bits": (dict(palette=PALETTE, index_bits=2), ValueError, "index_bits"),
    "unknown spacing": (dict(spacing=2), ValueError, "spacing"),
    "NUL in a font path": (dict(fonts={12: SERIF + "\0.ttf"}), ValueError, "font path"),
    "font path a number": (dict(fonts={12: 5}), TypeError, "font path"),
    "fonts a string": (dict(fonts="x"), TypeError, "fonts"),
    "fonts a list": (dict(fonts=[(12, SERIF)]), TypeError, "fonts"),
}


@pytest.mark.parametrize("settings, error, named", BAD_VALUES.values(), ids=BAD_VALUES.keys())
def test_values_the_library_cannot_take_are_refused(settings, error, named):
    with pytest.raises(error, match=named):
        dazurivedi.Overlay(**settings)


def test_set_font_refuses_a_path_with_nul():
    overlay = dazurivedi.Overlay("Kamera", fonts={12: SERIF})
    before = overlay.render()
    with pytest.raises(ValueError, match="font path"):
        overlay.set_font(12, SERIF + "\0")
    assert np.array_equal(overlay.render(), before)  # the serif font stays


def test_closed_overlay_refuses_use():
    with dazurivedi.Overlay("12:30") as overlay:
        pass
    with pytest.raises(ValueError):
        overlay.render()
    with pytest.raises(ValueError):
        overlay.text = "12:31"


def test_library_messages_go_to_logging(caplog):
    with caplog.at_level(logging.WARNING, logger="dazurivedi"):
        dazurivedi.Overlay("Khitan \U00018b00")
    records = [r for r in caplog.records if r.name == "dazurivedi"]
    assert any("No font has the character U+18B00" in r.getMessage() for r in records)
    assert all(r.levelno in (logging.WARNING, logging.ERROR) for r in records)
    assert not any(r.getMessage().startswith("dazurivedi: ") for r in records)


THREAD_TEXTS = [
    ("2026-12-22 15:43:08", "2026-12-22 15:43:09"),
    ("Kamera 3 · الكاميرا ٣", "مرحبا بالعالم"),
    ("שלום עולם 12", "नमस्ते दुनिया"),
    ("สวัสดีชาวโลก", "你好，世界 12:30"),
    (MIXED, "Frame 000001"),
    ("ԲարևSS", "ሰላም ዓለም"),
]


def test_threads_draw_what_each_draws_alone():
    alone = {text: dazurivedi.Overlay(text, rotation=15, background=0x80000000).render()
             for pair in THREAD_TEXTS for text in pair}
    start = threading.Barrier(len(THREAD_TEXTS))
    wrong = []

    def draw(pair):
        overlay = dazurivedi.Overlay(pair[0], rotation=15, background=0x80000000)
        start.wait()
        for n in range(200):  # every frame a new layout and render
            overlay.text = pair[n % 2]
            if not np.array_equal(overlay.render(), alone[overlay.text]):
                wrong.append((pair[n % 2], n))

    threads = [threading.Thread(target=draw, args=(pair,)) for pair in THREAD_TEXTS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []


def test_resident_memory_stays_flat_over_100k_renders():
    base = datetime.datetime(2026, 12, 22, 15, 43, 8)
    texts = [(base + datetime.timedelta(seconds=s)).strftime("%Y-%m-%d %H:%M:%S")
             for s in range(3600)]
    overlay = dazurivedi.Overlay(texts[0], background=0x80000000)

    def frames(count, first):
        for n in range(first, first + count):
            overlay.text = texts[n % len(texts)]
            overlay.render()

    frames(10000, 0)  # warm: the cache holds every digit and the heap its arenas
    before = rss_bytes()
    frames(100000, 10000)
    growth = rss_bytes() - before
    # A leak of 20 bytes per render would show as 2 MB.
    assert growth < 2 * 1024 * 1024, f"resident memory grew by {growth / 1024:.0f} KiB"
