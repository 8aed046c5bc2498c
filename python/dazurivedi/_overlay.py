"""Overlay: one library context and one shape, drawn into numpy arrays."""
import collections.abc
import ctypes
import operator
import os
import sys
import threading
from typing import TYPE_CHECKING, Any, Dict, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _binding
from ._binding import Extents, error_text, lib, quick

if TYPE_CHECKING:
    from PIL import Image

OK = 0
ERR_INTERNAL = -1
ERR_ROTATION = -2
ERR_TEXT = -3
ERR_FORMAT = -4
ERR_WIDTH = -5
ERR_NOT_SUPPORTED = -6
ERR_NO_PALETTE = -7
ERR_PALETTE_SIZE = -8
ERR_PALETTE_TRANSPARENT = -9
ERR_FONT_INDEX = -10
ERR_FONT_FILE = -11
ERR_FONT_FACE = -12
ERR_RUN_SIZE = -13

_FORMAT_ARGB32, _FORMAT_INDEX8, _FORMAT_INDEX4 = 0, 1, 2
# How glyphs stand along a line: each run in its own box, or by the font's
# own advances along the whole line (as HarfBuzz and Pango place them).
SPACING_RUNS, SPACING_FONT = 0, 1
_LITTLE_ENDIAN = sys.byteorder == "little"
# The smallest font size that draws: glyphs are 0.7 x size pixels, truncated,
# and at 1 pixel an em FreeType refuses most fonts (the elements refuse it
# too).
MIN_SIZE = 3
# The defaults of the colours in BGRA mode; with a palette, the entries
# nearest them.
_DEFAULT_COLOURS = {"color": 0xFFFFFFFF, "outline": 0xFF000000, "background": 0x00000000}

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class OverlayError(RuntimeError):
    """A library call failed, or a setting cannot draw: code is the
    library's result code (one of the ERR_* constants), text its description
    (scrivel_err_to_str)."""

    def __init__(self, code: int, operation: str, detail: Optional[str] = None) -> None:
        self.code = code
        self.text = error_text(code)
        super().__init__(f"{operation}: {detail or self.text} (code {code})")


def _check(code: int, operation: str) -> None:
    if code != OK:
        raise OverlayError(code, operation)


def _uint32(value: int, what: str) -> int:
    value = operator.index(value)
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{what} must be 0 to 0xFFFFFFFF, not {value}")
    return value


def _encode_text(text: str) -> bytes:
    if not isinstance(text, str):
        raise TypeError(f"text must be a str, not {type(text).__name__}")
    data = text.encode("utf-8")
    if b"\0" in data:
        raise ValueError("text must not contain NUL characters")
    return data


def _encode_path(path: Optional[PathLike]) -> Optional[bytes]:
    if path is None:
        return None
    try:
        encoded = os.fsencode(path)
    except TypeError:
        raise TypeError(f"font path must be a str, bytes or os.PathLike, not {type(path).__name__}") from None
    if b"\0" in encoded:
        raise ValueError("font path must not contain NUL characters")
    return encoded


def _nearest(palette: Sequence[int], colour: int) -> int:
    """The index of the palette entry nearest the colour (A, R, G and B
    alike; the first of equals)."""
    def distance(entry: int) -> int:
        return sum(((entry >> s & 255) - (colour >> s & 255)) ** 2 for s in (24, 16, 8, 0))
    return min(range(len(palette)), key=lambda i: distance(palette[i]))


def _address(array: np.ndarray) -> int:
    return array.__array_interface__["data"][0]


