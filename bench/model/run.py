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
from timing import ONE_CORE, OUR_THREADS, load, one_core, quietest_core, take_turns  # noqa: E402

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
            done = geometry._run(gmsh + ["cube.geo", "-3", "-nt", "4", "-format", "msh22", "-o", "cube.msh"], run)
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
    core = quietest_core()
    print(f"medians of {REPEAT} rounds (least-most), both in this process from the page cache, taking turns; ours "
          f"on its default threads (at most {OUR_THREADS}), Gmsh's reader on its one; one core: every thread pinned "
          f"to core {core}; {load()}")
    sides = {"ours": lambda: ours(path), "ours" + ONE_CORE: one_core(lambda: ours(path), core)}
    try:
        import gmsh
    except ImportError:
        gmsh = None
    if gmsh is not None:
        gmsh.initialize([], False)
        gmsh.option.setNumber("General.Terminal", 0)
        sides["gmsh"] = lambda: theirs(gmsh, path)
        sides["gmsh" + ONE_CORE] = one_core(lambda: theirs(gmsh, path), core)
    try:
        turns = take_turns(sides, REPEAT)
    finally:
        if gmsh is not None:
            gmsh.finalize()
    t_ours, mesh = turns.spread("ours"), turns.values("ours")[-1]
    print(f"file: {size:.0f} MB, {mesh.n_nodes} nodes, {mesh.n_cells} cells ({mesh.element}), "
          f"sets {', '.join(mesh.sets)}")
    print(f"Mesh.read + sets:                   {t_ours.s(3)}  ({size / t_ours:6.0f} MB/s; one core "
          f"{turns.spread('ours' + ONE_CORE).s(3)})")
    if gmsh is None:
        print("Gmsh's Python package is not installed (python3-gmsh): no comparison")
        return
    t_gmsh, (n_nodes, n_elements) = turns.spread("gmsh"), turns.values("gmsh")[-1]
    print(f"  ({turns.order}; {turns.load()}; Gmsh on one core {turns.spread('gmsh' + ONE_CORE).s(3)})")
    print(f"gmsh {gmsh.__version__} open + getNodes + getElements: {t_gmsh.s(3)}  ({size / t_gmsh:6.0f} MB/s, "
          f"{n_nodes} nodes, {n_elements} elements)")
    print(f"ratio: Mesh.read is {t_gmsh / t_ours:.1f} times as fast as Gmsh's reader")


if __name__ == "__main__":
    main()
