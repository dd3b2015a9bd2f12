"""The viewer frame: its tables, construction and theme, backdrop and ink colours, the axes
life cycle, the empty view with the logo, and saving pictures from Matplotlib and OpenGL.
Pictures of every theme and backdrop are grabbed to build/grabs for the eye."""
import os
import shutil
import tkinter as tk

import numpy as np

import pytest

from kelmora.gui import translations as T
from kelmora.gui import viewer as V
from kelmora.gui import widgets
from tk_support import click, grab, make_root, pump, event_time

PANEL = {}


@pytest.fixture
def theme():
    """set(name) fills the live palette for a theme; the light one comes back afterwards."""
    saved = dict(widgets.PAL)

    def set_theme(name):
        widgets.PAL.clear()
        widgets.PAL.update(widgets.make_palette(name))
        return widgets.PAL
    yield set_theme
    widgets.PAL.clear()
    widgets.PAL.update(saved)


@pytest.fixture
def viewer(root):
    root.geometry("640x460+0+0")
    v = V.Viewer(root)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    return v


def cube(ax):
    """A small 3D picture: the edges of a box 2 x 1 x 1."""
    p = np.array([[0, 0, 0], [2, 0, 0], [2, 1, 0], [0, 1, 0], [0, 0, 0], [0, 0, 1], [2, 0, 1], [2, 1, 1], [0, 1, 1],
                  [0, 0, 1]], float)
    ax.plot(p[:, 0], p[:, 1], p[:, 2], color="#1B232B")


# ---- tables ----------------------------------------------------------------------------

def test_tables():
    nav = V.Viewer.NAVIGATION
    assert nav["kelmora"][(1, "")] == "orbit" and nav["middle_box"][(3, "")] == "box"
    assert (3, "") not in nav["middle_shift"] and (1, "") not in nav["middle_box"]
    assert nav["middle_shift"][(2, "alt")] == "roll" and (2, "alt") not in nav["kelmora"]
    assert list(V.BACKGROUNDS) == ["theme", "white", "light", "grey", "dark", "black", "gradient", "mesh"]
    assert not {"theme", "gradient", "mesh"} & set(V._BG)
    w, up = (np.array(v) for v in V.ORIENTATIONS["iso"])
    assert w @ up == 0 and list(V.ORIENTATION_LABELS) == list(V.ORIENTATIONS)
    assert V.VIEWS["z"] == (90.0, -90.0) and V._feature_bbox is V.feature_bbox
    try:
        T.set_language("fr")
        assert V.BACKGROUNDS["white"] == "White" and T.tr(V.BACKGROUNDS["white"]) != "White"
        assert T.trc("view", V.ORIENTATION_LABELS["front"]) != "Front"
    finally:
        T.set_language("en")


# ---- construction and theme --------------------------------------------------------------

def test_construction(root):
    view = {}
    v = V.Viewer(root, view=view)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    assert v.view is view and v.on_status("any text") is None
    with pytest.raises(TypeError):
        v.on_status()
    assert v.toolbar.winfo_ismapped() and v.viewbar is None and v.ax is None and v.dim == 2
    assert v.camera.angles() == pytest.approx((25, -60, 0))
    widget = v.canvas.get_tk_widget()
    seen = []
    widget.bind("<Button-1>", lambda e: seen.append(1), add="+")
    click(widget, 50, 50)
    pump(root, 20)
    assert str(root.tk.call("focus", "-lastfor", root)) == str(widget) and seen == [1]
    # apply_theme asks an existing OpenGL surface for exactly one redraw.
    v.gl = type("Surface", (), {"n": 0, "redraw": lambda self: setattr(self, "n", self.n + 1)})()
    v.apply_theme()
    assert v.gl.n == 1
    v.gl = None


def test_apply_theme_recolours(viewer, theme):
    pal = theme("dark")
    viewer.apply_theme()
    assert viewer.toolbar.cget("background") == pal["panel"]
    assert viewer.canvas.get_tk_widget().cget("background") == pal["panel"]
    face = viewer.fig.get_facecolor()
    viewer.apply_theme()
    assert viewer.fig.get_facecolor() == face        # the figure waits for the next draw


# ---- backdrop and ink colours ------------------------------------------------------------

