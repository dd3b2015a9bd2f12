"""The 3D camera as its users hold it: public vectors replaced on every change, the turn
rate read through the instance, and views that Matplotlib's own projection shows the same
way as the camera's screen()."""

import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402
from mpl_toolkits.mplot3d import proj3d  # noqa: E402

from kelmora.gui import camera  # noqa: E402
from kelmora.gui.camera import Camera  # noqa: E402


def test_default_camera_and_its_members():
    cam = Camera()
    assert Camera.__bases__ == (object,) and Camera.DEG_PER_PIXEL == 0.4
    assert cam.w == pytest.approx([0.45315, -0.78489, 0.42262], abs=5e-6)
    assert cam.up == pytest.approx([-0.21131, 0.36600, 0.90631], abs=5e-6)
    assert cam.right == pytest.approx([0.86603, 0.5, 0.0], abs=5e-6)
    assert cam.angles() == pytest.approx((25, -60, 0), abs=1e-9)
    assert all(type(a) is float for a in cam.angles())
    assert cam.screen((1, 0, 0)) == pytest.approx((0.86603, -0.21131), abs=5e-6)
    assert Camera(120, 30).angles() in (pytest.approx((60, -150, 180)), pytest.approx((60, -150, -180)))
    assert Camera(elev=89.99, azim=0).angles() == pytest.approx((89.99, 0, 0))
    with pytest.raises(AttributeError):
        cam.right = np.array([1.0, 0.0, 0.0])


def test_every_change_assigns_new_arrays():
    cam = Camera()
    w, up = cam.w, cam.up
    saved = w.copy(), up.copy()
    for turn in (lambda: cam.orbit(10, 5), lambda: cam.trackball(10, 0, 20, 5, 100), lambda: cam.roll(30),
                 lambda: cam.set_view(10, 20, 30)):
        turn()
        assert cam.up is not up
        assert np.array_equal(w, saved[0]) and np.array_equal(up, saved[1])  # read earlier: unchanged
        w, up = cam.w, cam.up
        saved = w.copy(), up.copy()
    # Writers may assign any sequences; the camera reads them as they are.
    cam.w, cam.up = [1, 0, 0], (0, 0, 1)
    assert cam.right == pytest.approx([0, 1, 0]) and cam.screen(np.array([0, 1, 0])) == (1.0, 0.0)


def test_turn_rate_is_read_through_the_instance():
    slow, fast = Camera(), Camera()
    fast.DEG_PER_PIXEL = 0.8
    slow.orbit(10, 0)
    fast.orbit(5, 0)
    assert fast.angles() == pytest.approx(slow.angles())
    assert slow.angles() == pytest.approx((25, -64, 0))
    fast.trackball(0, 0, 0, 5, 100)
    assert fast.angles()[0] == pytest.approx(21)
    assert Camera.DEG_PER_PIXEL == 0.4


def test_vector_helpers():
    zero = np.zeros(3)
    assert camera._unit(zero) is zero and list(camera._unit([0, 0, 0])) == [0.0, 0.0, 0.0]
    assert list(camera._unit([3, 4])) == [0.6, 0.8]
    assert camera.rotate((1, 0, 0), (0, 0, 2), math.pi / 2) == pytest.approx([0, 1, 0], abs=1e-15)
    assert camera.rotate([1, 2, 3], [0, 0, 0], 0.5) == pytest.approx(np.array([1, 2, 3]) * math.cos(0.5))
    u0, v0 = camera._unrolled(np.array([0.0, 0.0, 1.0]), 90)
    assert list(u0) == [0, 1, 0] and v0 == pytest.approx([-1, 0, 0])


def random_views(n, seed=7):
    """Cameras set from random angles (beyond the vertical too) and turned by random drags,
    tumbles and rolls; none near the poles, where angles() moves the view off them."""
    rng = np.random.default_rng(seed)
    out = []
    while len(out) < n:
        cam = Camera(*rng.uniform([-180, -180, -180], [180, 180, 180]))
        for _ in range(rng.integers(0, 4)):
            kind = rng.integers(3)
            if kind == 0:
                cam.orbit(*rng.uniform(-300, 300, 2), turntable=bool(rng.integers(2)))
            elif kind == 1:
                cam.trackball(*rng.uniform(-150, 150, 4), 100)
            else:
                cam.roll(rng.uniform(-180, 180))
        if abs(cam.w[2]) < 0.999999:
            out.append(cam)
    return out


def test_matplotlib_shows_what_the_camera_says():
    """view_init(*angles()) on orthographic axes puts every direction where screen() says.
    Near the vertical the angles are ill-conditioned (the azimuth of a view straight down is
    arbitrary), so the agreement is judged there relative to the view's tilt off the pole."""
    ax = plt.figure().add_subplot(projection="3d", proj_type="ortho")
    ax.set_xlim(-1, 1)
    ax.set_ylim(-1, 1)
    ax.set_zlim(-1, 1)
    ax.set_box_aspect((1, 1, 1))
    probes = np.vstack([np.eye(3), np.random.default_rng(3).normal(size=(5, 3))])
    probes /= np.linalg.norm(probes, axis=1)[:, None]
    upright, tilted = 0.0, 0.0
    for cam in random_views(400):
        ax.view_init(*cam.angles())
        xs, ys, _ = proj3d.proj_transform(*np.vstack([np.zeros(3), probes]).T, ax.get_proj())
        screen = np.column_stack([xs[1:] - xs[0], ys[1:] - ys[0]])
        screen /= math.sqrt((screen[:3] ** 2).sum() / 2)  # the projection's scale, from the three axes
        error = np.abs(screen - [cam.screen(p) for p in probes]).max()
        off_pole = math.sqrt(1 - min(cam.w[2] ** 2, 1))
        if off_pole > 0.1:
            upright = max(upright, error)
        tilted = max(tilted, error * off_pole)
    plt.close("all")
    assert upright < 2e-15 and tilted < 2e-15, (upright, tilted)
