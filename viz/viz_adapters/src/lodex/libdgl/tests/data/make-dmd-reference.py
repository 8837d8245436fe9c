#!/usr/bin/python3
# Reference values for the matrix and quaternion tests, computed with numpy
# and scipy (independent of the library's own formulas): rotations through
# scipy's Rotation (column vectors, scalar-last quaternions; the library's
# row-vector matrices are their transposes), polar decomposition by SVD.
# Quaternions are sign-normalised to w >= 0 like the library's.
# Writes dmd-reference.txt, one case a line:
#   <kind> <inputs...> ; <expected...>
# Run: /usr/bin/python3 make-dmd-reference.py > dmd-reference.txt
import numpy as np
from scipy.spatial.transform import Rotation as R

rng = np.random.default_rng(20261215)

def fmt(*arrs):
    return " ".join("%.17g" % v for a in arrs for v in np.ravel(a))

def signq(q):
    return -q if q[3] < 0 else q

def rowmat(lin, t=(0, 0, 0)):
    m = np.eye(4)
    m[:3, :3] = lin
    m[3, :3] = t
    return m

def rx(a): return R.from_euler("x", a).as_matrix().T
def ry(a): return R.from_euler("y", a).as_matrix().T
def rz(a): return R.from_euler("z", a).as_matrix().T

def random_rotation():
    return R.random(random_state=int(rng.integers(1 << 30)))

out = []
# Products of affine matrices and point/vector maps.
for _ in range(4):
    a = rowmat(rng.uniform(-2, 2, (3, 3)), rng.uniform(-5, 5, 3))
    b = rowmat(rng.uniform(-2, 2, (3, 3)), rng.uniform(-5, 5, 3))
    p = rng.uniform(-3, 3, 3)
    ab = a @ b
    ph = np.append(p, 1) @ ab
    vh = np.append(p, 0) @ ab
    out.append("multiply %s ; %s" % (fmt(a, b, p), fmt(ab, ph[:3], vh[:3])))

# Euler angles (x first, |y| < pi/2) to quaternion; the matrix Rx*Ry*Rz.
for _ in range(6):
    ang = np.array([rng.uniform(-np.pi, np.pi), rng.uniform(-1.5, 1.5), rng.uniform(-np.pi, np.pi)])
    m = rx(ang[0]) @ ry(ang[1]) @ rz(ang[2])
    q = signq(R.from_matrix(m.T).as_quat())
    out.append("euler %s ; %s" % (fmt(ang), fmt(q, rowmat(m))))

# The order z first, x, y: the ZXY extraction.
for _ in range(4):
    ang = np.array([rng.uniform(-1.5, 1.5), rng.uniform(-np.pi, np.pi), rng.uniform(-np.pi, np.pi)])
    m = rz(ang[2]) @ rx(ang[0]) @ ry(ang[1])
    out.append("eulerzxy %s ; %s" % (fmt(rowmat(m)), fmt(ang)))

# Matrix to quaternion over all four branches (trace > 0 and each largest
# diagonal element), from rotations by pi - 0.2 about each axis.
cases = [random_rotation() for _ in range(2)]
cases += [R.from_rotvec(np.array(ax) * (np.pi - 0.2)) for ax in ([1, 0, 0], [0, 1, 0], [0, 0, 1])]
for r in cases:
    q = signq(r.as_quat())
    out.append("toquat %s ; %s" % (fmt(rowmat(r.as_matrix().T)), fmt(q)))

# Hamilton products and vector rotation.
for _ in range(4):
    a, b = random_rotation(), random_rotation()
    qa, qb = a.as_quat(), b.as_quat()
    v = rng.uniform(-3, 3, 3)
    out.append("qmul %s ; %s" % (fmt(qa, qb, v), fmt(signq((a * b).as_quat()), a.apply(v))))

# Axis and angle, the axis not of unit length.
for _ in range(3):
    axis = rng.uniform(-2, 2, 3)
    angle = rng.uniform(0.1, 3.0)
    q = signq(R.from_rotvec(axis / np.linalg.norm(axis) * angle).as_quat())
    out.append("axisangle %s ; %s" % (fmt(axis, [angle]), fmt(q)))

# Decomposition of translation * rotation * scale, once mirrored.
for mirror in (1, 1, -1):
    r = random_rotation()
    s = rng.uniform(0.5, 3, 3) * np.array([1, 1, mirror])
    t = rng.uniform(-10, 10, 3)
    lin = np.diag(s) @ r.as_matrix().T
    out.append("decompose %s ; %s" % (fmt(rowmat(lin, t)), fmt(t, signq(r.as_quat()), s)))

# Nearest orthonormal matrix of a slightly sheared rotation (polar factor).
for shear in (0.01, 0.003):
    lin = R.random(random_state=int(rng.integers(1 << 30))).as_matrix().T
    lin = lin + shear * rng.uniform(-1, 1, (3, 3))
    u, _, vt = np.linalg.svd(lin)
    out.append("ortho %s ; %s" % (fmt(lin), fmt(u @ vt)))

print("\n".join(out))
