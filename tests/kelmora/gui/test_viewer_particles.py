"""The moving-particles loop over a real 2D flow in a real window: the midpoint step, ageing
and reseeding, pausing, resuming and stopping with one timer chain, the blitted repaint
after a resize, and particles that move between two grabs (build/grabs)."""
import numpy as np
import pytest

from kelmora.gui import viewer as V
from kelmora.model import Flow, Mesh
from tk_support import grab, pump, pump_until


@pytest.fixture(scope="module")
def channel():
    f = Flow(Mesh.rectangle(5.0, 1.0, 50, 20), 1.0, 1.0)
    f.inlet("left", lambda x, y, z: [4.0 * y * (1.0 - y), 0.0])
    f.outlet("right", 0.0)
    f.solve()
    return f


@pytest.fixture
def viewer(root):
    root.geometry("640x400+0+0")
    v = V.Viewer(root)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    v.view.update(style="particles", particles=60)
    yield v
    v.stop_particles()


def start(viewer, f, **view):
    viewer.view.update(view)
    viewer.result(f.mesh, f.speed, "speed", vectors={"points": f.centres, "vectors": f.velocity,
                                                     "kind": "vector", "label": "m/s"})
    return viewer._particles


def pending(viewer):
    return set(viewer.tk.splitlist(viewer.tk.call("after", "info")))


def test_frame_moves_ages_and_reseeds(viewer, channel):
    st = start(viewer, channel)
    assert st["running"] and st["job"] is not None and st["bg"] is not None
    viewer.toggle_particles()  # paused: frames below run by hand
    st["running"] = True
    # Row 0 is as old as a particle may be and retires; row 1 is one frame younger and moves
    # on by the midpoint rule; row 2 sits at the outlet and leaves the mesh in this frame.
    pts = st["pts"].copy()
    pts[:3] = [[1.0, 0.5], [2.0, 0.25], [4.9999, 0.5]]
    st["pts"], st["age"] = pts, np.full(len(pts), 5, dtype=np.int64)
    st["age"][:2] = [160, 159]
    st["dt"] = 0.05
    iu, iv, dt = st["iu"], st["iv"], st["dt"]
    u, v = float(iu(2.0, 0.25)), float(iv(2.0, 0.25))
    mx, my = 2.0 + 0.5 * dt * u, 0.25 + 0.5 * dt * v
    expected = [2.0 + dt * float(iu(mx, my)), 0.25 + dt * float(iv(mx, my))]
    viewer._tick()
    new = st["pts"]
    assert st["age"][0] == 0 and st["age"][1] == 160 and st["age"][2] == 0 and st["age"][3] == 6
    np.testing.assert_allclose(new[1], expected, rtol=1e-12)
    assert not np.allclose(new[0], [1.0, 0.5])  # placed anew although still inside
    assert np.all(st["finder"](new[:, 0], new[:, 1]) >= 0)  # nobody is drawn outside
    speed = st["sc"].get_array()
    assert speed[1] == pytest.approx(np.hypot(float(iu(mx, my)), float(iv(mx, my))))
    np.testing.assert_allclose(st["sc"].get_offsets(), new)

    # Fewer fresh points than retired particles: the lowest rows get them, the rest hide.
    st["pts"][:5] = np.nan
    st["seed"] = lambda k: np.array([[1.0, 0.2], [1.5, 0.3], [2.0, 0.4]])
    viewer._tick()
    np.testing.assert_allclose(st["pts"][:3], [[1.0, 0.2], [1.5, 0.3], [2.0, 0.4]])
    assert np.isnan(st["pts"][3:5]).all() and np.isfinite(st["pts"][5:]).all()


def test_pause_resume_stop(viewer, root, channel):
    assert not viewer.particles_running()
    viewer.toggle_particles()  # nothing to toggle
    st = start(viewer, channel)
    assert viewer.particles_running()
    viewer.toggle_particles()
    assert not viewer.particles_running() and st["job"] is None
    frozen = st["pts"].copy()
    pump(root, 150)
    np.testing.assert_array_equal(st["pts"], frozen)  # paused particles stay, with their ages
    viewer.toggle_particles()
    assert viewer.particles_running()
    first = st["job"]
    # Pause and resume within one delay: the earlier frame is gone, one chain remains.
    viewer.toggle_particles()
    viewer.toggle_particles()
    assert first not in pending(viewer) and st["job"] in pending(viewer)
    pump(root, 300)
    assert st["job"] in pending(viewer) and len(pending(viewer) & {first, st["job"]}) == 1
    job = st["job"]
    viewer.stop_particles()
    assert viewer._particles is None and not viewer.particles_running() and job not in pending(viewer)
    assert st["running"] is False
    viewer.stop_particles()
    viewer.toggle_particles()
    assert viewer._particles is None


