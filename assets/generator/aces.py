"""ACES 1.0 output transform (RRT + Rec.709 100-nit dim-surround ODT) and its inverse,
vectorised over (..., 3) arrays, after the Academy's published reference formulas.

Every logarithm, power and matrix goes through `detmath`, so the tables are the same bits
on every machine. Nothing magnifies a difference in the last bit: the flat ends of the
tone-scale splines give their end values exactly (not 10 ** log10 of them), and the
chromaticity guard replaces only an exactly zero sum (as the reference does)."""

import numpy as np

import detmath as dm

HALF_MIN = 5.96046448e-08
HALF_MAX = 65504.0
TINY = 1e-10


def _xy_to_xyz(x, y):
    return (x / y, 1.0, (1.0 - x - y) / y)


def rgb_to_xyz_matrix(primaries, white):
    """The matrix from linear RGB to XYZ whose columns are the primaries, scaled so that
    RGB (1, 1, 1) is the white point with Y = 1."""
    cols = [_xy_to_xyz(*c) for c in primaries]
    p = tuple(tuple(cols[j][i] for j in range(3)) for i in range(3))
    scale = dm.solve(p, _xy_to_xyz(*white))
    return tuple(tuple(p[i][j] * scale[j] for j in range(3)) for i in range(3))


AP0 = [(0.7347, 0.2653), (0.0, 1.0), (0.0001, -0.0770)]
AP1 = [(0.713, 0.293), (0.165, 0.830), (0.128, 0.044)]
REC709 = [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]
D60 = (0.32168, 0.33767)
D65 = (0.3127, 0.3290)

AP0_TO_XYZ = rgb_to_xyz_matrix(AP0, D60)
AP1_TO_XYZ = rgb_to_xyz_matrix(AP1, D60)
XYZ_TO_AP1 = dm.inverse(AP1_TO_XYZ)
AP0_TO_AP1 = dm.matmul(XYZ_TO_AP1, AP0_TO_XYZ)
AP1_TO_AP0 = dm.inverse(AP0_TO_AP1)
REC709_TO_XYZ = rgb_to_xyz_matrix(REC709, D65)
XYZ_TO_REC709 = dm.inverse(REC709_TO_XYZ)

BRADFORD = dm.matrix([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367],
                      [0.0389, -0.0685, 1.0296]])


def cat(src_white, dst_white):
    s = dm.matvec(BRADFORD, _xy_to_xyz(*src_white))
    d = dm.matvec(BRADFORD, _xy_to_xyz(*dst_white))
    scale = dm.diag([d[k] / s[k] for k in range(3)])
    return dm.matmul(dm.inverse(BRADFORD), dm.matmul(scale, BRADFORD))


D60_TO_D65 = cat(D60, D65)
AP1_LUM = AP1_TO_XYZ[1]


def sat_matrix(sat, lum):
    return tuple(tuple((1.0 - sat) * lum[j] + (sat if i == j else 0.0) for j in range(3))
                 for i in range(3))


RRT_SAT = sat_matrix(0.96, AP1_LUM)
ODT_SAT = sat_matrix(0.93, AP1_LUM)


apply = dm.apply


# ---- segmented splines ----------------------------------------------------------

C5 = dict(low=np.array([-4.0, -4.0, -3.1573765773, -0.4852499958, 1.8477324706, 1.8477324706]),
          high=np.array([-0.7185482425, 2.0810307172, 3.6681241237, 4.0, 4.0, 4.0]),
          min=(0.18 * 2.0 ** -15, 0.0001), mid=(0.18, 4.8), max=(0.18 * 2.0 ** 18, 10000.0),
          slope_low=0.0, slope_high=0.0, knots=4)


def _segment(c, j):
    """The quadratic of the segment starting at knot j: coefficients of t*t, t, 1."""
    c0, c1, c2 = c[j], c[j + 1], c[j + 2]
    return 0.5 * c0 - c1 + 0.5 * c2, c1 - c0, 0.5 * c0 + 0.5 * c1


