"""Helpers of the geometry tests: a stand-in for the STL reader and checker, and running
recorded statements through the real gmsh program."""

import os
import shutil
import subprocess
import types

import numpy as np

GMSH = shutil.which("gmsh")

# A unit cube as 12 outward-facing triangles (n x 3 x 3).
_CORNERS = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0],
                     [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]], dtype=float)
_FACES = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
          (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
CUBE = _CORNERS[np.array(_FACES)]


def write_stl(path, triangles):
    """Binary STL of an n x 3 x 3 array."""
    tri = np.asarray(triangles, dtype=float)
    normals = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    record = np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    data = np.zeros(len(tri), dtype=record)
    data["n"] = normals
    data["v"] = tri
    with open(path, "wb") as f:
        f.write(b"\0" * 80)
        f.write(np.uint32(len(tri)).tobytes())
        f.write(data.tobytes())


def read_stl(path):
    """Binary STL reader, enough for the files the tests write."""
    with open(path, "rb") as f:
        raw = f.read()
    if len(raw) < 84:
        raise ValueError(f"{path}: not an STL file")
    n = int(np.frombuffer(raw[80:84], "<u4")[0])
    record = np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    return np.frombuffer(raw[84:84 + 50 * n], dtype=record)["v"].astype(float)


def check(triangles):
    """Closure counts of a triangle soup, with corners merged by exact coordinates."""
    tri = np.asarray(triangles, dtype=float)
    _, ids = np.unique(tri.reshape(-1, 3), axis=0, return_inverse=True)
    ids = ids.reshape(-1, 3)
    edges = np.sort(np.concatenate([ids[:, [0, 1]], ids[:, [1, 2]], ids[:, [2, 0]]]), axis=1)
    _, counts = np.unique(edges, axis=0, return_counts=True)
    open_edges, nonmanifold = int((counts == 1).sum()), int((counts > 2).sum())
    return {"triangles": len(tri), "bounds": (tri.reshape(-1, 3).min(0), tri.reshape(-1, 3).max(0)),
            "open_edges": open_edges, "nonmanifold_edges": nonmanifold,
            "watertight": open_edges == 0 and nonmanifold == 0}


def stand_in_triangles():
    module = types.ModuleType("kelmora.triangles")
    module.read_stl = read_stl
    module.check = check
    module.write_stl = write_stl
    return module


def write_script(folder, geometry, extra=()):
    """The recorded statements plus extra lines as script.geo, with the assets beside it."""
    os.makedirs(folder, exist_ok=True)
    for name, (kind, data) in geometry._assets.items():
        if kind == "copy":
            shutil.copyfile(data, os.path.join(folder, name))
        else:
            write_stl(os.path.join(folder, name), data)
    path = os.path.join(folder, "script.geo")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(list(geometry._lines) + list(extra)) + "\n")
    return path


def run_gmsh(folder, geometry, extra=(), mesh=None):
    """Runs gmsh on the script: parse only, or mesh in dimension `mesh` into out.msh.
    Returns (exit code, output)."""
    script = write_script(folder, geometry, extra)
    if mesh is None:
        args = [GMSH, script, "-parse_and_exit"]
    else:
        args = [GMSH, script, f"-{mesh}", "-format", "msh22", "-o", os.path.join(folder, "out.msh")]
    run = subprocess.run(args, cwd=folder, capture_output=True, text=True, timeout=120)
    return run.returncode, run.stdout + run.stderr


def element_types(folder):
    """Count of elements per MSH 2.2 type number in out.msh."""
    with open(os.path.join(folder, "out.msh")) as f:
        text = f.read()
    block = text.split("$Elements\n")[1].split("$EndElements")[0].splitlines()[1:]
    counts = {}
    for line in block:
        t = int(line.split()[1])
        counts[t] = counts.get(t, 0) + 1
    return counts


def printed(output, tag):
    """The numbers of a line '<tag> a b c' that a Printf statement wrote."""
    for line in output.splitlines():
        if line.startswith(f"{tag} "):
            return [float(x) for x in line.split()[1:]]
    raise AssertionError(f"no line {tag!r} in gmsh output:\n{output}")

