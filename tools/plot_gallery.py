"""Draws the quick-look plots of kelmora.plot on real meshes and results, as PNG files:

  part_mesh.png        a bracket meshed by gmsh, with its named boundary faces and legend
  part_stress.png      its von Mises stress under load, on the deformed shape (Elasticity)
  plate_stress.png     a plate with a hole in tension: von Mises on the deformed plate
  channel_vectors.png  the velocity of a channel flow past a cylinder, thinned arrows (Flow)
  channel_history.png  the residual history of that flow solution

    PYTHONPATH=build/python /usr/bin/python3 tools/plot_gallery.py [folder]

The folder (default "plots") is created when missing. Needs Matplotlib and the gmsh program.
"""

import os
import sys

import numpy as np


def bracket_mesh():
    """An L-shaped bracket with a bore, fixed at its foot and loaded at its arm's end."""
    from kelmora.geometry import Geometry

    g = Geometry(3)
    body = g.fuse(g.box(0, 0, 0, 0.12, 0.04, 0.01), g.box(0, 0, 0, 0.01, 0.04, 0.08))
    g.cut(body, g.cylinder((0.07, 0.02, -0.01), (0, 0, 0.03), 0.008))
    g.name_boundary("foot", x=0)
    g.name_boundary("arm_end", x=0.12)
    g.name_boundary("bore", box=(0.061, 0.011, -0.001, 0.079, 0.029, 0.011))
    return g.mesh(0.006, "tet10")


def plate_mesh():
    """A plate 0.2 x 0.1 m with a central hole, named left and right edges."""
    from kelmora.geometry import Geometry

    g = Geometry(2)
    g.cut(g.rectangle(0, 0, 0.2, 0.1), g.disk(0.1, 0.05, 0.02))
    g.name_boundary("left", x=0)
    g.name_boundary("right", x=0.2)
    return g.mesh(0.006, "tri6")


def channel_flow():
    """Slow flow of water through a channel 0.3 x 0.1 m past a cylinder, meshed by gmsh
    and solved to steady state (the unnamed faces are walls)."""
    from kelmora import Flow
    from kelmora.geometry import Geometry

    g = Geometry(2)
    g.cut(g.rectangle(0, 0, 0.3, 0.1), g.disk(0.08, 0.05, 0.015))
    g.name_boundary("inlet", x=0)
    g.name_boundary("outlet", x=0.3)
    f = Flow(g.mesh(0.005), 1000.0, 0.5)
    f.inlet("inlet", lambda x, y, z: [0.01 * 4 * (y / 0.1) * (1 - y / 0.1), 0.0])
    f.outlet("outlet", 0.0)
    f.settings(tol=1e-6)
    f.solve()
    return f


def main(folder="plots"):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from kelmora import Elasticity, plot
    from kelmora.gui.camera import Camera

    os.makedirs(folder, exist_ok=True)
    out = lambda name: os.path.join(folder, name)  # noqa: E731

    part = bracket_mesh()
    view = plt.figure(figsize=(8, 6)).add_subplot(projection="3d")
    view.view_init(*Camera(28, -125).angles())
    plot.mesh(part, ax=view, title="Bracket: tet10 mesh by gmsh", save=out("part_mesh.png"))

    s = Elasticity(part, 200e9, 0.3)
    s.clamp("foot")
    s.traction("arm_end", [0.0, 0.0, -2e6])
    r = s.solve()
    scale = 0.1 * np.ptp(part.nodes, axis=0).max() / max(r.displacement_magnitude.max(), 1e-300)
    plot.field(part, r.von_mises / 1e6, displacement=r.u, scale=scale, edges=True,
               title=f"Bracket: von Mises stress, deformation x {scale:.0f}", label="MPa",
               save=out("part_stress.png"))

    plate = plate_mesh()
    s2 = Elasticity(plate, 70e9, 0.33, model="plane_stress", thickness=0.005)
    s2.clamp("left")
    s2.traction("right", [50e6, 0.0])
    r2 = s2.solve()
    plot.field(plate, r2.von_mises / 1e6, displacement=r2.u, scale=200.0,
               title="Plate in tension: von Mises stress, deformation x 200", label="MPa",
               save=out("plate_stress.png"))

    flow = channel_flow()
    ax = plot.vectors(flow.centres, flow.velocity, max_arrows=800, color="tab:blue")
    ax.set_title(f"Channel: velocity at {len(flow.centres)} cell centres, thinned")
    ax.figure.savefig(out("channel_vectors.png"), dpi=150, bbox_inches="tight")
    plot.history(flow, save=out("channel_history.png"))
    plt.close("all")
    return sorted(os.listdir(folder))


if __name__ == "__main__":
    print("\n".join(main(*sys.argv[1:2])))
