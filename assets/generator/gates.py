"""Film-gate frames: per gate three edge styles of ten frames, an empty "OFF" frame,
and ten negative and ten positive perforation frames, all 8-bit RGBA.

A perforation frame is the film's edge: an opaque band along the strip, holes and all, and
transparent beside it. The negative is the positive with its tones turned over: black film
with the light through its holes, where the positive is white film with dark holes. Either way
the holes stand out from the band and the band from the black gate metal around it."""

import numpy as np

import pngio
from common import rng

# id, frame (w, h), opening (left, top, right, bottom), perforation frame (w, h),
# perforations per opening height
GATES = [
    ("film_gates_super_8mm_133", (4096, 2254), (780, 50, 3640, 2204), (1077, 2254), 1),
    ("film_gates_standard_16mm_137", (4096, 2254), (620, 50, 3490, 2204), (663, 2254), 1),
    ("film_gates_super_16mm_166", (4420, 2254), (580, 50, 4260, 2204), (663, 2254), 1),
    ("film_gates_ultra_16mm_185", (4096, 2254), (380, 200, 3740, 2050), (663, 2254), 1),
    ("film_gates_academy_super_35mm_137", (4096, 2254), (620, 50, 3490, 2204), (791, 2254), 4),
    ("film_gates_widescreen_35mm_185", (4096, 1654), (624, 36, 3490, 1616), (790, 1654), 3),
    ("film_gates_ultra_panavision_65mm_276", (8400, 2808), (590, 50, 7800, 2750), (790, 2808), 5),
]

STYLES = ["neat_normal", "neat_sharp", "neat_rounded"]
FRAMES = 10


