"""Units and materials: a steel tie rod worked in SI, in millimetres and in US customary units.

The rod's stretch F L / (E A) and its stress F / A come out the same in every unit system
once converted (1 in = 25.4 mm and 1 lbf = 4.4482216152605 N exactly), and the materials
library gives the steel's modulus and the water's kinematic viscosity in SI.
"""
import math

import kelmora as kx
from kelmora.materials import find, search

steel = find("Structural steel (A36 type)")
E = steel["E"]                                          # Pa
print(f"{steel['name']}: E {E / 1e9:.0f} GPa, yield {steel['yield_stress'] / 1e6:.0f} MPa")
print(f"  source: {steel['source']}")

F, L, D = 50e3, 2.0, 0.02                               # N, m, m
A = math.pi * D ** 2 / 4
stretch, stress = F * L / (E * A), F / A

si, mm, us = (kx.UnitSystem.preset(name) for name in ("si", "mm", "us"))
for system in (si, mm, us):
    # The user types the values in the system's own units; the model works in SI.
    f_typed = system.from_si(F, "force")
    l_typed = system.from_si(L, "length")
    d_typed = system.from_si(D, "length")
    f_si, l_si, d_si = system.to_si(f_typed, "force"), system.to_si(l_typed, "length"), system.to_si(d_typed, "length")
    a_si = math.pi * d_si ** 2 / 4
    got = f_si * l_si / (E * a_si)
    print(f"  {system.unit('length'):>3}: F {system.fmt(F, 'force')}, L {system.fmt(L, 'length')}, "
          f"stretch {system.fmt(got, 'displacement')}, stress {system.fmt(f_si / a_si, 'stress')}")
    assert abs(got / stretch - 1) < 1e-12
assert abs(us.to_si(1.0, "length") - 0.0254) < 1e-15
assert abs(us.to_si(1.0, "force") - 4.4482216152605) < 1e-12
assert abs(us.to_si(212.0, "temperature") - 100.0) < 1e-9      # degrees Fahrenheit to Celsius
assert stress < steel["yield_stress"]

water = find("Water at 27 °C")
nu = water["viscosity"] / water["density"]
print(f"{water['name']}: kinematic viscosity {nu:.3e} m2/s; Re of 1 m/s in a 10 mm pipe "
      f"{kx.reynolds(1.0, 0.01, nu):.0f}")
assert 8e-7 < nu < 9e-7
print("aluminium alloys:", ", ".join(m["name"] for m in search("aluminium alloy")))