class Overlay:
    """A text drawn with its own library context.

    Overlay(text, size=48, rotation=0, color=None, outline=None,
            background=None, fonts=None, palette=None, index_bits=8,
            spacing=SPACING_FONT)

    Colours are 0xAARRGGBB; unset, the text is white, the outline black and
    the background transparent. With a palette (a sequence of at most 256
    0xAARRGGBB colours holding 0x00000000) the overlay draws palette indices
    instead: colours are then indices into it (unset: the entries nearest
    white, black and the transparent entry), and render() returns one index
    per pixel (index_bits 8 or 4 select the library's INDEX8 or INDEX4
    format). fonts maps font indices to font files (see the README's font
    table). A size below 3 (under 2 pixels an em) draws nothing and raises
    OverlayError. spacing
    SPACING_FONT (the default) places glyphs by the font's own advances
    along each line, as Pango does; SPACING_RUNS stands each glyph run in a
    box of its own (the library's default).

    Changing text, size, rotation or spacing lays the text out again at the next
    render; changing a colour only renders again; setting a value equal to
    the current one changes nothing. One Overlay is used by one thread at a
    time (calls from several threads are serialised); different overlays
    draw in parallel.
    """

    def __init__(self, text: str = "", size: int = 48, rotation: int = 0,
                 color: Optional[int] = None, outline: Optional[int] = None,
                 background: Optional[int] = None,
                 fonts: Optional[Mapping[int, PathLike]] = None,
                 palette: Optional[Sequence[int]] = None, index_bits: int = 8,
                 spacing: int = SPACING_FONT) -> None:
        self._ctx: Optional[int] = None
        self._shape: Optional[int] = None
        self._cached: Optional[np.ndarray] = None  # blend()'s render, while nothing changed
        self._blend: Optional[int] = None          # blend()'s scrivel_blend_t
        self._blend_key: Optional[tuple] = None    # what it was prepared for
        self._lock = threading.Lock()
        if fonts is not None and not isinstance(fonts, collections.abc.Mapping):
            raise TypeError(f"fonts must be a mapping of font index to font path, not {type(fonts).__name__}")
        if palette is None:
            self._format = _FORMAT_ARGB32
        elif index_bits in (8, 4):
            self._format = _FORMAT_INDEX8 if index_bits == 8 else _FORMAT_INDEX4
        else:
            raise ValueError(f"index_bits must be 8 or 4, not {index_bits!r}")
        ctx = ctypes.c_void_p()
        _check(lib.scrivel_init(ctypes.byref(ctx), self._format), "scrivel_init")
        self._ctx = ctx.value
        lib.scrivel_set_context_message_callback(self._ctx, _binding.on_message, None)
        _binding.contexts[self._ctx] = self
        shape = ctypes.c_void_p()
        lib.scrivel_shape_create(self._ctx, ctypes.byref(shape))
        self._shape = shape.value
        self._extents: Optional[Extents] = None
        self._dirty = True      # a layout is due before the next render
        self._layouts = 0
        self._palette: Optional[Tuple[int, ...]] = None
        self._text: Optional[str] = None
        self._text_bytes = b""
        self._size = self._rotation = self._spacing = None
        self._color = self._outline = self._background = None
        try:
            for index, path in sorted((fonts or {}).items()):
                self.set_font(index, path)
            if palette is not None:
                self.palette = palette
            self.text = text
            self.size = size
            self.rotation = rotation
            self.spacing = spacing
            for name, value in (("color", color), ("outline", outline), ("background", background)):
                setattr(self, name, self._default_colour(name) if value is None else value)
            with self._lock:
                self._layout()
        except BaseException:
            self.close()
            raise

    # ---- life time -------------------------------------------------------

    def close(self) -> None:
        """Releases the library's context now (also done when collected)."""
        with self._lock:
            if self._blend is not None:
                lib.scrivel_blend_destroy(self._blend)
                self._blend = None
            if self._shape is not None:
                lib.scrivel_shape_destroy(self._shape)
                self._shape = None
            if self._ctx is not None:
                _binding.contexts.pop(self._ctx, None)
                lib.scrivel_destroy(self._ctx)
                self._ctx = None
            self._cached = None

    def __del__(self) -> None:
        if lib is not None and hasattr(self, "_lock"):
            self.close()

    def __enter__(self) -> "Overlay":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def _live(self) -> int:
        if self._shape is None:
            raise ValueError("the overlay is closed")
        return self._shape

    # ---- settings ----------------------------------------------------------

    def _changed(self, relayout: bool) -> None:
        self._cached = None
        self._blend_key = None
        if relayout:
            self._dirty = True

    @property
    def text(self) -> str:
        """The text (str; lines separated by newlines)."""
        return self._text or ""

    @text.setter
    def text(self, value: str) -> None:
        if value == self._text and isinstance(value, str):
            return
        data = _encode_text(value)
        with self._lock:
            # The shape borrows the bytes: they are kept with the overlay.
            quick.scrivel_shape_set_text(self._live(), data)
            self._text_bytes = data
            self._text = value
            self._changed(True)

    def _setting(name, setter, check, relayout, doc):  # type: ignore[no-untyped-def] # noqa: N805
        attribute = "_" + name

        def get(self: "Overlay") -> int:
            return getattr(self, attribute)

        def put(self: "Overlay", value: int) -> None:
            value = check(self, value, name)
            if value == getattr(self, attribute):
                return
            with self._lock:
                setter(self._live(), value)
                setattr(self, attribute, value)
                self._changed(relayout)

        return property(get, put, doc=doc)

    def _size_value(self, value: int, name: str) -> int:
        value = _uint32(value, name)
        if value < MIN_SIZE:
            raise OverlayError(ERR_NOT_SUPPORTED, name,
                               f"size {value} draws nothing (glyphs are 0.7 x size pixels, and fonts refuse 1; "
                               f"{MIN_SIZE} is the smallest size that draws)")
        return value

    def _rotation_value(self, value: int, name: str) -> int:
        value = operator.index(value)
        if not -2**31 <= value < 2**31:
            raise ValueError(f"{name} must be a 32-bit integer, not {value}")
        return value

    def _spacing_value(self, value: int, name: str) -> int:
        if value not in (SPACING_RUNS, SPACING_FONT) or isinstance(value, bool):
            raise ValueError(f"{name} must be SPACING_RUNS or SPACING_FONT, not {value!r}")
        return int(value)

    def _colour_value(self, value: int, name: str) -> int:
        value = _uint32(value, name)
        if self._palette is not None and value >= len(self._palette):
            raise ValueError(f"{name} must be a palette index below {len(self._palette)}, not {value:#x}")
        return value

    size = _setting("size", quick.scrivel_shape_set_fontsize, _size_value, True,
                    "Font size, 3 and up; glyphs are 0.7 x size pixels.")
    rotation = _setting("rotation", quick.scrivel_shape_set_rotation, _rotation_value, True,
                        "Rotation in whole degrees, clockwise; -180 to 180 can be drawn.")
    spacing = _setting("spacing", quick.scrivel_shape_set_spacing, _spacing_value, True,
                       "SPACING_FONT: glyphs by the font's advances; SPACING_RUNS: runs in boxes.")
    color = _setting("color", quick.scrivel_shape_set_font_color, _colour_value, False,
                     "Text colour (0xAARRGGBB, or a palette index).")
    outline = _setting("outline", quick.scrivel_shape_set_outline_color, _colour_value, False,
                       "Outline colour (0xAARRGGBB, or a palette index).")
    background = _setting("background", quick.scrivel_shape_set_bg_color, _colour_value, False,
                          "Background colour (0xAARRGGBB, or a palette index).")
    del _setting

    def _default_colour(self, name: str) -> int:
        colour = _DEFAULT_COLOURS[name]
        return colour if self._palette is None else _nearest(self._palette, colour)

    @property
    def palette(self) -> Optional[Tuple[int, ...]]:
        """The palette (a tuple of 0xAARRGGBB colours), or None in BGRA mode."""
        return self._palette

    @palette.setter
    def palette(self, colors: Sequence[int]) -> None:
        if self._format == _FORMAT_ARGB32:
            raise ValueError("a palette needs an overlay created with one")
        values = [_uint32(c, "palette colour") for c in colors]
        for name in ("color", "outline", "background"):
            index = getattr(self, "_" + name)
            if index is not None and index >= len(values):
                raise ValueError(f"{name} {index} is no index of a palette of {len(values)} colours")
        array = (ctypes.c_uint32 * max(len(values), 1))(*values)
        with self._lock:
            _check(lib.scrivel_set_palette(self._ctx_live(), len(values), 0, array),
                   "scrivel_set_palette")
            self._palette = tuple(values)
            self._relayout_after_reset()

    def set_font(self, index: int, path: Optional[PathLike]) -> None:
        """Draws font index `index` from the font file `path` (None: the
        built-in file again)."""
        index = _uint32(index, "font index")
        encoded = _encode_path(path)
        with self._lock:
            _check(lib.scrivel_set_font_file(self._ctx_live(), index, encoded),
                   "scrivel_set_font_file")
            self._relayout_after_reset()

    def _ctx_live(self) -> int:
        self._live()
        assert self._ctx is not None
        return self._ctx

    def _relayout_after_reset(self) -> None:
        # A new palette or font file empties the context's fonts: the shape
        # is given its text again so that the next render lays it out anew.
        if self._text is not None:
            quick.scrivel_shape_set_text(self._shape, self._text_bytes)
        self._changed(True)

    # ---- layout and render -----------------------------------------------

    def _layout(self) -> Extents:
        """Lays the shape out if a layout is due (with the lock held)."""
        shape = self._live()
        if self._dirty:
            _check(lib.scrivel_shape_update(shape), "scrivel_shape_update")
            self._layouts += 1
            self._dirty = False
            if self._extents is None:
                pointer = ctypes.POINTER(Extents)()
                quick.scrivel_shape_get_extents(ctypes.byref(pointer), shape)
                self._extents = pointer.contents  # the shape's own record
        assert self._extents is not None
        return self._extents

    @property
    def layouts(self) -> int:
        """How many times the text has been laid out."""
        return self._layouts

    @property
    def extents(self) -> Dict[str, int]:
        """The library's six sizes of the current layout, as a dict."""
        with self._lock:
            e = self._layout()
            return {name: getattr(e, name) for name, _ in Extents._fields_}

    @property
    def shape(self) -> Tuple[int, ...]:
        """The shape of the array render() returns: (height, width, 4) in BGRA
        mode, (height, width) with a palette."""
        with self._lock:
            e = self._layout()
            if self._format == _FORMAT_ARGB32:
                return (e.buffer_height, e.buffer_width, 4)
            return (e.buffer_height, e.buffer_width)

    @property
    def width(self) -> int:
        return self.shape[1]

    @property
    def height(self) -> int:
        return self.shape[0]

    def render(self, out: Optional[np.ndarray] = None) -> np.ndarray:
        """Draws the overlay and returns it as a numpy uint8 array.

        BGRA mode: (height, width, 4), premultiplied B, G, R, A (OpenCV's
        channel order); the library renders straight into the array's memory.
        Palette mode: (height, width), one palette index per pixel. INDEX8
        words hold four indices, leftmost pixel in the lowest byte, which is
        already one byte per pixel in memory: the array is the library's
        buffer. INDEX4 words hold eight, leftmost pixel in the lowest four
        bits: they are unpacked into a new array, one index per byte.

        out, if given, is a C-contiguous, writeable uint8 array of that shape
        to draw into (no allocation); it is returned.
        """
        with self._lock:
            return self._render(out)

    def _render(self, out: Optional[np.ndarray]) -> np.ndarray:
        self._live()
        e = self._layout()
        height, width = e.buffer_height, e.buffer_width
        words = e.int_width * e.int_height
        fmt = self._format
        shape = (height, width, 4) if fmt == _FORMAT_ARGB32 else (height, width)
        if out is None:
            out = np.empty(shape, np.uint8)
        elif (out.shape != shape or out.dtype != np.uint8 or not out.flags.c_contiguous
              or not out.flags.writeable):
            raise ValueError(f"out must be a writeable, C-contiguous uint8 array of shape {shape}")
        # INDEX4 is unpacked from a buffer of its own; the library wants a
        # buffer even for a 0 x 0 shape.
        if fmt == _FORMAT_INDEX4 or words == 0:
            target = np.empty(max(words, 1), np.uint32)
        else:
            target = out
        _check(lib.scrivel_shape_render(self._shape, _address(target)), "scrivel_shape_render")
        if not _LITTLE_ENDIAN:
            # Native words 0xAARRGGBB (or indices from the lowest bits up),
            # swapped to the byte order of a little-endian machine.
            target.view(np.uint32).byteswap(inplace=True)
        if fmt == _FORMAT_INDEX4 and words:
            packed = target.view(np.uint8).reshape(height, width // 2)
            np.bitwise_and(packed, 0x0F, out=out[:, 0::2])
            np.right_shift(packed, 4, out=out[:, 1::2])
        return out

    def _blend_source(self) -> np.ndarray:
        """The BGRA render blend() draws, rendered again only after a change
        (with the lock held)."""
        if self._format != _FORMAT_ARGB32:
            raise ValueError("blend() draws BGRA overlays, not palette indices")
        if self._cached is None:
            self._cached = self._render(None)
        return self._cached

    def to_pil(self) -> "Image.Image":
        """The overlay as a PIL image: RGBA (straight alpha) in BGRA mode; in
        palette mode a "P" image of the indices with the palette's colours."""
        from PIL import Image

        from ._compose import to_pil
        if self._palette is None:
            return to_pil(self.render())
        image = Image.fromarray(self.render(), "P")
        image.putpalette([c >> s & 255 for c in self._palette for s in (16, 8, 0, 24)], rawmode="RGBA")
        return image

    def __repr__(self) -> str:
        state = "closed" if self._shape is None else f"text={self._text!r}, size={self._size}"
        return f"<dazurivedi.Overlay {state}>"