def _spline_fwd(x, p):
    """The segmented spline in log10-log10; below its minimum and above its maximum it
    continues with its end slopes, and a flat end gives the end value itself."""
    logx = dm.log10(np.maximum(x, HALF_MIN))
    lmin, lmid, lmax = (float(dm.log10(p[k][0])) for k in ("min", "mid", "max"))
    out = np.zeros_like(logx)
    n = p["knots"]
    for seg, a, b in (("low", lmin, lmid), ("high", lmid, lmax)):
        sel = (logx > a) & (logx < b) if seg == "low" else (logx >= a) & (logx < b)
        coord = (n - 1) * (logx[sel] - a) / (b - a)
        j = np.clip(np.floor(coord).astype(int), 0, n - 2)
        t = coord - j
        qa, qb, qc = _segment(p[seg], j)
        out[sel] = (qa * t + qb) * t + qc
    lo, hi = logx <= lmin, logx >= lmax
    for end, sel, slope, lend in (("min", lo, p["slope_low"], lmin),
                                  ("max", hi, p["slope_high"], lmax)):
        if slope:
            out[sel] = (logx[sel] - lend) * slope + dm.log10(p[end][1])
    y = dm.exp10(out)
    if not p["slope_low"]:
        y[lo] = p["min"][1]
    if not p["slope_high"]:
        y[hi] = p["max"][1]
    return y


def _spline_rev(y, p):
    """The inverse of the segmented spline; outside its range it gives the end values
    of x exactly."""
    logy = dm.log10(np.maximum(y, 1e-10))
    lmin, lmid, lmax = (float(dm.log10(p[k][0])) for k in ("min", "mid", "max"))
    ymin, ymid, ymax = (float(dm.log10(p[k][1])) for k in ("min", "mid", "max"))
    n = p["knots"]
    out = np.zeros_like(logy)
    inside = np.zeros(logy.shape, bool)
    for seg, ya, yb, xa, xb in (("low", ymin, ymid, lmin, lmid), ("high", ymid, ymax, lmid, lmax)):
        c = p[seg]
        knot_y = (c[:-1] + c[1:]) / 2.0
        sel = (logy > ya) & (logy <= yb)
        inside |= sel
        ly = logy[sel]
        j = np.clip(np.searchsorted(knot_y, ly, side="left") - 1, 0, n - 2)
        a, b, cc = _segment(c, j)
        cc = cc - ly
        d = np.sqrt(np.maximum(b * b - 4.0 * a * cc, 0.0))
        t = (2.0 * cc) / (-d - b)
        out[sel] = xa + (t + j) * (xb - xa) / (n - 1)
    x = np.where(inside, dm.exp10(out), p["min"][0])
    x[logy > ymax] = p["max"][0]
    return x


def c5_fwd(x):
    return _spline_fwd(x, C5)


def c5_rev(y):
    return _spline_rev(y, C5)


def _c9_params():
    pts = c5_fwd(np.array([0.18 * dm.exp2(-6.5), 0.18, 0.18 * dm.exp2(6.5)]))
    return dict(low=np.array([-1.6989700043, -1.6989700043, -1.4779, -1.2291, -0.8648, -0.448,
                              0.00518, 0.4511080334, 0.9113744414, 0.9113744414]),
                high=np.array([0.5154386965, 0.8470437783, 1.1358, 1.3802, 1.5197, 1.5985,
                               1.6467, 1.6746091357, 1.6878733390, 1.6878733390]),
                min=(pts[0], 0.02), mid=(pts[1], 4.8), max=(pts[2], 48.0),
                slope_low=0.0, slope_high=0.04, knots=8)


C9 = _c9_params()


def c9_fwd(x):
    return _spline_fwd(x, C9)


def c9_rev(y):
    return _spline_rev(y, C9)


# ---- RRT helpers ----------------------------------------------------------------

def _saturation(rgb):
    mx = np.max(rgb, axis=-1)
    mn = np.min(rgb, axis=-1)
    return (np.maximum(mx, TINY) - np.maximum(mn, TINY)) / np.maximum(mx, 1e-2)


