"""Writes a tiny four-channel ProTracker module: one sample, one pattern of
64 rows with a few notes, an order list of one pattern."""
import struct
import sys


def main(path):
    sample = bytes((i * 16) & 0xFF for i in range(64))  # a sawtooth, 64 bytes
    header = b"seed".ljust(20, b"\0")
    # sample 1: name, length in words, finetune, volume, loop start, loop length
    header += b"saw".ljust(22, b"\0") + struct.pack(">HBBHH", len(sample) // 2, 0, 64, 0, len(sample) // 2)
    for _ in range(30):
        header += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    header += bytes([1, 127]) + bytes([0] + [0] * 127) + b"M.K."
    pattern = bytearray(64 * 4 * 4)
    for row in range(0, 64, 8):
        period = 428 if row % 16 == 0 else 320
        cell = row * 16  # channel 0 of that row
        pattern[cell:cell + 4] = bytes([(period >> 8) & 0x0F, period & 0xFF, 0x10, 0x00])
    with open(path, "wb") as out:
        out.write(header + bytes(pattern) + sample)


if __name__ == "__main__":
    main(sys.argv[1])
