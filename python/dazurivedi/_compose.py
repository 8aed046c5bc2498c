"""Compositing overlays onto numpy frames with the library's blend, and
conversion to PIL."""
import ctypes
import operator
import threading
from typing import TYPE_CHECKING, Optional, Tuple, Union

import numpy as np

from . import _binding
from ._binding import Frame, PlacedOverlay, lib
from ._overlay import Overlay, OverlayError, _address

if TYPE_CHECKING:
    from PIL import Image

def _new_blend() -> int:
    blend = ctypes.c_void_p()
    code = lib.scrivel_blend_create(ctypes.byref(blend))
    if code != 0:
        raise OverlayError(code, "scrivel_blend_create")
    return blend.value


class _ThreadState:
    """What a thread's calls of blend() reuse: a blend for rendered arrays
    (prepared again on every call: the array may have changed; its working
    storage kept), and the plane and stride arrays of the apply."""

    def __init__(self) -> None:
        self.blend = _new_blend()
        self.planes = (ctypes.c_void_p * 1)()
        self.strides = (ctypes.c_ssize_t * 1)()
        self.planes_address = ctypes.addressof(self.planes)
        self.strides_address = ctypes.addressof(self.strides)

    def __del__(self) -> None:
        if lib is not None:
            lib.scrivel_blend_destroy(self.blend)


_local = threading.local()


def _thread_state() -> _ThreadState:
    state = getattr(_local, "state", None)
    if state is None:
        state = _local.state = _ThreadState()
    return state


def _frame_layout(frame: np.ndarray) -> Optional[Tuple[int, int, int]]:
    """How the library takes the frame's memory as it is: (format, address of
    the first row, flags), or None when its pixels are not side by side in
    its rows (a copy is blended then). The rows may lie any way apart, up in
    memory too; a view with its channels reversed is the reversed format."""
    strides = frame.strides
    if frame.ndim == 2 or frame.shape[2] == 1:
        return (_binding.FRAME_GRAY8, _address(frame), 0) if strides[1] == 1 else None
    channels = frame.shape[2]
    if strides[1] != channels:
        return None
    bgra = channels == 4
    flags = _binding.FRAME_PREMULTIPLIED if bgra else 0
    if strides[2] == 1:
        return (_binding.FRAME_BGRA if bgra else _binding.FRAME_BGR, _address(frame), flags)
    if strides[2] == -1:  # channel 0 is the last byte of each pixel
        return (_binding.FRAME_ARGB if bgra else _binding.FRAME_RGB, _address(frame) - channels + 1, flags)
    return None


def _pixels(overlay: np.ndarray) -> np.ndarray:
    """The array as the library reads overlay pixels: whole 4-byte aligned
    words side by side in each row."""
    strides = overlay.strides
    if (strides[2] != 1 or strides[1] != 4 or strides[0] % 4 or strides[0] < 4 * overlay.shape[1]
            or _address(overlay) % 4):
        return np.ascontiguousarray(overlay)
    return overlay


def _prepare(blend: int, pixels: np.ndarray, x: int, y: int, key: tuple) -> None:
    """Prepares the blend for the pixels at (x, y) on frames described by
    key (format, width, height, flags)."""
    frame = Frame(key[0], key[1], key[2], _binding.MATRIX_BT601, _binding.RANGE_FULL, key[3])
    placed = PlacedOverlay(_address(pixels), pixels.strides[0], x, y, pixels.shape[1], pixels.shape[0])
    code = lib.scrivel_blend_prepare(blend, ctypes.addressof(placed), 1, ctypes.addressof(frame))
    if code != 0:
        raise OverlayError(code, "scrivel_blend_prepare")