def _yc(rgb, radius=1.75):
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    chroma = np.sqrt(np.maximum(b * (b - g) + g * (g - r) + r * (r - b), 0.0))
    return (b + g + r + radius * chroma) / 3.0


def _sigmoid_shaper(x):
    t = np.maximum(1.0 - np.abs(x / 2.0), 0.0)
    y = 1.0 + np.sign(x) * (1.0 - t * t)
    return y / 2.0


def _glow_fwd(yc, gain, mid):
    return np.where(yc <= 2.0 / 3.0 * mid, gain,
                    np.where(yc >= 2.0 * mid, 0.0, gain * (mid / np.maximum(yc, TINY) - 0.5)))


def _glow_inv(yc, gain, mid):
    return np.where(yc <= (1.0 + gain) * 2.0 / 3.0 * mid, -gain / (1.0 + gain),
                    np.where(yc >= 2.0 * mid, 0.0,
                             gain * (mid / np.maximum(yc, TINY) - 0.5) / (gain * 0.5 - 1.0)))


def _hue(rgb):
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    grey = (r == g) & (g == b)
    h = dm.atan2_degrees(np.sqrt(3.0) * (g - b), 2.0 * r - g - b)
    h = np.where(h < 0, h + 360.0, h)
    return np.where(grey, 0.0, h)


def _center_hue(h, centre):
    c = h - centre
    return np.where(c < -180.0, c + 360.0, np.where(c > 180.0, c - 360.0, c))


def _cubic_basis_shaper(x, w):
    m = np.array([[-1 / 6, 3 / 6, -3 / 6, 1 / 6], [3 / 6, -6 / 6, 3 / 6, 0.0],
                  [-3 / 6, 0.0, 3 / 6, 0.0], [1 / 6, 4 / 6, 1 / 6, 0.0]])
    k0 = -w / 2.0
    inside = (x > k0) & (x < w / 2.0)
    coord = (x - k0) * 4.0 / w
    j = np.clip(np.floor(coord).astype(int), 0, 3)
    t = coord - j
    cols = m[:, ::-1].T[j]  # j = 0 takes column 3, j = 3 takes column 0
    y = ((cols[:, 0] * t + cols[:, 1]) * t + cols[:, 2]) * t + cols[:, 3]
    return np.where(inside, y * 1.5, 0.0)


GLOW_GAIN, GLOW_MID = 0.05, 0.08
RED_SCALE, RED_PIVOT, RED_HUE, RED_WIDTH = 0.82, 0.03, 0.0, 135.0


def rrt(aces):
    sat = _saturation(aces)
    yc = _yc(aces)
    s = _sigmoid_shaper((sat - 0.4) / 0.2)
    aces = aces * (1.0 + _glow_fwd(yc, GLOW_GAIN * s, GLOW_MID))[..., None]
    hue = _hue(aces)
    weight = _cubic_basis_shaper(_center_hue(hue, RED_HUE), RED_WIDTH)
    aces = aces.copy()
    aces[..., 0] += weight * sat * (RED_PIVOT - aces[..., 0]) * (1.0 - RED_SCALE)
    aces = np.clip(aces, 0.0, None)
    pre = np.clip(apply(AP0_TO_AP1, aces), 0.0, HALF_MAX)
    pre = apply(RRT_SAT, pre)
    post = c5_fwd(pre)
    return apply(AP1_TO_AP0, post)


def rrt_inv(oces):
    post = apply(AP0_TO_AP1, oces)
    pre = c5_rev(post)
    pre = apply(dm.inverse(RRT_SAT), pre)
    aces = np.clip(apply(AP1_TO_AP0, pre), 0.0, HALF_MAX)
    hue = _hue(aces)
    centred = _center_hue(hue, RED_HUE)
    weight = _cubic_basis_shaper(centred, RED_WIDTH)
    min_chan = np.where(centred < 0, aces[..., 1], aces[..., 2])
    a = weight * (1.0 - RED_SCALE) - 1.0
    b = aces[..., 0] - weight * (RED_PIVOT + min_chan) * (1.0 - RED_SCALE)
    c = weight * RED_PIVOT * min_chan * (1.0 - RED_SCALE)
    aces = aces.copy()
    aces[..., 0] = (-b - np.sqrt(np.maximum(b * b - 4.0 * a * c, 0.0))) / (2.0 * a)
    sat = _saturation(aces)
    yc = _yc(aces)
    s = _sigmoid_shaper((sat - 0.4) / 0.2)
    return aces * (1.0 + _glow_inv(yc, GLOW_GAIN * s, GLOW_MID))[..., None]


