"""Naming the faces of a finished mesh (kelmora.geometry.regroup_msh) with many named face
selections: an MSH 2.2 file of N boundary faces, each its own named group, at two sizes. The time
per name should stay about the same from the smaller size to the larger (the work is linear in
the names, the groups and the elements); each figure is the median of REPEAT runs with the least
and the most in brackets.

    /usr/bin/python3 bench/regroup/run.py [--sizes 20000 200000] [--repeat 3]   (with PYTHONPATH=build/python)"""

import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import Spread  # noqa: E402


def write_faces(path, n):
    """A strip of n triangles in 2-D whose lower edges are n line elements, each on its own
    entity (face number i)."""
    with open(path, "w") as f:
        f.write("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n2 1 \"domain\"\n$EndPhysicalNames\n")
        f.write(f"$Nodes\n{2 * (n + 1)}\n")
        f.writelines(f"{i + 1} {i} 0 0\n" for i in range(n + 1))
        f.writelines(f"{n + 2 + i} {i} 1 0\n" for i in range(n + 1))
        f.write(f"$EndNodes\n$Elements\n{2 * n}\n")
        f.writelines(f"{i} 1 2 0 {i} {i} {i + 1}\n" for i in range(1, n + 1))
        f.writelines(f"{n + i} 2 2 1 1 {i} {i + 1} {n + 2 + i}\n" for i in range(1, n + 1))
        f.write("$EndElements\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", type=int, nargs=2, default=[20000, 200000])
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args([a for a in sys.argv[1:] if a != "--in-xvfb"])
    from kelmora import geometry
    per_name = []
    with tempfile.TemporaryDirectory() as folder:
        for n in args.sizes:
            src, dst = os.path.join(folder, f"faces{n}.msh"), os.path.join(folder, "named.msh")
            write_faces(src, n)
            groups = {f"face_sel_{i}": [i] for i in range(1, n + 1)}
            times = []
            for _ in range(args.repeat):
                t = time.perf_counter()
                names = geometry.regroup_msh(src, dst, groups, 2)
                times.append(time.perf_counter() - t)
            assert len(names) == n + 1, len(names)  # and the domain
            spread = Spread(times)
            per_name.append(spread.median / n)
            print(f"{n:>9,} names: {spread.s()}  ({spread.median / n * 1e6:.2f} us a name)", flush=True)
    print(f"time a name, larger over smaller: {per_name[1] / per_name[0]:.2f} (1 is linear; "
          f"{args.sizes[1] / args.sizes[0]:.0f} would be quadratic)")


if __name__ == "__main__":
    main()
