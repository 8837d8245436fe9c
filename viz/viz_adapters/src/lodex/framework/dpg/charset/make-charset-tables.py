#!/usr/bin/env python3
"""Writes the character-set tables of the 3D library from Python's codecs.

The framework converts texts of the 8-bit and multi-byte character sets it
has no built-in conversion for through two table files per set, looked for
as <root>/etc/charset/<name>.m2u and <name>.u2m:

  .m2u  bytes to UTF-16, little-endian: "HN-M2U0100", a byte not read, the
        byte 2, the u32 length of the table in bytes, then u16 entries.
        Entry b (0-255) is the code of byte b; an entry 0xF000 | k marks a
        lead byte whose next byte t is looked up at entry k * 256 + t
        (again and again while lead entries follow); 0 means no character.
  .u2m  UTF-16 to bytes: "HN-U2M0100", n (bytes per character), the byte 1,
        the u32 length of the page index, the u32 length of the data, the
        index (one byte per high byte of a code: its page, 0 for none), then
        n bytes per character, padded with zero bytes, page by page.

usage: make-charset-tables.py OUTPUT_FOLDER
Writes one pair per set below. Python has no codec for VISCII and EUC-TW;
their tables come from the C library's iconv, which has both (EUC-TW with
the four-byte form of the CNS 11643 planes behind 0x8E).
"""
import codecs
import ctypes
import os
import struct
import sys

# The framework's set names and the codec of each.
SETS = {
    'ISO-8859-2': 'iso8859_2', 'ISO-8859-3': 'iso8859_3', 'ISO-8859-4': 'iso8859_4',
    'ISO-8859-5': 'iso8859_5', 'ISO-8859-6': 'iso8859_6', 'ISO-8859-7': 'iso8859_7',
    'ISO-8859-8': 'iso8859_8', 'ISO-8859-9': 'iso8859_9', 'ISO-8859-10': 'iso8859_10',
    'ISO-8859-11': 'iso8859_11', 'ISO-8859-13': 'iso8859_13', 'ISO-8859-14': 'iso8859_14',
    'EUC-CN': 'gb2312', 'EUC-KR': 'euc_kr', 'EUC-JP': 'euc_jp',
    'WIN-CP874': 'cp874', 'WIN-CP932': 'cp932', 'WIN-CP936': 'cp936', 'WIN-CP949': 'cp949',
    'WIN-CP950': 'cp950', 'WIN-CP1250': 'cp1250', 'WIN-CP1251': 'cp1251',
    'WIN-CP1253': 'cp1253', 'WIN-CP1254': 'cp1254', 'WIN-CP1255': 'cp1255',
    'WIN-CP1256': 'cp1256', 'WIN-CP1257': 'cp1257', 'WIN-CP1258': 'cp1258',
}
# The sets taken from iconv: the name iconv knows and the longest byte
# sequence of a character. EUC-TW writes the CNS 11643 planes 2-7 as four
# bytes behind 0x8E; its plane 1 has a two-byte form and a four-byte alias
# (0x8E 0xA1 and the two bytes), which readers must take too.
ICONV_SETS = {
    'VISCII': ('VISCII', 1, []),
    'EUC-TW': ('EUC-TW', 4, [b'\x8e\xa1']),
}
LEAD = 0xF000


class Iconv:
    """One direction of an iconv conversion, one character at a time."""
    libc = None

    def __init__(self, to, frm):
        if Iconv.libc is None:
            libc = ctypes.CDLL(None, use_errno=True)
            libc.iconv_open.restype = ctypes.c_void_p
            libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
            pp = ctypes.POINTER(ctypes.c_char_p)
            sp = ctypes.POINTER(ctypes.c_size_t)
            libc.iconv.restype = ctypes.c_size_t
            libc.iconv.argtypes = [ctypes.c_void_p, pp, sp, pp, sp]
            Iconv.libc = libc
        self.cd = Iconv.libc.iconv_open(to.encode(), frm.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise SystemExit(f'iconv has no conversion from {frm} to {to}')

    def run(self, data):
        """The output bytes when all of `data` converted, else None."""
        libc = Iconv.libc
        libc.iconv(self.cd, None, None, None, None)
        inb = ctypes.create_string_buffer(data, len(data))
        outb = ctypes.create_string_buffer(32)
        ip = ctypes.c_char_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(outb))
        ol = ctypes.c_size_t(32)
        r = libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value or il.value:
            return None
        return outb.raw[:32 - ol.value]