@pytest.mark.parametrize("name, design, background, want_bg, want_ink, want_corner", [
    ("light", False, None, "panel", "ink", "panel"),
    ("light", False, "grey", "#9AA3AC", "ink", "#9AA3AC"),
    ("light", False, "dark", "#2A3036", "#E8ECEF", "#2A3036"),
    ("dark", False, "white", "#FFFFFF", "#1F2B37", "#FFFFFF"),
    ("light", False, "#727272", "#727272", "#E8ECEF", "#727272"),
    ("light", False, "#737373", "#737373", "ink", "#737373"),
    ("dark", False, "#737373", "#737373", "#1F2B37", "#737373"),
    ("light", False, "#ABC", "panel", "ink", "panel"),
    ("light", False, "#GGGGGG", "panel", "ink", "panel"),      # a broken stored colour: the default
    ("dark", False, "gradient", "panel", "#1F2B37", "#F9FAFC"),
    ("light", False, "mesh", "panel", "#1F2B37", "#E5EAFC"),
    ("dark", False, "mesh", "panel", "#E8ECEF", "#283048"),
    ("dark", True, "white", "#191E25", "#E8ECEF", "#283048"),
    ("light", True, None, "#F5F7F9", "#1F2B37", "#E5EAFC"),
    ("contrast", True, "mesh", "#F5F7F9", "#1F2B37", "panel"),
    ("contrast", False, "gradient", "panel", "#1F2B37", "panel"),
])
def test_colours(viewer, theme, name, design, background, want_bg, want_ink, want_corner):
    pal = theme(name)
    viewer.design = design
    if background is not None:
        viewer.view["background"] = background
    role = lambda c: pal[c] if c in ("panel", "ink") else c
    assert (viewer.background(), viewer.ink(), viewer.corner_colour()) == (role(want_bg), role(want_ink),
                                                                           role(want_corner))
    assert (viewer._design_gradient() is None) == (not design)


def test_luminance_and_mesh_gradient():
    assert V._luminance("#FFFFFF") == 1.0 and V._luminance("000000") == 0.0
    assert V._luminance("#9AA3AC") == pytest.approx(0.634, abs=1e-3)
    with pytest.raises(ValueError):
        V._luminance("#GGGGGG")
    img = V.mesh_gradient()
    assert img is V.mesh_gradient(dark=False) and img.shape == (180, 320, 3)
    assert tuple(img[179, 160]) == pytest.approx((0.9793, 0.9573, 0.9020), abs=1e-4)
    assert V.mesh_gradient(dark=True, h=256, w=256).shape == (256, 256, 3)


# ---- axes life cycle --------------------------------------------------------------------

def test_a_long_3d_title_takes_two_lines_in_a_narrow_view(root, viewer):
    # It was one centred line that ran off both edges of a view 390 px wide.
    ax = viewer._axes(3)
    cube(ax)
    whole = "Von Mises stress (MPa), deformation x 123, of the last step of the load history " * 2
    ax.set_title(whole, fontsize=11)
    root.geometry("380x460")
    pump(root, 50)
    viewer.draw()
    shown = viewer._title3d.get_text()
    assert shown.count("\n") == 1 and shown.endswith("...") and shown.replace("\n", " ")[:-3] in whole
    viewer.canvas.draw()
    box = viewer._title3d.get_window_extent()
    assert 0 <= box.x0 and box.x1 <= viewer.fig.get_figwidth() * viewer.fig.dpi
    ax.set_title("Stress", fontsize=11)
    viewer.draw()
    assert viewer._title3d.get_text() == "Stress"


def test_titles_legends_and_messages_holding_dollars_are_shown_as_written(root, viewer):
    # They hold the names of features, faces and files: "Cup $1 or $2" lost its spaces and
    # "$\\frac$" stopped the view from being laid out and drawn (a parser's error each time).
    name = "Cup $1 or $2 $\\frac$"
    for dim in (2, 3):
        ax = viewer._axes(dim)
        if dim == 3:
            cube(ax)
        else:
            ax.plot([0, 1], [0, 1], label=name)
            ax.legend()
        ax.set_title("Pick faces for '%s'" % name, fontsize=11)
        viewer.draw()
        viewer.canvas.draw()
        title = viewer._title3d if dim == 3 else viewer.ax.title
        assert title.get_text() == "Pick faces for '%s'" % name
        if dim == 2:
            assert [t.get_text() for t in viewer.ax.get_legend().get_texts()] == [name]
    viewer.message("The part could not be built", "feature '%s' found no face" % name)
    viewer.canvas.draw()
    assert [t.get_text() for t in viewer.fig.texts] == ["The part could not be built", "feature '%s' found no face" % name]
    texts = viewer.fig.texts + [viewer.fig.axes[0].title]
    assert not any(t._preprocess_math(t.get_text())[1] for t in texts)


