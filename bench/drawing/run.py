"""Hidden-line projection of a large part: a plate with a grid of through holes and bosses,
meshed by gmsh to about 50,000 surface triangles and 10,000 feature-edge segments, projected
onto the front, top, right and isometric views with hidden lines (target: under 100 ms per
view), and once along a camera direction without hidden lines as the 3D view asks. Also the
part's mass properties and the surface meshing itself. First the sheet's hatching and
detail clipping (sheet.py); then the whole drawing of the part: render, draw_on and save_dxf
against ezdxf's r12writer (layout.py); last the meshing of a filleted bracket (fillet.py)."""

import time


from kelmora import drawing
from kelmora.geometry import Geometry
import os
import sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import load, spread  # noqa: E402

REPEAT = 5
N = 20  # holes and bosses per row


def part():
    """The plate with N x N holes and bosses, cut and fused in one boolean each (one per
    feature would take gmsh minutes)."""
    g = Geometry(3)
    pitch = 0.2 / N
    lines = ["Box(1) = {0, 0, 0, 0.2, 0.2, 0.01};"]
    holes, bosses = [], []
    for i in range(N):
        for j in range(N):
            x, y = pitch * (i + 0.5), pitch * (j + 0.5)
            tag = 2 + i * N + j
            if (i + j) % 2:
                lines.append(f"Cylinder({tag}) = {{{x!r}, {y!r}, -0.005, 0, 0, 0.02, {0.25 * pitch!r}}};")
                holes.append(tag)
            else:
                lines.append(f"Cylinder({tag}) = {{{x!r}, {y!r}, 0.01, 0, 0, 0.008, {0.3 * pitch!r}}};")
                bosses.append(tag)
    ids = lambda tags: ", ".join(map(str, tags))
    lines.append(f"BooleanDifference(5000) = {{ Volume{{1}}; Delete; }}{{ Volume{{{ids(holes)}}}; Delete; }};")
    lines.append(f"BooleanUnion(5001) = {{ Volume{{5000}}; Delete; }}{{ Volume{{{ids(bosses)}}}; Delete; }};")
    g._lines.extend(lines)
    return g


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import sheet  # noqa: E402
    print(f"  medians of {REPEAT} or more runs (least-most); {load()}", flush=True)
    sheet.main()
    t0 = time.perf_counter()
    mm = drawing.model_mesh(part(), 0.0028, curvature=0)
    t_mesh = time.perf_counter() - t0
    tris = len(mm.triangles())
    segments = sum(len(p) - 1 for ps in mm.curves.values() for p in ps)
    print(f"  part: {len(mm.nodes)} nodes, {tris} triangles, {len(mm.faces)} faces, "
          f"{len(mm.curves)} curves with {segments} segments (gmsh: {t_mesh:.1f} s)", flush=True)
    for view in ("front", "top", "right", "iso"):
        t, p = spread(repeat=REPEAT, fn=lambda: drawing.project(mm, view))
        print(f"  project {view:<6} hidden lines   {t.ms(1)}   "
              f"{len(p.visible)} visible, {len(p.hidden)} hidden pieces, {len(p.circles)} circles", flush=True)
    t, p = spread(repeat=REPEAT, fn=lambda: drawing.project(mm, (0.3, -0.8, 0.5), (0, 0, 1), hidden=False))
    print(f"  project camera without hidden   {t.ms(1)}   {len(p.visible3d)} pieces in space")
    t, mp = spread(repeat=REPEAT, fn=lambda: drawing.mass_properties(mm, 7850))
    print(f"  mass_properties                 {t.ms(1)}   volume {mp['volume'] * 1e6:.3f} cm^3")

    def kinds():
        mm2 = drawing.ModelMesh(mm.nodes, mm.curves, mm.faces)  # fresh: edge_kind keeps the normals it made
        return [mm2.edge_kind(p) for ps in mm2.curves.values() for p in ps]
    t, found = spread(kinds, repeat=REPEAT)
    print(f"  edge_normals + edge_kind (all)  {t.ms(1)}   {found.count('seam')} seams")
    import layout  # noqa: E402
    layout.main(mm, part())
    import fillet  # noqa: E402
    fillet.main()
