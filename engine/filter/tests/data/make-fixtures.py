#!/usr/bin/env python3
"""Remakes the raster-import fixtures and their reference pixels.

Source pictures are drawn here; the files are written by outside tools
(netpbm's ppmtobmp and ppmtopcx, libtiff's tiffcp) wherever those write the
variant, and by the small writers below where none does (BMP run-length
coding, top-down and 32-bit bitmaps, CALS files, whose Group 4 data is cut
out of a tiffcp file). Every reference is an outside decode: bmptopnm,
pcxtoppm, tiff2rgba (through tifftopnm where it reads the variant), always
as binary PPM (P6), never made by the code under test.

The files ImageMagick writes by default that the engine draws wrong when a
reader misreads them (a CMYK TIFF, a 16-bit little-endian TIFF with LZW and
the predictor), and the files the readers refuse (a Deflate or JPEG TIFF, a
bitmap of the later 124-byte header), come from ImageMagick's convert.

Needs netpbm, libtiff-tools and imagemagick. Run from this folder:
./make-fixtures.py
"""
import os
import struct
import subprocess

W, H = 37, 23  # odd sizes: rows need padding in every format


def run(cmd, out=None, inp=None):
    data = subprocess.run(cmd, input=inp, stdout=subprocess.PIPE, check=True,
                          stderr=subprocess.DEVNULL).stdout
    if out:
        with open(out, 'wb') as f:
            f.write(data)
    return data


def ppm(w, h, pix):
    return b'P6\n%d %d\n255\n' % (w, h) + bytes(c for p in pix for c in p)


def pgm(w, h, vals):
    return b'P5\n%d %d\n255\n' % (w, h) + bytes(vals)


