"""Straight aluminium cooling fin in air: heat conduction (Conduction) against the fin equation.

The fin is 2 mm thick and 50 mm long, its root held at 100 C above the air, cooled on both
faces and at its tip by a film coefficient h. Per metre of depth, the fin equation with a
convecting tip gives the heat through the root
    q = sqrt(h P k A) theta_b (sinh mL + (h / m k) cosh mL) / (cosh mL + (h / m k) sinh mL),
with P = 2, A = t and m = sqrt(h P / (k A)); the Biot number h t / 2k is tiny, so the
two-dimensional solution must agree closely.
"""
import math

import numpy as np

import kelmora as kx
from kelmora.materials import find
from kelmora.guides import output_path

L, T = 0.05, 0.002                     # fin length, thickness (m)
K = find("Aluminium alloy 6063-T6")["conductivity"]   # W/(m K), from the materials library
H, T_AIR, T_ROOT = 25.0, 20.0, 120.0   # W/(m2 K), C, C

mesh = kx.Mesh.rectangle(L, T, 100, 4, "quad9")
c = kx.Conduction(mesh, K)
c.fix("left", T_ROOT)
for side in ("top", "bottom", "right"):
    c.convection(side, H, T_AIR)
r = c.solve()

m = math.sqrt(H * 2 / (K * T))
M = math.sqrt(H * 2 * K * T) * (T_ROOT - T_AIR)
ratio = H / (m * K)
expected = M * (math.sinh(m * L) + ratio * math.cosh(m * L)) / (math.cosh(m * L) + ratio * math.sinh(m * L))
q = r.heat_in("left")
tip = r.t[np.argmax(mesh.nodes[:, 0])]
print(f"k = {K} W/(m K); root heat flow {q:.3f} W/m, fin equation {expected:.3f} W/m; tip {tip:.2f} C")
assert abs(q / expected - 1) < 0.005, (q, expected)

if kx.plot.available():
    kx.plot.field(mesh, r.t, title="Cooling fin: temperature (C)", save=output_path("cooling_fin.png"))
