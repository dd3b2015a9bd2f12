"""The OpenGL drawing surface: the scene record, the view geometry, the renderer choice, the
platform contexts, the frame cycle and its layers, on Xvfb's llvmpipe with exact pixels."""
import ctypes
import os
import subprocess
import sys
import tkinter as tk

import numpy as np
import pytest

from kelmora.gui import gpusurface as G
from kelmora.gui.camera import Camera
from gl_support import RecordingGL, fake_surface, part_scene
import xvfb_support
from tk_support import grab, make_root, pump

GL = pytest.importorskip("OpenGL.GL")


# ---- scene ---------------------------------------------------------------------------

def test_scene_box():
    sc = G.Scene()
    assert (sc.bands, sc.shading, sc.lines, sc.planes) == (0, 1.0, [], [])
    lo, hi = sc.bounds()
    assert list(lo) == [-0.05] * 3 and list(hi) == [0.05] * 3
    plane = {"corners": [[5, 5, 5], [6, 5, 5], [6, 6, 5], [5, 6, 5]], "colour": (1, 0, 0)}
    sc.planes = [plane]
    sc.refresh_bounds()
    assert list(sc.lo) == [5, 5, 5] and sc.lo.dtype == float       # planes alone give the box
    sc.tris = np.array([[[0, 0, 0], [1, 0, 0], [0, 2, 0]]])
    assert list(sc.bounds()[1]) == [6, 6, 5]                        # stale until refreshed
    sc.lines = [{"segs": [[[0, 0, -1], [0, 0, 3]]], "visible": False, "on_top": True, "colour": (0, 0, 0)},
                {"segs": np.zeros((0, 2, 3)), "colour": (0, 0, 0)}]
    sc.refresh_bounds()
    assert list(sc.lo) == [0, 0, -1] and list(sc.hi) == [1, 2, 3]   # the plane no longer counts
    sc.lines.append({"colour": (0, 0, 0)})
    with pytest.raises(KeyError):
        sc.refresh_bounds()
    assert list(sc.hi) == [1, 2, 3]


def test_polyline_segments():
    assert G.polyline_segments([]).shape == (0, 2, 3)
    assert G.polyline_segments([[(0, 0, 0)], [(1, 1, 1)]]).shape == (0, 2, 3)
    s = G.polyline_segments([[(0, 0, 0), (1, 0, 0), (2, 0, 0), (3, 0, 0)]])
    assert s.shape == (3, 2, 3) and list(s[1, 0]) == [1, 0, 0] and list(s[1, 1]) == [2, 0, 0]
    s = G.polyline_segments([[(0, 0, 0), (1, 0, 0), (2, 0, 0)], [(5, 5, 5), (6, 5, 5)]])
    assert s.shape == (3, 2, 3) and list(s[2, 0]) == [5, 5, 5]


# ---- view geometry -------------------------------------------------------------------

def side_camera():
    cam = Camera(0, -90)          # looking along +y: right = x, up = z, w = -y
    assert np.allclose(cam.right, (1, 0, 0)) and np.allclose(cam.up, (0, 0, 1))
    return cam


def test_matrices_of_the_initial_view():
    s = fake_surface()
    P, M = G.GpuSurface.matrices(s)
    assert P.shape == M.shape == (4, 4)
    assert P[2][2] == pytest.approx(-2.1440356) and P[2][3] == pytest.approx(-1.2572843)
    s.persp = True
    P, _ = G.GpuSurface.matrices(s)
    n, f = 0.0044784610, 0.57033321
    assert P[2][3] == pytest.approx(-2 * f * n / (f - n)) and P[3][2] == -1


