"""Film-damage sprites: dust, hairs and scratches, light damage on black, 8-bit RGB."""

import numpy as np

import pngio
from common import rng, to_u8

# (library, run order of sizes as (width, height), images per size, tinted image count)
LIBRARIES = {
    "dust": ([(128, 128), (16, 16), (32, 32), (64, 64)], 200, 12),
    "hairs": ([(128, 128), (256, 256), (64, 64)], 200, 207),
    "scratches": ([(256, 1024), (64, 128), (128, 256), (128, 512)], 50, 2),
}

# Channel factors of the tinted sprites: warm or cool casts whose channels differ by
# at most 0.13 of full scale (34 of 255).
TINTS = [(1.0, 0.94, 0.87), (0.88, 0.95, 1.0), (1.0, 0.9, 0.95), (0.9, 1.0, 0.93)]


def _dust(r, w, h):
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    img = np.zeros((h, w), np.float32)
    for _ in range(int(r.integers(1, 5))):
        cx, cy = r.uniform(0.3, 0.7) * w, r.uniform(0.3, 0.7) * h
        base = r.uniform(0.05, 0.22) * w
        # an irregular blotch: a few overlapping elliptic blobs
        for _ in range(int(r.integers(1, 4))):
            ox, oy = cx + r.normal(0, base * 0.5), cy + r.normal(0, base * 0.5)
            sx, sy = base * r.uniform(0.3, 1.0), base * r.uniform(0.3, 1.0)
            blob = np.exp(-(((xx - ox) / sx) ** 2 + ((yy - oy) / sy) ** 2) ** 1.5)
            img = np.maximum(img, blob * r.uniform(0.55, 1.0))
    grain = 1.0 - 0.25 * r.random((h, w), dtype=np.float32)
    img *= grain
    img[img < 0.02] = 0.0
    peak = img.max()
    return img / peak if peak > 0 else img


def _hair(r, w, h):
    img = np.zeros((h, w), np.float32)
    # a cubic Bezier stroke through the picture, sampled every half pixel
    p = np.array([[r.uniform(0.1, 0.9) * w, r.uniform(0.1, 0.9) * h] for _ in range(4)])
    length = np.sum(np.hypot(*np.diff(p, axis=0).T))
    t = np.linspace(0.0, 1.0, max(8, int(length * 2)))[:, None]
    pts = ((1 - t) ** 3 * p[0] + 3 * (1 - t) ** 2 * t * p[1] + 3 * (1 - t) * t ** 2 * p[2] +
           t ** 3 * p[3])
    width = r.uniform(0.6, 1.4) * max(1.0, w / 128.0)
    strength = r.uniform(0.6, 1.0) * (0.75 + 0.25 * np.sin(t[:, 0] * r.uniform(3, 9)))
    reach = int(np.ceil(width)) + 1
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            xi = np.floor(pts[:, 0]).astype(int) + dx
            yi = np.floor(pts[:, 1]).astype(int) + dy
            inside = (xi >= 0) & (xi < w) & (yi >= 0) & (yi < h)
            d = np.hypot(xi + 0.5 - pts[:, 0], yi + 0.5 - pts[:, 1])
            v = np.clip(1.0 - d / width, 0.0, 1.0) * strength
            np.maximum.at(img, (yi[inside], xi[inside]), v[inside].astype(np.float32))
    return img


def _scratch(r, w, h):
    img = np.zeros((h, w), np.float32)
    y = np.arange(h, dtype=np.float32)[:, None]
    x = np.arange(w, dtype=np.float32)[None, :] + 0.5
    for _ in range(int(r.integers(1, 4))):
        x0 = r.uniform(0.2, 0.8) * w
        drift = r.uniform(-0.04, 0.04) * w * (y / h) + r.uniform(0.2, 1.5) * np.sin(
            y / h * r.uniform(2, 8) + r.uniform(0, 6.28))
        width = r.uniform(0.5, 1.6) * max(1.0, w / 128.0)
        along = np.clip(np.sin(np.pi * (y / h) * r.uniform(0.8, 1.0)) * 1.3, 0, 1)
        along = along * (0.7 + 0.3 * r.random((h, 1)))
        start, stop = sorted(r.uniform(0.0, 1.0, 2) * h)
        if stop - start < 0.4 * h:
            start, stop = 0.0, float(h)
        along[(y[:, 0] < start) | (y[:, 0] > stop)] = 0
        line = np.clip(1.0 - np.abs(x - (x0 + drift)) / width, 0, 1) * along
        img = np.maximum(img, line * r.uniform(0.6, 1.0))
    return img


_DRAW = {"dust": _dust, "hairs": _hair, "scratches": _scratch}


def tinted_indices(library):
    sizes, per_size, tinted = LIBRARIES[library]
    total = len(sizes) * per_size
    return set(rng(library, "tinted").choice(total, size=tinted, replace=False).tolist())


def make_sprite(library, index, tinted):
    sizes, per_size, _ = LIBRARIES[library]
    w, h = sizes[index // per_size]
    r = rng(library, index)
    grey = _DRAW[library](r, w, h)
    if tinted:
        # the brightest pixel carries the tint, so the channels really differ
        grey = grey / max(grey.max(), 1e-6)
        factors = TINTS[index % len(TINTS)]
        rgb = np.stack([to_u8(grey * f) for f in factors], axis=-1)
    else:
        g = to_u8(grey)
        rgb = np.stack([g, g, g], axis=-1)
    return pngio.encode(rgb, [pngio.text_chunk("Software", pngio.SOFTWARE)], level=9)


def tasks(library):
    sizes, per_size, _ = LIBRARIES[library]
    tinted = tinted_indices(library)
    return [(library, i, i in tinted) for i in range(len(sizes) * per_size)]
