"""The thick elliptic plate under pressure (NAFEMS LE10) on swept quadratic tetrahedra: our
static solve on the benchmark's fine mesh, sigma_yy at point D against the target -5.38 MPa.

The quarter plate (inner ellipse 2.0 x 1.0 m, outer 3.25 x 2.75 m, 0.6 m thick, E 210 GPa,
nu 0.3) is meshed by Gmsh: the face's curves transfinite (--arc points along the ellipses,
--radial across), the face extruded through the thickness in two sweeps of --layers layers
(the outer face's mid-plane line is the benchmark's z support), tet10. Supports: y = 0 on the
face y = 0, x = 0 on the face x = 0, x = y = 0 on the outer face, z = 0 on the outer face's
mid-plane line; 1 MPa on the top face. The defaults (49, 25, 16) give 221,184 cells and
926,835 unknowns, whose direct factor would hold some 2e9 entries: the solve goes to the
iterative solver. Each run is a process of its own, timed whole (mesh file read, solve,
stresses); its peak memory is its own.

    python3 bench/le10/run.py [--arc 49] [--radial 25] [--layers 16] [--method auto] [--runs 1]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import OUR_THREADS, Spread, load, timed_process  # noqa: E402

TARGET = -5.38e6  # sigma_yy at D (Pa)

GEO = """
Point(1) = {{0, 0, -0.3}};
Point(2) = {{2.0, 0, -0.3}};
Point(3) = {{0, 1.0, -0.3}};
Point(4) = {{3.25, 0, -0.3}};
Point(5) = {{0, 2.75, -0.3}};
Ellipse(1) = {{2, 1, 2, 3}};
Ellipse(2) = {{4, 1, 4, 5}};
Line(3) = {{2, 4}};
Line(4) = {{3, 5}};
Curve Loop(1) = {{3, 2, -4, -1}};
Plane Surface(1) = {{1}};
Transfinite Curve{{1, 2}} = {arc};
Transfinite Curve{{3, 4}} = {radial};
Transfinite Surface{{1}};
a[] = Extrude{{0, 0, 0.3}}{{ Surface{{1}}; Layers{{{layers}}}; }};
b[] = Extrude{{0, 0, 0.3}}{{ Surface{{a[0]}}; Layers{{{layers}}}; }};
Physical Volume("domain") = {{a[1], b[1]}};
Physical Surface("sym_y") = {{a[2], b[2]}};
Physical Surface("outer") = {{a[3], b[3]}};
Physical Surface("sym_x") = {{a[4], b[4]}};
Physical Surface("top") = {{b[0]}};
Physical Curve("mid") = {{7}};
"""


def child(path, method):
    import numpy as np
    import kelmora as kx
    m = kx.Mesh.read(path)
    s = kx.Elasticity(m, 210e9, 0.3)
    s.solver(method=method)
    s.fix("sym_y", y=0.0)
    s.fix("sym_x", x=0.0)
    s.fix("outer", x=0.0, y=0.0)
    s.fix("mid", z=0.0)
    s.traction("top", [0, 0, -1e6])
    r = s.solve()
    d = int(np.argmin(np.linalg.norm(m.nodes - [2.0, 0, 0.3], axis=1)))
    print(json.dumps({"dof": 3 * m.n_nodes, "cells": m.n_cells, "syy": float(r.stress[d, 1]),
                      "iterations": r.iterations, "residual": r.residual, "converged": bool(r.converged)}))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--arc", type=int, default=49)
    ap.add_argument("--radial", type=int, default=25)
    ap.add_argument("--layers", type=int, default=16)
    ap.add_argument("--method", default="auto")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.child:
        child(*a.child)
        return
    import kelmora as kx
    with tempfile.TemporaryDirectory(prefix="kelbench_le10_") as tmp:
        geo, msh = os.path.join(tmp, "le10.geo"), os.path.join(tmp, "le10.msh")
        with open(geo, "w") as f:
            f.write(GEO.format(arc=a.arc, radial=a.radial, layers=a.layers))
        subprocess.run([kx.find_gmsh(), geo, "-3", "-order", "2", "-format", "msh22", "-o", msh],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        env = dict(os.environ, KELMORA_THREADS=str(OUR_THREADS))
        times, peaks, out = [], [], None
        for _ in range(a.runs):
            t, mb, text = timed_process([sys.executable, os.path.abspath(__file__), "--child", msh, a.method], env=env)
            times.append(t)
            peaks.append(mb)
            out = json.loads(text.strip().splitlines()[-1])
    err = (out["syy"] / TARGET - 1) * 100
    print(f"LE10, {out['cells']} tet10, {out['dof']} unknowns, method {a.method}, {OUR_THREADS} threads, {load()}")
    print(f"  sigma_yy at D {out['syy'] / 1e6:.3f} MPa against {TARGET / 1e6:.2f} ({err:+.2f} %), "
          f"{out['iterations']} iterations, residual {out['residual']:.1e}, converged {out['converged']}")
    print(f"  whole process {Spread(times).s(1)}, peak {statistics.median(peaks):.0f} MB")


if __name__ == "__main__":
    main()
