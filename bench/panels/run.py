"""The mesh set list of the face naming dialog: EntityList.fill (face table, row texts and
picking points) for a 3D mesh of 1,000 numbered face sets over about 300,000 boundary
facets (target 300 ms). The mesh is a thin plate of hexahedra written as a Gmsh file and
read back, so its sets are those of a real read mesh. Runs itself under xvfb-run when there
is no display."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import best  # noqa: E402

TARGET = 0.300
SETS = 1000


def plate_msh(path, n=380, sets=SETS):
    """A plate of n x n x 1 hexahedra; its boundary quadrilaterals in `sets` stripes named
    face_1 ... face_<sets>."""
    import numpy as np
    xs = np.linspace(0.0, 1.0, n + 1)
    X, Y, Z = np.meshgrid(xs, xs, [0.0, 0.01], indexing="ij")
    nodes = np.stack([X.ravel(), Y.ravel(), Z.ravel()], 1)
    idx = np.arange(len(nodes)).reshape(n + 1, n + 1, 2) + 1
    a, b = idx[:-1, :-1], idx[1:, :-1]
    c, d = idx[1:, 1:], idx[:-1, 1:]
    hexes = np.stack([a[..., 0], b[..., 0], c[..., 0], d[..., 0], a[..., 1], b[..., 1], c[..., 1], d[..., 1]], -1)
    hexes = hexes.reshape(-1, 8)
    quads = [np.stack([a[..., 0], d[..., 0], c[..., 0], b[..., 0]], -1).reshape(-1, 4),
             np.stack([a[..., 1], b[..., 1], c[..., 1], d[..., 1]], -1).reshape(-1, 4)]
    for side in (idx[0], idx[-1], idx[:, 0], idx[:, -1]):
        quads.append(np.stack([side[:-1, 0], side[1:, 0], side[1:, 1], side[:-1, 1]], -1))
    quads = np.concatenate(quads)
    group = (np.arange(len(quads)) * sets // len(quads)) + 2
    with open(path, "w") as f:
        f.write("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n%d\n" % (sets + 1))
        f.write('3 1 "domain"\n')
        for k in range(sets):
            f.write('2 %d "face_%d"\n' % (k + 2, k + 1))
        f.write("$EndPhysicalNames\n$Nodes\n%d\n" % len(nodes))
        np.savetxt(f, np.column_stack([np.arange(1, len(nodes) + 1), nodes]), fmt="%d %.9g %.9g %.9g")
        f.write("$EndNodes\n$Elements\n%d\n" % (len(quads) + len(hexes)))
        ids = np.arange(1, len(quads) + 1)
        np.savetxt(f, np.column_stack([ids, np.full_like(ids, 3), np.full_like(ids, 2), group, group, quads]),
                   fmt="%d")
        ids = np.arange(len(quads) + 1, len(quads) + len(hexes) + 1)
        np.savetxt(f, np.column_stack([ids, np.full_like(ids, 5), np.full_like(ids, 2), np.ones_like(ids),
                                       np.ones_like(ids), hexes]), fmt="%d")
        f.write("$EndElements\n")
    return len(quads)


class App:
    """What the list reads of the main window: the mesh and a view that takes the picking."""

    def __init__(self, root, mesh):
        from kelmora.gui import viewer as V
        self.root, self.mesh = root, mesh
        self.viewer = V.Viewer(root, view={"renderer": "matplotlib"})
        self.viewer.pack(fill="both", expand=True)


def main():
    import tkinter as tk
    from tkinter import ttk

    from kelmora import Mesh
    from kelmora.gui import panels
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "plate.msh")
        facets = plate_msh(path)
        mesh = Mesh.read(path)
    root = tk.Tk()
    root.geometry("900x700+0+0")
    app = App(root, mesh)
    frame = ttk.Frame(root)
    frame.pack()
    names = [n for n in mesh.facet_set_names if n.startswith("face_")]
    lst = panels.EntityList(root, frame, app, [])
    took, _ = best(lambda: lst.fill(names), 3)
    assert len(lst.rows) == SETS, len(lst.rows)
    print("EntityList.fill, %d face sets over %d boundary facets: %.0f ms (target %.0f ms)"
          % (len(names), facets, 1000 * took, 1000 * TARGET))
    print("target met" if took <= TARGET else "target NOT met")
    root.destroy()


if __name__ == "__main__":
    if not os.environ.get("DISPLAY"):
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96", sys.executable,
                                  os.path.abspath(__file__)]))
    main()
