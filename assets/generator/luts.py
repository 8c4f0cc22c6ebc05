"""The eight embedded 65-point 3D LUTs, in pairs (forward, inverse):
0/1 ACEScct (AP1) <-> Rec.709 display through the ACES output transform,
2/3 DaVinci Wide Gamut <-> Rec.709 gamut (gamma 2.4 both sides),
4/5 Rec.709 display <-> DaVinci Wide Gamut / DaVinci Intermediate log with a tone curve,
6/7 Cineon film log code -> print display with an S-curve, and back.
Blob: two 64-bit little-endian words (edge 65, channels 4), then RGBA float cells with
red fastest, then green, then blue."""

import struct

import numpy as np

import aces
import detmath as dm

EDGE = 65
CHANNELS = 4


def grid():
    v = np.arange(EDGE, dtype=np.float64) / (EDGE - 1)
    b, g, r = np.meshgrid(v, v, v, indexing="ij")  # blue slowest, red fastest
    return np.stack([r, g, b], axis=-1).reshape(-1, 3)


# Cell values are stored on a grid of 2**-16 (the resolution of a 16-bit LUT).
# Rounding to it is exact (a power-of-two scale and rint), every grid value is exact in
# float32, and a difference of a few units in the last place of a double moves a value
# across a rounding boundary only when it lies within about 1e-15 of the midpoint
# between two grid values: far rarer than at the float32 resolution.
GRID = 2.0 ** 16


def quantise(rgb):
    rgb = np.clip(np.nan_to_num(rgb, nan=0.0, posinf=1.0, neginf=0.0), 0.0, 1.0)
    return np.rint(rgb * GRID) / GRID


def blob(rgb):
    cells = np.ones((rgb.shape[0], CHANNELS), np.float32)
    cells[:, :3] = quantise(rgb).astype(np.float32)
    return struct.pack("<QQ", EDGE, CHANNELS) + cells.astype("<f4").tobytes()


# ---- monotone cubic interpolation (Fritsch-Carlson) -------------------------------

class Monotone:
    def __init__(self, xs, ys):
        self.x = np.asarray(xs, np.float64)
        self.y = np.asarray(ys, np.float64)
        h = np.diff(self.x)
        d = np.diff(self.y) / h
        m = np.zeros_like(self.x)
        m[0], m[-1] = d[0], d[-1]
        for k in range(1, len(self.x) - 1):
            if d[k - 1] * d[k] > 0:
                w1, w2 = 2 * h[k] + h[k - 1], h[k] + 2 * h[k - 1]
                m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k])
        self.m = m
        dense = np.linspace(self.x[0], self.x[-1], 200001)
        self._dense_x, self._dense_y = dense, self(dense)

    def __call__(self, x):
        x = np.clip(np.asarray(x, np.float64), self.x[0], self.x[-1])
        k = np.clip(np.searchsorted(self.x, x, side="right") - 1, 0, len(self.x) - 2)
        h = self.x[k + 1] - self.x[k]
        t = (x - self.x[k]) / h
        t2 = t * t
        t3 = t2 * t
        return ((2 * t3 - 3 * t2 + 1) * self.y[k] + (t3 - 2 * t2 + t) * h * self.m[k] +
                (-2 * t3 + 3 * t2) * self.y[k + 1] + (t3 - t2) * h * self.m[k + 1])

    def inverse(self, y):
        return np.interp(y, self._dense_y, self._dense_x)


# ---- gamma 2.4 and DaVinci Wide Gamut ---------------------------------------------

def dec24(v):
    return dm.power(np.clip(v, 0.0, None), 2.4)


def enc24(v):
    return dm.power(np.clip(v, 0.0, 1.0), 1.0 / 2.4)


DWG = [(0.8000, 0.3130), (0.1682, 0.9877), (0.0790, -0.1155)]
REC709_TO_DWG = dm.matmul(dm.inverse(aces.rgb_to_xyz_matrix(DWG, aces.D65)), aces.REC709_TO_XYZ)
DWG_TO_REC709 = dm.inverse(REC709_TO_DWG)

# The grading host's gamut mapping is not published; what is known of it are the red
# corners: Rec.709 red lands at (0.750, 0.249, 0.222) in DWG, and DWG red at
# (0.996, 0, 0.105) in Rec.709 (gamma 2.4 code values). Both conversions follow the
# published matrix everywhere else, except that colours outside Rec.709 are brought into
# it (below). The red corners are reached by a shift that grows smoothly with the red
# excess (r - max(g, b)) / r from RED_KNEE to 1 and is zero below it: greys and every
# colour whose green and blue both exceed an eighth of its red (in linear light) keep
# the matrix. Every Rec.709 colour lies below the knee in DWG (its red primary has an
# excess of 0.862 there), so the shift into Rec.709 touches only colours outside it.
RED_KNEE = 0.875
RED_IN_DWG = tuple(float(v) for v in dec24(np.array([0.750, 0.249, 0.222])))
RED_IN_REC709 = tuple(float(v) for v in dec24(np.array([0.996, 0.0, 0.105])))


def into_rec709_gamut(rgb):
    """Colours with a negative component are moved onto the edge of the gamut along the
    line to the grey of their largest component: the distances (max - c) / max are scaled
    so that the largest becomes 1 (that component becomes exactly 0). Colours inside the
    gamut are returned unchanged."""
    top = np.max(rgb, axis=-1, keepdims=True)
    dist = (top - rgb) / np.where(top > 0.0, top, 1.0)
    far = np.max(dist, axis=-1, keepdims=True)
    moved = top * (1.0 - dist / np.where(far > 1.0, far, 1.0))
    out = np.where(far > 1.0, moved, rgb)
    return np.where(top > 0.0, out, 0.0)


