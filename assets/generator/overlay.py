"""The two halves of the false-colour legend, 3840 x 2160 8-bit RGBA."""

import numpy as np

import pngio

WIDTH, HEIGHT = 3840, 2160
BAR_COLUMNS = (163, 222)      # inclusive
BAR_ROWS = (151, 2008)
SCALE_COLUMNS = (0, 162)
SCALE_ROWS = (105, 2054)
GREY = 127
TICKS = [("109", 151), ("50", 1096), ("0", 1999)]  # figure, first row of its 10-row tick
TICK_LEFT = 128

# Seven-segment figures: segments a (top), b, c (right), d (bottom), e, f (left), g (middle)
SEGMENTS = {"0": "abcdef", "1": "bc", "5": "afgcd", "9": "abcdfg"}


def gradient():
    img = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    r0, r1 = BAR_ROWS
    rows = np.arange(r0, r1 + 1)
    level = 255 - ((rows - r0) * 256) // (r1 - r0 + 1)
    c0, c1 = BAR_COLUMNS
    img[r0:r1 + 1, c0:c1 + 1, 0:3] = level[:, None, None].astype(np.uint8)
    img[r0:r1 + 1, c0:c1 + 1, 3] = 255
    return pngio.encode(img, level=6, large=True)


def _draw_figure(img, text, right, centre_row, height=44, width=24, stroke=5):
    x = right - len(text) * (width + 8)
    top = centre_row - height // 2
    for ch in text:
        seg = SEGMENTS[ch]
        half = height // 2
        boxes = {
            "a": (top, top + stroke, x, x + width),
            "g": (top + half - stroke // 2, top + half - stroke // 2 + stroke, x, x + width),
            "d": (top + height - stroke, top + height, x, x + width),
            "f": (top, top + half, x, x + stroke),
            "b": (top, top + half, x + width - stroke, x + width),
            "e": (top + half, top + height, x, x + stroke),
            "c": (top + half, top + height, x + width - stroke, x + width),
        }
        for s in seg:
            y0, y1, x0, x1 = boxes[s]
            img[y0:y1, x0:x1, 0:3] = 255
        x += width + 8


def scale():
    img = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    r0, r1 = SCALE_ROWS
    c0, c1 = SCALE_COLUMNS
    img[r0:r1 + 1, c0:c1 + 1, 0:3] = GREY
    img[r0:r1 + 1, c0:c1 + 1, 3] = 255
    for text, row in TICKS:
        img[row:row + 10, TICK_LEFT:c1 + 1, 0:3] = 255
        _draw_figure(img, text, TICK_LEFT - 10, row + 5)
    return pngio.encode(img, level=6, large=True)
