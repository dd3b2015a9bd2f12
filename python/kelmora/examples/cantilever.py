"""Steel cantilever built with Geometry, meshed by gmsh in tet10, bent by a tip load (Elasticity).

The tip deflection agrees with beam theory including shear (Timoshenko):
    delta = P L^3 / (3 E I) + P L / (k G A),   k = 5/6 for a rectangle,
and the clamped end carries the whole load. A picture of the deflection and a VTK file go
to the output folder (KELMORA_OUT, default ./kelmora_output).
"""
import numpy as np

import kelmora as kx
from kelmora.guides import output_path

L, B, H, P = 1.0, 0.1, 0.1, 10e3       # length, width, height (m), tip load (N)
E, NU = 210e9, 0.3                      # steel (Pa, -)

g = kx.Geometry(dim=3)
g.box(0, 0, 0, L, B, H)
g.name_boundary("fixed", x=0.0)
g.name_boundary("tip", x=L)
mesh = g.mesh(0.05, element="tet10")

s = kx.Elasticity(mesh, E, NU)
s.clamp("fixed")
s.traction("tip", [0.0, 0.0, -P / (B * H)])
r = s.solve()

I, A, G = B * H ** 3 / 12, B * H, E / (2 * (1 + NU))
expected = P * L ** 3 / (3 * E * I) + P * L / (5 / 6 * G * A)
tip = np.abs(mesh.nodes[:, 0] - L) < 1e-9
delta = -r.u[tip, 2].mean()
print(f"{mesh.n_nodes} nodes; tip deflection {delta * 1e3:.4f} mm, beam theory {expected * 1e3:.4f} mm")
assert abs(delta / expected - 1) < 0.02, (delta, expected)
assert abs(r.reaction("fixed")[2] - P) < 1e-6 * P

mesh.write_vtk(output_path("cantilever.vtk"), point_data={"displacement": r.u})
if kx.plot.available():
    kx.plot.field(mesh, r.displacement_magnitude, displacement=r.u, scale=200,
                  title="Cantilever: displacement (m), x200", save=output_path("cantilever.png"))
