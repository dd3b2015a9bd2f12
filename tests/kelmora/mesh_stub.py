"""A stand-in for the solver package's mesh object with exactly the members the mesh tools
read: nodes, n_nodes, n_cells, dim and cells_by_type()."""

import numpy as np


class StubMesh:
    def __init__(self, nodes, blocks, dim=3, n_cells=None):
        """blocks: (type, conn) or (type, conn, ids) in the order cells_by_type() gives
        them; without ids, cells are numbered on from the previous block."""
        self.nodes = np.asarray(nodes, dtype=float).reshape(-1, 3)
        self.n_nodes = len(self.nodes)
        self.dim = dim
        self._blocks = {}
        start = 0
        for block in blocks:
            t, conn = block[0], np.ascontiguousarray(block[1], dtype=np.int64)
            conn = conn.reshape(len(conn), -1) if conn.size else conn.reshape(0, 0)
            ids = (np.asarray(block[2], dtype=np.int64) if len(block) > 2
                   else np.arange(start, start + len(conn), dtype=np.int64))
            start = max(start, int(ids.max()) + 1) if len(ids) else start
            self._blocks[t] = (conn, ids)
        self.n_cells = start if n_cells is None else n_cells

    def cells_by_type(self):
        return dict(self._blocks)


CUBE = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
UNIT_TET = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]


def grid_tets(n, jitter=0.0, seed=0):
    """A box of n x n x n unit cubes, each split into six positive tetrahedra."""
    r = np.arange(n + 1, dtype=float)
    x, y, z = np.meshgrid(r, r, r, indexing="ij")
    pts = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)
    if jitter:
        pts += np.random.default_rng(seed).uniform(-jitter, jitter, pts.shape)
    idx = np.arange((n + 1) ** 3).reshape(n + 1, n + 1, n + 1)
    c = [idx[:-1, :-1, :-1], idx[1:, :-1, :-1], idx[1:, 1:, :-1], idx[:-1, 1:, :-1],
         idx[:-1, :-1, 1:], idx[1:, :-1, 1:], idx[1:, 1:, 1:], idx[:-1, 1:, 1:]]
    hexes = np.stack([ci.ravel() for ci in c], axis=1)
    split = [(0, 1, 2, 6), (0, 2, 3, 6), (0, 3, 7, 6), (0, 7, 4, 6), (0, 4, 5, 6), (0, 5, 1, 6)]
    tets = np.concatenate([hexes[:, list(s)] for s in split])
    p = pts[tets]
    vol = np.einsum("ij,ij->i", p[:, 1] - p[:, 0], np.cross(p[:, 2] - p[:, 0], p[:, 3] - p[:, 0]))
    tets[vol < 0] = tets[vol < 0][:, [0, 2, 1, 3]]
    return pts, tets


MSH_TYPES = {"tet4": 4, "hex8": 5, "prism6": 6, "pyramid5": 7}


def write_msh(path, nodes, blocks):
    """nodes and blocks [(type, conn)] as a Gmsh MSH 2.2 ASCII file (nodes numbered from 1 in
    their order), for Mesh.read."""
    nodes = np.asarray(nodes, dtype=float)
    rows = [f"{k} {MSH_TYPES[t]} 2 1 1 " + " ".join(str(int(v) + 1) for v in row)
            for k, (t, row) in enumerate(((t, row) for t, conn in blocks for row in conn), start=1)]
    with open(path, "w") as f:
        f.write(f"$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n{len(nodes)}\n")
        np.savetxt(f, np.column_stack([np.arange(1, len(nodes) + 1), nodes]), fmt="%d %.17g %.17g %.17g")
        f.write(f"$EndNodes\n$Elements\n{len(rows)}\n" + "\n".join(rows) + "\n$EndElements\n")
