"""dazurivedi: shaped, cached text overlays as numpy arrays.

    import dazurivedi
    clock = dazurivedi.Overlay("12:30:45", size=48, background=0x80000000)
    bgra = clock.render()                  # (h, w, 4) uint8, premultiplied BGRA
    dazurivedi.blend(frame, clock, 20, 20) # onto a BGR, BGRA or gray uint8 frame

The library is loaded from $DAZURIVEDI_LIBRARY when set, else from where
cmake --install put it beside this package, else by the dynamic loader
(dazurivedi.so.1). The messages of the package's own contexts go to the
logger "dazurivedi"; importing it changes nothing else in the process.
"""
from ._binding import library_path
from ._compose import blend, to_pil, unpremultiply
from ._overlay import (ERR_FONT_FACE, ERR_FONT_FILE, ERR_FONT_INDEX, ERR_FORMAT, ERR_INTERNAL,
                       ERR_NO_PALETTE, ERR_NOT_SUPPORTED, ERR_PALETTE_SIZE,
                       ERR_PALETTE_TRANSPARENT, ERR_ROTATION, ERR_RUN_SIZE, ERR_TEXT, ERR_WIDTH,
                       MIN_SIZE, OK, SPACING_FONT, SPACING_RUNS, Overlay, OverlayError)
from ._version import __version__

__all__ = [
    "Overlay", "OverlayError", "blend", "to_pil", "unpremultiply", "library_path", "OK",
    "ERR_INTERNAL", "ERR_ROTATION", "ERR_TEXT", "ERR_FORMAT", "ERR_WIDTH", "ERR_NOT_SUPPORTED",
    "ERR_NO_PALETTE", "ERR_PALETTE_SIZE", "ERR_PALETTE_TRANSPARENT", "ERR_FONT_INDEX",
    "ERR_FONT_FILE", "ERR_FONT_FACE", "ERR_RUN_SIZE", "MIN_SIZE", "SPACING_FONT", "SPACING_RUNS",
    "__version__",
]
