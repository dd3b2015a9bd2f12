"""Arabic and Hebrew where the program draws text: the plots' texts on the screen and in every
file (PNG, SVG, PDF), the drawing sheet's texts, and the window's title row, read from the
right and, in Arabic, joined; texts in left-to-right scripts are drawn as they were."""
import io
import re

import numpy as np
import pytest

from kelmora.gui import widgets

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
import matplotlib.text as mtext  # noqa: E402

HAMIL = "\u062d\u0627\u0645\u0644"  # "bracket"
HAMIL_SHOWN = "\ufede\ufee3\ufe8e\ufea3"  # joined, from the left
SHALOM = "\u05e9\u05dc\u05d5\u05dd"


@pytest.mark.parametrize("text, shown", [
    (f"{HAMIL} / bracket", f"bracket / {HAMIL_SHOWN}"),
    (f"Face {HAMIL} 2", f"Face 2 {HAMIL_SHOWN}"),
    (f"{SHALOM} (1)\n{SHALOM}", f"(1) {SHALOM[::-1]}\n{SHALOM[::-1]}"),
    ("von Mises प्रतिबल 法兰", "von Mises प्रतिबल 法兰"),
    ("", ""),
])
def test_visual_text(text, shown):
    assert widgets.visual_text(text) == shown


@pytest.fixture(autouse=True)
def window_fonts():
    """The plots' typefaces as the window sets them (a face of each script it offers)."""
    from kelmora.gui import fonts
    saved = list(matplotlib.rcParams["font.family"])
    fonts.configure_matplotlib("en")
    yield
    matplotlib.rcParams["font.family"] = saved


def render(fig):
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    return np.asarray(canvas.buffer_rgba()).copy()


def titled(title, visual=False):
    fig = Figure(figsize=(3, 1), dpi=100)
    ax = fig.add_subplot()
    ax.set_axis_off()
    t = ax.set_title(title)
    if visual:
        t._kx_visual = True
    ax.legend(handles=[ax.plot([0, 1], [0, 1], label=title)[0]])
    return fig


def test_plot_texts_are_drawn_in_visual_order_and_kept_in_stored_order():
    assert widgets.bidi_plot_texts() and widgets.bidi_plot_texts()  # once, then in place
    for name in (f"{HAMIL} / bracket", f"{SHALOM} 12"):
        fig = titled(name)
        drawn = render(fig)
        assert fig.axes[0].get_title() == name  # the text itself is left as it was
        # The title and the legend are drawn as the visual text drawn as it is.
        reference = titled(widgets.visual_text(name), visual=True)
        reference.axes[0].get_legend().get_texts()[0]._kx_visual = True
        assert (render(reference) == drawn).all(), name
        # ... which is not how the stored order is drawn.
        raw = titled(name, visual=True)
        raw.axes[0].get_legend().get_texts()[0]._kx_visual = True
        assert (render(raw) != drawn).any(), name
    # Left-to-right texts are drawn exactly as before.
    for name in ("Flange l = 0.02 m", "剖视图 A-A"):
        assert (render(titled(name)) == render(titled(name, visual=True))).all()


def test_vector_files_hold_the_visual_text():
    widgets.bidi_plot_texts()
    out = io.StringIO()
    fig = Figure(figsize=(3, 1))
    fig.add_subplot().set_title(f"{HAMIL} / bracket")
    with matplotlib.rc_context({"svg.fonttype": "none"}):
        fig.savefig(out, format="svg")
    texts = re.findall(r"<text[^>]*>([^<]*)</text>", out.getvalue())
    assert f"bracket / {HAMIL_SHOWN}" in [t.strip() for t in texts], texts


def test_the_drawing_sheet_draws_arabic_and_hebrew_names_in_visual_order():
    from kelmora import drawing as d
    s = d.Sheet("A4")
    s.text(f"{HAMIL} / 1", 50, 60, 3.5, 0.0, "left")
    s.text(f"Face {SHALOM}", 50, 80, 3.5, 0.0, "left")
    s.text("\u230010 法兰", 50, 100, 3.5, 0.0, "left")
    ax = Figure().add_axes([0, 0, 1, 1])
    d.draw_on(ax, s, "#111111", 1.0)
    assert [t.get_text() for t in ax.texts] == [f"1 / {HAMIL_SHOWN}", f"Face {SHALOM[::-1]}", "\u230010 法兰"]
    # Marked as visual: the plots' own reordering leaves them as they are.
    assert [getattr(t, "_kx_visual", False) for t in ax.texts] == [True, True, False]


def test_the_title_row_reads_an_arabic_project_name_from_the_right(win):
    win.project["name"] = f"{HAMIL} 2"
    win.update_title()
    assert win.title_name.cget("text").startswith(f"2 {HAMIL_SHOWN}")
