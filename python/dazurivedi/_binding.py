"""Loading dazurivedi.so.1 with ctypes and declaring the functions used.

Calls through `lib` (ctypes.CDLL) release the GIL, so layouts, renders and
blends of different overlays run in parallel in different threads. The
setters, which only store a value, are called through `quick` (ctypes.PyDLL,
the same library) with the GIL held: releasing and taking it again would
cost more than they do, and between threads far more.

Nothing here changes the process: the library's messages are taken per
context (scrivel_set_context_message_callback, installed by each Overlay),
so an application's own process-wide callback and environment stay as they
are.
"""
import atexit
import ctypes
import logging
import os
import weakref
from typing import Any, Optional

ENV_LIBRARY = "DAZURIVEDI_LIBRARY"

_c_int32 = ctypes.c_int32
_c_uint32 = ctypes.c_uint32
_c_void_p = ctypes.c_void_p


class Extents(ctypes.Structure):
    """scrivel_extents_t: the six sizes of a laid-out shape."""

    _fields_ = [(name, _c_int32) for name in
                ("width", "height", "int_width", "int_height", "buffer_width", "buffer_height")]


class Frame(ctypes.Structure):
    """scrivel_frame_t: what a blend draws onto."""

    _fields_ = [("format", _c_uint32), ("width", _c_int32), ("height", _c_int32),
                ("matrix", _c_uint32), ("range", _c_uint32), ("flags", _c_uint32)]


class PlacedOverlay(ctypes.Structure):
    """scrivel_overlay_t: premultiplied pixels at a place on a frame."""

    _fields_ = [("pixels", _c_void_p), ("stride", ctypes.c_size_t), ("x", _c_int32),
                ("y", _c_int32), ("width", _c_int32), ("height", _c_int32)]


# The header's frame formats, matrices, ranges and flags that the package uses.
FRAME_GRAY8, FRAME_BGRA, FRAME_ARGB, FRAME_RGB, FRAME_BGR = 9, 10, 12, 18, 19
MATRIX_BT601, RANGE_FULL, FRAME_PREMULTIPLIED = 0, 1, 1


def _library_path() -> str:
    """The library to load: $DAZURIVEDI_LIBRARY, else the one installed with
    this package (the path cmake --install recorded beside it), else the
    dynamic loader's search for dazurivedi.so.1."""
    path = os.environ.get(ENV_LIBRARY)
    if path:
        return path
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return "dazurivedi.so.1"
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         _installed.LIBRARY))


_QUICK = ("scrivel_shape_set_fontsize", "scrivel_shape_set_text", "scrivel_shape_set_rotation",
          "scrivel_shape_set_font_color", "scrivel_shape_set_outline_color",
          "scrivel_shape_set_bg_color", "scrivel_shape_set_spacing", "scrivel_shape_get_extents",
          "scrivel_err_to_str")

MESSAGE_FUNC = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, _c_void_p)


def _declare(lib: ctypes.CDLL, names: Optional[tuple] = None) -> None:
    signatures = {
        "scrivel_init": (_c_int32, [ctypes.POINTER(_c_void_p), _c_uint32]),
        "scrivel_destroy": (None, [_c_void_p]),
        "scrivel_err_to_str": (ctypes.c_char_p, [_c_int32]),
        "scrivel_set_palette": (_c_int32, [_c_void_p, _c_uint32, _c_uint32, ctypes.POINTER(_c_uint32)]),
        "scrivel_set_font_file": (_c_int32, [_c_void_p, _c_uint32, ctypes.c_char_p]),
        "scrivel_set_context_message_callback": (None, [_c_void_p, MESSAGE_FUNC, _c_void_p]),
        "scrivel_shape_create": (None, [_c_void_p, ctypes.POINTER(_c_void_p)]),
        "scrivel_shape_destroy": (None, [_c_void_p]),
        "scrivel_shape_set_fontsize": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_set_text": (None, [_c_void_p, ctypes.c_char_p]),
        "scrivel_shape_set_rotation": (None, [_c_void_p, _c_int32]),
        "scrivel_shape_set_font_color": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_set_outline_color": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_set_bg_color": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_set_spacing": (_c_int32, [_c_void_p, _c_uint32]),
        "scrivel_shape_get_extents": (None, [ctypes.POINTER(ctypes.POINTER(Extents)), _c_void_p]),
        "scrivel_shape_update": (_c_int32, [_c_void_p]),
        # Buffers, planes and strides are passed as addresses (ints): the
        # cheapest arguments.
        "scrivel_shape_render": (_c_int32, [_c_void_p, _c_void_p]),
        "scrivel_blend_create": (_c_int32, [ctypes.POINTER(_c_void_p)]),
        "scrivel_blend_destroy": (None, [_c_void_p]),
        "scrivel_blend_prepare": (_c_int32, [_c_void_p, _c_void_p, _c_uint32, _c_void_p]),
        "scrivel_blend_apply": (None, [_c_void_p, _c_void_p, _c_void_p]),
    }
    for name, (restype, argtypes) in signatures.items():
        if names is not None and name not in names:
            continue
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


log = logging.getLogger("dazurivedi")
_PREFIX = b"dazurivedi: "
_LEVELS = {3: logging.ERROR, 4: logging.WARNING}  # syslog's LOG_ERR, LOG_WARNING


@MESSAGE_FUNC
def on_message(priority: int, text: bytes, _user_data: Any) -> None:
    """The contexts' message callback. It runs on the thread whose library
    call logged (ctypes takes the GIL for it); nothing may propagate back
    into the library."""
    try:
        if text.startswith(_PREFIX):
            text = text[len(_PREFIX):]
        log.log(_LEVELS.get(priority, logging.WARNING), "%s",
                text.decode("utf-8", "replace").rstrip())
    except BaseException:  # noqa: BLE001 - a callback must return normally
        pass


library_path = _library_path()
try:
    lib = ctypes.CDLL(library_path)
    quick = ctypes.PyDLL(library_path)
except OSError as error:
    raise ImportError(
        f"dazurivedi: cannot load the library {library_path!r} ({error}); install it with "
        f"cmake --install, or point ${ENV_LIBRARY} at a dazurivedi.so.1") from error
_declare(lib)
_declare(quick, _QUICK)

# Contexts that take their messages through on_message. When the interpreter
# shuts down they give them back to the library's own way (syslog, or the
# application's callback), before the callback's code goes away.
contexts: "weakref.WeakValueDictionary[int, Any]" = weakref.WeakValueDictionary()


@atexit.register
def _release_callbacks() -> None:
    for ctx in list(contexts.keys()):
        lib.scrivel_set_context_message_callback(ctx, MESSAGE_FUNC(), None)


def error_text(code: int) -> str:
    return quick.scrivel_err_to_str(code).decode("ascii", "replace")
