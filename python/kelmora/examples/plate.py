"""Simply supported square plate under a uniform pressure, 16 x 16 flat shells.

The centre deflection and the centre bending stress agree with the series solution of
Timoshenko and Woinowsky-Krieger (w = 0.00406 q a^4 / D, sigma = 6 * 0.0479 q a^2 / t^2 for
nu = 0.3), and the supports carry the whole load q a^2.
"""
import numpy as np

import kelmora as kx

a, t, q = 1.0, 0.01, 1e3          # side (m), thickness (m), pressure (Pa): a / t = 100
E, NU = 210e9, 0.3

s = kx.Structure()
s.shells_from_mesh(kx.Mesh.rectangle(a, a, 16, 16, "quad4"), t, E, NU, pressure=q)
edge = s.nodes_where(lambda x, y, z: min(x, y, a - x, a - y) < 1e-9)
s.fix(edge, "uz")                                      # simply supported sides
s.fix(s.nearest_node((0, 0)), ["ux", "uy"]).fix(s.nearest_node((a, 0)), "uy")  # hold the plane

r = s.solve()
D = E * t ** 3 / (12 * (1 - NU ** 2))
w = r.displacement[s.nearest_node((a / 2, a / 2)), 2]
w_series = 0.00406 * q * a ** 4 / D
centres = np.array([s.nodes[shell[0]].mean(axis=0) for shell in s._shells])
middle = np.argsort(np.linalg.norm(centres[:, :2] - a / 2, axis=1))[:4]
sigma = r.shell_von_mises[middle].mean()
sigma_series = 6 * 0.0479 * q * a ** 2 / t ** 2
print(f"centre deflection {w * 1e3:.4f} mm (series {w_series * 1e3:.4f} mm)")
print(f"centre stress {sigma / 1e6:.3f} MPa (series {sigma_series / 1e6:.3f} MPa)")
assert abs(w / w_series - 1) < 0.02
assert abs(sigma / sigma_series - 1) < 0.03
assert abs(-r.reactions[:, 2].sum() / (q * a * a) - 1) < 1e-9

if __name__ == "__main__":
    r.plot(show=True)
