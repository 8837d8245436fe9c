#!/usr/bin/python3
# Writes poly_roots.txt: the distinct real roots of each polynomial below, as
# computed by numpy.roots (companion-matrix eigenvalues), an independent
# method from the closed forms and Newton iteration under test.
#
# Run once, from this folder, with Debian's python3-numpy:
#   /usr/bin/python3 make_poly_roots.py > poly_roots.txt
# The tests read only the text file; numpy is not needed to run them.
import numpy as np

# name, coefficients lowest power first
POLYS = [
    ("x2-1", [-1, 0, 1]),
    ("2x2-3x-5", [-5, -3, 2]),
    ("x2-4x+4", [4, -4, 1]),
    ("x2+1", [1, 0, 1]),
    ("3x2+0.5x-7.25", [-7.25, 0.5, 3]),
    ("x3-6x2+11x-6", [-6, 11, -6, 1]),
    ("x3+x", [0, 1, 0, 1]),
    ("x3-3x+2", [2, -3, 0, 1]),
    ("2x3-4x2-22x+24", [24, -22, -4, 2]),
    ("x3-1", [-1, 0, 0, 1]),
    ("x3+3x2+3x+1", [1, 3, 3, 1]),
    ("x3-2x-5", [-5, -2, 0, 1]),
    ("(x+5)2(x+4)", [100, 65, 14, 1]),
    ("(x-0.75)2(x-2.9)", None),
    ("x3+2x+1", [1, 2, 0, 1]),
    ("0.5x3-1.2x2-3.1x+0.7", [0.7, -3.1, -1.2, 0.5]),
    ("x4-5x2+4", [4, 0, -5, 0, 1]),
    ("x4-13x2+36", [36, 0, -13, 0, 1]),
    ("x4+x2-2", [-2, 0, 1, 0, 1]),
    ("x4+1", [1, 0, 0, 0, 1]),
    ("2x-3", [-3, 2]),
    ("(x-0.5)(x+1.5)(x-2)(x-3)", None),
    ("(x-1)(x-2)(x-3)(x-4)(x-5)", None),
    ("(x+0.25)(x-0.75)(x+1)(x-1.5)(x+2)(x-2.5)", None),
    ("(x-1)(x+2)(x-3)(x2+1)", None),
]

PRODUCTS = {
    "(x-0.75)2(x-2.9)": ([0.75, 0.75, 2.9], []),
    "(x-0.5)(x+1.5)(x-2)(x-3)": ([0.5, -1.5, 2, 3], []),
    "(x-1)(x-2)(x-3)(x-4)(x-5)": ([1, 2, 3, 4, 5], []),
    "(x+0.25)(x-0.75)(x+1)(x-1.5)(x+2)(x-2.5)": ([-0.25, 0.75, -1, 1.5, -2, 2.5], []),
    "(x-1)(x+2)(x-3)(x2+1)": ([1, -2, 3], [[1, 0, 1]]),
}


def expand(name):
    real, extra = PRODUCTS[name]
    p = np.poly1d([1.0])
    for r in real:
        p = p * np.poly1d([1.0, -r])
    for q in extra:  # lowest power first
        p = p * np.poly1d(list(reversed(q)))
    return list(reversed(p.coeffs.tolist()))


def distinct_real_roots(coeffs):
    r = np.roots(list(reversed(coeffs)))
    real = sorted(x.real for x in r if abs(x.imag) < 1e-6)
    out = []
    for x in real:
        if not out or abs(x - out[-1]) > 1e-5:
            out.append(x)
    return out


print("# name; coefficients, lowest power first; distinct real roots (numpy.roots)")
for name, coeffs in POLYS:
    if coeffs is None:
        coeffs = expand(name)
    roots = distinct_real_roots(coeffs)
    print("%s; %s; %s" % (name, " ".join(repr(float(c)) for c in coeffs),
                          " ".join("%.10f" % x for x in roots) if roots else "-"))
