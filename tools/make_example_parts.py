#!/usr/bin/env python3
"""Writes the part files of the worked examples (kelmora/examples/cad in the built package).

The three STEP parts are recorded with kelmora.geometry in millimetres and written as STEP
by gmsh (`gmsh part.geo -0 -o part.step`), so each file stores its length unit; the STL rod
is made with NumPy and written by kelmora.triangles.write_stl. Run by the build after the
geometry and triangles modules:

    PYTHONPATH=build/python tools/make_example_parts.py OUT_DIR
"""
import math
import os
import shutil
import sys
import tempfile

import numpy as np

from kelmora import geometry, triangles

# The rod: 100 mm long, a regular 24-sided section of circumradius 9.98 mm (section area
# 3.094e-4 m², so that k A dT / L is 52.6 W for aluminium at 170 W/(m K) and 100 degrees).
ROD_LENGTH, ROD_SIDES, ROD_RADIUS = 100.0, 24, 9.98


def beam(g):
    """The 3D cantilever: 1000 x 100 x 50 mm along x; its end faces are x = 0 and x = 1000."""
    g.box(0, 0, 0, 1000, 100, 50)


def plate_hole(g):
    """A quarter of a 200 mm square plate with a 20 mm hole at the origin, in z = 0."""
    g.cut(g.rectangle(0, 0, 100, 100), g.disk(0, 0, 10))


def bracket(g):
    """An L-bracket: a 120 x 80 x 10 mm base with two 10 mm bolt holes at (30, 30) and
    (90, 30), and a 10 mm upright at y 70 to 80 up to z = 80 with a 12 mm load hole along y
    at x = 60, z = 60."""
    body = g.fuse(g.box(0, 0, 0, 120, 80, 10), g.box(0, 70, 0, 120, 10, 80))
    for x in (30, 90):
        body = g.cut(body, g.cylinder((x, 30, -5), (0, 0, 20), 5))
    g.cut(body, g.cylinder((60, 65, 60), (0, 20, 0), 6))


STEP_PARTS = [("beam_mm.step", 3, beam), ("plate_hole_mm.step", 2, plate_hole), ("bracket_mm.step", 3, bracket)]


def rod_triangles():
    """The closed surface of the rod along x, outward-facing, as an (n, 3, 3) array in mm."""
    a = 2 * math.pi * np.arange(ROD_SIDES) / ROD_SIDES
    ring = np.column_stack([np.cos(a), np.sin(a)]) * ROD_RADIUS
    nxt = np.roll(np.arange(ROD_SIDES), -1)
    tris = []
    for i, j in zip(range(ROD_SIDES), nxt):
        p0, p1 = (0.0, *ring[i]), (0.0, *ring[j])
        q0, q1 = (ROD_LENGTH, *ring[i]), (ROD_LENGTH, *ring[j])
        tris += [(p0, p1, q1), (p0, q1, q0)]                         # side
        tris.append(((0.0, 0.0, 0.0), p1, p0))                       # end x = 0, facing -x
        tris.append(((ROD_LENGTH, 0.0, 0.0), q0, q1))                # end x = L, facing +x
    return np.array(tris, dtype=float)


def write_step(out_dir, name, dim, record, gmsh):
    g = geometry.Geometry(dim)
    record(g)
    with tempfile.TemporaryDirectory(prefix="kelmora_parts_") as tmp:
        geo = os.path.join(tmp, "part.geo")
        g.save_geo(geo, 10.0)
        step = os.path.join(tmp, "part.step")
        run = geometry.run_command(gmsh + ["part.geo", "-0", "-o", "part.step"], tmp)
        if run.returncode != 0 or not os.path.isfile(step):
            raise SystemExit(f"gmsh could not write {name}:\n{run.stdout}{run.stderr}")
        # Copied beside the target first, so that the target is only ever a whole file.
        target = os.path.join(out_dir, name)
        shutil.copyfile(step, target + ".part")
        os.replace(target + ".part", target)


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    gmsh = geometry.gmsh_command()
    if gmsh is None:
        raise SystemExit("the gmsh program is needed to write the example parts (install the Debian package gmsh)")
    for name, dim, record in STEP_PARTS:
        write_step(out_dir, name, dim, record, gmsh)
    triangles.write_stl(os.path.join(out_dir, "rod_mm.stl"), rod_triangles())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