def test_axes_draw_and_kept_zoom(viewer):
    viewer.view["background"] = "mesh"
    ax = viewer._axes(3)
    assert ax is viewer.ax and viewer.dim == 3 and viewer.probe is None and viewer._solid is None
    cube(ax)
    ax.set_title("Stress", fontsize=11)
    viewer.draw()
    viewer.draw()
    labels = [a.get_label() for a in viewer.fig.axes]
    assert labels.count("<backdrop>") == 1 and "<triad>" in labels
    assert ax.get_title() == "" and viewer._title3d.get_text() == "Stress" and viewer._title3d.figure is viewer.fig
    fit = np.array(viewer._fit)
    assert fit.mean(axis=1) == pytest.approx((1, 0.5, 0.5), abs=0.01) and viewer.home_state == viewer._fit
    assert np.ptp(np.diff(fit, axis=1)) == 0 and np.diff(fit[0])[0] > 2.2    # a cube around the model
    assert ax.xaxis.pane.get_facecolor()[3] == 0.0                  # panes see-through on a picture
    ax = viewer._axes(3)
    cube(ax)
    viewer.draw()
    zoomed = [(0.5, 1.5), (0, 1), (0, 1)]
    viewer._cam_limits = zoomed
    ax = viewer._axes(3)
    cube(ax)
    viewer.draw()
    assert ax.get_xlim() == pytest.approx(zoomed[0])                  # the same model keeps the zoom
    assert not hasattr(viewer._title3d, "figure") or viewer._title3d.figure is None or \
        viewer._title3d not in viewer.fig.texts
    ax = viewer._axes(3)
    ax.plot([0, 20], [0, 10], [0, 10])
    viewer.draw()
    assert ax.get_xlim()[1] > 15                                     # another model is fitted
    viewer.view["background"] = "white"
    ax = viewer._axes(2)
    ax.plot([0, 1], [0, 1])
    ax.text(0.5, 0.5, "kept", color=V.HIGHLIGHT)
    ax.text(0.2, 0.2, "inked", color=widgets.PAL["muted"])
    viewer.draw()
    assert viewer.dim == 2 and viewer.home_state == (ax.get_xlim(), ax.get_ylim())
    colours = {t.get_text(): t.get_color() for t in ax.texts}
    assert colours == {"kept": V.HIGHLIGHT, "inked": viewer.ink()}
    assert "<backdrop>" not in [a.get_label() for a in viewer.fig.axes]


def test_pictures_of_every_backdrop(viewer, theme):
    """3D pictures over every backdrop in the light and dark themes, grabbed for the eye."""
    for name in ("light", "dark"):
        theme(name)
        viewer.apply_theme()
        for bg in ("theme", "white", "black", "gradient", "mesh", "#GGGGGG"):
            viewer.view["background"] = bg
            ax = viewer._axes(3)
            cube(ax)
            ax.set_title("Box 2 x 1 x 1")
            viewer.draw()
            pump(viewer, 60)
            image = grab(viewer.canvas.get_tk_widget(), "viewer_%s_%s" % (name, bg.strip("#")))
            assert len(set(image.getdata())) > 3


# ---- the empty view ----------------------------------------------------------------------

@pytest.mark.parametrize("name", ["light", "dark", "contrast"])
def test_message_in_every_theme(viewer, theme, name):
    pal = theme(name)
    viewer.apply_theme()
    for _ in range(2):
        viewer.message("No mesh yet", "Press Generate mesh.")
    logos = [a for a in viewer.fig.axes if a.get_label() == "<logo>"]
    assert len(logos) == 1 and viewer.ax is None
    texts = {t.get_text(): t.get_color() for t in viewer.fig.texts}
    dark = name == "dark"
    assert texts == {"No mesh yet": "#E8ECEF" if dark else pal["ink"],
                     "Press Generate mesh.": "#B8C0C8" if dark else pal["muted"]}
    backdrop = [a for a in viewer.fig.axes if a.get_label() == "<backdrop>"]
    assert len(backdrop) == (0 if name == "contrast" else 1)
    assert V._LOGO_CACHE[dark] is not None
    pump(viewer, 60)
    image = grab(viewer.canvas.get_tk_widget(), "viewer_message_%s" % name)
    viewer.message("Nothing to show")
    assert [t.get_text() for t in viewer.fig.texts] == ["Nothing to show"]


