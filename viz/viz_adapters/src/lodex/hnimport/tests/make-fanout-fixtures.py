#!/usr/bin/env python3
"""Makes the fan-out test files of tests/data: small assemblies whose
sub-assemblies share their children, so that the paths through them are
far more than any walk of them could visit.

fanout-ed/level00.ed .. level16.ed: each file's top component holds four
components, each branch-linking the next file (4^16 paths to the last).
fanout10x10.hns: an ascii HNS of eleven components, each instancing the
one before it ten times (10^10 paths to the first).

The same files go to the readers' fuzz corpora (the ED one alone, as the
fuzz target reads one file). Run it from anywhere:
python3 make-fanout-fixtures.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
CORPUS = os.path.join(HERE, "..", "..", "readers", "fuzz", "corpus")

ED_LEVELS = 17
ED_FAN = 4
HNS_LEVELS = 11
HNS_FAN = 10


def ed_level(k):
    lines = ["C 1 0", "I 0 1 0 0 level%02d" % k]
    if k + 1 < ED_LEVELS:
        for i in range(ED_FAN):
            c = i + 2
            lines += ["C %d 1" % c, "I 0 %d 0 0 part%d" % (c, i),
                      "L %d %d 0 0 level%02d.ed" % (10 + i, c, k + 1)]
    return "\n".join(lines) + "\n"


def hns_fan():
    out = ['<HN_FILE type="HNS" version="0301">',
           "  <section_index>", '    <internal_section type="2"/>', "  </section_index>",
           "  <section_structure>"]
    for k in range(HNS_LEVELS):
        out.append('    <component name="c%d">' % k)
        for _ in range(HNS_FAN if k else 0):
            out.append('      <component_instance index="%d"/>' % (k - 1))
        out.append("    </component>")
    out += ["  </section_structure>", "</HN_FILE>"]
    return "\n".join(out) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def main():
    for k in range(ED_LEVELS):
        write(os.path.join(DATA, "fanout-ed", "level%02d.ed" % k), ed_level(k))
    write(os.path.join(CORPUS, "fuzz_ed_read", "fanout-level00.ed"), ed_level(0))
    write(os.path.join(DATA, "fanout10x10.hns"), hns_fan())
    write(os.path.join(CORPUS, "fuzz_hns_read", "fanout10x10.hns"), hns_fan())


if __name__ == "__main__":
    main()
