"""Mesh quality, a section cut and an STL surface of a gmsh-meshed cylinder.

A cylinder of radius 0.1 m and length 0.4 m is meshed in tetrahedra; the quality report
finds no inverted cells, the cut across its middle has the area pi r^2 of a circle, and the
boundary surface written as STL and read back is closed and encloses the volume pi r^2 L.
"""
import math

import numpy as np

import kelmora as kx
from kelmora import section, triangles
from kelmora.guides import output_path

R, LENGTH = 0.1, 0.4

g = kx.Geometry(dim=3)
g.cylinder((0, 0, 0), (0, 0, LENGTH), R)
mesh = g.mesh(0.02, element="tet4")

report = kx.mesh_quality(mesh)
print(f"{report['cells']} cells, quality min {report['min_quality']:.3f} mean {report['mean_quality']:.3f}, "
      f"{report['poor_cells']} poor, {report['inverted_cells']} inverted")
assert report["inverted_cells"] == 0 and report["min_quality"] > 0.1

cut = section.cut(mesh, "z", LENGTH / 2)
print(f"section at z = {LENGTH / 2} m: area {cut.area:.6f} m2, circle {math.pi * R * R:.6f} m2")
assert abs(cut.area / (math.pi * R * R) - 1) < 0.01

faces = kx.plot.boundary_faces(mesh)
tris = np.array([mesh.nodes[list(corners)] for corners, _ in faces])
path = output_path("cylinder.stl")
triangles.write_stl(path, tris)
surface = triangles.check(triangles.read_stl(path))
volume = math.pi * R * R * LENGTH
print(f"STL {path}: {surface['triangles']} triangles, watertight {surface['watertight']}, "
      f"volume {abs(surface['volume']):.6f} m3 (cylinder {volume:.6f} m3)")
assert surface["watertight"]
assert abs(abs(surface["volume"]) / volume - 1) < 0.01
