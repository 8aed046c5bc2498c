"""Compositing overlays onto numpy frames, and conversion to PIL."""
import operator

import numpy as np

from ._overlay import Overlay

_255 = np.uint16(255)
_127 = np.uint16(127)


def _factors(src, channels):
    """Per-pixel terms of OVER for `channels` frame channels: the inverse
    alpha (per pixel as uint64 for four channels, per channel as uint16 for
    three) and 255 x source + 127 per channel (uint16)."""
    alpha = src[..., 3]
    if channels == 4:
        inverse = np.subtract(_255, alpha, dtype=np.uint64)[..., None]
        source = np.multiply(src, _255, dtype=np.uint16)
    else:
        # Channel by channel: numpy copies a (h, w) plane of stride 3 or 4
        # quickly, but a trailing axis of length 3 only slowly.
        inverse1 = np.subtract(_255, alpha, dtype=np.uint16)
        inverse = np.empty(src.shape[:2] + (3,), np.uint16)
        colour = np.empty(src.shape[:2] + (3,), np.uint8)
        for c in range(3):
            inverse[..., c] = inverse1
            colour[..., c] = src[..., c]
        source = np.multiply(colour, _255, dtype=np.uint16)
    source += _127
    return inverse, source


def blend(frame, overlay, x=0, y=0):
    """Draws a premultiplied BGRA overlay onto a uint8 frame, in place.

    frame: (height, width, 3) BGR or (height, width, 4) BGRA, uint8; a BGRA
    frame is taken as premultiplied (an opaque frame is both). overlay: an
    Overlay (drawn again only after a change) or a (h, w, 4) uint8 array as
    Overlay.render() returns. (x, y) is the overlay's top-left corner in the
    frame; any position works, and what lies outside the frame is left out.

    Each channel becomes round(overlay + frame x (255 - alpha) / 255): the
    premultiplied OVER operator, exactly rounded. Returns the frame.
    """
    prepared = None
    if isinstance(overlay, Overlay):
        src, prepared = overlay._blend_source()
    else:
        src = np.asarray(overlay)
        if src.dtype != np.uint8 or src.ndim != 3 or src.shape[2] != 4:
            raise ValueError("overlay must be an Overlay or a (height, width, 4) uint8 array")
    if not isinstance(frame, np.ndarray) or frame.dtype != np.uint8 or frame.ndim != 3 \
            or frame.shape[2] not in (3, 4):
        raise ValueError("frame must be a (height, width, 3 or 4) uint8 numpy array")
    if not frame.flags.writeable:
        raise ValueError("frame is read-only")
    x, y = operator.index(x), operator.index(y)
    frame_height, frame_width, channels = frame.shape
    height, width = src.shape[:2]
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + width, frame_width), min(y + height, frame_height)
    if x0 >= x1 or y0 >= y1:
        return frame
    region = frame[y0:y1, x0:x1]
    rows, columns = slice(y0 - y, y1 - y), slice(x0 - x, x1 - x)
    if prepared is None:
        inverse, source = _factors(src[rows, columns], channels)
    else:
        if channels not in prepared:
            prepared[channels] = _factors(src, channels)
        inverse, source = (a[rows, columns] for a in prepared[channels])
    # The frame is widened into a C-ordered uint16 array whatever its own
    # layout, so that each pass below is uint16 with uint16: numpy's fast
    # loops (a uint8 operand would be converted chunk by chunk on the way).
    t = np.empty(region.shape, np.uint16)
    np.copyto(t, region)
    if channels == 4:
        # Four uint16 channels make one uint64: one multiplication scales all
        # four by the pixel's inverse alpha (no product exceeds 16 bits).
        lanes = t.view(np.uint64)
        np.multiply(lanes, inverse, out=lanes)
    else:
        np.multiply(t, inverse, out=t)
    # frame x (255 - a) + 255 x overlay + 127 <= 65152, and the division
    # rounds to nearest: x / 255 never ends in exactly .5.
    np.add(t, source, out=t)
    np.floor_divide(t, _255, out=t)
    np.copyto(region, t, casting="unsafe")
    return frame


def unpremultiply(bgra):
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


def to_pil(overlay):
    """An Overlay or a premultiplied BGRA array as an RGBA PIL image (PIL is
    imported only here)."""
    from PIL import Image

    bgra = overlay.render() if isinstance(overlay, Overlay) else overlay
    return Image.fromarray(unpremultiply(bgra), "RGBA")
