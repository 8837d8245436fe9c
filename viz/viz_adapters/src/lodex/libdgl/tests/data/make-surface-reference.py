#!/usr/bin/python3
# Reference points of the analytic surfaces, computed with numpy and scipy
# from the geometric constructions (a circle swept along a line, a profile
# turned about an axis, a tube carried round a circle), not from the
# library's formulas. Each case gives the creator's inputs in a random
# frame and points at random parameters.
# Writes surface-reference.txt, one line a case:
#   <kind> <inputs...> ; <u> <v> <x> <y> <z> ; <u> <v> <x> <y> <z> ...
# Run: /usr/bin/python3 make-surface-reference.py > surface-reference.txt
import numpy as np
from scipy.spatial.transform import Rotation as R

rng = np.random.default_rng(20261216)

def fmt(*arrs):
    return " ".join("%.17g" % v for a in arrs for v in np.ravel(a))

def frame():
    m = R.random(random_state=int(rng.integers(1 << 30))).as_matrix()
    return m[:, 0], m[:, 1], m[:, 2]

def samples(fn, urange, vrange, n=4):
    out = []
    for _ in range(n):
        u = rng.uniform(*urange)
        v = rng.uniform(*vrange)
        out.append(fmt([u, v], fn(u, v)))
    return " ; ".join(out)

lines = []
TWO_PI = 2 * np.pi

# Cylinder: the circle of the radius about the axis, moved along it.
for _ in range(2):
    c = rng.uniform(-5, 5, 3); x, y, z = frame()
    r = rng.uniform(0.5, 3); h = rng.uniform(1, 4)
    def cyl(u, v):
        circle = R.from_rotvec(u * z).apply(r * x)
        return c + circle + v * h * z
    lines.append("cylinder " + fmt(c, x, y, z, [r, h]) + " ; " + samples(cyl, (0, TWO_PI), (0, 1)))

# Cone: the same circle, its radius growing linearly from r*c0 to r*c1.
for c0, c1 in ((1.0, 0.5), (0.0, 1.0), (2.0, -1.0)):
    c = rng.uniform(-5, 5, 3); x, y, z = frame()
    r = rng.uniform(0.5, 3); h = rng.uniform(1, 4)
    def cone(u, v):
        radius = r * (c0 + (c1 - c0) * v)
        return c + R.from_rotvec(u * z).apply(radius * x) + v * h * z
    lines.append("cone " + fmt(c, x, y, z, [r, h, c0, c1]) + " ; " + samples(cone, (0, TWO_PI), (0, 1)))

# Sphere: latitude v turns x up towards z, longitude u turns about z.
for _ in range(2):
    c = rng.uniform(-5, 5, 3); x, y, z = frame()
    r = rng.uniform(0.5, 3)
    def sph(u, v):
        meridian = R.from_rotvec(-v * y).apply(r * x)
        return c + R.from_rotvec(u * z).apply(meridian)
    lines.append("sphere " + fmt(c, x, y, z, [r]) + " ; " + samples(sph, (0, TWO_PI), (-np.pi / 2, np.pi / 2)))

# Torus: the tube circle in the (x, z) plane about the point at R on x,
# carried round z. The minor frame is x, z (tube plane), -y.
for big, small in ((3.0, 1.0), (1.0, 2.0)):
    c = rng.uniform(-5, 5, 3); x, y, z = frame()
    def tor(u, v):
        tube = big * x + small * (np.cos(v) * x + np.sin(v) * z)
        return c + R.from_rotvec(u * z).apply(tube)
    lines.append("torus " + fmt(c, x, y, z, [big], x, z, -y, [small]) + " ; " + samples(tor, (0, TWO_PI), (0, TWO_PI)))

# Revolve: a straight profile from p to q, in a plane through the axis and
# on one side of it, turned about the axis through a.
for _ in range(2):
    a = rng.uniform(-2, 2, 3); d = rng.uniform(-1, 1, 3); d /= np.linalg.norm(d)
    p = rng.uniform(-3, 3, 3)
    q = a + rng.uniform(-2, 2) * d + rng.uniform(0.3, 2) * (p - a)
    def rev(u, v):
        prof = p + v * (q - p)
        return a + R.from_rotvec(u * d).apply(prof - a)
    lines.append("revolve " + fmt(a, d, p, q - p) + " ; " + samples(rev, (0, TWO_PI), (0, 1)))

# Extrusion of a circle of radius r in a random frame along a direction.
for _ in range(2):
    c = rng.uniform(-5, 5, 3); x, y, z = frame()
    r = rng.uniform(0.5, 3); dirn = rng.uniform(-1, 1, 3); length = rng.uniform(1, 3)
    def ext(u, v):
        return c + R.from_rotvec(u * z).apply(r * x) + v * length * dirn
    lines.append("extrude " + fmt(c, x, y, z, [r], dirn, [length]) + " ; " + samples(ext, (0, TWO_PI), (0, 1)))

# Ruled between two segments.
for _ in range(2):
    p0, p1, q0, q1 = (rng.uniform(-3, 3, 3) for _ in range(4))
    def ruled(u, v):
        a = p0 + u * (p1 - p0); b = q0 + u * (q1 - q0)
        return a + v * (b - a)
    lines.append("ruled " + fmt(p0, p1 - p0, q0, q1 - q0) + " ; " + samples(ruled, (0, 1), (0, 1)))

# Plane through c spanned by x, y (scaled).
for _ in range(2):
    c = rng.uniform(-5, 5, 3); x, y, z = frame()
    sx, sy = rng.uniform(0.5, 3, 2)
    def plane(u, v):
        return c + u * sx * x + v * sy * y
    lines.append("plane " + fmt(c, sx * x, sy * y, z) + " ; " + samples(plane, (-2, 2), (-2, 2)))

print("\n".join(lines))
