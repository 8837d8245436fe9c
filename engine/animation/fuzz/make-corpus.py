#!/usr/bin/python3
# Seeds of fuzz_anim_block: animation blocks (the payload after the 0xFB00
# tag, behind one byte whose low bit selects wide texts) holding every atom
# kind, an on-demand group sequence, a percent colour atom and a flag-only
# timed step.
#   make-corpus.py   (run from this folder)
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "fuzz_anim_block")
os.makedirs(out, exist_ok=True)


def text(s, wide):
    if wide:
        return struct.pack(">i", len(s)) + s.encode("utf-16-be")
    return struct.pack(">i", len(s)) + s.encode("cp1252")


def atom_attr(kind, payload, flags=0xA):
    return struct.pack(">iii", flags, 2, kind) + payload


def atom_xform(kind, values, apply_to=1):
    return struct.pack(">iiii", 0, 1, apply_to, kind) + struct.pack(">%df" % len(values), *values)


def step(name, duration, atoms, wide):
    return text(name, wide) + struct.pack(">di", duration, len(atoms)) + b"".join(atoms)


def sequence(name, start, repeat, flags, steps, wide):
    return (text(name, wide) + struct.pack(">dii", start, repeat, flags) +
            struct.pack(">i", len(steps)) + b"".join(steps))


def block(seqs):
    return struct.pack(">i", len(seqs)) + b"".join(seqs)


for wide in (0, 1):
    atoms = [
        atom_xform(1, [0, 0, 0, 0, 0, 1, 0, 3.14]),
        atom_xform(2, [1, 1, 0, 1, 1, 1, 2, 2, 1]),
        atom_xform(3, [0, 0, 0, 5, 5, 0]),
        atom_xform(4, [0, 0, 0, 0, 0, 0.5, 0]),
        atom_attr(8, struct.pack(">ii", 1, 4)),
        atom_attr(4, struct.pack(">ff", 0.5, 2)),
        atom_attr(6, struct.pack(">6h", 0, 0, 0, 255, 128, 0)),
        # percentages 100 and 50: each f32's bits, high half first, blue 0
        atom_attr(5, struct.pack(">hhhhhh", 0x42C8, 0, 0, 0x4248, 0, 0), 0xE),
        atom_attr(2, struct.pack(">B", 1)),
    ]
    seqs = [
        sequence("Motion", 0.5, 1, 0x41, [step("turn", 1, atoms[:4], wide),
                                          step("style", 2, atoms[4:8], wide)], wide),
        sequence("Show", -1, 2, 0x1010, [step("flag", 1.5, atoms[8:], wide),
                                         step("Pause 1", 1, [], wide)], wide),
    ]
    name = "blocks-%s.bin" % ("wide" if wide else "narrow")
    open(os.path.join(out, name), "wb").write(bytes([wide]) + block(seqs))
