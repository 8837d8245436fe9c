#!/usr/bin/python3
# Independent crossings and lengths for the curve tests: curves are
# sampled densely, sign changes bracket each crossing and scipy refines it;
# lengths come from adaptive quadrature of the speed. Writes expected.txt:
#   <kind> <inputs...> ; <x y>* of every crossing (or the length)
# Run: /usr/bin/python3 make-expected.py > expected.txt
import numpy as np
from scipy.optimize import fsolve, brentq
from scipy.integrate import quad

def bez(b, t):
    b = np.asarray(b, float); u = 1 - t
    return (u**3)[:, None] * b[0] + (3*u*u*t)[:, None] * b[1] + (3*u*t*t)[:, None] * b[2] + (t**3)[:, None] * b[3]

def bez1(b, t):
    return bez(b, np.array([t]))[0]

def line_curve(p0, p1, f, n=20001):
    p0, p1 = np.asarray(p0, float), np.asarray(p1, float)
    d = p1 - p0
    g = lambda t: np.cross(d, f(t) - p0)
    ts = np.linspace(0, 1, n); v = np.array([g(t) for t in ts])
    out = []
    for i in range(n - 1):
        if v[i] == 0 or v[i] * v[i + 1] < 0:
            t = ts[i] if v[i] == 0 else brentq(g, ts[i], ts[i + 1], xtol=1e-14)
            q = f(t); u = np.dot(q - p0, d) / np.dot(d, d)
            if -1e-9 <= u <= 1 + 1e-9:
                out.append(q)
    return out

def curve_curve(fa, fb, n=1500):
    ta = np.linspace(0, 1, n); pa = np.array([fa(t) for t in ta]); pb = np.array([fb(t) for t in ta])
    out = []
    for i in range(n - 1):
        for j in range(n - 1):
            a, b, c, d = pa[i], pa[i + 1], pb[j], pb[j + 1]
            den = np.cross(b - a, d - c)
            if den == 0: continue
            u = np.cross(c - a, d - c) / den; v = np.cross(c - a, b - a) / den
            if 0 <= u < 1 and 0 <= v < 1:
                s, t = fsolve(lambda z: fa(z[0]) - fb(z[1]), [ta[i] + u * (ta[1] - ta[0]), ta[j] + v * (ta[1] - ta[0])], xtol=1e-14)
                q = fa(s)
                if not any(np.hypot(*(q - o)) < 1e-6 for o in out): out.append(q)
    return out

def ellipse(cx, cy, r, tilt, rot):
    k = np.sin(np.radians(tilt)); c, s = np.cos(np.radians(rot)), np.sin(np.radians(rot))
    def f(t):
        a = 2 * np.pi * t; x, y = r * np.cos(a), k * r * np.sin(a)
        return np.array([cx + x * c - y * s, cy + x * s + y * c])
    return f

def fmt(v): return ' '.join('%.6f' % x for x in v)
def emit(kind, inputs, pts): print(kind, fmt(inputs), ';', ' '.join(fmt(p) for p in pts))

for seg in ([0, 0, 10, 10, 0, 10, 10, 0], [0, 0, 10, 0, 5, -3, 5, 7], [1, 1, 4, 2, 2, 5, 3, -4],
            [0, 0, 10, 0, 10, 0, 10, 5], [0, 0, 10, 0, 12, -1, 12, 1]):
    p = np.array(seg, float).reshape(4, 2)
    emit('LL', seg, line_curve(p[0], p[1], lambda t: p[2] + t * (p[3] - p[2])))

B = [[0, 0, 10, 20, 20, -10, 30, 10], [0, 10, 10, -10, 20, 30, 30, 0], [5, 5, 5, 25, 25, 25, 25, 5]]
for line, b in (([0, 5, 30, 5], B[0]), ([15, -20, 15, 20], B[1]), ([0, 2, 30, 3], B[1]), ([0, 15, 30, 15], B[2])):
    bb = np.array(b, float).reshape(4, 2)
    emit('LB', line + b, line_curve(line[:2], line[2:], lambda t: bez1(bb, t)))

for a, b in ((B[0], B[1]), (B[0], B[2]), (B[1], B[2]), ([0, 0, 30, 40, -10, 40, 20, 0], [-5, 20, 40, 10, -20, 10, 30, 25])):
    aa = np.array(a, float).reshape(4, 2); bb = np.array(b, float).reshape(4, 2)
    emit('BB', a + b, curve_curve(lambda t: bez1(aa, t), lambda t: bez1(bb, t)))

# Ellipses: centre x y, radius, tilt (aspect angle, 90 = circle), rotation.
for line, e in (([-20, 0, 20, 0], [0, 0, 10, 90, 0]), ([-20, 3, 20, 5], [1, 2, 10, 30, 25]),
                ([3, -30, 4, 30], [0, 0, 12, 60, -40])):
    emit('LE', line + e, line_curve(line[:2], line[2:], ellipse(*e)))
for b, e in ((B[0], [15, 5, 9, 90, 0]), (B[2], [15, 15, 12, 45, 30])):
    bb = np.array(b, float).reshape(4, 2)
    emit('BE', b + e, curve_curve(lambda t: bez1(bb, t), ellipse(*e), n=600))

# Two ellipses (centre x y, radius, tilt, rotation each); both swept over a
# full turn, so cases keep their crossings off the 0 / 360 seam.
for e1, e2 in (([0, 0, 10, 90, 0], [8, 3, 7, 90, 0]), ([0, 0, 10, 50, 20], [3, 1, 8, 70, -35]),
               ([0, 0, 12, 40, 10], [0, 0, 12, 40, 100]), ([1, 2, 9, 30, 15], [2, 1, 4, 80, 60])):
    emit('EE', e1 + e2, curve_curve(ellipse(*e1), ellipse(*e2), n=700))

for b, t0, t1 in ((B[0], 0, 1), (B[1], 0, 0.5), (B[2], 0.25, 1), ([0, 0, 1, 1, 2, 2, 3, 3], 0, 1),
                  ([0, 0, 50, 0, -50, 1, 0, 1], 0, 1)):
    bb = np.array(b, float).reshape(4, 2)
    sp = lambda t: np.hypot(*(3 * (1 - t)**2 * (bb[1] - bb[0]) + 6 * (1 - t) * t * (bb[2] - bb[1]) + 3 * t * t * (bb[3] - bb[2])))
    print('LEN', fmt(b + [t0, t1]), ';', '%.6f' % quad(sp, t0, t1, epsabs=1e-11, limit=400)[0])