def blend(frame: np.ndarray, overlay: Union[Overlay, np.ndarray], x: int = 0, y: int = 0) -> np.ndarray:
    """Draws a premultiplied BGRA overlay onto a uint8 frame, in place.

    frame: (height, width, 3) BGR, (height, width, 4) BGRA, or (height,
    width) or (height, width, 1) gray, uint8; any strides (a view, a window,
    rows upside down; frames whose pixels are not side by side are blended
    through a copy of the part under the overlay). A BGRA frame is taken as
    premultiplied (an opaque frame is both); a gray frame gets the overlay's
    BT.601 luma in full range. overlay: an Overlay (rendered and prepared
    again only after a change, or for another frame size or place) or a
    (h, w, 4) uint8 array as Overlay.render() returns. (x, y) is the
    overlay's top-left corner in the frame; any position works, and what
    lies outside the frame is left out.

    Each channel becomes overlay + frame x (255 - alpha) / 255, the frame's
    share rounded down: the premultiplied OVER operator as GStreamer's blend
    rounds it (BGRA frames: their alpha alike). Returns the frame.
    """
    if not isinstance(frame, np.ndarray) or frame.dtype != np.uint8 or not (
            frame.ndim == 2 or (frame.ndim == 3 and frame.shape[2] in (1, 3, 4))):
        raise ValueError("frame must be a (height, width, 3 or 4) or (height, width) uint8 numpy array")
    if not frame.flags.writeable:
        raise ValueError("frame is read-only")
    x, y = operator.index(x), operator.index(y)
    state = _thread_state()
    if isinstance(overlay, Overlay):
        with overlay._lock:
            pixels = overlay._blend_source()
            if overlay._blend is None:
                overlay._blend = _new_blend()
            return _blend_onto(frame, pixels, x, y, overlay, overlay._blend, state)
    pixels = np.asarray(overlay)
    if pixels.dtype != np.uint8 or pixels.ndim != 3 or pixels.shape[2] != 4:
        raise ValueError("overlay must be an Overlay or a (height, width, 4) uint8 array")
    return _blend_onto(frame, _pixels(pixels), x, y, None, state.blend, state)


def _blend_onto(frame: np.ndarray, pixels: np.ndarray, x: int, y: int, owner: Optional[Overlay],
                handle: int, state: _ThreadState) -> np.ndarray:
    """Prepares the blend (an Overlay's, with its lock held: only when the
    overlay, the frame's description or the place changed since its last
    preparation) and applies it."""
    height, width = pixels.shape[:2]
    if x >= frame.shape[1] or y >= frame.shape[0] or x + width <= 0 or y + height <= 0:
        return frame  # nothing on the frame (and the place fits 32 bits from here on)
    target, fx, fy = frame, x, y
    layout = _frame_layout(frame)
    if layout is None:
        # Pixels not side by side: the part under the overlay is copied, blended and put back.
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, frame.shape[1]), min(y + height, frame.shape[0])
        target, fx, fy = np.ascontiguousarray(frame[y0:y1, x0:x1]), x - x0, y - y0
        layout = _frame_layout(target)
        assert layout is not None
    key = (layout[0], target.shape[1], target.shape[0], layout[2], fx, fy)
    if owner is None:
        _prepare(handle, pixels, fx, fy, key)
    elif owner._blend_key != key:
        owner._blend_key = None
        _prepare(handle, pixels, fx, fy, key)
        owner._blend_key = key
    state.planes[0] = layout[1]
    state.strides[0] = target.strides[0]
    lib.scrivel_blend_apply(handle, state.planes_address, state.strides_address)
    if target is not frame:
        frame[y0:y1, x0:x1] = target
    return frame


def unpremultiply(bgra: np.ndarray) -> np.ndarray:
    """A premultiplied BGRA uint8 array as straight-alpha RGBA, rounded as
    cairo does when it writes a PNG: (c x 255 + a / 2) / a, 0 where a is 0."""
    bgra = np.asarray(bgra)
    alpha = bgra[..., 3].astype(np.uint32)[..., None]
    colour = bgra[..., 2::-1].astype(np.uint32)  # R, G, B
    straight = (colour * 255 + alpha // 2) // np.maximum(alpha, 1)
    rgba = np.empty(bgra.shape, np.uint8)
    rgba[..., :3] = np.where(alpha > 0, np.minimum(straight, 255), 0)
    rgba[..., 3] = bgra[..., 3]
    return rgba


def to_pil(overlay: Union[Overlay, np.ndarray]) -> "Image.Image":
    """An Overlay (see Overlay.to_pil) or a premultiplied BGRA array as an
    RGBA PIL image (PIL is imported only here)."""
    if isinstance(overlay, Overlay):
        return overlay.to_pil()
    from PIL import Image

    return Image.fromarray(unpremultiply(overlay), "RGBA")
