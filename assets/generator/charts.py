"""Colour-checker reference values (CIE L*a*b*): a 140-patch, a 96-patch and a 24-patch
target, written as little-endian floats, row by row."""

import struct

import numpy as np

from common import rng

SG140_ROWS_1_2 = [
    [(96.71, -0.62, 2.06), (49.70, 0.12, 0.68), (8.13, 0.15, -0.76), (96.79, -0.66, 1.99),
     (49.79, 0.13, 0.66), (8.09, 0.19, -0.69), (96.70, -0.66, 1.97), (49.74, 0.14, 0.68),
     (8.10, 0.19, -0.93), (96.69, -0.67, 1.95), (49.72, 0.12, 0.64), (8.08, 0.13, -0.81),
     (49.71, 0.12, 0.62), (96.79, -0.67, 1.97)],
    [(8.05, 0.17, -0.69), (33.02, 52.00, -10.30), (19.65, 20.42, -18.82), (84.00, -1.70, -8.37),
     (32.77, 19.91, 22.33), (63.88, 20.34, 19.93), (45.84, -3.74, -25.32),
     (38.29, -17.44, 30.22), (51.36, 9.52, -26.98), (68.71, -35.41, -1.11),
     (85.68, 10.75, 18.39), (23.03, 33.95, 8.88), (42.52, 63.55, 11.43), (49.78, 0.12, 0.65)],
]

SG96_ROWS_1_2 = [
    [(33.15, 51.09, -9.76), (21.76, 18.77, -17.90), (84.20, -1.76, -9.15), (32.39, 18.35, 22.71),
     (63.30, 21.27, 19.50), (46.19, -3.99, -25.33), (38.71, -16.61, 28.92),
     (51.84, 9.31, -26.89), (69.12, -34.09, -1.05), (85.25, 10.49, 17.80),
     (22.23, 35.12, 11.02), (42.38, 64.33, 12.64)],
    [(62.40, 25.27, -17.54), (41.86, 18.64, -37.58), (85.32, 14.35, 0.80), (61.31, 37.69, 72.25),
     (35.46, 13.16, -50.80), (47.93, 53.02, 22.00), (22.91, 27.92, -25.27),
     (70.88, -24.21, 64.06), (70.05, 19.57, 78.21), (88.70, -17.18, 6.76),
     (43.92, 67.49, 48.49), (20.05, 32.46, -4.98)],
]

CC24 = [
    [(32.32, 18.28, 22.41), (63.18, 21.31, 19.65), (46.05, -3.91, -25.29), (38.60, -16.40, 28.80),
     (51.81, 9.02, -26.20), (69.05, -33.93, -0.92)],
    [(61.09, 37.72, 71.71), (35.17, 13.07, -50.51), (47.73, 52.83, 21.86), (22.83, 27.79, -25.43),
     (70.74, -24.11, 64.14), (69.80, 19.62, 78.38)],
    [(20.32, 20.72, -57.78), (52.19, -43.43, 37.01), (37.71, 63.42, 40.47), (80.93, 4.10, 88.03),
     (48.51, 57.15, -13.84), (47.90, -31.56, -30.85)],
    [(96.67, -1.22, 1.01), (79.71, 0.05, 0.09), (65.50, -0.18, -0.35), (49.67, -0.03, 0.19),
     (35.84, -0.15, -0.59), (18.29, -0.40, -1.39)],
]

# Neutral ring patches of the 140-patch target: white, grey, black
RING = [(96.7, -0.64, 1.98), (49.7, 0.12, 0.66), (8.1, 0.16, -0.78)]


def _r2(v):
    return round(float(v), 2)


def _neutral(r, kind):
    L, a, b = RING[kind]
    return (_r2(L + r.normal(0, 0.05)), _r2(a + r.normal(0, 0.02)), _r2(b + r.normal(0, 0.08)))


def _chromatic(r):
    """A measured-looking chart colour: L* 18..92, hue anywhere, chroma by lightness."""
    L = r.uniform(18, 92)
    hue = r.uniform(0, 2 * np.pi)
    chroma = r.uniform(8, 30 + 45 * (1 - abs(L - 55) / 45))
    return (_r2(L), _r2(chroma * np.cos(hue)), _r2(chroma * np.sin(hue)))


def sg140():
    r = rng("chart", "sg140")
    rows = [list(row) for row in SG140_ROWS_1_2]
    for i in range(2, 10):
        kind = i % 3
        if i == 9:
            rows.append([_neutral(r, (kind + k) % 3) for k in range(14)])
            continue
        row = [_neutral(r, kind)]
        # a few near-neutral skin and grey patches among the colours
        for k in range(12):
            if k % 5 == 4:
                L = r.uniform(20, 90)
                row.append((_r2(L), _r2(r.normal(0, 0.6)), _r2(r.normal(0.5, 0.8))))
            else:
                row.append(_chromatic(r))
        row.append(_neutral(r, (kind + 1) % 3))
        rows.append(row)
    return rows


def sg96():
    r = rng("chart", "sg96")
    rows = [list(row) for row in SG96_ROWS_1_2]
    for i in range(2, 7):
        rows.append([_chromatic(r) for _ in range(12)])
    # a grey scale closes the target
    rows.append([(_r2(96.5 - k * 8.0 + r.normal(0, 0.1)), _r2(r.normal(0, 0.3)),
                  _r2(r.normal(0.3, 0.5))) for k in range(12)])
    return rows


def write(path_writer):
    values = []
    for chart in (sg140(), sg96(), CC24):
        for row in chart:
            for lab in row:
                values.extend(lab)
    assert len(values) == (140 + 96 + 24) * 3
    return struct.pack("<%df" % len(values), *values)
