#!/usr/bin/env python3
"""Writes a Layer I stream (ISO/IEC 11172-3, 2.4.1): 48 kHz, stereo, 128 kbit/s.

No Layer I encoder is packaged, so this one builds the frames by hand: two
subbands per channel carry slowly varying samples, everything else is left
unallocated. Usage: layer1.py FRAMES OUT
"""
import math
import sys

frames, path = int(sys.argv[1]), sys.argv[2]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]

    def bytes(self, size):
        self.bits += [0] * (size * 8 - len(self.bits))
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, size * 8, 8))


FRAME_BYTES = 12 * 128000 // 48000 * 4          # 128 bytes, no padding
ALLOC = {(1, 0): 7, (1, 1): 7, (3, 0): 5, (3, 1): 0}  # (subband, channel) -> nb (nb+1 bits)
out = bytearray()
n = 0
for f in range(frames):
    b = Bits()
    # syncword, ID=1, layer '11', no CRC, bitrate index 4, 48 kHz, no padding,
    # private 0, stereo, mode extension 0, copyright 0, original 1, no emphasis
    b.put(0xFFF, 12); b.put(1, 1); b.put(3, 2); b.put(1, 1)
    b.put(4, 4); b.put(1, 2); b.put(0, 1); b.put(0, 1)
    b.put(0, 2); b.put(0, 2); b.put(0, 1); b.put(1, 1); b.put(0, 2)
    for sb in range(32):
        for ch in range(2):
            b.put(ALLOC.get((sb, ch), 0), 4)
    for sb in range(32):
        for ch in range(2):
            if ALLOC.get((sb, ch), 0):
                b.put(8 + ch, 6)
    for s in range(12):
        for sb in range(32):
            for ch in range(2):
                nb = ALLOC.get((sb, ch), 0)
                if nb:
                    width = nb + 1
                    top = (1 << width) - 2
                    v = 0.5 + 0.45 * math.sin(2 * math.pi * (n + s) / (24.0 + 8 * sb + ch))
                    b.put(max(1, min(top, int(round(v * top)))), width)
    n += 12
    out += b.bytes(FRAME_BYTES)
open(path, "wb").write(out)
