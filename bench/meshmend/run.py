"""Folded-element test and file repair on a second-order tetrahedral mesh written by Gmsh,
against the same test written with whole-array NumPy operations (einsum and det)."""

import os
import shutil
import subprocess
import tempfile

import numpy as np

from kelmora import meshmend
import sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import ONE_CORE, OUR_THREADS, quietest_core, spread, take_turns, with_one_core  # noqa: E402

GEO = """SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Sphere(2) = {0.5, 0.5, 0.5, 0.3};
BooleanDifference{ Volume{1}; Delete; }{ Volume{2}; Delete; }
Mesh.CharacteristicLengthMax = %g;
Mesh.ElementOrder = 2;
"""


def numpy_inverted(code, P, dim):
    mats = meshmend._samples(code)
    S = P.copy()
    meshmend._straighten(code, S)
    k = 3 if dim == 3 else 2
    worst = np.full(len(P), np.inf)
    ref = None
    for g in mats:
        J = np.einsum("enk,nj->ekj", P[:, :, :k], g)
        d = np.linalg.det(J)
        if ref is None:
            ref = np.sign(np.linalg.det(np.einsum("enk,nj->ekj", S[:, :, :k], g)))
        worst = np.minimum(worst, d * ref)
    return np.nonzero(worst <= 0)[0]


def read(path):
    lines = open(path).read().splitlines()
    i = lines.index("$Nodes")
    n = int(lines[i + 1])
    ids = {int(l.split()[0]): r for r, l in enumerate(lines[i + 2:i + 2 + n])}
    X = np.array([[float(v) for v in l.split()[1:4]] for l in lines[i + 2:i + 2 + n]])
    j = lines.index("$Elements")
    conn = []
    for l in lines[j + 2:j + 2 + int(lines[j + 1])]:
        f = l.split()
        if f[1] == "11":
            conn.append([ids[int(v)] for v in f[3 + int(f[2]):]])
    return X[np.array(conn)]


def main():
    gmsh = shutil.which("gmsh")
    if gmsh is None:
        print("gmsh is not installed: skipped")
        return
    with tempfile.TemporaryDirectory(prefix="kelbench_") as tmp:
        geo = os.path.join(tmp, "part.geo")
        with open(geo, "w") as f:
            f.write(GEO % 0.035)
        msh = os.path.join(tmp, "part.msh")
        subprocess.run([gmsh, "-3", "-format", "msh22", "-v", "0", "-o", msh, geo], check=True)
        P = read(msh)
        core = quietest_core()
        turns = take_turns(with_one_core({"ours": lambda: meshmend.inverted(11, P, 3),
                                          "numpy": lambda: numpy_inverted(11, P, 3)}, core), 5)
        t_ours, ours = turns.spread("ours"), turns.values("ours")[-1]
        t_np, ref = turns.spread("numpy"), turns.values("numpy")[-1]
        assert np.array_equal(ours, ref)
        print(f"tet10 elements: {len(P)}, folded: {len(ours)}")
        print(f"medians of 5 rounds (least-most), {turns.order}; ours on its default threads (at most "
              f"{OUR_THREADS}), NumPy {np.__version__} on one; one core: every thread pinned to core {core}; "
              f"{turns.load()}")
        print(f"inverted: {t_ours.ms(1)}  (NumPy arrays: {t_np.ms(1)}, {t_np / t_ours:.1f}x); on one core "
              f"{turns.spread('ours' + ONE_CORE).ms(1)} against {turns.spread('numpy' + ONE_CORE).ms(1)}")
        t_file, count = spread(lambda: meshmend.straighten_inverted(msh, 3))
        print(f"straighten_inverted on the file ({os.path.getsize(msh) / 1e6:.1f} MB): {t_file.ms(1)}, "
              f"{count} straightened")


if __name__ == "__main__":
    main()