def test_project_fit_zoom_pan():
    s = fake_surface(camera=side_camera())
    s.half = 1.0
    r, u = np.array((1.0, 0, 0)), np.array((0, 0, 1.0))
    px = G.GpuSurface.project(s, np.array([[0, 0, 0], u, 2 * r]))
    assert np.allclose(px, [[400, 200], [400, 0], [800, 200]])
    assert G.GpuSurface.project(s, np.zeros(3)).shape == (1, 2)
    assert G.GpuSurface.pixels_per_unit(s) == 200
    s.persp = True
    assert G.GpuSurface.project(s, u)[0][1] == pytest.approx(0, abs=1e-9)
    # Behind the eye and in its plane: no place in the picture, never mirrored or infinite.
    d = G.GpuSurface._eye_distance(s)
    bad = G.GpuSurface.project(s, [[0.5, -d - 2, 0.5], [0.5, -d, 0.5]])
    assert np.isnan(bad).all()
    s.persp = False
    G.GpuSurface.zoom_at(s, 0.5, 600, 100)
    assert np.allclose(s.centre, 0.5 * r + 0.25 * u) and s.half == 0.5
    assert np.allclose(G.GpuSurface.project(s, r + 0.5 * u), [[600, 100]])
    G.GpuSurface.zoom_at(s, 2.0, 600)
    assert np.allclose(s.centre, 0.5 * r + 0.25 * u) and s.half == 1.0
    s.centre = np.zeros(3)
    G.GpuSurface.pan(s, 100, 40)
    assert np.allclose(s.centre, -0.5 * r + 0.2 * u)
    G.GpuSurface.fit(s, (0, 0, 0), (2, 1, 1))
    assert np.allclose(s.centre, (1, 0.5, 0.5)) and s.half == pytest.approx(0.56)
    G.GpuSurface.fit(s, (1, 1, 1), (1, 1, 1))
    assert s.half == pytest.approx(1.12e-9)
    G.GpuSurface.fit(s, (0, 0, 0))                 # one corner: the scene's box
    assert np.allclose(s.centre, 0) and s.redraws == 6


# ---- renderer choice and availability ------------------------------------------------

@pytest.mark.parametrize("env, view, want", [
    (" OpenGL ", {"renderer": "matplotlib"}, "opengl"),
    ("auto", {"renderer": "matplotlib"}, "auto"),
    ("vulkan", {"renderer": "matplotlib"}, "matplotlib"),
    ("", {"renderer": "OpenGL"}, "OpenGL"),
    (None, {}, "auto"),
    (None, {"renderer": 3}, "3"),
])
def test_renderer_choice(monkeypatch, env, view, want):
    if env is None:
        monkeypatch.delenv("KELMORA_RENDERER", raising=False)
    else:
        monkeypatch.setenv("KELMORA_RENDERER", env)
    assert G.renderer_choice(view) == want


@pytest.fixture
def fresh_state(monkeypatch):
    for k, v in (("checked", False), ("ok", False), ("why", "")):
        monkeypatch.setitem(G._STATE, k, v)


@pytest.mark.parametrize("platform, display, gl_missing, want", [
    ("darwin", ":0", False, (False, "OpenGL drawing is used on Windows and Linux")),
    ("linux", "", False, (False, "no X display (Wayland without XWayland?)")),
    ("linux", None, False, (False, "no X display (Wayland without XWayland?)")),
    ("linux", ":0", True, (False, "PyOpenGL is not available (")),
    ("win32", None, False, (True, "")),
])
def test_available(monkeypatch, fresh_state, platform, display, gl_missing, want):
    monkeypatch.setattr(sys, "platform", platform)
    if display is None:
        monkeypatch.delenv("DISPLAY", raising=False)
    else:
        monkeypatch.setenv("DISPLAY", display)
    if gl_missing:
        monkeypatch.setitem(sys.modules, "OpenGL.GL", None)
    ok, why = G.available()
    assert ok == want[0] and why.startswith(want[1])
    if gl_missing:
        assert why.endswith(")") and len(why) > len(want[1]) + 1
    monkeypatch.setattr(sys, "platform", "linux")
    assert G.available() == (ok, why)              # kept for the process


