"""Sod's shock tube: a compressible gas at rest, high pressure on the left, low on the right.

A tube of unit length, one cell deep, 400 cells. The left half holds air at 1e5 Pa and
1 kg/m3, the right half at 1e4 Pa and 0.125 kg/m3. At t = 0.2 sqrt(rho_L / p_L) the
rarefaction, contact and shock are compared with the exact solution of the Riemann
problem: the pressure and velocity between the waves, the shock's place and the mean
density error; the mass in the tube does not change.
"""

import math

import numpy as np

import kelmora as kx

GAMMA = 1.4
LEFT = (1.0, 1e5)     # density (kg/m3), pressure (Pa)
RIGHT = (0.125, 1e4)


def star_state(gamma=GAMMA):
    """Pressure and velocity between the waves (exact Riemann solution, states at rest)."""
    (rl, pl), (rr, pr) = LEFT, RIGHT
    cl, cr = math.sqrt(gamma * pl / rl), math.sqrt(gamma * pr / rr)

    def side(p, r, pk, c):
        if p <= pk:  # rarefaction
            return 2 * c / (gamma - 1) * ((p / pk) ** ((gamma - 1) / (2 * gamma)) - 1)
        a, b = 2 / ((gamma + 1) * r), (gamma - 1) / (gamma + 1) * pk
        return (p - pk) * math.sqrt(a / (p + b))

    lo, hi = min(pl, pr), max(pl, pr)
    for _ in range(200):  # bisection on f_L + f_R = 0
        p = 0.5 * (lo + hi)
        if side(p, rl, pl, cl) + side(p, rr, pr, cr) > 0:
            hi = p
        else:
            lo = p
    p = 0.5 * (lo + hi)
    return p, 0.5 * (side(p, rr, pr, cr) - side(p, rl, pl, cl))


def exact_density(x, t, gamma=GAMMA):
    """Exact density at the points x (diaphragm at 0.5) and time t."""
    (rl, pl), (rr, pr) = LEFT, RIGHT
    p, u = star_state(gamma)
    cl, cr = math.sqrt(gamma * pl / rl), math.sqrt(gamma * pr / rr)
    s = (np.asarray(x) - 0.5) / t
    head, tail = -cl, u - cl * (p / pl) ** ((gamma - 1) / (2 * gamma))
    shock = cr * math.sqrt((gamma + 1) / (2 * gamma) * p / pr + (gamma - 1) / (2 * gamma))
    g = (gamma - 1) / (gamma + 1)
    c_fan = 2 / (gamma + 1) * (cl - (gamma - 1) / 2 * s)
    return np.select(
        [s <= head, s <= tail, s <= u, s <= shock],
        [rl, rl * (np.maximum(c_fan, 1e-300) / cl) ** (2 / (gamma - 1)), rl * (p / pl) ** (1 / gamma),
         rr * (p / pr + g) / (g * p / pr + 1)],
        rr,
    )


def run(cells=400):
    mesh = kx.Mesh.rectangle(1.0, 1.0 / cells, cells, 1, "quad4")
    gas = kx.CompressibleFlow(mesh, gamma=GAMMA)
    gas.extrapolate("left").extrapolate("right").slip_wall("bottom").slip_wall("top")
    R = gas.gas_constant

    def where(x, y, z):
        rho = np.where(x < 0.5, LEFT[0], RIGHT[0])
        p = np.where(x < 0.5, LEFT[1], RIGHT[1])
        return p, p / (rho * R), (0.0, 0.0)

    gas.initial(where=where)
    volume = 1.0 / cells * 1.0 / cells
    mass0 = gas.density.sum() * volume
    t_end = 0.2 * math.sqrt(LEFT[0] / LEFT[1])
    steps = gas.advance(t_end)

    x = gas.centres[:, 0]
    result = measure(x, gas.density, gas.pressure, gas.velocity[:, 0], t_end)
    result["steps"] = steps
    result["mass_change"] = abs(gas.density.sum() * volume - mass0) / mass0
    return result


def measure(x, rho, p, u, t):
    """Star pressure and velocity (medians between the contact and the shock, scaled by
    p_L and sqrt(p_L / rho_L)), the shock's place and the mean density error (over rho_L)."""
    p_star, u_star = star_state()
    contact = 0.5 + u_star * t
    shock_exact = 0.5 + t * math.sqrt(GAMMA * RIGHT[1] / RIGHT[0]) * math.sqrt(
        (GAMMA + 1) / (2 * GAMMA) * p_star / RIGHT[1] + (GAMMA - 1) / (2 * GAMMA))
    between = (x > contact + 0.03) & (x < shock_exact - 0.03)
    # The shock: where the density falls through the middle of its jump.
    rho_2 = exact_density([shock_exact - 1e-9], t)[0]
    mid = 0.5 * (rho_2 + RIGHT[0])
    i = np.nonzero((rho[:-1] >= mid) & (rho[1:] < mid) & (x[:-1] > contact))[0][0]
    shock = x[i] + (rho[i] - mid) / (rho[i] - rho[i + 1]) * (x[i + 1] - x[i])
    return {
        "p_star": float(np.median(p[between])) / LEFT[1],
        "u_star": float(np.median(u[between])) / math.sqrt(LEFT[1] / LEFT[0]),
        "shock": float(shock),
        "l1_density": float(np.mean(np.abs(rho - exact_density(x, t)))) / LEFT[0],
    }


def check(result):
    assert abs(result["p_star"] / 0.30313 - 1) < 0.01, result
    assert abs(result["u_star"] / 0.92745 - 1) < 0.01, result
    assert abs(result["shock"] - 0.8504) < 0.01, result
    assert result["l1_density"] < 0.004, result
    assert result["mass_change"] < 1e-10, result


if __name__ == "__main__":
    result = run()
    check(result)
    print("Sod's shock tube, 400 cells, %d steps:" % result["steps"])
    print("  p*/pL %.5f (exact 0.30313), u* %.5f (exact 0.92745)" % (result["p_star"], result["u_star"]))
    print("  shock at %.4f (exact 0.8504), L1(rho)/rhoL %.5f, mass change %.1e"
          % (result["shock"], result["l1_density"], result["mass_change"]))