def _edge_profile(r, n, amplitude, scale):
    """Smooth random offsets along an edge of n pixels (low-frequency waviness)."""
    knots = max(2, n // scale + 2)
    values = r.normal(0.0, amplitude, knots)
    return np.interp(np.arange(n) / scale, np.arange(knots), values).astype(np.float32)


def _ramp(distance, softness):
    """Opacity from the signed distance into the metal (positive = outside the opening)."""
    return np.clip(0.5 + distance / softness, 0.0, 1.0)


def style_frame(gate, style, frame):
    """Black gate metal (alpha 255) outside the opening, transparent inside."""
    _, (w, h), (left, top, right, bottom), _, _ = GATES[gate]
    # The seed follows the geometry, so gates that share it share their frames.
    r = rng("gate", w, h, left, top, right, bottom, style, frame)
    softness = {"neat_normal": 3.0, "neat_sharp": 0.8, "neat_rounded": 4.0}[style]
    wobble = {"neat_normal": 1.5, "neat_sharp": 0.4, "neat_rounded": 2.0}[style]
    shift = r.normal(0.0, 1.0, 4)
    edge_l = left + shift[0] + _edge_profile(r, h, wobble, 97)
    edge_r = right + shift[1] + _edge_profile(r, h, wobble, 89)
    edge_t = top + shift[2] + _edge_profile(r, w, wobble, 101)
    edge_b = bottom + shift[3] + _edge_profile(r, w, wobble, 83)

    alpha = np.full((h, w), 255, np.uint8)
    band = int(np.ceil(softness + 4 * wobble + 8))
    x0, x1 = left + band, right - band
    y0, y1 = top + band, bottom - band
    alpha[y0:y1, x0:x1] = 0
    xs = np.arange(w, dtype=np.float32) + 0.5
    ys = np.arange(h, dtype=np.float32) + 0.5

    def fill(ya, yb, xa, xb):
        ya, yb, xa, xb = max(ya, 0), min(yb, h), max(xa, 0), min(xb, w)
        if ya >= yb or xa >= xb:
            return
        X = xs[None, xa:xb]
        Y = ys[ya:yb, None]
        d = np.maximum.reduce([edge_l[ya:yb, None] - X, X - edge_r[ya:yb, None],
                               edge_t[None, xa:xb] - Y, Y - edge_b[None, xa:xb]])
        if style == "neat_rounded":
            radius = 0.045 * min(right - left, bottom - top)
            cx = np.clip(X, left + radius, right - radius)
            cy = np.clip(Y, top + radius, bottom - radius)
            corner = np.hypot(X - cx, Y - cy) - radius
            in_corner = (np.abs(X - cx) > 0) & (np.abs(Y - cy) > 0)
            d = np.where(in_corner, np.maximum(d, corner), d)
        alpha[ya:yb, xa:xb] = np.rint(_ramp(d, softness) * 255).astype(np.uint8)

    pad = band + 2
    corner_pad = int(0.05 * min(right - left, bottom - top)) + pad
    # the four edge bands, then the corners of a rounded opening
    fill(top - pad, bottom + pad, left - pad, left + pad)
    fill(top - pad, bottom + pad, right - pad, right + pad)
    fill(top - pad, top + pad, left - pad, right + pad)
    fill(bottom - pad, bottom + pad, left - pad, right + pad)
    if style == "neat_rounded":
        for ya, xa in ((top - pad, left - pad), (top - pad, right - corner_pad),
                       (bottom - corner_pad, left - pad), (bottom - corner_pad, right - corner_pad)):
            fill(ya, ya + corner_pad + pad, xa, xa + corner_pad + pad)

    # a few specks of dirt caught on the gate edge
    for _ in range(int(r.integers(2, 7))):
        side = r.integers(0, 4)
        if side < 2:
            y = int(r.uniform(top, bottom))
            x = int((edge_l if side == 0 else edge_r)[y])
        else:
            x = int(r.uniform(left, right))
            y = int((edge_t if side == 2 else edge_b)[x])
        rad = r.uniform(2.0, 9.0)
        ya, yb = max(int(y - rad - 1), 0), min(int(y + rad + 2), h)
        xa, xb = max(int(x - rad - 1), 0), min(int(x + rad + 2), w)
        Y, X = ys[ya:yb, None], xs[None, xa:xb]
        speck = np.hypot(X - x, Y - y) <= rad
        alpha[ya:yb, xa:xb][speck] = 255

    rgba = np.zeros((h, w, 4), np.uint8)
    rgba[..., 3] = alpha
    # The metadata names the geometry, not the gate, so that shared frames stay identical.
    return _encode(rgba, {"Frame": f"{w}x{h}", "Opening": f"{left},{top},{right},{bottom}",
                          "Style": style, "Index": frame})


def empty_frame(gate):
    _, (w, h), _, _, _ = GATES[gate]
    return _encode(np.zeros((h, w, 4), np.uint8), {"Gate": GATES[gate][0], "Style": "empty"})


def perforation_frame(gate, positive, frame):
    """Transparent but for the film's band along the strip: white film with dark holes on a
    positive, black film with light holes on a negative."""
    gid, (w, h), (left, top, right, bottom), (pw, ph), per_opening = GATES[gate]
    film_value, hole_value = (255, 0) if positive else (0, 255)
    # Shapes do not depend on the polarity: both sets show the same strip.
    r = rng("perforation", gid, frame)
    rgba = np.zeros((ph, pw, 4), np.uint8)
    band_l, band_r = int(0.18 * pw), int(0.82 * pw)
    pitch = (bottom - top) / per_opening * ph / h
    hole_w = 0.42 * (band_r - band_l)
    hole_h = 0.5 * pitch if per_opening > 1 else 0.28 * pitch
    radius = 0.22 * min(hole_w, hole_h)
    phase = r.uniform(0.0, pitch)
    cx = (band_l + band_r) / 2 + r.normal(0.0, 1.5)
    X = np.arange(band_l, band_r, dtype=np.float32)[None, :] + 0.5
    Y = np.arange(ph, dtype=np.float32)[:, None] + 0.5
    cy = np.round((Y - phase) / pitch) * pitch + phase
    qx = np.maximum(np.abs(X - cx) - (hole_w / 2 - radius), 0)
    qy = np.maximum(np.abs(Y - cy) - (hole_h / 2 - radius), 0)
    hole = np.hypot(qx, qy) - radius  # negative inside a hole
    film = np.clip(0.5 + hole / 1.5, 0, 1)  # 0 inside a hole, 1 on the film
    edge = np.minimum(np.abs(X - band_l), np.abs(band_r - X))
    opacity = np.broadcast_to(np.clip(edge / 2.0, 0, 1), film.shape)
    opacity = opacity * (0.92 + 0.08 * r.random((1, band_r - band_l)))
    band = rgba[:, band_l:band_r]
    grey = np.rint(film_value * film + hole_value * (1 - film)).astype(np.uint8)
    band[..., 0:3] = grey[..., None]
    band[..., 3] = np.rint(opacity * 255).astype(np.uint8)
    return _encode(rgba, {"Gate": gid, "Perforation": "positive" if positive else "negative",
                          "Frame": frame})


def _encode(rgba, fields):
    return pngio.encode(rgba, [pngio.phys_chunk(), pngio.xmp_chunk(fields)], level=6,
                        large=True)


def tasks(gate):
    """The frames of one gate in stored order: three styles of ten, the empty frame,
    then ten negative and ten positive perforation frames."""
    items = []
    for style in STYLES:
        items += [("style", gate, style, f) for f in range(FRAMES)]
    items.append(("empty", gate))
    items += [("perf", gate, False, f) for f in range(FRAMES)]
    items += [("perf", gate, True, f) for f in range(FRAMES)]
    return items


def make(task):
    kind = task[0]
    if kind == "style":
        return style_frame(*task[1:])
    if kind == "empty":
        return empty_frame(task[1])
    return perforation_frame(*task[1:])