def pbm(w, h, bits):
    rows = b''
    for y in range(h):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            if bits[y * w + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        rows += bytes(row)
    return b'P4\n%d %d\n' % (w, h) + rows


def reference(name, decoder_cmd):
    """The outside decode of name as P6, to name.ppm."""
    run(decoder_cmd + [name], out='/tmp/ref.pnm')
    run(['pamdepth', '255', '/tmp/ref.pnm'], out='/tmp/ref255.pnm')
    run(['ppmtoppm'], out=name + '.ppm', inp=open('/tmp/ref255.pnm', 'rb').read())


# ---- source pictures --------------------------------------------------------------

rgb = [((x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256) for y in range(H) for x in range(W)]
# Components of 0, 85, 170 and 255 only: 16-colour PCX palettes keep two bits of each.
pal16_colors = [(r, g, b) for r in (0, 255) for g in (0, 170) for b in (0, 85, 170, 255)]
pal16 = [pal16_colors[(x // 3 + y // 2) % 16] for y in range(H) for x in range(W)]
pal200_colors = [((i * 37) % 256, (i * 91) % 256, (i * 13) % 256) for i in range(200)]
pal200 = [pal200_colors[(x * 3 + y * 5 + (x // 4) * 7) % 200] for y in range(H) for x in range(W)]
# Long runs and lone pixels, so that run-length coders use both forms.
grey = [(0 if x < 10 else (x * 9 + y * 3) % 256) for y in range(H) for x in range(W)]
bw = [1 if (x + y) % 5 == 0 or x == y or x > 30 else 0 for y in range(H) for x in range(W)]

open('/tmp/rgb.ppm', 'wb').write(ppm(W, H, rgb))
open('/tmp/pal16.ppm', 'wb').write(ppm(W, H, pal16))
open('/tmp/pal200.ppm', 'wb').write(ppm(W, H, pal200))
open('/tmp/grey.pgm', 'wb').write(pgm(W, H, grey))
open('/tmp/bw.pbm', 'wb').write(pbm(W, H, bw))

# ---- BMP ----------------------------------------------------------------------------


def bmp_rows(data):
    """Header fields and the bottom-up rows of an uncompressed 8- or 4-bit BMP."""
    off = struct.unpack_from('<I', data, 10)[0]
    hsize = struct.unpack_from('<I', data, 14)[0]
    w, h = struct.unpack_from('<ii', data, 18)
    bits = struct.unpack_from('<H', data, 28)[0]
    row = ((w * bits + 31) // 32) * 4
    rows = [data[off + i * row:off + (i + 1) * row] for i in range(h)]
    idx = []
    for r in rows:
        if bits == 8:
            idx.append(list(r[:w]))
        else:
            idx.append([(r[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(w)])
    return off, hsize, w, h, bits, idx


def rle_row(indices, four):
    """One row coded with encoded runs where pixels repeat and literals elsewhere."""
    out = bytearray()
    i, n = 0, len(indices)
    while i < n:
        j = i
        while j < n and indices[j] == indices[i] and j - i < 255:
            j += 1
        if j - i >= 3 or n - i < 3:
            v = indices[i]
            out += bytes([j - i, (v << 4 | v) if four else v])
            i = j
            continue
        k = i
        while k < n and k - i < 255 and not (k + 2 < n and indices[k] == indices[k + 1] == indices[k + 2]):
            k += 1
        lit = indices[i:k]
        if len(lit) < 3:
            for v in lit:
                out += bytes([1, (v << 4 | v) if four else v])
        else:
            out += bytes([0, len(lit)])
            if four:
                packed = bytes((lit[m] << 4) | (lit[m + 1] if m + 1 < len(lit) else 0)
                               for m in range(0, len(lit), 2))
            else:
                packed = bytes(lit)
            out += packed + (b'\0' if len(packed) % 2 else b'')
        i = k
    return bytes(out)


def write_rle(src, name, four):
    data = open(src, 'rb').read()
    off, hsize, w, h, bits, idx = bmp_rows(data)
    body = bytearray()
    for y, r in enumerate(idx):
        body += rle_row(r, four) + b'\0\0'
    body += b'\0\1'
    head = bytearray(data[:off])
    struct.pack_into('<I', head, 2, off + len(body))
    struct.pack_into('<I', head, 30, 2 if four else 1)
    struct.pack_into('<I', head, 34, len(body))
    open(name, 'wb').write(bytes(head) + bytes(body))


def write_topdown(src, name):
    data = open(src, 'rb').read()
    off, hsize, w, h, bits, idx = bmp_rows(data)
    row = ((w * bits + 31) // 32) * 4
    rows = [data[off + i * row:off + (i + 1) * row] for i in range(h)]
    head = bytearray(data[:off])
    struct.pack_into('<i', head, 22, -h)
    open(name, 'wb').write(bytes(head) + b''.join(reversed(rows)))


def write_bmp32(name):
    rows = b''
    for y in reversed(range(H)):
        for x in range(W):
            r, g, b = rgb[y * W + x]
            rows += bytes([b, g, r, 0x5A])  # the fourth byte is unused
    head = b'BM' + struct.pack('<IHHI', 54 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 32, 0, len(rows), 11811, 5906, 0, 0)
    open(name, 'wb').write(head + info + rows)


def write_palette_gap(src, name):
    """pal8.bmp with 1,024 bytes between its colour table and its pixels: the
    table the header sizes imply then holds more than 256 entries."""
    data = open(src, 'rb').read()
    off = struct.unpack_from('<I', data, 10)[0]
    rows = data[off:]
    head = bytearray(data[:off]) + bytes(1024)
    struct.pack_into('<I', head, 2, len(head) + len(rows))
    struct.pack_into('<I', head, 10, len(head))
    struct.pack_into('<I', head, 34, len(rows))
    open(name, 'wb').write(bytes(head) + rows)


def write_bmp16(name):
    rows = bytes(((W * 2 + 3) // 4 * 4) * H)
    head = b'BM' + struct.pack('<IHHI', 54 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 16, 0, len(rows), 0, 0, 0, 0)
    open(name, 'wb').write(head + info + rows)


run(['ppmtobmp', '-bpp', '24', '/tmp/rgb.ppm'], out='rgb24.bmp')
run(['ppmtobmp', '-bpp', '8', '/tmp/pal200.ppm'], out='pal8.bmp')
run(['ppmtobmp', '-bpp', '4', '/tmp/pal16.ppm'], out='pal4.bmp')
run(['ppmtobmp', '-bpp', '1', '/tmp/bw.pbm'], out='pal1.bmp')
run(['ppmtobmp', '-bpp', '8', '/tmp/grey.pgm'], out='grey8.bmp')
run(['ppmtobmp', '-os2', '-bpp', '8', '/tmp/pal200.ppm'], out='pal8-core.bmp')
write_rle('pal8.bmp', 'rle8.bmp', False)
write_rle('pal4.bmp', 'rle4.bmp', True)
write_topdown('pal8.bmp', 'pal8-topdown.bmp')
write_bmp32('rgb32.bmp')
write_bmp16('rgb16.bmp')
for f in ['rgb24', 'pal8', 'pal4', 'pal1', 'grey8', 'pal8-core', 'rle8', 'rle4',
          'pal8-topdown', 'rgb32']:
    reference(f + '.bmp', ['bmptopnm'])

# ---- PCX ----------------------------------------------------------------------------

run(['ppmtopcx', '/tmp/pal16.ppm'], out='planes4.pcx')            # 4 planes of 1 bit
run(['ppmtopcx', '-packed', '/tmp/pal16.ppm'], out='packed4.pcx')  # 1 plane of 4 bits
run(['ppmtopcx', '-8bit', '/tmp/pal200.ppm'], out='pal8.pcx')       # palette at the end
run(['ppmtopcx', '-24bit', '/tmp/rgb.ppm'], out='rgb24.pcx')        # 3 planes of 8 bits
run(['ppmtopcx', '/tmp/bw.pbm'], out='bw1.pcx')                     # 1 plane of 1 bit
for f in ['planes4', 'packed4', 'pal8', 'rgb24', 'bw1']:
    reference(f + '.pcx', ['pcxtoppm'])

# ---- TIFF ---------------------------------------------------------------------------

run(['pnmtotiff', '/tmp/rgb.ppm'], out='/tmp/rgb.tif')
run(['pnmtotiff', '/tmp/grey.pgm'], out='/tmp/grey.tif')
run(['pnmtotiff', '/tmp/bw.pbm'], out='/tmp/bw.tif')
run(['pnmtotiff', '/tmp/pal200.ppm'], out='/tmp/pal.tif')
open('/tmp/grey4.pgm', 'wb').write(pgm(W, H, [v // 17 for v in grey]).replace(b'255\n', b'15\n', 1))
run(['pnmtotiff', '/tmp/grey4.pgm'], out='/tmp/grey4.tif')
tiffs = {
    # name: (source, tiffcp options)
    'rgb-none': ('rgb', ['-c', 'none']),
    'rgb-packbits': ('rgb', ['-c', 'packbits', '-r', '5']),
    'rgb-lzw': ('rgb', ['-c', 'lzw', '-r', '7']),
    'rgb-lzw2': ('rgb', ['-c', 'lzw:2']),
    'rgb-lzw2-mm': ('rgb', ['-c', 'lzw:2', '-B']),
    'rgb-planar': ('rgb', ['-c', 'none', '-p', 'separate', '-r', '8']),
    'rgb-planar-lzw': ('rgb', ['-c', 'lzw', '-p', 'separate']),
    'rgb-tiles': ('rgb', ['-c', 'none', '-t', '-w', '16', '-l', '16']),
    'rgb-tiles-lzw2': ('rgb', ['-c', 'lzw:2', '-t', '-w', '16', '-l', '16']),
    'grey-none': ('grey', ['-c', 'none']),
    'grey-packbits-mm': ('grey', ['-c', 'packbits', '-B', '-r', '4']),
    'grey-lzw2-tiles': ('grey', ['-c', 'lzw:2', '-t', '-w', '32', '-l', '16']),
    'grey4-none': ('grey4', ['-c', 'none']),
    'pal-none': ('pal', ['-c', 'none']),
    'pal-lzw': ('pal', ['-c', 'lzw']),
    'bw-none': ('bw', ['-c', 'none']),
    'bw-packbits': ('bw', ['-c', 'packbits', '-r', '3']),
    'bw-g3': ('bw', ['-c', 'g3:1d']),
    'bw-g3-fill': ('bw', ['-c', 'g3:1d:fill', '-r', '10']),
    'bw-g4': ('bw', ['-c', 'g4']),
    'bw-g4-lsb': ('bw', ['-c', 'g4', '-f', 'lsb2msb']),
    'bw-g4-tiles': ('bw', ['-c', 'g4', '-t', '-w', '16', '-l', '16']),
}
for name, (src, opts) in tiffs.items():
    run(['tiffcp'] + opts + ['/tmp/%s.tif' % src, name + '.tif'])
    reference(name + '.tif', ['tifftopnm'])

# A thumbnail in front of the picture: the first IFD is marked reduced
# (NewSubfileType 1), the second is the picture.
run(['pamscale', '-width', '9', '-height', '6', '/tmp/rgb.ppm'], out='/tmp/thumb.ppm')
run(['pnmtotiff', '/tmp/thumb.ppm'], out='/tmp/thumb.tif')
run(['tiffcp', '-c', 'none', '/tmp/thumb.tif', '/tmp/pal.tif', 'thumb-first.tif'])
run(['tiffset', '-d', '0', '-s', '254', '1', 'thumb-first.tif'])
run(['tifftopnm', '/tmp/thumb.tif'], out='/tmp/ref.pnm')
run(['ppmtoppm'], out='thumb.ppm', inp=open('/tmp/ref.pnm', 'rb').read())

# ---- CALS ---------------------------------------------------------------------------


def g4_strip(tif):
    """The Group 4 data of a single-strip little-endian TIFF."""
    data = open(tif, 'rb').read()
    ifd = struct.unpack_from('<I', data, 4)[0]
    n = struct.unpack_from('<H', data, ifd)[0]
    tags = {}
    for i in range(n):
        tag, typ, count, value = struct.unpack_from('<HHII', data, ifd + 2 + 12 * i)
        if typ == 3 and count == 1:
            value &= 0xFFFF
        tags[tag] = (count, value)
    assert tags[273][0] == 1 and tags[259][1] == 4
    return data[tags[273][1]:tags[273][1] + tags[279][1]]


# CALS codes white as the background: the Group 4 data of a min-is-white file.
run(['pnmtotiff', '-miniswhite', '/tmp/bw.pbm'], out='/tmp/bw-white.tif')
run(['tiffcp', '-c', 'g4', '/tmp/bw-white.tif', '/tmp/bw-white-g4.tif'])


def cals(name, orient, upper=False):
    records = ['srcdocid: NONE', 'dstdocid: NONE', 'txtfilid: NONE', 'figid: NONE',
               'srcgph: NONE', 'docls: NONE', 'rtype: 1', 'rorient: ' + orient,
               'rpelcnt: %06d,%06d' % (W, H), 'rdensty: 0200', 'notes: NONE']
    if upper:
        records = [r.split(':')[0].upper() + ':' + r.split(':', 1)[1] for r in records]
    head = b''.join(r.encode().ljust(128) for r in records).ljust(2048, b' ')
    open(name, 'wb').write(head + g4_strip('/tmp/bw-white-g4.tif'))


cals('page.cal', '000,270')
cals('page-upper.cal', '000,270', upper=True)
cals('page-090.cal', '090,270')
cals('page-180.cal', '180,270')
# The pages as they should show, turned by an outside tool: the 90-degree
# path turns clockwise, the 180-degree one half round.
run(['pamflip', '-cw', 'bw-g4.tif.ppm'], out='page-090.cal.ppm')
run(['pamflip', '-r180', 'bw-g4.tif.ppm'], out='page-180.cal.ppm')

# ---- ImageMagick's files ---------------------------------------------------------------

CONVERT = '/usr/bin/convert'  # the real one, not a stand-in earlier on the path


def to_8_bits(pnm16, name):
    """A 16-bit binary PPM as 8 bits a sample, each sample scaled to the
    nearest of 256 levels (tifftopnm's samples are multiples of 257 already:
    libtiff rounds 16-bit samples to 8 bits for it)."""
    data = open(pnm16, 'rb').read()
    fields, i = [], 2
    while len(fields) < 3:
        while data[i] in b' \t\r\n':
            i += 1
        j = i
        while data[j] not in b' \t\r\n':
            j += 1
        fields.append(int(data[i:j]))
        i = j
    w, h, maxval = fields
    assert data[:2] == b'P6' and maxval == 65535
    body = data[i + 1:i + 1 + w * h * 6]
    samples = [(body[k] << 8 | body[k + 1]) for k in range(0, len(body), 2)]
    open(name, 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + bytes((v * 255 + 32767) // 65535 for v in samples))


# A bitmap of two colours that are not black and white.
two = [(20, 60, 200) if b else (40, 190, 70) for b in bw]
open('/tmp/two.ppm', 'wb').write(ppm(W, H, two))
run(['ppmtobmp', '-bpp', '1', '/tmp/two.ppm'], out='pal1-colour.bmp')
reference('pal1-colour.bmp', ['bmptopnm'])

# CMYK: ImageMagick separates the colours with black (K) where they are
# dark; tiff2rgba (libtiff) turns the inks back into colours.
run([CONVERT, '/tmp/rgb.ppm', '-colorspace', 'CMYK', '-compress', 'none', 'cmyk.tif'])
run(['tiffcp', '-c', 'lzw', '-p', 'separate', 'cmyk.tif', 'cmyk-planar.tif'])
for name in ['cmyk', 'cmyk-planar']:
    run(['tiff2rgba', name + '.tif', '/tmp/rgba.tif'])
    run(['tifftopnm', '/tmp/rgba.tif'], out='/tmp/ref.pnm')
    run(['ppmtoppm'], out=name + '.tif.ppm', inp=open('/tmp/ref.pnm', 'rb').read())

# 16 bits a sample, each sample's low byte unrelated to its high byte, so
# that a reader taking the bytes in the wrong order draws another picture.
rgb16 = bytearray()
for y in range(H):
    for x in range(W):
        for k, c in enumerate(rgb[y * W + x]):
            rgb16 += bytes([c, (x * 37 + y * 101 + k * 53) % 256])
open('/tmp/rgb16.ppm', 'wb').write(b'P6\n%d %d\n65535\n' % (W, H) + bytes(rgb16))
# ImageMagick's 16-bit TIFF: the machine's byte order (little-endian here),
# LZW with the horizontal predictor.
run([CONVERT, '/tmp/rgb16.ppm', '-depth', '16', '-compress', 'lzw', 'rgb16-lzw2.tif'])
run(['tiffcp', '-c', 'lzw:2', '-B', 'rgb16-lzw2.tif', 'rgb16-lzw2-mm.tif'])
run(['tiffcp', '-c', 'none', '-L', 'rgb16-lzw2.tif', 'rgb16-none.tif'])
for name in ['rgb16-lzw2', 'rgb16-lzw2-mm', 'rgb16-none']:
    run(['tifftopnm', name + '.tif'], out='/tmp/ref16.pnm')
    to_8_bits('/tmp/ref16.pnm', name + '.tif.ppm')

# Refused: compressions the reader does not take, a later bitmap header.
run([CONVERT, '/tmp/rgb.ppm', '-compress', 'zip', 'refused-deflate.tif'])
run([CONVERT, '/tmp/rgb.ppm', '-compress', 'jpeg', 'refused-jpeg.tif'])
run([CONVERT, '/tmp/rgb.ppm', 'refused-v5.bmp'])
write_palette_gap('pal8.bmp', 'refused-palette.bmp')
