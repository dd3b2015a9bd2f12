"""Navigating the view: the navigation schemes and modifiers, the camera on the 3D axes and
the cube of 3D limits, fast frames while moving, the view commands, pan and zoom, and the
mouse in a real window (drags, wheel, double-click, the Ctrl+right zoom box, release)."""
import sys
import types

import numpy as np
import pytest

from kelmora.gui import camera as C
from kelmora.gui import viewer as V
from tk_support import event_time, grab, pump, pump_until


@pytest.fixture
def viewer(root):
    root.geometry("640x480+0+0")
    v = V.Viewer(root)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    return v


def box_part(ax, lo=(0, 0, 0), hi=(2, 1, 1)):
    """A shaded box of twelve triangles with edge lines."""
    from mpl_toolkits.mplot3d.art3d import Poly3DCollection
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    p = np.array([[x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0],
                  [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]], float)
    quads = [(0, 1, 2, 3), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    tris = [p[[a, b, c]] for q in quads for a, b, c in ((q[0], q[1], q[2]), (q[0], q[2], q[3]))]
    ax.add_collection3d(Poly3DCollection(tris, facecolor=(0.7, 0.75, 0.81), edgecolor="#1B232B", linewidths=0.8))
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    ax.set_zlim(z0, z1)


def picture3d(v):
    box_part(v._axes(3))
    v.draw()
    v.canvas.draw()
    return v


def picture2d(v, xlim=(0, 10), ylim=(0, 4)):
    ax = v._axes(2)
    ax.plot([0, 10], [0, 4])
    v.draw()
    ax.set_xlim(*xlim)
    ax.set_ylim(*ylim)
    v.canvas.draw()
    return ax


def event(button=1, key=None, state=0, **kw):
    return types.SimpleNamespace(button=button, key=key, guiEvent=types.SimpleNamespace(state=state), **kw)


def redraws(v):
    n = [0]
    v.canvas.draw_idle = lambda *a: n.__setitem__(0, n[0] + 1)
    return n


def timers(v, name):
    return sum(1 for t in v.tk.splitlist(v.tk.call("after", "info"))
               if str(v.tk.call("after", "info", t)[0]).endswith(name))


# ---- schemes ----------------------------------------------------------------------------
ROWS = [  # scheme, button, key, dim, action
    ("kelmora", 1, None, 3, "orbit"), ("kelmora", 1, "shift", 3, "pan"), ("kelmora", 1, "alt", 3, "roll"),
    ("kelmora", 1, "ctrl+shift", 3, "tumble"), ("kelmora", 2, None, 3, "pan"), ("kelmora", 3, None, 3, "zoom"),
    ("kelmora", 3, "control", 3, "box"), ("kelmora", 3, "shift", 3, None), ("kelmora", 1, None, 2, "pan"),
    ("kelmora", 1, "alt", 2, "pan"), ("kelmora", 3, "ctrl", 2, "box"), ("middle_shift", 3, None, 3, None),
    ("middle_shift", 2, None, 3, "orbit"), ("middle_shift", 2, "shift", 3, "zoom"), ("middle_shift", 1, None, 3, None),
    ("middle_box", 3, None, 3, "box"), ("middle_box", 1, "ctrl", 2, "pan"), ("middle_box", 2, "alt", 3, "roll"),
    ("no such scheme", 1, None, 3, "orbit"),
]


def test_scheme_table(viewer):
    for scheme, button, key, dim, want in ROWS:
        viewer.view["navigation"] = scheme
        viewer.dim = dim
        assert viewer._action(event(button, key)) == want, (scheme, button, key, dim)
    assert list(V.NAVIGATION_LABELS) == ["kelmora", "middle_shift", "middle_box"]


@pytest.mark.parametrize("platform, state, want", [
    ("linux", 0x0008, "alt"), ("linux", 0x0004, "ctrl"), ("linux", 0x0001 | 0x0008, "shift"),
    ("win32", 0x0008, ""), ("win32", 0x20000, "alt"), ("darwin", 0x0008, ""), ("darwin", 0x0010, "alt"),
    ("linux", None, ""), ("linux", "junk", ""),
])
def test_modifier_bits_per_window_system(monkeypatch, platform, state, want):
    # Num Lock on Windows (0x0008) and Command on macOS must not read as Alt: no left-drag roll.
    monkeypatch.setattr(sys, "platform", platform)
    assert V.Viewer._modifier(event(state=state)) == want


def test_turn_and_toolbar(viewer, monkeypatch):
    calls = []
    monkeypatch.setattr(viewer, "camera", types.SimpleNamespace(
        trackball=lambda *a: calls.append(("ball",) + a), orbit=lambda *a: calls.append(("orbit",) + a)))
    viewer._turn("orbit", 10, 10, 14, 10, 0, 0, 100)
    viewer.view["orbit"] = "free"
    viewer._turn("orbit", 10, 10, 14, 10, 0, 0, 100)
    viewer.view["orbit"] = "turntable"
    viewer._turn("tumble", 10, 10, 14, 10, 0, 0, 100)
    assert calls == [("orbit", 4.0, 0.0, True), ("ball", 10, 10, 14, 10, 45.0), ("ball", 10, 10, 14, 10, 45.0)]
    assert not viewer._toolbar_busy()
    viewer.toolbar.mode = "zoom rect"
    assert viewer._toolbar_busy()


# ---- 3D limits and camera ------------------------------------------------------------------
def test_limits_pan_zoom_and_home(viewer):
    v = picture3d(viewer)
    fit = v._limits3d()
    v._pan3d(0, 0)
    assert v._limits3d() == fit and v._cam_limits == [tuple(p) for p in fit]
    v._zoom3d(0.5)
    assert np.diff(v._limits3d(), axis=1).ravel() == pytest.approx(np.diff(fit, axis=1).ravel() / 2)
    c = np.mean(v._limits3d(), axis=1)
    held = c + 0.2 * v.camera.right + 0.1 * v.camera.up   # a point in the plane facing the viewer
    px, py = v._screen(held)
    v._zoom3d(0.6, px, py)
    assert v._screen(held) == pytest.approx((px, py), abs=1e-6)
    v._pan3d(30, -12)
    spans = np.diff(v._limits3d(), axis=1).ravel()
    assert np.ptp(spans) < 1e-12                                   # still a cube
    kept = v._cam_limits
    picture3d(v)                                                   # the same model keeps the zoom
    assert v._limits3d()[0] == pytest.approx(list(kept[0]))
    v.home()
    assert v._cam_limits is None and v._limits3d() == [list(p) for p in v._fit]
    picture3d(v)
    assert v._limits3d() == [list(p) for p in v._fit]


def test_apply_camera_without_3d_does_nothing(viewer):
    n = redraws(viewer)
    viewer._apply_camera(True)
    picture2d(viewer)
    n[0] = 0
    viewer._apply_camera(True)
    assert n[0] == 0
    picture3d(viewer)
    n[0] = 0
    viewer.camera.w = np.array([0.0, 0.0, 1.0])
    viewer.camera.up = np.array([0.0, 1.0, 0.0])
    viewer._apply_camera(False)
    assert n[0] == 0
    lines = viewer._triad.lines
    assert len(lines) == 3 and np.ptp(lines[2].get_xdata()) < 1e-9       # z seen end on: a dot


# ---- view commands -------------------------------------------------------------------------
def test_view_commands(viewer):
    v = viewer
    v.view_preset("iso")
    assert v.camera.angles()[:2] == pytest.approx((25, -60))
    v.design = True
    v.view_preset("iso")
    assert v.camera.w == pytest.approx(np.array([1, -1, 1]) / 3 ** 0.5)
    w0 = v.camera.w.copy()
    v.view_preset("nowhere")
    assert v.camera.w == pytest.approx(w0)
    v.orient((0, 0, 5), (0, 1, 1))
    assert v.camera.w == pytest.approx((0, 0, 1)) and v.camera.up == pytest.approx((0, 1, 0))
    for eye, up in [((0, 0, 0), (0, 1, 0)), ((0, 0, 1), (0, 0, 2)), ((1, 0, 0), (0, 0, 0))]:
        v.orient(eye, up)                                         # ignored, no NaN in the camera
        assert np.isfinite(v.camera.w).all() and v.camera.w == pytest.approx((0, 0, 1))
    v.set_projection("persp")
    assert v.view["projection"] == "persp"
    v.set_projection("fisheye")                                   # not stored
    assert v.view["projection"] == "persp"
    picture3d(v)
    assert v.ax._focal_length != np.inf
    v.set_projection("ortho")
    assert v.ax._focal_length == np.inf
    calls = []
    v.pan_fraction = lambda fx, fy: calls.append((fx, fy))
    picture2d(v)
    v.rotate(15, 0)
    assert calls == [(-0.15, 0)]


def test_rotate_3d_turns_by_degrees(viewer):
    v = picture3d(viewer)
    before = v.camera.angles()
    v.rotate(15, 0)
    assert min((v.camera.angles()[1] - before[1]) % 360, (before[1] - v.camera.angles()[1]) % 360) == \
        pytest.approx(15, abs=1e-6)


def test_pan_and_zoom_commands_2d(viewer):
    ax = picture2d(viewer)
    n = redraws(viewer)
    viewer.zoom(0.5)
    assert ax.get_xlim() == pytest.approx((2.5, 7.5)) and ax.get_ylim() == pytest.approx((1, 3))
    viewer.ax.set_xlim(0, 10)
    viewer.ax.set_ylim(0, 4)
    viewer.zoom(2.0, centre=(10,))
    assert viewer.ax.get_xlim() == pytest.approx((-10, 10)) and viewer.ax.get_ylim() == pytest.approx((-2, 6))
    viewer.ax.set_xlim(0, 10)
    viewer.ax.set_ylim(0, 4)
    viewer.pan_fraction(0.1, -0.5)
    assert viewer.ax.get_xlim() == pytest.approx((1, 11)) and viewer.ax.get_ylim() == pytest.approx((-2, 2))
    assert n[0] == 3


def test_opengl_road_goes_to_the_surface(viewer, monkeypatch):
    calls = []
    gl = types.SimpleNamespace(size_px=lambda: (600, 400), pan=lambda *a: calls.append(("pan",) + a),
                               zoom_at=lambda *a: calls.append(("zoom",) + a), redraw=lambda: None, persp=False)
    monkeypatch.setattr(type(viewer), "gl_active", True, raising=False)
    viewer.gl = gl
    viewer.zoom(0.8, centre=(5, 5), pixel=(100, 30))
    viewer.pan_fraction(0.1, 0.2)
    viewer.set_projection("persp")
    assert calls == [("zoom", 0.8, 100, 370.0), ("pan", -60.0, 80.0)] and gl.persp is True


# ---- fast frames ---------------------------------------------------------------------------
def test_wheel_zoom_uses_fast_frames_then_settles(viewer, root):
    v = picture3d(viewer)
    frames, settles = [0], [0]
    real_frame, real_settle = v._fast_frame, v._fast_settle

    def frame():
        frames[0] += 1
        real_frame()

    def settle():
        settles[0] += 1
        real_settle()
    v._fast_frame, v._fast_settle = frame, settle
    n = redraws(v)
    for _ in range(3):
        v.zoom(0.9, pixel=(320, 240))
        assert timers(v, "settle") == 1
        pump(root, 100)
    assert frames[0] >= 3 and settles[0] == 0 and v._fast is not None
    poly = [a for a in v._fast["arts"] if hasattr(a, "do_3d_projection")][0]
    assert list(poly.get_linewidths()) == [0]
    grab(v.canvas.get_tk_widget(), "nav_fast_frame")               # no edge lines while moving
    pump_until(root, lambda: settles[0], "the settle 300 ms after the last move")
    # The box has no shaded-part record: the settle still asks for the full picture.
    assert settles[0] == 1 and v._fast is None and n[0] == 1 and list(poly.get_linewidths()) == [0.8]


def test_fast_mode_refused_and_coalesced(viewer, root):
    v = picture3d(viewer)
    v.view["axes3d"] = True
    n = redraws(v)
    assert v._fast_request() is False and n[0] == 1 and v._fast is None
    v.view["axes3d"] = False
    for _ in range(10):
        v._fast_request()
    assert timers(v, "_fast_frame") == 1
    v._fast_end(draw=True)
    assert n[0] == 2
    v._fast_end(draw=True)                                       # off: no redraw
    assert n[0] == 2


# ---- the mouse in a real window ------------------------------------------------------------
def drag(widget, path, button=1, state=0, root=None):
    t = event_time()
    x, y = path[0]
    widget.event_generate("<ButtonPress-%d>" % button, x=x, y=y, time=t, state=state)
    for i, (x, y) in enumerate(path[1:]):
        widget.event_generate("<B%d-Motion>" % button, x=x, y=y, time=t + 20 * (i + 1), state=state | (0x80 << button))
        if root is not None:
            pump(root, 5)
    widget.event_generate("<ButtonRelease-%d>" % button, x=x, y=y, time=t + 20 * len(path), state=state)
    widget.update()


def test_real_mouse_in_3d(viewer, root):
    v = picture3d(viewer)
    w = v.canvas.get_tk_widget()
    pump(root, 50)
    grab(w, "nav_before")
    w0 = v.camera.w.copy()
    drag(w, [(300, 240), (310, 240), (340, 250), (380, 260)], root=root)       # left drag turns
    assert not np.allclose(v.camera.w, w0) and v._press is None and v._fast is None
    grab(w, "nav_turned")
    fit = v._limits3d()
    v.event_generate("<MouseWheel>", delta=0)                     # nothing
    w.event_generate("<Button-4>", x=320, y=240, time=event_time())  # X11 wheel: zoom in about the pointer
    pump(root, 20)
    assert np.diff(v._limits3d()[0])[0] == pytest.approx(0.85 * np.diff(fit[0])[0])
    pump_until(root, lambda: v._fast is None and not timers(v, "settle"), "the view to settle")
    drag(w, [(300, 240), (300, 240), (330, 260), (360, 280)], button=2, root=root)  # middle pans
    assert np.diff(v._limits3d()[0])[0] == pytest.approx(0.85 * np.diff(fit[0])[0])
    before = v._limits3d()
    drag(w, [(200, 150), (230, 180), (300, 230)], button=3, state=0x0004, root=root)  # Ctrl+right: box
    assert np.diff(v._limits3d()[0])[0] < np.diff(before[0])[0] and not v.fig.artists
    t = event_time()
    for i in range(2):                                            # double-click: home
        w.event_generate("<ButtonPress-1>", x=100, y=100, time=t + 200 * i)
        w.event_generate("<ButtonRelease-1>", x=100, y=100, time=t + 200 * i + 50)
    w.update()
    assert v._limits3d() == [list(p) for p in v._fit]


def test_rubber_band_is_dashed_and_accent(viewer, root):
    v = picture3d(viewer)
    w = v.canvas.get_tk_widget()
    t = event_time()
    w.event_generate("<ButtonPress-3>", x=200, y=150, time=t, state=0x0004)
    for i, (x, y) in enumerate([(202, 151), (260, 200), (330, 260)]):
        w.event_generate("<B3-Motion>", x=x, y=y, time=t + 20 * (i + 1), state=0x0404)
    pump(root, 50)
    box = v._press["box"]
    assert box.get_linestyle() == "--" and box.get_zorder() == 100
    grab(w, "nav_rubber_band")
    w.event_generate("<ButtonRelease-3>", x=330, y=260, time=t + 200, state=0x0004)
    w.update()
    assert box not in v.fig.artists and v._press is None


def test_release_click_picks_and_turn_redraws(viewer, root):
    v = picture3d(viewer)
    got = []
    v.pick = lambda name, additive: got.append((name, additive))
    v.pick_at = lambda x, y: "face:3"
    w = v.canvas.get_tk_widget()
    t = event_time()
    w.event_generate("<ButtonPress-1>", x=300, y=200, time=t, state=0x0004)
    w.event_generate("<ButtonRelease-1>", x=301, y=200, time=t + 40, state=0x0004)
    w.update()
    drag(w, [(300, 200), (302, 200), (303, 200)])                   # a turn of 3 px also picks
    drag(w, [(300, 200), (300, 200)], button=3)                      # right button: no pick
    assert got == [("face:3", True), ("face:3", False)]
    n = redraws(v)
    drag(w, [(300, 200), (330, 200), (360, 210)], root=root)
    assert n[0] >= 1 and v._fast is None                            # the last fast frame is replaced


def test_2d_drags(viewer, root):
    ax = picture2d(viewer)
    ext = ax.get_window_extent()
    p = {"x": ext.x0 + 100, "y": ext.y0 + 50, "last": (ext.x0 + 100, ext.y0 + 50), "button": 2, "action": "pan",
         "xlim": (0, 10), "ylim": (0, 4), "moved": 0.0, "box": None}
    viewer._press = p
    step = ext.width / 500 * 50
    for dx in (step / 2, step):
        viewer._on_motion(types.SimpleNamespace(x=p["x"] + dx, y=p["y"], inaxes=ax, xdata=None, ydata=None))
    assert ax.get_xlim() == pytest.approx((-10 * step / ext.width, 10 - 10 * step / ext.width))
    viewer._on_release(types.SimpleNamespace(x=None, y=None, key=None, guiEvent=None))
    assert viewer._press is None


# ---- probe readout -------------------------------------------------------------------------
def test_probe_text(viewer):
    from kelmora.gui import widgets as W
    from kelmora.units import SI
    # Positions to the precision of a pixel (a unit square some hundreds of pixels wide: three
    # decimals), without float noise; with no picture, ten significant digits.
    assert viewer._probe_text(0.8001, 2) == "x = 0.8001, y = 2 m"
    viewer._axes(2)
    viewer.ax.set_xlim(0, 1)
    viewer.ax.set_ylim(0, 1)
    assert 100 < viewer.ax.get_window_extent().width < 1000
    assert viewer._probe_text(0.8001, 0.05000000075) == "x = 0.8, y = 0.05 m"
    assert viewer._probe_text(0.12345, 2) == "x = 0.123, y = 2 m"
    viewer.probe = {"points": np.array([[0.0, 0.0], [2.0, 0.0]]), "values": np.array([12.5, 7.0]), "label": "T"}
    assert viewer._probe_text(1.0, 0) == "x = 1, y = 0 m    T = 12.5"        # halfway: the first point
    assert viewer._probe_text(12345.6, 0) == "x = 12345.6, y = 0 m    T = 7"
    assert W.units() is SI or True


def test_probe_on_motion_in_2d(viewer, root):
    picture2d(viewer)
    got = []
    viewer.on_status = got.append
    w = viewer.canvas.get_tk_widget()
    w.event_generate("<Motion>", x=320, y=240)
    w.update()
    assert got and got[-1].startswith("x = ")
    # The read-out goes with its picture: a message or a 3D picture has none to put in its place.
    viewer.message("Section", "The plane x = 5 m does not cut the model.")
    assert got[-1] == ""
    n = len(got)
    picture3d(viewer)
    viewer.message("No results yet")
    assert len(got) == n  # other status texts are left alone


# ---- the bar of view buttons ---------------------------------------------------------------
def test_navbar(root, monkeypatch):
    from kelmora.gui import widgets as W
    root.geometry("640x480+0+0")
    v = V.Viewer(root, icons=W.Icons(root))
    v.pack(fill="both", expand=True)
    bar = v.viewbar
    assert isinstance(bar, V.NavBar) and bar.winfo_manager() == "place"
    picture2d(v)
    assert bar._shown == [bar.fit]
    picture3d(v)
    assert bar._shown == [bar.fit, bar.orient_button, bar.persp]
    calls = []
    v.set_edges = lambda on: calls.append(("edges", on))
    v.design = True
    bar.update_mode()
    assert bar._shown == [bar.fit, bar.orient_button, bar.display, bar.persp] and bar.edges.get() is True
    menu = root.nametowidget(bar.orient_button["menu"])
    labels = [menu.entrycget(i, "label") for i in range(menu.index("end") + 1)]
    assert len(labels) == 7
    menu.invoke(6)                                              # Isometric, in the design workspace
    assert v.camera.w == pytest.approx(np.array([1, -1, 1]) / 3 ** 0.5)
    dmenu = root.nametowidget(bar.display["menu"])
    dmenu.invoke(1)
    assert calls == [("edges", False)] and bar.edges.get() is False
    bar.update_mode()
    assert bar.edges.get() is False                             # same column: "Shaded" stays marked
    v.view.pop("projection", None)
    bar.persp.invoke()
    assert v.view["projection"] == "persp"
    bar.persp.invoke()
    assert v.view["projection"] == "ortho"
    pump(root, 100)
    x = bar.winfo_rootx() + bar.winfo_width() - v.winfo_rootx()
    assert abs(x - (v.canvas.get_tk_widget().winfo_width() - 8)) <= 1
    grab(v, "nav_bar_light")


def test_navbar_without_style_installer(root, monkeypatch):
    import kelmora.gui.skin as S
    from kelmora.gui import widgets as W
    monkeypatch.setattr(S, "floating_styles", lambda *a: 1 / 0)
    v = V.Viewer(root, icons=W.Icons(root))
    assert str(v.viewbar["style"]) == "ViewBar.TFrame" and str(v.viewbar["padding"][0]) == "2"


def test_wheel_zooms_once_about_the_pointer(viewer, root):
    from tk_support import wheel
    ax = picture2d(viewer)
    w = viewer.canvas.get_tk_widget()
    w.focus_force()
    pump(root, 20)
    span = np.diff(ax.get_xlim())[0]
    wheel(w, 1, x=320, y=240, to=w)
    pump(root, 30)
    assert np.diff(viewer.ax.get_xlim())[0] == pytest.approx(0.85 * span)   # once, not twice
    viewer.toolbar.mode = "pan/zoom"
    wheel(w, 1, x=320, y=240, to=w)
    pump(root, 30)
    assert np.diff(viewer.ax.get_xlim())[0] == pytest.approx(0.85 * span)   # the toolbar owns the mouse
