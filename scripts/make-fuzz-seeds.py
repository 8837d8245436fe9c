#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets whose inputs are small texts
of our own: the file lists dropped on a window, script strings for the
automation layer's conversions, the browser helper's extension list and URL,
and the web host's requests. Each seed is one input as its target reads it
(fuzz/corpus/fuzz_<what>/ beside the target).

usage: scripts/make-fuzz-seeds.py [REPO]   (default: the current folder)
"""
import os
import sys


def write(root, folder, seeds):
    path = os.path.join(root, folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), 'wb') as f:
            f.write(data)


# text/uri-list as X clients drop it: CRLF lines, comments, hosts,
# percent escapes, URIs that are no local file.
URI_LISTS = {
    'one-file': b'file:///home/user/pump.cgm\r\n',
    'localhost-and-comment': b'# dropped by a file manager\r\nfile://localhost/tmp/a%20b.svg\r\n',
    'mixed': b'http://example.invalid/x.cgm\r\nfile:///tmp/%C3%A9t%C3%A9.tif\r\nfile://otherhost/x\r\n',
    'bad-escapes': b'file:///tmp/100%\r\nfile:///tmp/%zz%00end\nfile:relative\r\n',
}

# Script strings, as the target reads them: UTF-16 little-endian.
VARIANT_TEXTS = {
    'integer': '42',
    'negative': '-32768',
    'hex': '&H7FFF',
    'real': '1.5e300',
    'real-too-big': '1e400',
    'boolean': 'True',
    'spaces': '  12  ',
    'guid': '{6BA0E4C1-3F29-4C5B-9B2E-2D7A1C0F5E31}',
    'not-a-number': '12abc',
}

# The browser helper: the first byte picks where the extension list ends.
def helper_input(extensions, url):
    body = extensions.encode() + url.encode()
    size = 1 + len(body)
    split = len(extensions)
    # data[0] % size == split, and data[0] < 256.
    first = split if split < size else 0
    assert first < 256 and first % size == split
    return bytes([first]) + body


HELPER = {
    'cgm-with-fragment': helper_input('.svgz;.tif', 'http://host.invalid/pump.cgm#id(casing)'),
    'listed-extension': helper_input('.svgz;.tif', 'https://host.invalid/scan.TIF?page=2'),
    'markup-in-url': helper_input('.cgm', 'http://h.invalid/"><script>x</script>.cgm'),
    'empty-list': helper_input('', 'ftp://h.invalid/a.b.c'),
}

# The web host's requests.
REQUESTS = {
    'invoke': b'{"id":1,"op":"invoke","name":"zoomIn","args":[1.5,"x",true,null]}',
    'open': b'{"id":2,"op":"open","src":"catalogue.cgm#id(casing)"}',
    'escapes': b'"a\\"b\\\\c\\u00e9\\ud83d\\ude00\\ud800\\n"',
    'nested': b'[[[[{"a":[-0.5e-3,1E+2,{"b":{}}]}]]]]',
    'bad': b'{"id":3,"op":"resize","width":10,}',
}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    write(root, 'platform/x11/fuzz/corpus/fuzz_urilist', URI_LISTS)
    write(root, 'platform/com/fuzz/corpus/fuzz_variant',
          {k: v.encode('utf-16-le') for k, v in VARIANT_TEXTS.items()})
    write(root, 'bhelper/fuzz/corpus/fuzz_bhelper', HELPER)
    write(root, 'host/web/fuzz/corpus/fuzz_web_request', REQUESTS)
    return 0


if __name__ == '__main__':
    sys.exit(main())
