#!/usr/bin/env python3
"""Makes the instanced assembly of the hostile tests in data/instanced/,
and the same files for the 3D import's tests (lodex/hnimport/tests/data).

cubes10x5.hns: an ascii HNS of six components, each instancing the one
before it ten times, the first one placing cube.hng: 100,000 cubes and
111,111 instances in all, well under the instance budget, from a file of
under 2 KB. Each cube is six faces of two triangles, each face a mesh of
its own for the engine: what the instances make is far more than what the
instance count says.
cube.hng: the unit cube of the HNG reader's tests (six faces, flat normals,
one red appearance), made by that test's own script.

Run it from anywhere: python3 make-instanced-assembly.py
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data", "instanced")
IMPORT_DATA = os.path.join(HERE, "..", "..", "viz", "viz_adapters", "src", "lodex", "hnimport", "tests", "data",
                           "instanced")
HNG_SCRIPT = os.path.join(HERE, "..", "..", "viz", "viz_adapters", "src", "lodex", "readers", "hn",
                          "tests", "make-hng-fixtures.py")

LEVELS = 5
FAN = 10


def hng_cube():
    spec = importlib.util.spec_from_file_location("make_hng_fixtures", HNG_SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.hng_file(module.cube())


def hns(levels, fan):
    out = ['<HN_FILE type="HNS" version="0301">',
           "<section_index>", '<internal_section type="2"/>', "</section_index>",
           "<section_structure>"]
    for k in range(levels + 1):
        out.append('<component name="c%d">' % k)
        if k == 0:
            out.append('<shape_source file_name="cube.hng"/>')
        for _ in range(fan if k else 0):
            out.append('<component_instance index="%d"/>' % (k - 1))
        out.append("</component>")
    out += ["</section_structure>", "</HN_FILE>"]
    return "\n".join(out) + "\n"


def main():
    for folder in (DATA, IMPORT_DATA):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "cube.hng"), "wb") as f:
            f.write(hng_cube())
        with open(os.path.join(folder, "cubes10x5.hns"), "w", newline="\n") as f:
            f.write(hns(LEVELS, FAN))


if __name__ == "__main__":
    main()
