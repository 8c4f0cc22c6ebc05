"""Colour-checker reference values (CIE L*a*b*): a 140-patch, a 96-patch and a 24-patch
target, written as little-endian floats, row by row."""

import os
import struct

# Published measurements of the 140-patch target, by patch name (colorchecker_sg.txt names
# the source).
SG_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "colorchecker_sg.txt")

# The first two rows of the 96-patch target: another measurement of the 140-patch target's
# inner patches (rows 2 and 3, columns B to M).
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


def sg_patches():
    """The published table: patch name ("B4": column B, row 4) -> (L*, a*, b*)."""
    patches = {}
    with open(SG_TABLE, encoding="ascii") as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            name, L, a, b = line.split()
            patches[name] = (float(L), float(a), float(b))
    assert len(patches) == 140
    return patches


def _row(patches, row, columns):
    return [patches[f"{column}{row}"] for column in columns]


def sg140():
    """10 rows of 14: row 1..10 of the target, columns A..N."""
    patches = sg_patches()
    return [_row(patches, row, "ABCDEFGHIJKLMN") for row in range(1, 11)]


def sg96():
    """8 rows of 12: the inner patches of the 140-patch target (rows 2..9, columns B..M), the
    first two rows as measured again above."""
    patches = sg_patches()
    return SG96_ROWS_1_2 + [_row(patches, row, "BCDEFGHIJKLM") for row in range(4, 10)]


def write(path_writer):
    values = []
    for chart in (sg140(), sg96(), CC24):
        for row in chart:
            for lab in row:
                values.extend(lab)
    assert len(values) == (140 + 96 + 24) * 3
    return struct.pack("<%df" % len(values), *values)
