"""Helpers of the meshing tests: a small MSH 2.2 file and a stand-in for running gmsh."""

import os
import subprocess

# Two triangles on the unit square; its four sides in "boundary" (curves 1 to 4).
SQUARE_MSH = """$MeshFormat
2.2 0 8
$EndMeshFormat
$PhysicalNames
2
1 1 "boundary"
2 2 "domain"
$EndPhysicalNames
$Nodes
4
1 0 0 0
2 1 0 0
3 1 1 0
4 0 1 0
$EndNodes
$Elements
6
1 1 2 1 1 1 2
2 1 2 1 2 2 3
3 1 2 1 3 3 4
4 1 2 1 4 4 1
5 2 2 2 1 1 2 3
6 2 2 2 1 1 3 4
$EndElements
"""


class FakeRun:
    """Takes the place of geometry.run_command: records each command and its folder, and answers
    with the planned exit code and output, writing geometry.msh when asked."""

    def __init__(self):
        self.calls = []
        self.returncode = 0
        self.stdout = ""
        self.stderr = ""
        self.mesh = SQUARE_MSH
        self.seen_old_mesh = None
        self.files = None
        self.probe = None

    def __call__(self, cmd, cwd, timeout=None):
        self.calls.append((list(cmd), cwd))
        self.files = sorted(os.listdir(cwd))
        probe = os.path.join(cwd, "info.geo")
        if os.path.exists(probe):
            with open(probe) as f:
                self.probe = f.read()
        target = os.path.join(cwd, "geometry.msh")
        self.seen_old_mesh = os.path.exists(target)
        if self.mesh is not None:
            with open(target, "w") as f:
                f.write(self.mesh)
        return subprocess.CompletedProcess(cmd, self.returncode, self.stdout, self.stderr)

    @property
    def cmd(self):
        return self.calls[-1][0]