def test_interrupted_check_is_made_again(monkeypatch, fresh_state):
    monkeypatch.setattr(sys, "platform", "linux")

    class Interrupting:
        def find_spec(self, name, path=None, target=None):
            if name == "OpenGL.GLX":
                raise KeyboardInterrupt
            return None
    import OpenGL
    if "OpenGL.GLX" in sys.modules:       # the package's attribute comes back with the module
        monkeypatch.setattr(OpenGL, "GLX", sys.modules["OpenGL.GLX"])
    monkeypatch.delitem(sys.modules, "OpenGL.GLX", raising=False)
    monkeypatch.setattr(sys, "meta_path", [Interrupting()] + sys.meta_path)
    with pytest.raises(KeyboardInterrupt):
        G.available()
    assert G._STATE["checked"] is False
    sys.meta_path.pop(0)
    assert G.available() == (True, "")


# ---- the Windows context, with a recording ctypes.windll --------------------------------

class Lib:
    def __init__(self, log, results):
        self._log, self._results = log, results

    def __getattr__(self, name):
        log, results = self._log, self._results

        class Fn:
            def __call__(self, *args):
                log.append((name,) + args)
                return results.get(name, 1)
        f = Fn()
        object.__setattr__(self, name, f)
        return f


@pytest.mark.parametrize("results, error, calls", [
    ({}, None, ["GetDC", "ChoosePixelFormat", "SetPixelFormat", "wglCreateContext", "wglMakeCurrent"]),
    ({"GetDC": None}, "GetDC failed", ["GetDC"]),
    ({"ChoosePixelFormat": 0}, "no OpenGL pixel format for the window", ["GetDC", "ChoosePixelFormat"]),
    ({"SetPixelFormat": 0}, "no OpenGL pixel format for the window",
     ["GetDC", "ChoosePixelFormat", "SetPixelFormat"]),
    ({"wglCreateContext": None}, "wglCreateContext failed",
     ["GetDC", "ChoosePixelFormat", "SetPixelFormat", "wglCreateContext"]),
])
def test_wgl_context(monkeypatch, results, error, calls):
    log = []
    windll = type("WinDLL", (), {})()
    for lib in ("user32", "gdi32", "opengl32"):
        setattr(windll, lib, Lib(log, dict(results, GetDC=results.get("GetDC", 4660),
                                           wglCreateContext=results.get("wglCreateContext", 22136))))
    monkeypatch.setattr(ctypes, "windll", windll, raising=False)
    monkeypatch.setattr(sys, "platform", "win32")
    widget = type("W", (), {"winfo_id": lambda self: 99})()
    if error:
        with pytest.raises(RuntimeError, match="^" + error + "$"):
            G._WGLContext(widget)
    else:
        ctx = G._WGLContext(widget)
        assert (ctx.hdc, ctx.ctx) == (4660, 22136)
    assert [c[0] for c in log] == calls
    if len(calls) > 1:
        pfd = ctypes.cast(log[1][2], ctypes.POINTER(G._PFD)).contents if not hasattr(log[1][2], "_obj") \
            else log[1][2]._obj
        want = {"nSize": ctypes.sizeof(G._PFD), "nVersion": 1, "dwFlags": 37, "cColorBits": 32, "cDepthBits": 24}
        for name, _ in G._PFD._fields_:
            assert getattr(pfd, name) == want.get(name, 0), name
    if not error:
        assert log[-1] == ("wglMakeCurrent", 4660, 22136)


def test_pfd_layout():
    assert ctypes.sizeof(G._PFD) == (40 if sys.platform == "win32" else 64)
    assert [f[0] for f in G._PFD._fields_][:4] == ["nSize", "nVersion", "dwFlags", "iPixelType"]


# ---- the passes, with a recording GL ------------------------------------------------------