def test_logo_missing_is_silent(viewer, monkeypatch, tmp_path):
    monkeypatch.setattr(widgets, "ICON_DIR", str(tmp_path))
    monkeypatch.setattr(V, "_LOGO_CACHE", {})
    viewer.message("Empty")
    assert V._LOGO_CACHE == {False: None} and "<logo>" not in [a.get_label() for a in viewer.fig.axes]
    with open(os.path.join(os.path.dirname(widgets.__file__), "icons", "logo_wide_clear.png"), "rb") as f:
        (tmp_path / "logo_wide_clear.png").write_bytes(f.read())
    viewer.message("Empty")
    assert V._LOGO_CACHE == {False: None}                            # not looked for again


def test_logo_size_rules(viewer):
    for h_in, frac in ((3.0, 0.14), (3.01, 0.2)):
        viewer.fig.set_size_inches(6.4, h_in)
        viewer.message("x")
        logo = [a for a in viewer.fig.axes if a.get_label() == "<logo>"][0]
        assert logo.get_position().height == pytest.approx(frac)
    viewer.fig.set_size_inches(0.05, 4)
    viewer.message("x")
    # A view higher than wide (the main window's with both side panels open): the whole logo
    # shows, 0.9 of the width, in its own proportions.
    viewer.fig.set_size_inches(4.9, 7.9)
    viewer.message("No results yet")
    logo = [a for a in viewer.fig.axes if a.get_label() == "<logo>"][0]
    box = logo.get_position()
    rows, cols = V._logo_image(False).shape[:2]
    assert (box.x0, box.x1) == (pytest.approx(0.05), pytest.approx(0.95))
    assert box.width * 4.9 / (box.height * 7.9) == pytest.approx(cols / rows)


# ---- saving ------------------------------------------------------------------------------

def test_save_matplotlib(viewer, tmp_path):
    ax = viewer._axes(3)
    cube(ax)
    viewer.draw()
    for ext in ("png", "svg", "pdf"):
        viewer.save(str(tmp_path / ("p." + ext)))
        assert (tmp_path / ("p." + ext)).stat().st_size > 1000
    assert (tmp_path / "p.svg").read_text().lstrip().startswith("<?xml")
    assert (tmp_path / "p.pdf").read_bytes()[:4] == b"%PDF"
    sc = viewer.ax.scatter([0], [0], [0], animated=True)
    viewer._particles = {"sc": sc}
    with pytest.raises(ValueError):
        viewer.save(str(tmp_path / "p.unknown"))
    assert sc.get_animated()

    class Stuck:
        def set_animated(self, on):
            if on:
                raise RuntimeError("cannot animate again")
    # The save's own error passes on, not the one of the clean-up after it.
    viewer._particles = {"sc": Stuck()}
    with pytest.raises(ValueError):
        viewer.save(str(tmp_path / "p.unknown"))
    viewer._particles = None


@pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils is not installed")
def test_saved_pdf_and_svg_keep_right_to_left_names_as_text(viewer, tmp_path):
    # A boundary named in Arabic and Hebrew came out of the PDF and SVG as outlines: pdftotext
    # read "_2_", and the SVG had no text for it. Kept as text, in the order drawn, joined.
    import re
    import subprocess
    import unicodedata
    name = "\u062b\u0642\u0628_2_\u05d7\u05d5\u05e8"
    widgets.bidi_plot_texts()  # as the look has the plots draw right-to-left texts
    ax = viewer._axes(2)
    ax.plot([0, 1], [0, 1], label=name)
    ax.set_title("Face " + name)
    ax.legend()
    viewer.draw()
    viewer.save(str(tmp_path / "p.pdf"))
    viewer.save(str(tmp_path / "p.svg"))

    def letters(text):
        return unicodedata.normalize("NFKC", re.sub("[\u202a-\u202e\u200e\u200f]", "", text))
    read = letters(subprocess.run(["pdftotext", str(tmp_path / "p.pdf"), "-"], capture_output=True, text=True,
                                  check=True).stdout)
    assert all(read.count(c) == 2 for c in "\u062b\u0642\u0628\u05d7\u05d5\u05e8"), read  # the title's, the legend's
    svg = (tmp_path / "p.svg").read_text(encoding="utf-8")
    texts = re.findall(r"<text ([^>]*)>([^<]*)</text>", svg)
    held = [(attrs, letters(t)) for attrs, t in texts if "\u05e8" in letters(t)]
    assert len(held) == 2 and all('unicode-bidi="bidi-override"' in attrs for attrs, _ in held), texts
    # In the order drawn from the left: the Hebrew word read backwards, the Arabic joined.
    assert all("\u05e8\u05d5\u05d7" in t and "\u0628\u0642\u062b" in t for _, t in held), held


