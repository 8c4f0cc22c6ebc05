"""Elementary functions and 3 x 3 matrix algebra built from IEEE-754 additions,
multiplications, divisions and square roots only, so that the results are the same bits
on every machine.

numpy's log/exp/pow and the BLAS and LAPACK behind `@`, `inv` and `solve` pick their
kernels by CPU (vector width, fused multiply-add, summation order) and may differ in the
last bit from one machine to the next; the colour tables are computed with the functions
below instead. They are accurate to a few units in the last place, which is all the
tables need; what matters is that they give the same bits everywhere.

Matrices are tuples of three row tuples of Python floats; colour arrays have shape
(..., 3)."""

import numpy as np

LN2 = 0.6931471805599453
LOG2_10 = 3.321928094887362  # log2(10)
LOG10_2 = 0.30102999566398120  # log10(2)
SQRT_HALF = 0.7071067811865476
PI = 3.141592653589793


def _f(x):
    return np.asarray(x, dtype=np.float64)


# ---- logarithms and powers -------------------------------------------------------

def log2(x):
    """Base-2 logarithm of positive finite values (-inf at 0)."""
    x = _f(x)
    m, e = np.frexp(np.where(x > 0, x, 1.0))  # x = m * 2**e, m in [0.5, 1)
    low = m < SQRT_HALF
    m = np.where(low, m * 2.0, m)
    e = np.where(low, e - 1, e).astype(np.float64)
    s = (m - 1.0) / (m + 1.0)  # |s| <= 0.1716; ln m = 2 atanh s
    s2 = s * s
    acc = 1.0 / 25.0
    for k in range(23, 0, -2):
        acc = acc * s2 + 1.0 / k
    ln_m = 2.0 * s * acc
    return np.where(x > 0, e + ln_m / LN2, -np.inf)


def exp2(y):
    """2 ** y for finite y (0 below the smallest double, inf above the largest)."""
    y = _f(y)
    y = np.clip(y, -1100.0, 1100.0)
    n = np.rint(y)
    f = (y - n) * LN2  # |f| <= 0.347
    acc = 1.0
    for k in range(17, 0, -1):
        acc = acc * f / k + 1.0
    return np.ldexp(acc, n.astype(np.int64))


def log10(x):
    return log2(x) * LOG10_2


def exp10(y):
    return exp2(_f(y) * LOG2_10)


def power(x, p):
    """x ** p for x >= 0 and a positive exponent (0 ** p is 0)."""
    x = _f(x)
    return np.where(x > 0, exp2(p * log2(x)), 0.0)


def atan2_degrees(y, x):
    """The angle of (x, y) in degrees, in (-180, 180]."""
    y, x = _f(y), _f(x)
    ax, ay = np.abs(x), np.abs(y)
    big = np.maximum(ax, ay)
    a = np.minimum(ax, ay) / np.where(big > 0, big, 1.0)  # in [0, 1]
    # atan a = pi/6 + atan((a - 1/sqrt3) / (1 + a/sqrt3)) brings |a| under tan(pi/12)
    inv_sqrt3 = 0.5773502691896258
    shift = a > 0.2679491924311227
    a = np.where(shift, (a - inv_sqrt3) / (1.0 + a * inv_sqrt3), a)
    a2 = a * a
    acc = 1.0 / 31.0
    for k in range(29, 0, -2):
        acc = -acc * a2 + 1.0 / k
    r = a * acc + np.where(shift, PI / 6.0, 0.0)
    r = np.where(ay > ax, PI / 2.0 - r, r)
    r = np.where(x < 0, PI - r, r)
    r = np.where(y < 0, -r, r)
    return r * (180.0 / PI)


# ---- 3 x 3 matrices --------------------------------------------------------------

def matrix(rows):
    return tuple(tuple(float(v) for v in row) for row in rows)


def matmul(a, b):
    return tuple(tuple(a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j]
                       for j in range(3)) for i in range(3))


def matvec(m, v):
    return tuple(m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] for i in range(3))


def inverse(m):
    """Inverse by cofactors."""
    (a, b, c), (d, e, f), (g, h, i) = m
    co = ((e * i - f * h, c * h - b * i, b * f - c * e),
          (f * g - d * i, a * i - c * g, c * d - a * f),
          (d * h - e * g, b * g - a * h, a * e - b * d))
    det = a * co[0][0] + b * co[1][0] + c * co[2][0]
    return tuple(tuple(v / det for v in row) for row in co)


def solve(m, v):
    return matvec(inverse(m), v)


def diag(v):
    return ((v[0], 0.0, 0.0), (0.0, v[1], 0.0), (0.0, 0.0, v[2]))


def apply(m, rgb):
    """m applied to every colour of an (..., 3) array, each output channel summed in
    the same order."""
    rgb = _f(rgb)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    return np.stack([r * m[i][0] + g * m[i][1] + b * m[i][2] for i in range(3)], axis=-1)
