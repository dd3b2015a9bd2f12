"""Picking on a built part of about 200,000 triangles (a plate with a grid of round holes,
meshed by gmsh): the flat faces with their outward normals and the selection boxes of every
face and every edge, beside a plain NumPy version of the same rules (target: all of it within
100 ms). The two give the same faces, normals and boxes."""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import ONE_CORE, quietest_core, take_turns, with_one_core  # noqa: E402


def part():
    from kelmora import drawing
    from kelmora.geometry import Geometry

    g = Geometry(3)
    body = g.box(0, 0, 0, 1.0, 1.0, 0.2)
    holes = [g.cylinder((0.2 + 0.3 * i, 0.2 + 0.3 * j, -0.1), (0, 0, 0.4), 0.06) for i in range(3) for j in range(3)]
    for h in holes:
        body = g.cut(body, h)
    return drawing.model_mesh(g, 0.006)


def numpy_flat_faces(mm):
    from kelmora import drawing

    T = drawing._oriented(mm)
    X = mm.nodes
    out, start = {}, 0
    for tag, F in mm.faces.items():
        if len(F) == 0:
            continue
        Tf = T[start:start + len(F)]
        start += len(F)
        p0, p1, p2 = X[Tf[:, 0]], X[Tf[:, 1]], X[Tf[:, 2]]
        nn = np.cross(p1 - p0, p2 - p0)
        area = np.linalg.norm(nn, axis=1)
        if not area.sum() > 0:
            continue
        n = nn.sum(0)
        n = n / np.linalg.norm(n)
        unit = nn / np.maximum(area, 1e-300)[:, None]
        if np.any(unit @ n <= 0.999999):
            continue
        out[tag] = (X[np.unique(F)].mean(0), n)
    return out


def numpy_box(P, size, rel):
    lo, hi = P.min(0), P.max(0)
    pad = rel * np.linalg.norm(hi - lo) + 1e-4 * size
    return [float(x) for x in np.concatenate([lo - pad, hi + pad])]


def numpy_boxes(mm):
    size = mm.size
    faces = [numpy_box(mm.nodes[np.unique(F)], size, 0.02) for F in mm.faces.values()]
    curves = [numpy_box(mm.nodes[np.concatenate([np.asarray(p) for p in polys])], size, 0.05)
              for polys in mm.curves.values()]
    return faces, curves


def main():
    from kelmora.geometry import find_gmsh
    from kelmora.gui import design as D

    if find_gmsh() is None:
        print("skipped: the gmsh program is not installed")
        return
    mm = part()
    n = len(mm.triangles())
    print("part: %d triangles, %d faces, %d edges" % (n, len(mm.faces), len(mm.curves)))

    def ours():
        flat = D.flat_faces(mm)
        faces = [D.face_box(mm, t) for t in mm.faces]
        curves = [D.curve_box(mm, t) for t in mm.curves]
        return flat, faces, curves

    def plain():
        return (numpy_flat_faces(mm),) + numpy_boxes(mm)

    core = quietest_core()
    turns = take_turns(with_one_core({"ours": ours, "numpy": plain}, core), 5)
    t1, (flat, faces, curves) = turns.spread("ours"), turns.values("ours")[-1]
    t2, (flat2, faces2, curves2) = turns.spread("numpy"), turns.values("numpy")[-1]
    assert list(flat) == list(flat2)
    for tag in flat:
        assert np.allclose(flat[tag][0], flat2[tag][0]) and np.allclose(flat[tag][1], flat2[tag][1])
    assert np.allclose(faces, faces2) and np.allclose(curves, curves2)
    print(f"medians of {len(t1.values)} rounds (least-most), {turns.order}; NumPy {np.__version__}, its own loops "
          f"on one thread; one core: every thread pinned to core {core}; {turns.load()}")
    print(f"flat faces and every box      {t1.ms(1)}   (target 100 ms; {len(flat)} flat faces)")
    print(f"  on one core                 {turns.spread('ours' + ONE_CORE).ms(1)}")
    print(f"the same in NumPy             {t2.ms(1)}   ({t2 / t1:.1f}x)")
    print(f"  on one core                 {turns.spread('numpy' + ONE_CORE).ms(1)}")


if __name__ == "__main__":
    main()
