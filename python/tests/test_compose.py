"""blend() against a float formula, to_pil() against cairo's PNG."""
import subprocess

import numpy as np
import pytest

import dazurivedi
from conftest import MIXED, PREVIEW


def premultiplied(rng, height, width):
    """A random premultiplied BGRA overlay with transparent, opaque and
    partial pixels."""
    alpha = rng.choice([0, 255, 1, 128, 254], size=(height, width)).astype(np.uint8)
    partial = rng.random((height, width)) < 0.5
    alpha[partial] = rng.integers(0, 256, partial.sum())
    colour = np.floor(rng.integers(0, 256, (height, width, 3)) * (alpha[..., None] / 255.0))
    return np.dstack([colour.astype(np.uint8), alpha])


def reference(frame, overlay, x, y):
    """The float formula, pixel by pixel over the clipped rectangle; onto a
    gray frame the overlay's BT.601 luma in full range."""
    out = frame.astype(np.float64)
    h, w = overlay.shape[:2]
    for row in range(max(y, 0), min(y + h, frame.shape[0])):
        for column in range(max(x, 0), min(x + w, frame.shape[1])):
            src = overlay[row - y, column - x].astype(np.float64)
            alpha = src[3] / 255.0
            if frame.ndim == 2:
                src = [0.114 * src[0] + 0.587 * src[1] + 0.299 * src[2]]
            else:
                src = src[:frame.shape[2]]
            out[row, column] = src + out[row, column] * (1.0 - alpha)
    return out


H, W = 37, 53
POSITIONS = {
    "inside, odd": (7, 5),
    "top-left corner": (0, 0),
    "cut left and top": (-5, -3),
    "cut right and bottom": (W - 9, H - 4),
    "larger than the frame": (-3, -2),
    "one column in": (W - 1, 10),
    "outside right": (W, 0),
    "outside above": (0, -40),
}


# BGR and BGRA within a level of the formula (the frame's share is rounded
# down); gray within two (its luma weights are rounded too).
@pytest.mark.parametrize("channels, tolerance", [(3, 1.0), (4, 1.0), (None, 2.0)], ids=["BGR", "BGRA", "gray"])
@pytest.mark.parametrize("x, y", POSITIONS.values(), ids=POSITIONS.keys())
def test_blend_matches_the_float_formula(channels, tolerance, x, y):
    rng = np.random.default_rng(abs(x * 131 + y) + (channels or 1))
    frame = rng.integers(0, 256, (H, W, channels) if channels else (H, W), dtype=np.uint8)
    size = (H + 6, W + 8) if (x, y) == (-3, -2) else (19, 23)
    overlay = premultiplied(rng, *size)
    if channels == 4:  # a BGRA frame is premultiplied
        frame[..., :3] = frame[..., :3] * (frame[..., 3:] / 255.0)
    expected = reference(frame, overlay, x, y)
    result = dazurivedi.blend(frame, overlay, x, y)
    assert result is frame
    assert np.abs(frame - expected).max() <= tolerance
    outside = np.ones((H, W), bool)
    outside[max(y, 0):max(y + size[0], 0), max(x, 0):max(x + size[1], 0)] = False
    assert np.array_equal(frame[outside], expected[outside])  # untouched


# How a frame is taken from its array: rows and columns, whether the array
# is in Fortran order, whether the channels are reversed.
VIEWS = {
    "contiguous": (np.s_[:, :], False, False),
    "Fortran order": (np.s_[:, :], True, False),
    "rows upside down": (np.s_[::-1, :], False, False),
    "a window (rows longer than the view)": (np.s_[17:250, 31:800], False, False),
    "every second row, columns mirrored": (np.s_[::2, ::-1], False, False),
    "channels reversed": (np.s_[:, :], False, True),
    "every second column": (np.s_[:, ::2], False, False),
}


@pytest.mark.parametrize("channels", [3, 4, None], ids=["BGR", "BGRA", "gray"])
@pytest.mark.parametrize("rows_columns, fortran, reversed_channels", VIEWS.values(), ids=VIEWS.keys())
def test_blend_of_a_rendered_overlay_onto_views(channels, rows_columns, fortran, reversed_channels):
    if channels is None and reversed_channels:
        pytest.skip("a gray frame has no channels")
    overlay = dazurivedi.Overlay(MIXED, background=0x80000000)
    pixels = overlay.render()
    rng = np.random.default_rng(7)
    base = rng.integers(0, 256, (300, 900) + ((channels,) if channels else ()), dtype=np.uint8)
    if channels == 4:
        base[..., 3] = 255
    inside = np.zeros(base.shape[:2], bool)
    inside[rows_columns] = True
    for source in (overlay, pixels, pixels[:, ::-1][:, ::-1]):
        array = np.asfortranarray(base) if fortran else base.copy()
        frame = array[rows_columns][..., ::-1] if reversed_channels else array[rows_columns]
        expected = reference(frame, pixels, -11, 97)
        assert dazurivedi.blend(frame, source, -11, 97) is frame
        assert np.abs(frame - expected).max() <= (2.0 if channels is None else 1.0)
        assert np.array_equal(array[~inside], base[~inside])  # nothing of the array around the view


def test_blend_draws_the_overlay_as_it_is_now():
    overlay = dazurivedi.Overlay("12:30:45", background=0xFF000000)
    for change in ({}, {"text": "12:30:46"}, {"color": 0xFF00FF00}, {"rotation": 20}):
        for name, value in change.items():
            setattr(overlay, name, value)
        frame = np.zeros((80, 300, 4), np.uint8)
        dazurivedi.blend(frame, overlay, 4, 3)  # the overlay's own, prepared once a change
        expected = np.zeros_like(frame)
        dazurivedi.blend(expected, overlay.render(), 4, 3)
        assert np.array_equal(frame, expected), change


@pytest.mark.parametrize("frame, overlay", [
    (np.zeros((10, 10, 2), np.uint8), np.zeros((2, 2, 4), np.uint8)),
    (np.zeros((10, 10, 3), np.float32), np.zeros((2, 2, 4), np.uint8)),
    (np.zeros((10, 10, 3), np.uint8), np.zeros((2, 2, 3), np.uint8)),
    (np.zeros((10,), np.uint8), np.zeros((2, 2, 4), np.uint8)),
])
def test_blend_refuses_other_arrays(frame, overlay):
    with pytest.raises(ValueError):
        dazurivedi.blend(frame, overlay, 0, 0)


def test_blend_refuses_palette_overlays():
    overlay = dazurivedi.Overlay("12:30", palette=[0, 0xFF000000, 0xFFFFFFFF], color=2, outline=1)
    with pytest.raises(ValueError):
        dazurivedi.blend(np.zeros((60, 120, 3), np.uint8), overlay, 0, 0)


def test_to_pil_is_the_png_cairo_writes(tmp_path):
    Image = pytest.importorskip("PIL.Image")
    settings = dict(text=MIXED, rotation=-20, color=0xC0FFFF00, background=0x60204080)
    png = tmp_path / "preview.png"
    subprocess.run([PREVIEW, "-o", str(png), "-r", "-20", "-c", "0xC0FFFF00", "-b", "0x60204080",
                    MIXED], check=True, capture_output=True)
    image = dazurivedi.Overlay(**settings).to_pil()
    assert image.mode == "RGBA"
    expected = np.asarray(Image.open(png).convert("RGBA"))
    assert np.array_equal(np.asarray(image), expected)
