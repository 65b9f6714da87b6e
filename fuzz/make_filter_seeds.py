#!/usr/bin/env python3
"""Writes the seed inputs of filters_fuzz into seeds/filters/: valid data for every chain.

Each input starts with the four header bytes filters_fuzz.cpp reads (chain, predictor and colours,
bits and columns, EarlyChange and cap), followed by the stream data.
"""
import base64
import pathlib
import zlib

HERE = pathlib.Path(__file__).resolve().parent
TEXT = b"BT /F1 12 Tf 72 712 Td (Hello, world) Tj ET\n" * 40 + bytes(range(256)) * 3


def lzw(data: bytes, early: int = 1) -> bytes:
    out_bits, count = 0, 0
    out = bytearray()

    def put(code: int, width: int) -> None:
        nonlocal out_bits, count
        out_bits = (out_bits << width) | code
        count += width
        while count >= 8:
            count -= 8
            out.append((out_bits >> count) & 0xFF)

    table, next_code = {}, 258

    def width() -> int:
        bits = 9
        while bits < 12 and next_code - 1 + early >= (1 << bits):
            bits += 1
        return bits

    put(256, 9)
    current = None
    for byte in data:
        if current is None:
            current = byte
            continue
        key = (current, byte)
        if key in table:
            current = table[key]
            continue
        put(current, width())
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
        if next_code + 1 >= 4096:
            put(256, width())
            table, next_code = {}, 258
        current = byte
    if current is not None:
        put(current, width())
        next_code = min(next_code + 1, 4096)
    put(257, width())
    if count:
        out.append((out_bits << (8 - count)) & 0xFF)
    return bytes(out)


def run_length(data: bytes) -> bytes:
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, data[i]])
        else:
            out += bytes([0, data[i]])
        i += run
    return bytes(out + b"\x80")


def png_up(data: bytes, columns: int) -> bytes:
    out, above = bytearray(), bytes(columns)
    for start in range(0, len(data), columns):
        row = data[start:start + columns]
        out.append(2)
        out += bytes((row[i] - above[i]) & 0xFF for i in range(len(row)))
        above = row
    return bytes(out)


def flate_quirks() -> dict:
    """Flate data the whole-buffer inflate leaves to the streaming one, and some it answers."""
    whole = zlib.compress(TEXT)
    wrong_check = whole[:-1] + bytes([whole[-1] ^ 1])
    middle = len(whole) // 2
    corrupt = whole[:middle] + bytes([whole[middle] ^ 0x55]) + whole[middle + 1:]
    with_dictionary = zlib.compressobj(zdict=b"BT /F1 12 Tf")
    raw = zlib.compressobj(wbits=-15)
    small_window = zlib.compressobj(wbits=9)
    return {
        "flate-cut-short": header(0) + whole[:middle],
        "flate-no-check": header(0) + whole[:-4],
        "flate-half-check": header(0) + whole[:-2],
        "flate-wrong-check": header(0) + wrong_check,
        "flate-corrupt": header(0) + corrupt,
        "flate-trailing": header(0) + whole + b"\r\nendstream",
        "flate-dictionary": header(0) + with_dictionary.compress(TEXT) + with_dictionary.flush(),
        "flate-raw": header(0) + raw.compress(TEXT) + raw.flush(),
        "flate-small-window": header(0) + small_window.compress(TEXT) + small_window.flush(),
        "flate-stored": header(0) + zlib.compress(TEXT, 0),
        "flate-empty": header(0),
        "flate-over-cap": header(0) + zlib.compress(bytes(70000)),
        "flate-png-cut-short": header(0, predictor=4, columns=16) + zlib.compress(png_up(TEXT, 16))[:-40],
        "flate-rl-cut-short": header(7) + zlib.compress(run_length(TEXT))[:-30],
    }


def header(chain: int, predictor: int = 0, colors: int = 1, bits: int = 3, columns: int = 1, early: int = 1) -> bytes:
    return bytes([chain, predictor | ((colors - 1) << 4), bits | ((columns - 1) << 3), early | 0xFE])


def main() -> None:
    seeds = {
        "flate": header(0) + zlib.compress(TEXT),
        "flate-png-up": header(0, predictor=4, columns=16) + zlib.compress(png_up(TEXT, 16)),
        "flate-tiff": header(0, predictor=1, colors=3, columns=5) + zlib.compress(TEXT),
        "lzw": header(1) + lzw(TEXT),
        "lzw-early0": header(1, early=0) + lzw(TEXT, 0),
        "ascii-hex": header(2) + TEXT[:200].hex().encode() + b">",
        "ascii85": header(3) + base64.a85encode(TEXT[:300]) + b"~>",
        "run-length": header(4) + run_length(TEXT),
        "hex-flate": header(5) + zlib.compress(TEXT).hex().encode() + b">",
        "a85-lzw": header(6) + base64.a85encode(lzw(TEXT)) + b"~>",
        "flate-rl": header(7) + zlib.compress(run_length(TEXT)),
        "flate-hex": header(8) + zlib.compress(TEXT[:500].hex().encode() + b">"),
        "flate-flate": header(12) + zlib.compress(zlib.compress(TEXT)),
        "lzw-a85": header(13) + lzw(base64.a85encode(TEXT) + b"~>"),
        **flate_quirks(),
    }
    target = HERE / "seeds" / "filters"
    target.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (target / name).write_bytes(data)


if __name__ == "__main__":
    main()
