"""Laminar flow between two plates (Flow) against the Poiseuille solution.

A channel of height h carries a parabolic inflow u = 4 u_max (y/h)(1 - y/h) (kx.parabolic);
fully developed flow keeps that profile and loses pressure at the rate
    dp/dx = -8 mu u_max / h^2,
and each wall feels the shear 4 mu u_max / h.
"""
import numpy as np

import kelmora as kx
from kelmora.guides import output_path

LENGTH, HEIGHT, U_MAX = 5.0, 1.0, 1.0
RHO, MU = 1.0, 1.0                      # Reynolds number rho u_max h / mu = 1

f = kx.Flow(kx.Mesh.rectangle(LENGTH, HEIGHT, 50, 20), RHO, MU)
f.inlet("left", lambda x, y, z: [kx.parabolic(y, HEIGHT, U_MAX), 0.0])
f.outlet("right", 0.0)
f.settings(tol=1e-7)
result = f.solve()
assert result["converged"]

c = f.centres
middle = (c[:, 0] > 2.0) & (c[:, 0] < 4.0)
slope = np.polyfit(c[middle, 0], f.pressure[middle], 1)[0]
expected = -8 * MU * U_MAX / HEIGHT ** 2
end = c[:, 0] > 4.0
profile_error = np.abs(f.velocity[end, 0] - kx.parabolic(c[end, 1], HEIGHT, U_MAX)).max()
shear = f.force("top")["viscous"][0] / LENGTH
print(f"Re {kx.reynolds(U_MAX, HEIGHT, MU / RHO):.0f}; dp/dx {slope:.4f} Pa/m (Poiseuille {expected:.4f}); "
      f"profile error {profile_error:.2e} m/s; wall shear {shear:.4f} Pa")
assert abs(slope / expected - 1) < 0.02
assert profile_error < 0.01 * U_MAX
assert abs(shear / (4 * MU * U_MAX / HEIGHT) - 1) < 0.02

if kx.plot.available():
    kx.plot.field(f.mesh, f.speed, title="Channel: speed (m/s)", save=output_path("channel_flow.png"))
