#!/usr/bin/env python3
"""Writes each frame of a Windows .ico as OUT/<size>x<size>/apps/NAME.png:
the hicolor icon theme's layout, from the one icon the program carries.
Frames stored as PNG are copied; 32-bit BMP frames are converted."""
import os
import struct
import sys
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    raw = b''.join(b'\0' + r for r in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def bmp_frame(data):
    size, width, height2, _, bits = struct.unpack('<IiiHH', data[:16])
    height = height2 // 2
    if bits != 32:
        sys.exit(f'only 32-bit frames are supported, this one has {bits} bits')
    stride = width * 4
    pixels = data[size:size + stride * height]
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray(pixels[y * stride:(y + 1) * stride])
        for x in range(0, stride, 4):  # BGRA -> RGBA
            row[x], row[x + 2] = row[x + 2], row[x]
        rows.append(bytes(row))
    return png(width, height, rows), width


def main(ico, out, name):
    data = open(ico, 'rb').read()
    _, kind, count = struct.unpack('<HHH', data[:6])
    if kind != 1:
        sys.exit(f'{ico} is not an icon')
    for i in range(count):
        w, _, _, _, _, _, length, offset = struct.unpack('<BBBBHHII', data[6 + 16 * i:22 + 16 * i])
        frame = data[offset:offset + length]
        if frame.startswith(b'\x89PNG'):
            width = struct.unpack('>I', frame[16:20])[0]
        else:
            frame, width = bmp_frame(frame)
        folder = os.path.join(out, f'{width}x{width}', 'apps')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + '.png'), 'wb') as f:
            f.write(frame)


if __name__ == '__main__':
    main(*sys.argv[1:4])
