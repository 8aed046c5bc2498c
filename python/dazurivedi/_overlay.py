"""Overlay: one library context and one shape, drawn into numpy arrays."""
import ctypes
import operator
import os
import sys
import threading

import numpy as np

from ._binding import Extents, error_text, lib, quick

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
_LITTLE_ENDIAN = sys.byteorder == "little"


class OverlayError(RuntimeError):
    """A library call failed: code is the library's result code (one of the
    ERR_* constants), text its description (scrivel_err_to_str)."""

    def __init__(self, code, operation):
        self.code = code
        self.text = error_text(code)
        super().__init__(f"{operation}: {self.text} (code {code})")


def _check(code, operation):
    if code != OK:
        raise OverlayError(code, operation)


def _uint32(value, what):
    value = operator.index(value)
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{what} must be 0 to 0xFFFFFFFF, not {value}")
    return value


def _encode(text):
    data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    if b"\0" in data:
        raise ValueError("text must not contain NUL characters")
    return data


def _address(array):
    return array.__array_interface__["data"][0]


class Overlay:
    """A text drawn with its own library context.

    Overlay(text, size=48, rotation=0, color=0xFFFFFFFF, outline=0xFF000000,
            background=0x00000000, fonts=None, palette=None, index_bits=8)

    Colours are 0xAARRGGBB. With a palette (a sequence of at most 256
    0xAARRGGBB colours holding 0x00000000) the overlay draws palette indices
    instead: colours are then indices, and render() returns one index per
    pixel (index_bits 8 or 4 select the library's INDEX8 or INDEX4 format).
    fonts maps font indices to font files (see the README's font table).

    Changing text, size or rotation lays the text out again at the next
    render; changing a colour only renders again; setting a value equal to
    the current one changes nothing. One Overlay is used by one thread at a
    time (calls from several threads are serialised); different overlays
    draw in parallel.
    """

    def __init__(self, text="", size=48, rotation=0, color=0xFFFFFFFF, outline=0xFF000000,
                 background=0x00000000, fonts=None, palette=None, index_bits=8):
        self._ctx = None
        self._shape = None
        self._lock = threading.Lock()
        if palette is None:
            self._format = _FORMAT_ARGB32
        elif index_bits in (8, 4):
            self._format = _FORMAT_INDEX8 if index_bits == 8 else _FORMAT_INDEX4
        else:
            raise ValueError(f"index_bits must be 8 or 4, not {index_bits!r}")
        ctx = ctypes.c_void_p()
        _check(lib.scrivel_init(ctypes.byref(ctx), self._format), "scrivel_init")
        self._ctx = ctx.value
        shape = ctypes.c_void_p()
        lib.scrivel_shape_create(self._ctx, ctypes.byref(shape))
        self._shape = shape.value
        self._extents = None
        self._dirty = True      # a layout is due before the next render
        self._layouts = 0
        self._cached = None     # blend()'s render, while nothing changed
        self._prepared = {}     # blend()'s per-channel-count data of _cached
        self._palette = None
        self._text = self._size = self._rotation = None
        self._color = self._outline = self._background = None
        try:
            for index, path in sorted((fonts or {}).items()):
                self.set_font(index, path)
            if palette is not None:
                self.palette = palette
            self.text = text
            self.size = size
            self.rotation = rotation
            self.color = color
            self.outline = outline
            self.background = background
            with self._lock:
                self._layout()
        except BaseException:
            self.close()
            raise

    # ---- life time -------------------------------------------------------

    def close(self):
        """Releases the library's context now (also done when collected)."""
        with self._lock:
            if self._shape is not None:
                lib.scrivel_shape_destroy(self._shape)
                self._shape = None
            if self._ctx is not None:
                lib.scrivel_destroy(self._ctx)
                self._ctx = None
            self._cached = None
            self._prepared = {}

    def __del__(self):
        if lib is not None and hasattr(self, "_lock"):
            self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _live(self):
        if self._shape is None:
            raise ValueError("the overlay is closed")
        return self._shape

    # ---- settings ----------------------------------------------------------

    def _changed(self, relayout):
        self._cached = None
        self._prepared = {}
        if relayout:
            self._dirty = True

    @property
    def text(self):
        """The text (str; lines separated by newlines)."""
        return self._text

    @text.setter
    def text(self, value):
        if value == self._text:
            return
        data = _encode(value)
        with self._lock:
            # The shape borrows the bytes: they are kept with the overlay.
            quick.scrivel_shape_set_text(self._live(), data)
            self._text_bytes = data
            self._text = value if isinstance(value, str) else data.decode("utf-8", "replace")
            self._changed(True)

    def _setting(name, setter, check, relayout, doc):  # noqa: N805 - a property factory
        attribute = "_" + name

        def get(self):
            return getattr(self, attribute)

        def put(self, value):
            value = check(value, name)
            if value == getattr(self, attribute):
                return
            with self._lock:
                setter(self._live(), value)
                setattr(self, attribute, value)
                self._changed(relayout)

        return property(get, put, doc=doc)

    def _rotation_value(value, name):  # noqa: N805
        value = operator.index(value)
        if not -2**31 <= value < 2**31:
            raise ValueError(f"{name} must be a 32-bit integer, not {value}")
        return value

    size = _setting("size", quick.scrivel_shape_set_fontsize, _uint32, True,
                    "Font size; glyphs are 0.7 x size pixels.")
    rotation = _setting("rotation", quick.scrivel_shape_set_rotation, _rotation_value, True,
                        "Rotation in whole degrees, clockwise; -180 to 180 can be drawn.")
    color = _setting("color", quick.scrivel_shape_set_font_color, _uint32, False,
                     "Text colour (0xAARRGGBB, or a palette index).")
    outline = _setting("outline", quick.scrivel_shape_set_outline_color, _uint32, False,
                       "Outline colour (0xAARRGGBB, or a palette index).")
    background = _setting("background", quick.scrivel_shape_set_bg_color, _uint32, False,
                          "Background colour (0xAARRGGBB, or a palette index).")
    del _setting, _rotation_value

    @property
    def palette(self):
        """The palette (a tuple of 0xAARRGGBB colours), or None in BGRA mode."""
        return self._palette

    @palette.setter
    def palette(self, colors):
        if self._format == _FORMAT_ARGB32:
            raise ValueError("a palette needs an overlay created with one")
        values = [_uint32(c, "palette colour") for c in colors]
        array = (ctypes.c_uint32 * max(len(values), 1))(*values)
        with self._lock:
            _check(lib.scrivel_set_palette(self._ctx_live(), len(values), 0, array),
                   "scrivel_set_palette")
            self._palette = tuple(values)
            self._relayout_after_reset()

    def set_font(self, index, path):
        """Draws font index `index` from the font file `path` (None: the
        built-in file again)."""
        index = _uint32(index, "font index")
        encoded = None if path is None else os.fsencode(path)
        with self._lock:
            _check(lib.scrivel_set_font_file(self._ctx_live(), index, encoded),
                   "scrivel_set_font_file")
            self._relayout_after_reset()

    def _ctx_live(self):
        self._live()
        return self._ctx

    def _relayout_after_reset(self):
        # A new palette or font file empties the context's fonts: the shape
        # is given its text again so that the next render lays it out anew.
        if self._text is not None:
            quick.scrivel_shape_set_text(self._shape, self._text_bytes)
        self._changed(True)

    # ---- layout and render -----------------------------------------------

    def _layout(self):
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
        return self._extents

    @property
    def layouts(self):
        """How many times the text has been laid out."""
        return self._layouts

    @property
    def extents(self):
        """The library's six sizes of the current layout, as a dict."""
        with self._lock:
            e = self._layout()
            return {name: getattr(e, name) for name, _ in Extents._fields_}

    @property
    def shape(self):
        """The shape of the array render() returns: (height, width, 4) in BGRA
        mode, (height, width) with a palette."""
        with self._lock:
            e = self._layout()
            if self._format == _FORMAT_ARGB32:
                return (e.buffer_height, e.buffer_width, 4)
            return (e.buffer_height, e.buffer_width)

    @property
    def width(self):
        return self.shape[1]

    @property
    def height(self):
        return self.shape[0]

    def render(self, out=None):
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

    def _render(self, out):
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

    def _blend_source(self):
        """The BGRA render blend() draws, rendered again only after a change."""
        with self._lock:
            if self._format != _FORMAT_ARGB32:
                raise ValueError("blend() draws BGRA overlays, not palette indices")
            if self._cached is None:
                self._cached = self._render(None)
                self._prepared = {}
            return self._cached, self._prepared

    def to_pil(self):
        """The BGRA render as an RGBA PIL image (straight alpha)."""
        from ._compose import to_pil
        return to_pil(self.render())

    def __repr__(self):
        state = "closed" if self._shape is None else f"text={self._text!r}, size={self._size}"
        return f"<dazurivedi.Overlay {state}>"