def red_excess_weight(rgb):
    """r times a smooth step of the red excess (r - max(g, b)) / r over [RED_KNEE, 1]:
    1 for pure red, 0 for greys and for colours below the knee, and proportional to the
    colour (a brighter or darker version of a colour is shifted in proportion)."""
    r = rgb[..., 0]
    other = np.maximum(rgb[..., 1], rgb[..., 2])
    with np.errstate(over="ignore"):  # a subnormal r: the excess overflows to +-inf
        excess = (r - other) / np.where(r > 0.0, r, 1.0)
    u = np.clip((excess - RED_KNEE) / (1.0 - RED_KNEE), 0.0, 1.0)
    return np.where(r > 0.0, r * (u * u * (3.0 - 2.0 * u)), 0.0)


class _GamutMap:
    """The published matrix, then (into Rec.709) the move into the gamut, then the
    shift that takes pure red to its pinned image, weighted by the red excess of the
    source colour."""

    def __init__(self, m, pinned_red, into_gamut=None):
        self.m, self.into_gamut = m, into_gamut or (lambda rgb: rgb)
        red = self.into_gamut(dm.apply(m, np.array([1.0, 0.0, 0.0])))
        self.shift = np.asarray(pinned_red) - red

    def __call__(self, rgb):
        out = self.into_gamut(dm.apply(self.m, rgb))
        return out + red_excess_weight(rgb)[..., None] * self.shift


rec709_to_dwg_linear = _GamutMap(REC709_TO_DWG, RED_IN_DWG)
_dwg_to_rec709 = _GamutMap(DWG_TO_REC709, RED_IN_REC709, into_rec709_gamut)


def dwg_to_rec709_linear(rgb):
    # the shift lowers red and blue; where the move into the gamut put blue on the edge
    # (at 0) the shift would take it below, and it stays on the edge instead
    return np.maximum(_dwg_to_rec709(rgb), 0.0)


def di_encode(lin):
    a, b, c, m, cut = 0.0075, 7.0, 0.07329248, 10.44426855, 0.00262409
    return np.where(lin <= cut, lin * m, (dm.log2(np.maximum(lin + a, 1e-30)) + b) * c)


def di_decode(code):
    a, b, c, m, cut = 0.0075, 7.0, 0.07329248, 10.44426855, 0.02740668
    return np.where(code <= cut, code / m, dm.exp2(code / c - b) - a)


# Tone curve from DaVinci Intermediate code to display code (both per channel).
DI_TONE = Monotone([0.0, 0.1796, 0.25, 0.368, 0.5, 0.5325, 0.75, 1.0],
                   [0.0, 0.25, 0.3332, 0.5, 0.704, 0.75, 0.9451, 0.9969])


def dwg_intermediate_to_display(c):
    lin = dwg_to_rec709_linear(di_decode(c))
    return DI_TONE(np.clip(di_encode(np.clip(lin, 0.0, None)), 0.0, 1.0))


def display_to_dwg_intermediate(x):
    code = np.where(x >= DI_TONE.y[-1], 1.0, DI_TONE.inverse(np.clip(x, 0.0, 1.0)))
    lin = rec709_to_dwg_linear(di_decode(code))
    return di_encode(np.clip(lin, 0.0, None))


# ---- Cineon film log ------------------------------------------------------------

CINEON_BLACK = 95.0 / 1023.0
# Display value -> Cineon code value, per channel.
CINEON_ENCODE = Monotone([0.0, 0.1218, 0.25, 0.459, 0.5, 0.75, 0.8404, 1.0],
                         [CINEON_BLACK, 0.25, 0.3589, 0.5, 0.5249, 0.6802, 0.75, 1.0])
SHOULDER = 0.0322  # highlight roll-off of saturated colours


def _pow8(x):
    x2 = x * x
    x4 = x2 * x2
    return x4 * x4


def _cineon_crosstalk():
    """Crosstalk that lifts a lone channel slightly at mid level (red axis cell 32 at
    0.4603 rather than the grey axis's 0.4590)."""
    target = 0.4603 / (1.0 - SHOULDER * _pow8(0.4603))
    return (float(CINEON_ENCODE(target)) - 0.5) / (0.5 - 0.5 / 3.0)


CROSSTALK = _cineon_crosstalk()


def cineon_to_display(c):
    mean = ((c[..., 0] + c[..., 1] + c[..., 2]) / 3.0)[..., None]
    x = np.clip(c + CROSSTALK * (c - mean), 0.0, 1.0)
    out = np.where(x <= CINEON_BLACK, 0.0, CINEON_ENCODE.inverse(x))
    mx = np.max(c, axis=-1, keepdims=True)
    mn = np.min(c, axis=-1, keepdims=True)
    sat = np.where(mx > 0, (mx - mn) / np.maximum(mx, 1e-9), 0.0)
    return out * (1.0 - SHOULDER * sat * _pow8(out))


def display_to_cineon(x):
    return CINEON_ENCODE(np.clip(x, 0.0, 1.0))


# ---- the eight tables -------------------------------------------------------------

def table(index):
    c = grid()
    if index == 0:
        out = aces.display_to_acescct(c)
    elif index == 1:
        out = aces.acescct_to_display(c)
    elif index == 2:
        out = enc24(rec709_to_dwg_linear(dec24(c)))
    elif index == 3:
        out = enc24(dwg_to_rec709_linear(dec24(c)))
    elif index == 4:
        out = display_to_dwg_intermediate(c)
    elif index == 5:
        out = dwg_intermediate_to_display(c)
    elif index == 6:
        out = cineon_to_display(c)
    else:
        out = display_to_cineon(c)
    return blob(out)