def test_compile_records_once_until_marked():
    s = fake_surface()
    gl = RecordingGL()
    built = []
    assert s._compile(gl, "solid", lambda: built.append(1)) == 7
    assert s._compile(gl, "solid", lambda: built.append(1)) == 7
    s._dirty["solid"] = True
    s._compile(gl, "solid", lambda: built.append(1))
    s._dirty["new"] = False
    s._compile(gl, "new", lambda: built.append(2))
    assert built == [1, 1, 2] and gl.names().count("glGenLists") == 2 and s._dirty["solid"] is False


def test_lines_pass_order_and_strips():
    sc = G.Scene()
    strip = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0]], float)
    sc.lines = [{"segs": G.polyline_segments([strip]), "strips": [strip], "colour": (0, 0, 1, 0.5), "width": 3},
                {"segs": [[[0, 0, 0], [0, 0, 1]]], "colour": (1, 0, 0)},
                {"segs": [[[0, 0, 0], [0, 0, 1]]], "colour": (1, 0, 0), "visible": False},
                {"segs": np.zeros((0, 2, 3)), "strips": [strip], "colour": (1, 0, 0)},
                {"segs": [[[0, 0, 0], [0, 0, 1]]], "colour": (0, 1, 0), "on_top": 1}]
    s = fake_surface(sc)
    gl = RecordingGL()
    G.GpuSurface._lines(s, gl, on_top=False)
    names = gl.names()
    assert "glDisable" not in names[:1] and gl.of("glColor4f") == [(0.0, 0.0, 1.0, 0.5), (1.0, 0.0, 0.0, 1.0)]
    assert gl.of("glLineWidth") == [(3.0,), (1.0,), (3.0,), (1.0,)]
    assert [c[0] for c in gl.of("glDrawArrays")] == ["GL_LINE_STRIP", "GL_LINE_STRIP", "GL_LINES"]
    assert s._dirty == {"lines": False, "lines_lines": False, "lines_top": True}
    gl = RecordingGL()
    G.GpuSurface._lines(s, gl, on_top=True)
    assert gl.calls[0] == ("glDisable", "GL_DEPTH_TEST") and gl.calls[-1] == ("glEnable", "GL_DEPTH_TEST")
    sc.lines[1]["colour"] = (1, 0)                  # a colour too short: the frame fails
    s._dirty["lines"] = True
    with pytest.raises(IndexError):
        G.GpuSurface._lines(s, RecordingGL(), on_top=False)
    sc.lines = [{"segs": [[0, 0, 0, 1]], "colour": (1, 0, 0)}]
    s._dirty["lines"] = True
    with pytest.raises(ValueError):                  # never read past the end of the array
        G.GpuSurface._lines(s, RecordingGL(), on_top=False)


def test_solid_checks_array_sizes():
    sc = G.Scene()
    sc.tris = np.zeros((2, 3, 3))
    sc.normals = np.zeros((2, 3, 3))
    sc.values = np.zeros(5)                          # one short
    sc.cmap = np.zeros((256, 3))
    s = fake_surface(sc)
    with pytest.raises(ValueError, match="values"):
        G.GpuSurface._solid(s, RecordingGL())
    sc.values = np.zeros((2, 3))
    sc.cmap = np.zeros((255, 3))
    with pytest.raises(ValueError, match="256"):
        G.GpuSurface._solid(s, RecordingGL())
    sc.cmap, sc.values, sc.colours = None, np.zeros((2, 3)), np.ones((2, 2))
    s._dirty["solid"] = True
    with pytest.raises(ValueError, match="colours"):
        G.GpuSurface._solid(s, RecordingGL())
    sc.tris = None
    gl = RecordingGL()
    G.GpuSurface._solid(s, gl)
    assert gl.calls == []


class BufferGL(RecordingGL):
    """A recording GL with vertex buffers (numbers 11 to 14), or without any (OpenGL 1.1)."""

    def __init__(self, buffers=True):
        super().__init__()
        self.buffers = buffers

    def __getattr__(self, name):
        if name != "glGenBuffers":
            return super().__getattr__(name)
        if not self.buffers:
            return type("Missing", (), {"__bool__": lambda self: False})()
        return lambda n: self.calls.append((name, n)) or [11, 12, 13, 14]