def test_no_particles_draw_and_raise_nothing(viewer, root, channel, monkeypatch):
    st = start(viewer, channel, particles=0)
    assert st["pts"].shape == (0, 2)
    pump(root, 120)
    assert viewer._particles is st and viewer.ax is not None
    monkeypatch.setattr(V, "_seed_particles", lambda finder, lo, hi, rng, k: np.empty((0, 2)))
    st = start(viewer, channel, particles=20)
    pump(root, 120)
    assert st["pts"].shape == (0, 2) and viewer._particles is st
    # Particles that all wait for a place skip the sampling and stay hidden.
    st["pts"] = np.full((4, 2), np.nan)
    st["age"] = np.zeros(4, dtype=np.int64)
    viewer._tick()
    assert np.isnan(st["pts"]).all() and st["age"].tolist() == [1] * 4


def test_particles_move_between_grabs_and_after_resize(viewer, root, channel):
    st = start(viewer, channel, particles=300)
    pump(root, 200)
    a = np.asarray(grab(viewer, "particles_a")).astype(int)
    pump(root, 400)
    b = np.asarray(grab(viewer, "particles_b")).astype(int)
    assert (np.abs(a - b).sum(axis=2) > 60).sum() > 50  # the dots moved
    bg = st["bg"]
    root.geometry("700x460+0+0")
    pump_until(root, lambda: st["bg"] is not bg, "a new background after the resize")
    assert viewer.particles_running()
    before = st["pts"].copy()
    pump_until(root, lambda: not np.array_equal(before, st["pts"]), "the dots to move on")


@pytest.mark.parametrize("element", ["tri3", "tri6", "quad4", "quad9"])
def test_grid_finder_answers_as_matplotlib(element):
    import matplotlib.tri as mtri
    mesh = Mesh.rectangle(3.0, 1.0, 13, 7, element, 0.5)
    tri = V.triangulation(mesh, mesh.nodes)
    grid = V._GridTriangulation(tri.x, tri.y, tri.triangles)
    rng = np.random.default_rng(4)
    x, y = rng.uniform(-0.2, 3.2, 3000), rng.uniform(-0.2, 1.2, 3000)
    x[:3], y[:3] = [np.nan, 0.5, 3.0], [0.5, np.nan, 1.0]  # not numbers, then the far corner
    want = tri.get_trifinder()(x, y)
    got = grid.get_trifinder()(x, y)
    assert got[:2].tolist() == [-1, -1] and got[2] >= 0  # (Matplotlib's own finder may place y = NaN)
    np.testing.assert_array_equal(got[2:] >= 0, want[2:] >= 0)
    z = np.sin(tri.x) + tri.y
    np.testing.assert_allclose(mtri.LinearTriInterpolator(grid, z)(x[2:], y[2:]).filled(np.nan),
                               mtri.LinearTriInterpolator(tri, z)(x[2:], y[2:]).filled(np.nan), rtol=1e-12, atol=1e-12)
    assert got.reshape(60, 50).shape == (60, 50) and grid.get_trifinder()(x.reshape(60, 50), y.reshape(60, 50)).shape == (60, 50)
    with pytest.raises(ValueError):
        grid.get_trifinder()(x, y[:5])


@pytest.mark.parametrize("target", ["picture.png", "file/picture.png"], ids=["saved", "failed"])
def test_saving_the_picture_keeps_the_backdrop_of_the_screen(viewer, root, channel, tmp_path, target):
    # The save draws the figure at 200 dpi; the particles' draw hook once kept that picture as
    # their backdrop, and the view showed it, enlarged and cut, under the dots until redrawn.
    st = start(viewer, channel)
    pump_until(root, lambda: st["bg"] is not None, "the first backdrop")
    screen = st["bg"].get_extents()
    (tmp_path / "file").write_text("")
    try:
        viewer.save(str(tmp_path / target))
    except OSError:
        assert target.startswith("file/")
    else:
        assert (tmp_path / target).stat().st_size > 0
    assert st["bg"].get_extents() == screen and viewer.particles_running()
    assert st["sc"].get_animated()
    before = st["pts"].copy()
    pump_until(root, lambda: not np.array_equal(before, st["pts"]), "the dots to move on")
