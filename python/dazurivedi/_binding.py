"""Loading dazurivedi.so.1 with ctypes and declaring the functions used.

Calls through `lib` (ctypes.CDLL) release the GIL, so layouts and renders
of different overlays run in parallel in different threads. The setters,
which only store a value, are called through `quick` (ctypes.PyDLL, the same
library) with the GIL held: releasing and taking it again would cost more
than they do, and between threads far more.
"""
import atexit
import ctypes
import logging
import os

ENV_LIBRARY = "DAZURIVEDI_LIBRARY"

_c_int32 = ctypes.c_int32
_c_uint32 = ctypes.c_uint32
_c_void_p = ctypes.c_void_p


class Extents(ctypes.Structure):
    """scrivel_extents_t: the six sizes of a laid-out shape."""

    _fields_ = [(name, _c_int32) for name in
                ("width", "height", "int_width", "int_height", "buffer_width", "buffer_height")]


def _library_path():
    """The library to load: $DAZURIVEDI_LIBRARY, else the one installed with
    this package (the path cmake --install recorded beside it), else the
    dynamic loader's search for dazurivedi.so.1."""
    path = os.environ.get(ENV_LIBRARY)
    if path:
        return path
    try:
        from . import _installed
    except ImportError:
        return "dazurivedi.so.1"
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         _installed.LIBRARY))


_QUICK = ("scrivel_shape_set_fontsize", "scrivel_shape_set_text", "scrivel_shape_set_rotation",
          "scrivel_shape_set_font_color", "scrivel_shape_set_outline_color",
          "scrivel_shape_set_bg_color", "scrivel_shape_get_extents", "scrivel_err_to_str")


def _declare(lib, names=None):
    signatures = {
        "scrivel_init": (_c_int32, [ctypes.POINTER(_c_void_p), _c_uint32]),
        "scrivel_destroy": (None, [_c_void_p]),
        "scrivel_err_to_str": (ctypes.c_char_p, [_c_int32]),
        "scrivel_set_palette": (_c_int32, [_c_void_p, _c_uint32, _c_uint32, ctypes.POINTER(_c_uint32)]),
        "scrivel_set_font_file": (_c_int32, [_c_void_p, _c_uint32, ctypes.c_char_p]),
        "scrivel_shape_create": (None, [_c_void_p, ctypes.POINTER(_c_void_p)]),
        "scrivel_shape_destroy": (None, [_c_void_p]),
        "scrivel_shape_set_fontsize": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_set_text": (None, [_c_void_p, ctypes.c_char_p]),
        "scrivel_shape_set_rotation": (None, [_c_void_p, _c_int32]),
        "scrivel_shape_set_font_color": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_set_outline_color": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_set_bg_color": (None, [_c_void_p, _c_uint32]),
        "scrivel_shape_get_extents": (None, [ctypes.POINTER(ctypes.POINTER(Extents)), _c_void_p]),
        "scrivel_shape_update": (_c_int32, [_c_void_p]),
        # The buffer is passed as an address (an int): the cheapest argument.
        "scrivel_shape_render": (_c_int32, [_c_void_p, _c_void_p]),
        "scrivel_set_message_callback": (None, [MESSAGE_FUNC, _c_void_p]),
    }
    for name, (restype, argtypes) in signatures.items():
        if names is not None and name not in names:
            continue
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


MESSAGE_FUNC = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, _c_void_p)

log = logging.getLogger("dazurivedi")
_PREFIX = b"dazurivedi: "
_LEVELS = {3: logging.ERROR, 4: logging.WARNING}  # syslog's LOG_ERR, LOG_WARNING


@MESSAGE_FUNC
def _on_message(priority, text, _user_data):
    # Runs on the thread whose library call logged (ctypes takes the GIL for
    # it); nothing may propagate back into the library.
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

# The first scrivel_init() of a process sets this variable unless it is set
# (see the header). Setting it here, at import, keeps setenv() out of the
# threads that later create overlays.
os.environ.setdefault("QOVA_CAIRO_SCALED_FONT_MAX_HOLDOVERS", "1")

lib.scrivel_set_message_callback(_on_message, None)
# Messages after the interpreter's shutdown starts go back to syslog.
atexit.register(lib.scrivel_set_message_callback, MESSAGE_FUNC(), None)


def error_text(code):
    return quick.scrivel_err_to_str(code).decode("ascii", "replace")