CINEMA_WHITE, CINEMA_BLACK, DIM_GAMMA = 48.0, 0.02, 0.9811


def _xyz_to_xyy(xyz):
    s = xyz[..., 0] + xyz[..., 1] + xyz[..., 2]
    s = np.where(s == 0.0, 1e-10, s)
    return np.stack([xyz[..., 0] / s, xyz[..., 1] / s, xyz[..., 1]], axis=-1)


def _xyy_to_xyz(xyy):
    x, y, Y = xyy[..., 0], xyy[..., 1], xyy[..., 2]
    y = np.maximum(y, 1e-10)
    return np.stack([x * Y / y, Y, (1.0 - x - y) * Y / y], axis=-1)


def _surround(lin, gamma):
    xyy = _xyz_to_xyy(apply(AP1_TO_XYZ, lin))
    xyy[..., 2] = dm.power(np.clip(xyy[..., 2], 0.0, None), gamma)
    return apply(XYZ_TO_AP1, _xyy_to_xyz(xyy))


DISPLAY_FROM_AP1 = dm.matmul(XYZ_TO_REC709, dm.matmul(D60_TO_D65, AP1_TO_XYZ))


def odt_rec709(oces):
    pre = apply(AP0_TO_AP1, oces)
    post = c9_fwd(pre)
    lin = (post - CINEMA_BLACK) / (CINEMA_WHITE - CINEMA_BLACK)
    lin = _surround(lin, DIM_GAMMA)
    lin = apply(ODT_SAT, lin)
    lin = np.clip(apply(DISPLAY_FROM_AP1, lin), 0.0, 1.0)
    return dm.power(lin, 1.0 / 2.4)


def odt_rec709_inv(code):
    lin = dm.power(np.clip(code, 0.0, 1.0), 2.4)
    lin = apply(dm.inverse(DISPLAY_FROM_AP1), lin)
    lin = apply(dm.inverse(ODT_SAT), lin)
    lin = _surround(lin, 1.0 / DIM_GAMMA)
    post = lin * (CINEMA_WHITE - CINEMA_BLACK) + CINEMA_BLACK
    pre = c9_rev(post)
    return apply(AP1_TO_AP0, pre)


# ---- ACEScct --------------------------------------------------------------------

CCT_X_BRK, CCT_Y_BRK = 0.0078125, 0.155251141552511
CCT_A, CCT_B = 10.5402377416545, 0.0729055341958355


def lin_to_acescct(lin):
    return np.where(lin <= CCT_X_BRK, CCT_A * lin + CCT_B,
                    (dm.log2(np.maximum(lin, 1e-30)) + 9.72) / 17.52)


def acescct_to_lin(cct):
    return np.where(cct <= CCT_Y_BRK, (cct - CCT_B) / CCT_A,
                    np.where(cct < (float(dm.log2(HALF_MAX)) + 9.72) / 17.52,
                             dm.exp2(cct * 17.52 - 9.72), HALF_MAX))


def acescct_to_display(cct):
    """ACEScct (AP1) code values to Rec.709 display code values."""
    ap1 = acescct_to_lin(cct)
    return odt_rec709(rrt(apply(AP1_TO_AP0, ap1)))


def display_to_acescct(code):
    """Rec.709 display code values to ACEScct (AP1) code values."""
    aces = rrt_inv(odt_rec709_inv(code))
    # ACEScct codes start at the code of linear zero
    return lin_to_acescct(np.nan_to_num(np.clip(apply(AP0_TO_AP1, aces), 0.0, None)))
