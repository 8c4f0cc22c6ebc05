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

EDGE = 65
CHANNELS = 4


def grid():
    v = np.arange(EDGE, dtype=np.float64) / (EDGE - 1)
    b, g, r = np.meshgrid(v, v, v, indexing="ij")  # blue slowest, red fastest
    return np.stack([r, g, b], axis=-1).reshape(-1, 3)


def blob(rgb):
    rgb = np.clip(np.nan_to_num(rgb, nan=0.0, posinf=1.0, neginf=0.0), 0.0, 1.0)
    cells = np.ones((rgb.shape[0], CHANNELS), np.float32)
    cells[:, :3] = rgb.astype(np.float32)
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
        t2, t3 = t * t, t * t * t
        return ((2 * t3 - 3 * t2 + 1) * self.y[k] + (t3 - 2 * t2 + t) * h * self.m[k] +
                (-2 * t3 + 3 * t2) * self.y[k + 1] + (t3 - t2) * h * self.m[k + 1])

    def inverse(self, y):
        return np.interp(y, self._dense_y, self._dense_x)


# ---- gamma 2.4 and DaVinci Wide Gamut ---------------------------------------------

def dec24(v):
    return np.clip(v, 0.0, None) ** 2.4


def enc24(v):
    return np.clip(v, 0.0, 1.0) ** (1.0 / 2.4)


DWG = [(0.8000, 0.3130), (0.1682, 0.9877), (0.0790, -0.1155)]
REC709_TO_DWG = np.linalg.inv(aces.rgb_to_xyz_matrix(DWG, aces.D65)) @ aces.REC709_TO_XYZ
DWG_TO_REC709 = np.linalg.inv(REC709_TO_DWG)


def _with_red_column(m, column):
    """The matrix with its red column replaced and the change taken back from the green
    column, so that every row still sums to one (grey stays grey)."""
    m = m.copy()
    delta = np.asarray(column) - m[:, 0]
    m[:, 0] += delta
    m[:, 1] -= delta
    return m


# The gamut mapping of the grading host keeps saturated reds inside the target: pure red
# lands at (0.750, 0.249, 0.222) in DWG, and DWG red at (0.996, 0, 0.105) in Rec.709
# (gamma 2.4 code values).
TO_DWG = _with_red_column(REC709_TO_DWG, dec24(np.array([0.750, 0.249, 0.222])))
TO_REC709 = _with_red_column(DWG_TO_REC709, [0.996 ** 2.4, DWG_TO_REC709[1, 0], 0.105 ** 2.4])


def di_encode(lin):
    a, b, c, m, cut = 0.0075, 7.0, 0.07329248, 10.44426855, 0.00262409
    return np.where(lin <= cut, lin * m, (np.log2(np.maximum(lin + a, 1e-30)) + b) * c)


def di_decode(code):
    a, b, c, m, cut = 0.0075, 7.0, 0.07329248, 10.44426855, 0.02740668
    return np.where(code <= cut, code / m, 2.0 ** (code / c - b) - a)


# Tone curve from DaVinci Intermediate code to display code (both per channel).
DI_TONE = Monotone([0.0, 0.1796, 0.25, 0.368, 0.5, 0.5325, 0.75, 1.0],
                   [0.0, 0.25, 0.3332, 0.5, 0.704, 0.75, 0.9451, 0.9969])


def dwg_intermediate_to_display(c):
    lin = apply_matrix(TO_REC709, di_decode(c))
    return DI_TONE(np.clip(di_encode(np.clip(lin, 0.0, None)), 0.0, 1.0))


def display_to_dwg_intermediate(x):
    code = np.where(x >= DI_TONE.y[-1], 1.0, DI_TONE.inverse(np.clip(x, 0.0, 1.0)))
    lin = apply_matrix(TO_DWG, di_decode(code))
    return di_encode(np.clip(lin, 0.0, None))


def apply_matrix(m, rgb):
    return rgb @ m.T


# ---- Cineon film log ------------------------------------------------------------

CINEON_BLACK = 95.0 / 1023.0
# Display value -> Cineon code value, per channel.
CINEON_ENCODE = Monotone([0.0, 0.1218, 0.25, 0.459, 0.5, 0.75, 0.8404, 1.0],
                         [CINEON_BLACK, 0.25, 0.3589, 0.5, 0.5249, 0.6802, 0.75, 1.0])
SHOULDER = 0.0322  # highlight roll-off of saturated colours


def _cineon_crosstalk():
    """Crosstalk that lifts a lone channel slightly at mid level (red axis cell 32 at
    0.4603 rather than the grey axis's 0.4590)."""
    target = 0.4603 / (1.0 - SHOULDER * 0.4603 ** 8)
    return (float(CINEON_ENCODE(target)) - 0.5) / (0.5 - 0.5 / 3.0)


CROSSTALK = _cineon_crosstalk()


def cineon_to_display(c):
    mean = np.mean(c, axis=-1, keepdims=True)
    x = np.clip(c + CROSSTALK * (c - mean), 0.0, 1.0)
    out = np.where(x <= CINEON_BLACK, 0.0, CINEON_ENCODE.inverse(x))
    mx = np.max(c, axis=-1, keepdims=True)
    mn = np.min(c, axis=-1, keepdims=True)
    sat = np.where(mx > 0, (mx - mn) / np.maximum(mx, 1e-9), 0.0)
    return out * (1.0 - SHOULDER * sat * out ** 8)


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
        out = enc24(apply_matrix(TO_DWG, dec24(c)))
    elif index == 3:
        out = enc24(apply_matrix(TO_REC709, dec24(c)))
    elif index == 4:
        out = display_to_dwg_intermediate(c)
    elif index == 5:
        out = dwg_intermediate_to_display(c)
    elif index == 6:
        out = cineon_to_display(c)
    else:
        out = display_to_cineon(c)
    return blob(out)
