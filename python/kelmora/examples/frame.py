"""Portal frame: two columns clamped at their feet, joined by a beam, pushed sideways at the top.

The sway of the top agrees with the slope-deflection solution of the frame,
    sway = P H^2 (2c + 3b) / (12 c (c + 6b)),   c = E Ic / H,  b = E Ib / L,
which lies between the rigid-beam value P H^3 / (24 E Ic) and that of two free cantilevers.
The members have no shear deformation (sections of four values) and stiff axial areas, as the
hand solution assumes. The frame is then solved for its natural frequencies.
"""
import kelmora as kx

H, L, P = 3.0, 6.0, 10e3            # m, m, N
E, DENSITY = 210e9, 7850.0          # Pa, kg/m3
column = kx.BeamSection(area=1.0, iy=8e-5, iz=8e-5, j=1e-4)   # Euler-Bernoulli member
beam = kx.BeamSection(area=1.0, iy=8e-5, iz=1.2e-4, j=1e-4)

s = kx.Structure()
# Columns stand along z, so their `up` (local y, the plane of iz) is the frame's x axis.
left = s.beam_line((0, 0, 0), (0, 0, H), 6, column, E, density=DENSITY, up=(1, 0, 0))
right = s.beam_line((L, 0, 0), (L, 0, H), 6, column, E, density=DENSITY, up=(1, 0, 0))
s.beam_line((0, 0, H), (L, 0, H), 12, beam, E, density=DENSITY, start_node=left[-1], end_node=right[-1])
s.fix([left[0], right[0]], "all")
s.load(left[-1], force=(P, 0, 0))

r = s.solve()
sway = r.displacement[left[-1], 0]
c, b = E * column.iz / H, E * beam.iz / L
expected = P * H ** 2 * (2 * c + 3 * b) / (12 * c * (c + 6 * b))
print(f"sway {sway * 1e3:.4f} mm, slope-deflection {expected * 1e3:.4f} mm")
assert abs(sway / expected - 1) < 0.005, (sway, expected)
assert abs(r.reactions[:, 0].sum() + P) < 1e-6 * P      # the feet carry the push

modes = s.modal(3)
print("natural frequencies (Hz):", ", ".join(f"{f:.3f}" for f in modes.frequency_hz))
assert modes.converged

if __name__ == "__main__":
    r.plot(show=True)