def test_solid_goes_to_buffers_of_merged_corners_once():
    sc = G.Scene()
    sc.tris = np.array([[[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[1, 0, 0], [1, 1, 0], [0, 1, 0]]], float)
    sc.normals = np.tile([0, 0, 1.0], (2, 3, 1))
    sc.colours = np.full((2, 3), 0.5)
    s = fake_surface(sc)
    gl = BufferGL()
    G.GpuSurface._solid(s, gl)
    G.GpuSurface._solid(s, gl)                       # the next frame draws the same buffers
    data = [c[2] for c in gl.of("glBufferData")]
    assert len(data) == 4 and data[0].reshape(-1, 3).tolist() == [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]
    assert data[3].tolist() == [0, 1, 2, 1, 3, 2]     # the shared edge's corners are one vertex each
    assert gl.of("glDrawElements") == [("GL_TRIANGLES", 6, "GL_UNSIGNED_INT", None)] * 2
    sc.colours = np.array([[0.5, 0.5, 0.5], [1, 0, 0]])
    s._dirty["solid"] = True                          # other colours: corners no longer shared
    G.GpuSurface._solid(s, gl)
    assert gl.names().count("glGenBuffers") == 1 and gl.of("glBufferData")[4][2].size == 18
    old = BufferGL(buffers=False)                     # no buffers: a display list of the same arrays
    s = fake_surface(sc)
    G.GpuSurface._solid(s, old)
    assert "glNewList" in old.names() and old.of("glCallList") == [(7,)]
    assert old.of("glDrawElements")[0][3].tolist() == [0, 1, 2, 3, 4, 5]


def test_texture_keys_hold_their_objects():
    s = fake_surface()
    gl = RecordingGL()
    img = np.full((2, 2, 3), 0.999)
    assert s._texture(gl, "background", img) == 5 and type(s._texture(gl, "background", img)) is int
    assert gl.names().count("glTexImage2D") == 1
    assert gl.of("glTexImage2D")[0][-1][0, 0, 0] == 254
    assert ("GL_TEXTURE_2D", "GL_TEXTURE_WRAP_S", "GL_CLAMP_TO_EDGE") in gl.of("glTexParameteri")
    s._texture(gl, "background", img.copy())         # equal contents, new object: uploaded
    assert gl.names().count("glTexImage2D") == 2 and gl.names().count("glGenTextures") == 1
    # A table freed and replaced by a new one at the same address is still a new table.
    s.scene.cmap, s.scene.values = np.zeros((256, 3)), np.zeros((0, 3))
    s._cmap_texture(gl)
    held = s._tex_key["cmap"][0]
    s.scene.cmap = None
    s.scene.cmap = np.ones((256, 3))
    s._cmap_texture(gl)
    assert s._tex_key["cmap"][0] is s.scene.cmap and held is not s.scene.cmap
    assert gl.names().count("glTexImage1D") == 2


def test_triad_and_band_geometry():
    s = fake_surface()
    s.camera = Camera(90, -90)                       # looking down z: x right, y up
    gl = RecordingGL()
    G.GpuSurface._triad(s, gl, 300, 200)
    assert gl.of("glViewport") == [(4, 4, 48, 48), (0, 0, 300, 200)]
    assert gl.of("glLineWidth") == [(2.0,), (1.6,)] * 3
    gl = RecordingGL()
    G.GpuSurface._triad(s, gl, 1920, 1080)
    assert gl.of("glViewport")[0] == (4, 4, 118, 118)
    with pytest.raises(ValueError):
        s._letter(RecordingGL(), "w", (0, 0, 0))
    s.overlay2d = (50, 60, 10, 20)
    gl = RecordingGL()
    G.GpuSurface._band(s, gl, 300, 200)
    assert gl.of("glVertex2f") == [(50.0, 60.0), (10.0, 60.0), (10.0, 20.0), (50.0, 20.0)]


# ---- real GLX surfaces on Xvfb -----------------------------------------------------------

class Host:
    """One window with one surface shared by the tests of this module."""

    def __init__(self):
        self.root = make_root()
        self.root.geometry("300x200+0+0")
        self.backdrop = ("plain", (0.1, 0.2, 0.3))
        self.surface = G.GpuSurface(self.root, Camera(), lambda: self.backdrop)
        self.ready, self.fails, self.drawn = [], [], []
        self.surface.on_ready = lambda: self.ready.append(1)
        self.surface.on_fail = self.fails.append
        self.surface.after_draw = lambda: self.drawn.append(self.surface.frames)
        assert not self.surface.ready and self.surface.snapshot() is None
        assert not hasattr(self.surface, "gl_version")
        self.surface.pack(fill="both", expand=True)
        pump(self.root, 50)


@pytest.fixture(scope="module")
def host():
    h = Host()
    yield h
    h.root.destroy()


def fresh(host, scene=None, backdrop=("plain", (0.1, 0.2, 0.3))):
    s = host.surface
    s.scene = scene or G.Scene()
    s.camera.set_view(25, -60)
    s.persp, s.overlay2d, s.triad = False, None, False
    host.backdrop = backdrop
    s.changed()
    return s


def test_context_and_frames(host):
    s = fresh(host)
    assert s.ready and host.ready == [1] and s.failed is None and host.fails == []
    assert s.gl_version.startswith("4.5") and "llvmpipe" in s.gl_renderer
    pump(host.root, 20)
    before = s.frames
    for _ in range(10):
        s.redraw()
        s.changed("anything")
    pump(host.root, 20)
    assert s.frames == before + 1 and s._dirty["anything"] is True
    s.after_draw = lambda: (host.drawn.append(s.frames), s.redraw() if len(host.drawn) < 100 else None)
    host.drawn.clear()
    s.redraw()
    pump(host.root, 30)
    s.after_draw = lambda: host.drawn.append(s.frames)
    assert len(host.drawn) >= 2                      # a redraw from after_draw makes a further frame
    img = s.snapshot()
    assert img.shape == (200, 300, 3) and img.dtype == np.uint8 and s._capture is None
    assert tuple(img[0, 0]) == tuple(img[199, 299]) == (26, 51, 76)     # the plain backdrop, exactly


def test_gradient_and_picture_backdrops(host):
    s = fresh(host, backdrop=("gradient", ((1, 1, 1), (0, 0, 0))))
    img = s.snapshot()
    assert img[0, 150].min() >= 250 and img[199, 150].max() <= 5 and abs(int(img[100, 150, 0]) - 128) <= 2
    pic = np.zeros((4, 4, 3))
    pic[0, :, 0] = 1                                 # first row red: the top of the view
    pic[:, 0, 2] = 1                                 # first column blue: the left
    host.backdrop = ("image", pic)
    img = s.snapshot()
    assert tuple(img[2, 150]) == (255, 0, 0) and img[100, 2, 2] == 255
    # Clamped to the edge: no dark frame from the border colour.
    assert tuple(img[0, 150]) == (255, 0, 0) and img[199, 150].max() == 0 and img[100, 299].max() == 0
    uploads = s._tex_key["background"]
    s.snapshot()
    assert s._tex_key["background"] is uploads


def test_banded_colour_map_ends(host):
    sc = G.Scene()
    sc.tris = np.array([[[-1, 0, -1], [1, 0, -1], [1, 0, 1]], [[-1, 0, -1], [1, 0, 1], [-1, 0, 1]]], float)
    sc.normals = np.tile((0, -1, 0), (2, 3, 1)).astype(float)
    sc.values = np.array([[-0.5, 1.5, 1.5], [-0.5, 1.5, -0.5]])     # beyond both ends: the ends show
    cmap = np.zeros((256, 3))
    cmap[:128] = (0, 0, 230 / 255)
    cmap[128:] = (230 / 255, 0, 0)
    sc.cmap, sc.bands, sc.shading = cmap, 2, 0.0
    sc.refresh_bounds()
    s = fresh(host, sc)
    s.camera.set_view(0, -90)
    s.fit(margin=0.5)
    img = s.snapshot()
    # With full ambient light (0.9) on the exact band colours 230: 207 after lighting.
    left, right = img[100, 10], img[100, 289]
    assert tuple(left) == (0, 0, 207) and tuple(right) == (207, 0, 0) and len({tuple(p) for p in img[100, 5:295]}) == 2


def test_part_over_every_backdrop(host, request):
    pytest.importorskip("gmsh")
    from kelmora.gui.viewer import mesh_gradient

    sc = part_scene()
    s = fresh(host, sc)
    s.triad = True
    s.root = host.root
    host.root.geometry("480x320")
    pump(host.root, 50)
    s.fit()
    backdrops = {"plain": ("plain", (0.93, 0.95, 0.96)), "dark": ("plain", (0.16, 0.19, 0.21)),
                 "gradient": ("gradient", ((1, 1, 1), (0.686, 0.765, 0.863))),
                 "mesh": ("image", mesh_gradient(dark=False, h=256, w=256)),
                 "mesh_dark": ("image", mesh_gradient(dark=True, h=256, w=256))}
    for name, bd in backdrops.items():
        host.backdrop = bd
        img = s.snapshot()
        assert img.shape == (320, 480, 3)
        from PIL import Image
        os.makedirs(os.path.join(os.path.dirname(grab.__code__.co_filename), "..", "..", "..", "build", "grabs"),
                    exist_ok=True)
        Image.fromarray(img).save(os.path.join(os.path.dirname(__file__), "..", "..", "..", "build", "grabs",
                                               "gpusurface_part_%s.png" % name))
        assert img[160, 240].tolist() != list(img[2, 2])            # the part covers the middle
    # The triad's x axis red lies in the lower left corner; the grab agrees with the snapshot.
    corner = img[320 - 52:316, 4:56].reshape(-1, 3)
    assert any(r > 150 and g < 120 and b < 120 for r, g, b in corner.tolist())
    screen = np.asarray(grab(s, "gpusurface_part_screen"))
    assert np.array_equal(screen, img)
    # Points of the part project onto the part.
    xy = s.project(sc.tris[:50, 0])
    assert np.all((xy >= 0) & (xy <= (480, 320)))
    host.root.geometry("300x200")
    pump(host.root, 50)


def test_zoom_band_and_unmapped(host):
    s = fresh(host)
    s.overlay2d = (20, 20, 120, 80)
    img = s.snapshot()
    assert tuple(img[20, 70]) in {(43, 99, 181), (44, 99, 181)} and tuple(img[50, 70]) == (26, 51, 76)
    s.overlay2d = None
    s.pack_forget()
    pump(host.root, 20)
    frames = s.frames
    s.redraw()
    pump(host.root, 20)
    assert s.snapshot() is None and s.frames == frames
    s.pack(fill="both", expand=True)
    pump(host.root, 50)
    assert s.frames > frames


def test_broken_scene_fails_once_and_stops():
    root = make_root()
    try:
        fails, drawn = [], []
        s = G.GpuSurface(root, Camera(), lambda: ("plain", (0, 0, 0)))
        s.on_fail, s.after_draw = fails.append, lambda: drawn.append(1)
        s.pack(fill="both", expand=True)
        pump(root, 50)
        assert s.ready
        s.scene.planes = [{"colour": (1, 0, 0)}]         # no corners
        frames = s.frames
        s.redraw()
        pump(root, 30)
        assert fails == ["drawing failed: 'corners'"] and s.failed == fails[0]
        assert s.ctx is None and not s.ready and s.frames == frames
        drawn.clear()
        s.scene.planes = []
        s.changed()
        s.event_generate("<Map>")
        pump(root, 30)
        assert s.snapshot() is None and fails == [fails[0]] and drawn == []
    finally:
        root.destroy()


def test_failed_make_current_is_reported(monkeypatch):
    import importlib
    GLX = importlib.import_module("OpenGL.GLX")   # the module the surface calls, whatever the package's attribute

    root = make_root()
    try:
        fails = []
        s = G.GpuSurface(root, Camera(), lambda: ("plain", (0, 0, 0)))
        s.on_fail = fails.append
        s.pack()
        pump(root, 50)
        ctx = s.ctx
        real = GLX.glXMakeContextCurrent
        monkeypatch.setattr(GLX, "glXMakeContextCurrent",
                            lambda dpy, draw, read, c: 0 if c is not None else real(dpy, draw, read, c))
        assert s.snapshot() is None
        assert fails == ["drawing failed: the OpenGL context cannot be made current"]
        assert ctx.dpy is None                           # its display connection is closed
    finally:
        root.destroy()


def test_context_failures_are_reported(monkeypatch):
    root = make_root()
    try:
        class Empty(Exception):
            pass

        def raising(widget):
            raise Empty()
        monkeypatch.setattr(G, "_GLXContext", raising)
        fails, ready = [], []
        s = G.GpuSurface(root, Camera(), lambda: ("plain", (0, 0, 0)))
        s.on_fail, s.on_ready = fails.append, lambda: ready.append(1)
        s.pack()
        pump(root, 50)
        assert fails == ["Empty"] and ready == [] and s.failed == "Empty"
        frame = tk.Frame(root)
        frame.pack()
        pump(root, 20)
        monkeypatch.undo()
        with pytest.raises(RuntimeError, match="^cannot open the X display nowhere:0$"):
            G._GLXContext._display("nowhere:0")
    finally:
        root.destroy()


def test_destroy_gives_the_context_back():
    root = make_root()
    s = G.GpuSurface(root, Camera(), lambda: ("plain", (0, 0, 0)))
    s.pack()
    pump(root, 50)
    ctx = s.ctx
    other = G.GpuSurface(root, Camera(), lambda: ("plain", (0, 0, 0)))
    other.pack()
    pump(root, 50)
    assert ctx.dpy is not None and ctx.dpy is not other.ctx.dpy
    s.redraw()
    s.destroy()                                      # the pending frame must draw nothing
    pump(root, 30)
    assert s.ctx is None and ctx.dpy is None and ctx.ctx is None
    root.destroy()                                   # and no X error ends the process


def test_linux_visual_at_depth_16(tmp_path):
    """At depth 16 the root's visual has no OpenGL configuration: the frame gets its own."""
    script = tmp_path / "depth16.py"
    script.write_text(
        "import tkinter as tk\n"
        "from kelmora.gui import gpusurface as G\n"
        "from kelmora.gui.camera import Camera\n"
        "root = tk.Tk(); root.geometry('120x80')\n"
        "vis = G._linux_visual(root)\n"
        "s = G.GpuSurface(root, Camera(), lambda: ('plain', (1, 0, 0)))\n"
        "s.pack(fill='both', expand=True)\n"
        "for _ in range(20): root.update()\n"
        "img = s.snapshot()\n"
        "print(vis, s.winfo_visualid(), s.ready, tuple(img[5, 5]) if img is not None else None, s.failed)\n"
        "root.destroy()\n")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(G.__file__))))
    with xvfb_support.server("-screen", "0", "640x480x16") as env["DISPLAY"]:
        out = subprocess.run([sys.executable, str(script)], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    vis, visualid, ready, pixel = out.stdout.split()[:4]
    assert vis.isdigit() and int(visualid, 16) == int(vis), out.stdout + out.stderr
    assert ready == "True" and out.stdout.strip().endswith("None")
