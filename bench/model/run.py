"""Reading a Gmsh MSH 2.2 file of about a million tet10 nodes: Mesh.read (and building its
sets) against Gmsh's own Python API reading the same file (gmsh.open, getNodes,
getElements), side by side in one run.

The mesh (a unit cube, second-order tetrahedra, with named faces) is made once by the gmsh
program and kept in $KELMORA_BENCH_CACHE (default: the system's temporary folder).
"""

import os
import shutil
import sys
import tempfile

from kelmora import geometry
from kelmora.model import Mesh
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import OUR_THREADS, load, spread  # noqa: E402

GEO = """SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Volume("domain") = {1};
Physical Surface("fixed") = {1};
Physical Surface("loaded face") = {2};
Physical Surface("boundary") = {3, 4, 5, 6};
Mesh.MeshSizeMax = 0.0176;
Mesh.Algorithm3D = 10;
Mesh.ElementOrder = 2; Mesh.SecondOrderIncomplete = 0;
"""
REPEAT = 5


def mesh_file():
    folder = os.environ.get("KELMORA_BENCH_CACHE") or os.path.join(tempfile.gettempdir(), "kelmora_bench")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "cube_tet10_1m.msh")
    if not os.path.exists(path):
        gmsh = geometry.gmsh_command()
        if gmsh is None:
            sys.exit("the gmsh program is needed to make the benchmark mesh")
        print("making the mesh with gmsh ...", flush=True)
        # gmsh runs in a folder made for the run (never in the shared cache folder).
        with tempfile.TemporaryDirectory(prefix="kelmora_bench_") as run:
            with open(os.path.join(run, "cube.geo"), "w") as f:
                f.write(GEO)
            done = geometry.run_command(gmsh + ["cube.geo", "-3", "-nt", "4", "-format", "msh22", "-o", "cube.msh"], run)
            if done.returncode != 0:
                sys.exit(f"gmsh could not make the benchmark mesh:\n{done.stdout}{done.stderr}")
            shutil.copyfile(os.path.join(run, "cube.msh"), path + ".part")
        os.replace(path + ".part", path)
    return path


def ours(path):
    mesh = Mesh.read(path)
    for name in mesh.facet_set_names:
        mesh.facets(name)
    mesh.node_set("domain")
    return mesh


def theirs(gmsh, path):
    gmsh.clear()
    gmsh.open(path)
    nodes = gmsh.model.mesh.getNodes()
    elements = gmsh.model.mesh.getElements()
    return len(nodes[0]), sum(len(t) for t in elements[1])


def main():
    path = mesh_file()
    size = os.path.getsize(path) / 1e6
    with open(path, "rb") as f:  # both readers start from the page cache
        while f.read(1 << 24):
            pass
    print(f"medians of {REPEAT} runs (least-most), both in this process from the page cache; ours on its "
          f"default threads (at most {OUR_THREADS}), Gmsh's reader on its one; {load()}")
    t_ours, mesh = spread(repeat=REPEAT, fn=lambda: ours(path))
    print(f"file: {size:.0f} MB, {mesh.n_nodes} nodes, {mesh.n_cells} cells ({mesh.element}), "
          f"sets {', '.join(mesh.sets)}")
    print(f"Mesh.read + sets:                   {t_ours.s(3)}  ({size / t_ours:6.0f} MB/s)")
    try:
        import gmsh
    except ImportError:
        print("Gmsh's Python package is not installed (python3-gmsh): no comparison")
        return
    gmsh.initialize([], False)
    gmsh.option.setNumber("General.Terminal", 0)
    try:
        t_gmsh, (n_nodes, n_elements) = spread(repeat=REPEAT, fn=lambda: theirs(gmsh, path))
    finally:
        gmsh.finalize()
    print(f"gmsh {gmsh.__version__} open + getNodes + getElements: {t_gmsh.s(3)}  ({size / t_gmsh:6.0f} MB/s, "
          f"{n_nodes} nodes, {n_elements} elements)")
    print(f"ratio: Mesh.read is {t_gmsh / t_ours:.1f} times as fast as Gmsh's reader")


if __name__ == "__main__":
    main()