class IconvCodec:
    """A set converted by iconv. Its tables are built from what iconv writes
    for every UTF-16 code (each such sequence read back to the same code),
    the single bytes it reads, and the aliases of the two-byte forms: asking
    iconv which byte sequences are the start of a character is no help, as
    it calls any three bytes behind 0x8E a start."""

    def __init__(self, name, longest, aliases):
        self.name = name
        self.longest = longest
        self.aliases = aliases
        self.to_wide = Iconv('UTF-16LE', name)
        self.from_wide = Iconv(name, 'UTF-16LE')
        self._encoded = None

    def decode(self, data):
        out = self.to_wide.run(data)
        if out is None or len(out) != 2:
            return None
        code = struct.unpack('<H', out)[0]
        return code if code and not 0xD800 <= code <= 0xDFFF else None

    def encoded(self):
        """Every code iconv writes, with its bytes."""
        if self._encoded is None:
            self._encoded = {}
            for code in range(1, 0x10000):
                if 0xD800 <= code <= 0xDFFF:
                    continue
                data = self.from_wide.run(struct.pack('<H', code))
                if data and len(data) <= self.longest and self.decode(data) == code:
                    self._encoded[code] = data
        return self._encoded

    def sequences(self):
        """Every byte sequence the m2u table reads, with its code."""
        seqs = {}
        for b in range(1, 256):
            code = self.decode(bytes([b]))
            if code is not None:
                seqs[bytes([b])] = code
        for code, data in self.encoded().items():
            seqs.setdefault(data, code)
            if len(data) == 2:
                for alias in self.aliases:
                    if self.decode(alias + data) == code:
                        seqs[alias + data] = code
        return seqs


def decode(codec, data):
    """The one UTF-16 code `data` decodes to, else None."""
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or ord(text) > 0xFFFF or ord(text) == 0:
        return None
    return ord(text)


def is_prefix(codec, data):
    """True when `data` is the start of a longer character."""
    # What the codec's own decoder refuses even as the start of a text
    # starts nothing: the search below took most of the run on such bytes.
    try:
        codecs.getincrementaldecoder(codec)().decode(data, final=False)
    except UnicodeDecodeError:
        return False
    for t in range(256):
        if decode(codec, data + bytes([t])) is not None:
            return True
        if len(data) < 2 and any(decode(codec, data + bytes([t, u])) is not None
                                 for u in (0xA1, 0xB0, 0xC0, 0xFE)):
            return True
    return False


def m2u_table(pages):
    if len(pages) > 0x400:
        raise SystemExit('too many lead pages for the m2u table')
    table = b''.join(struct.pack('<256H', *p) for p in pages)
    return b'HN-M2U0100' + bytes([0, 2]) + struct.pack('<I', len(table)) + table


def m2u(codec):
    if isinstance(codec, IconvCodec):
        return m2u_from_sequences(codec.sequences())
    pages = [[0] * 256]
    todo = [(0, b'')]  # (page, prefix)
    while todo:
        page, prefix = todo.pop(0)
        for b in range(256):
            data = prefix + bytes([b])
            code = decode(codec, data)
            if code is not None:
                pages[page][b] = code
            elif len(data) < 3 and b >= 0x80 and is_prefix(codec, data):
                pages.append([0] * 256)
                k = len(pages) - 1
                pages[page][b] = LEAD | k
                todo.append((k, data))
    return m2u_table(pages)


def m2u_from_sequences(seqs):
    """The m2u pages of a set whose every byte sequence is known."""
    pages = [[0] * 256]
    page_of = {b'': 0}  # prefix -> its page
    for data in sorted(seqs, key=lambda d: (len(d), d)):
        page = 0
        for i in range(len(data) - 1):
            prefix = data[:i + 1]
            if prefix not in page_of:
                pages.append([0] * 256)
                page_of[prefix] = len(pages) - 1
                if pages[page][data[i]]:
                    raise SystemExit(f'{data.hex()}: a character is also a lead byte')
                pages[page][data[i]] = LEAD | page_of[prefix]
            page = page_of[prefix]
        pages[page][data[-1]] = seqs[data]
    return m2u_table(pages)


def u2m(codec):
    encoded = {}
    if isinstance(codec, IconvCodec):
        encoded = codec.encoded()
    for code in range(1, 0x10000) if not encoded else ():
        if 0xD800 <= code <= 0xDFFF:
            continue
        try:
            data = chr(code).encode(codec)
        except UnicodeEncodeError:
            continue
        if data and len(data) <= 3 and decode(codec, data) == code:
            encoded[code] = data
    n = max(len(d) for d in encoded.values())
    index = bytearray(256)
    body = bytearray()
    for high in range(256):
        row = [encoded.get(high * 256 + low) for low in range(256)]
        if not any(row):
            continue
        index[high] = len(body) // (256 * n) + 1
        for data in row:
            body += (data or b'').ljust(n, b'\0')
    if max(index) > 255:
        raise SystemExit(f'{codec}: too many pages')
    return (b'HN-U2M0100' + bytes([n, 1]) + struct.pack('<II', len(index), len(body)) +
            bytes(index) + bytes(body))


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    sets = dict(SETS)
    for name, (iconv_name, most, aliases) in ICONV_SETS.items():
        sets[name] = IconvCodec(iconv_name, most, aliases)
    for name, codec in sets.items():
        for ext, make in (('.m2u', m2u), ('.u2m', u2m)):
            path = os.path.join(out, name + ext)
            data = make(codec)
            tmp = path + '.tmp'
            with open(tmp, 'wb') as f:
                f.write(data)
            os.replace(tmp, path)


if __name__ == '__main__':
    main(sys.argv)