class GLViewer(V.Viewer):
    """A viewer with one drawing operation that goes to OpenGL as the OpenGL side's do."""

    def part(self, scene, title="Plate"):
        if self.gl_wanted():
            self._show_gl()
            self.gl.scene = scene
            self.gl.fit()
            self.gl.changed()
            self._gl_last = ("part", (scene,), {"title": title})
            self._gl_overlay_args = None
            return
        from mpl_toolkits.mplot3d.art3d import Poly3DCollection
        ax = self._axes(3)
        ax.add_collection3d(Poly3DCollection(scene.tris, facecolor="#B3BFCF", edgecolor="none"))
        lo, hi = scene.bounds()
        ax.set_xlim(lo[0], hi[0])
        ax.set_ylim(lo[1], hi[1])
        ax.set_zlim(lo[2], hi[2])
        ax.set_title(title)
        self.draw()

    def overlay(self, planes=(), lines=(), draw=True):
        self.overlaid = getattr(self, "overlaid", []) + [("gl" if self.gl_active else "mpl", tuple(planes))]


def test_save_opengl(root, tmp_path, monkeypatch):
    pytest.importorskip("gmsh")
    from gl_support import part_scene

    monkeypatch.delenv("KELMORA_RENDERER", raising=False)
    root.geometry("480x360+0+0")
    v = GLViewer(root)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    sc = part_scene(0.006)
    v.part(sc)
    pump(root, 80)
    assert v.gl_active and v.gl.ready
    # Raster formats: the OpenGL pixels at the view's size, nothing drawn again.
    v.save(str(tmp_path / "gl.PNG"))
    from PIL import Image
    saved = np.asarray(Image.open(tmp_path / "gl.PNG"))
    assert np.array_equal(saved, v.gl.snapshot()) and v._gl_last[0] == "part"
    # Vector formats: redrawn by Matplotlib with the on-screen zoom and pan, then OpenGL again.
    v._gl_overlay_args = (([{"name": "XZ"}],), {})
    v.gl.fit()
    v.gl.zoom_at(0.5)
    v.gl.pan(40, 0)
    centre, zoom = v.gl.centre.copy(), v.gl.half / v.gl._fit_half()
    assert zoom == pytest.approx(0.5)
    seen = []                      # the Matplotlib axes as saved (the OpenGL view comes back after)
    savefig = v.fig.savefig
    v.fig.savefig = lambda *a, **k: (seen.append([v.ax.get_xlim(), v.ax.get_ylim(), v.ax.get_zlim()]),
                                     savefig(*a, **k))
    v.save(str(tmp_path / "gl.svg"))
    del v.fig.savefig
    assert v.gl_active and v._gl_force_mpl is False and v.ax is None
    assert [o[0] for o in v.overlaid] == ["mpl", "gl"]
    lims = seen[0]
    assert [np.mean(l) for l in lims] == pytest.approx(list(centre))
    fit_width = v._fit[0][1] - v._fit[0][0]
    assert lims[0][1] - lims[0][0] == pytest.approx(fit_width * zoom)
    assert "Plate" in (tmp_path / "gl.svg").read_text()
    v.save(str(tmp_path / "gl.pdf"))
    assert (tmp_path / "gl.pdf").read_bytes()[:4] == b"%PDF" and v.gl_active
    with pytest.raises(ValueError):
        v.save(str(tmp_path / "gl.unknown"))
    assert v.gl_active and v._gl_force_mpl is False
    # Nothing recorded: a clear error, never the stale hidden figure.
    v._gl_last = None
    with pytest.raises(RuntimeError, match="no recorded picture"):
        v.save(str(tmp_path / "stale.png"))
    assert not (tmp_path / "stale.png").exists()
    v._show_mpl()
    assert not v.gl_active and v.canvas.get_tk_widget().winfo_manager() == "pack"
