"""Shared helpers: deterministic per-item random generators."""

import zlib

import numpy as np


def rng(*key) -> np.random.Generator:
    """A generator seeded only from the item's identity, so that any subset of the
    assets, made in any order or process, comes out byte for byte the same."""
    text = "/".join(str(k) for k in key).encode("utf-8")
    return np.random.Generator(np.random.PCG64([zlib.crc32(text), len(text), 0x4B505256]))


def to_u8(values: np.ndarray) -> np.ndarray:
    return np.clip(np.rint(values * 255.0), 0, 255).astype(np.uint8)
