"""Boundary faces of a tetrahedral mesh of about a million cells: kelmora.plot.boundary_faces
beside the same matching written with NumPy (sort each face row, then np.unique with
inverse and counts), on a structured Mesh and on the same cells with nodes and rows
shuffled (as an unstructured mesher numbers them). Both must give the same faces in the
same order; the target is half a second for kelmora.plot."""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "kelmora"))
sys.path.insert(0, os.path.dirname(HERE))

from mesh_stub import StubMesh  # noqa: E402
from timing import ONE_CORE, OUR_THREADS, load, quietest_core, take_turns, with_one_core  # noqa: E402
from kelmora import Mesh, plot  # noqa: E402

REPEAT = 5
TARGET = 0.5


def numpy_boundary_faces(mesh):
    """Matching on whole arrays with NumPy: a face row per cell face (-1 pads triangles),
    rows sorted, np.unique over the sorted rows, rows whose key occurs once kept."""
    rows, owners = [], []
    for ctype, (conn, ids) in mesh.cells_by_type().items():
        for face in plot._FACES3D[ctype]:
            block = conn[:, list(face)]
            if len(face) == 3:
                block = np.hstack([block, -np.ones((len(block), 1), dtype=conn.dtype)])
            rows.append(block)
            owners.append(ids)
    table = np.vstack(rows)
    owner = np.concatenate(owners)
    _, inverse, counts = np.unique(np.sort(table, axis=1), axis=0, return_inverse=True, return_counts=True)
    single = counts[np.ravel(inverse)] == 1
    return [(tuple(int(v) for v in row if v >= 0), int(o)) for row, o in zip(table[single], owner[single])]


def shuffled(mesh, seed=1):
    """The mesh's cells with node numbers permuted and rows in random order."""
    rng = np.random.default_rng(seed)
    conn, ids = mesh.cells_by_type()["tet4"]
    perm = rng.permutation(mesh.n_nodes)
    order = rng.permutation(len(conn))
    nodes = np.empty_like(mesh.nodes)
    nodes[perm] = mesh.nodes
    return StubMesh(nodes, [("tet4", perm[conn][order], ids[order])])


def compare(name, mesh, core):
    turns = take_turns(with_one_core({"ours": lambda: plot.boundary_faces(mesh),
                                      "numpy": lambda: numpy_boundary_faces(mesh)}, core), REPEAT)
    t_kx, faces = turns.spread("ours"), turns.values("ours")[-1]
    t_np, reference = turns.spread("numpy"), turns.values("numpy")[-1]
    same = "same faces, same order" if faces == reference else "DIFFERENT RESULTS"
    verdict = "within" if t_kx <= TARGET else "OVER"
    print(f"  {name}: {len(faces)} boundary faces ({same})", flush=True)
    print(f"    kelmora.plot.boundary_faces {t_kx.ms(1)}   ({verdict} the {TARGET:.1f} s target)")
    print(f"    NumPy sort and unique       {t_np.ms(1)}   ({t_np / t_kx:.0f} x slower)", flush=True)
    print(f"    on one core: ours {turns.spread('ours' + ONE_CORE).ms(1)}, NumPy {turns.spread('numpy' + ONE_CORE).ms(1)}; "
          f"{turns.order}; {turns.load()}", flush=True)


def main():
    mesh = Mesh.cuboid(1.0, 1.0, 1.0, 50, 50, 67, "tet4")
    core = quietest_core()
    print(f"tetrahedral mesh: {mesh.n_cells} cells, {mesh.n_nodes} nodes; medians of {REPEAT} rounds (least-most), "
          f"the sides taking turns; ours on its default threads (at most {OUR_THREADS}), NumPy {np.__version__} on one; "
          f"one core: every thread pinned to core {core}; {load()}")
    compare("structured numbering", mesh, core)
    compare("shuffled nodes and rows", shuffled(mesh), core)


if __name__ == "__main__":
    main()
