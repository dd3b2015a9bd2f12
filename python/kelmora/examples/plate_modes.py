"""Natural frequencies of a simply supported square steel plate, 16 x 16 flat shells.

Kirchhoff plate theory gives f_mn = (pi / 2) (m^2 + n^2) / a^2 sqrt(D / (rho t)),
D = E t^3 / (12 (1 - nu^2)): the first mode (1, 1), then the pair (1, 2) and (2, 1) with the
same frequency, 2.5 times the first.
"""
import math

import kelmora as kx

a, t = 1.0, 0.01                        # side, thickness (m)
E, NU, RHO = 210e9, 0.3, 7850.0

s = kx.Structure()
s.shells_from_mesh(kx.Mesh.rectangle(a, a, 16, 16, "quad4"), t, E, NU, density=RHO)
edge = s.nodes_where(lambda x, y, z: min(x, y, a - x, a - y) < 1e-9)
s.fix(edge, "uz")
s.fix(s.nearest_node((0, 0)), ["ux", "uy"]).fix(s.nearest_node((a, 0)), "uy")

modes = s.modal(3)
D = E * t ** 3 / (12 * (1 - NU ** 2))
f = lambda m, n: math.pi / 2 * (m * m + n * n) / a ** 2 * math.sqrt(D / (RHO * t))
expected = [f(1, 1), f(1, 2), f(2, 1)]
for got, want in zip(modes.frequency_hz, expected):
    print(f"{got:8.3f} Hz   plate theory {want:8.3f} Hz")
    assert abs(got / want - 1) < 0.02, (got, want)
