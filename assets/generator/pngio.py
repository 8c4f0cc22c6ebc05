"""Minimal deterministic PNG writer (8-bit RGB or RGBA, not interlaced)."""

import struct
import zlib

import numpy as np

SIGNATURE = b"\x89PNG\r\n\x1a\n"
SOFTWARE = "Kopravel asset generator"


def chunk(kind: bytes, data: bytes) -> bytes:
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def text_chunk(keyword: str, text: str) -> bytes:
    return chunk(b"tEXt", keyword.encode("latin-1") + b"\0" + text.encode("latin-1"))


def phys_chunk(pixels_per_metre: int = 2835) -> bytes:
    return chunk(b"pHYs", struct.pack(">IIB", pixels_per_metre, pixels_per_metre, 1))


def xmp_chunk(fields: dict) -> bytes:
    props = "".join(f' kprv:{k}="{v}"' for k, v in sorted(fields.items()))
    packet = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
              '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
              ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
              '  <rdf:Description rdf:about=""'
              ' xmlns:kprv="urn:kopravel:assets:1.0"'
              ' xmlns:xmp="http://ns.adobe.com/xap/1.0/"'
              f' xmp:CreatorTool="{SOFTWARE}"{props}/>\n'
              ' </rdf:RDF>\n'
              '</x:xmpmeta>\n'
              '<?xpacket end="w"?>')
    data = b"XML:com.adobe.xmp\0" + b"\0\0" + b"\0" + b"\0" + packet.encode("utf-8")
    return chunk(b"iTXt", data)


def encode(image: np.ndarray, extra_chunks=(), level: int = 9, large: bool = False) -> bytes:
    """Encodes an (h, w, 3|4) uint8 array; extra_chunks go between IHDR and IDAT.
    `large` pictures made of long runs use the "up" row filter and run-length matching,
    which compress them smaller and about twice as fast."""
    assert image.dtype == np.uint8 and image.ndim == 3 and image.shape[2] in (3, 4)
    height, width, channels = image.shape
    colour_type = 2 if channels == 3 else 6
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = np.empty((height, width * channels + 1), np.uint8)
    rows = image.reshape(height, width * channels)
    if large:
        raw[:, 0] = 2  # "up": each byte minus the byte above it
        raw[0, 1:] = rows[0]
        np.subtract(rows[1:], rows[:-1], out=raw[1:, 1:])
        packer = zlib.compressobj(level, zlib.DEFLATED, 15, 9, zlib.Z_RLE)
        idat = packer.compress(memoryview(raw).cast("B")) + packer.flush()
    else:
        raw[:, 0] = 0
        raw[:, 1:] = rows
        idat = zlib.compress(memoryview(raw).cast("B"), level)
    parts = [SIGNATURE, chunk(b"IHDR", ihdr)]
    parts.extend(extra_chunks)
    parts.append(chunk(b"IDAT", idat))
    parts.append(chunk(b"IEND", b""))
    return b"".join(parts)


def chunk_types(png: bytes):
    """The chunk type sequence of an encoded PNG (for self-checks)."""
    assert png[:8] == SIGNATURE
    pos, kinds = 8, []
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos:pos + 4])
        kinds.append(png[pos + 4:pos + 8].decode("ascii"))
        pos += 12 + length
    return kinds


def write_pack(path_stem: str, images) -> None:
    """Writes <stem>.bin (each PNG on a 16-byte boundary, zero-padded to 4 bytes, then
    its length as a 32-bit little-endian word) and <stem>.idx (offset of every image's
    length word). Identical images share one stored copy."""
    blob = bytearray()
    offsets = []
    seen = {}
    for png in images:
        if png in seen:
            offsets.append(seen[png])
            continue
        blob.extend(b"\0" * (-len(blob) % 16))
        blob.extend(png)
        blob.extend(b"\0" * (-len(blob) % 4))
        offset = len(blob)
        blob.extend(struct.pack("<I", len(png)))
        seen[png] = offset
        offsets.append(offset)
    write_file(path_stem + ".bin", bytes(blob))
    write_file(path_stem + ".idx", b"".join(struct.pack("<I", o) for o in offsets))


def write_file(path: str, data: bytes) -> None:
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    import os
    os.replace(tmp, path)
