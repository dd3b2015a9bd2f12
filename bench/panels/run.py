"""The mesh-set list of the face naming and local control dialogs under Xvfb: EntityList.fill
(the face table, the row texts and the picking points) for a 3D mesh of 1,000 numbered face
sets over 300,000 boundary facets (a slab of 150,152 hexahedra whose two large sides are cut
into 500 patches each; target 300 ms). No peer on Debian."""

import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import load, spread  # noqa: E402

REPEAT = 5
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]
N = 388          # hexahedra along x and y: 2 * 388 * 388 = 301,088 quads on the large sides
PATCHES = 500    # face sets on each large side (25 x 20)


def write_slab(path):
    """An MSH 2.2 slab N x N x 1 of hex8 with its two large sides in numbered face sets."""
    n1 = N + 1
    i, j, k = np.meshgrid(np.arange(n1), np.arange(n1), np.arange(2), indexing="ij")
    xyz = np.column_stack([i.ravel() / N, j.ravel() / N, k.ravel() * 0.01])
    nid = (np.arange(len(xyz)) + 1).reshape(n1, n1, 2)
    a, b = np.meshgrid(np.arange(N), np.arange(N), indexing="ij")
    a, b = a.ravel(), b.ravel()
    hexes = np.column_stack([nid[a, b, 0], nid[a + 1, b, 0], nid[a + 1, b + 1, 0], nid[a, b + 1, 0],
                             nid[a, b, 1], nid[a + 1, b, 1], nid[a + 1, b + 1, 1], nid[a, b + 1, 1]])
    patch = (a * 25 // N) * 20 + (b * 20 // N)
    bottom = np.column_stack([nid[a, b, 0], nid[a, b + 1, 0], nid[a + 1, b + 1, 0], nid[a + 1, b, 0]])
    top = np.column_stack([nid[a, b, 1], nid[a + 1, b, 1], nid[a + 1, b + 1, 1], nid[a, b + 1, 1]])
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$PhysicalNames", str(2 * PATCHES + 1)]
    lines += ['2 %d "face_%d"' % (t, t) for t in range(1, 2 * PATCHES + 1)] + ['3 %d "domain"' % (2 * PATCHES + 1)]
    lines += ["$EndPhysicalNames", "$Nodes", str(len(xyz))]
    lines += ["%d %.9g %.9g %.9g" % (q + 1, *p) for q, p in enumerate(xyz)]
    lines += ["$EndNodes", "$Elements", str(2 * len(a) + len(hexes))]
    e = 0
    for quads, first in ((bottom, 1), (top, PATCHES + 1)):
        for q, tag in zip(quads, patch + first):
            e += 1
            lines.append("%d 3 2 %d %d %d %d %d %d" % (e, tag, tag, *q))
    for h in hexes:
        e += 1
        lines.append("%d 5 2 %d 1 %s" % (e, 2 * PATCHES + 1, " ".join(map(str, h))))
    lines.append("$EndElements")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Viewer:
    def set_pick(self, *a, **k):
        pass


class App:
    def __init__(self, mesh):
        self.mesh, self.viewer = mesh, Viewer()


def main():
    import tkinter

    from kelmora.gui import panels, widgets
    from kelmora.model import Mesh

    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "slab.msh")
        write_slab(path)
        mesh = Mesh.read(path)
    names = [n for n in mesh.facet_set_names if n.startswith("face_")]
    root = tkinter.Tk()
    widgets.setup_style(root)
    app = App(mesh)
    lst = panels.EntityList(root, root, app, [])
    print(f"  median of {REPEAT} runs (least-most); {load()}", flush=True)
    t, _ = spread(lambda: lst.fill(names), repeat=REPEAT)
    print(f"  EntityList.fill, {len(lst.rows)} face sets over {2 * N * N} facets  {t.ms(1)}   (target 300 ms)",
          flush=True)
    root.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
