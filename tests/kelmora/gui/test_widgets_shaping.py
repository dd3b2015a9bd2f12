"""Hindi (Devanagari) and Kannada drawn shaped through Pillow's libraqm layout, where Tk and
Matplotlib draw them letter by letter: pictures of text, and the plots' texts on raster output."""
import io

import numpy as np
import pytest

from kelmora.gui import widgets

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
import matplotlib.text as mtext  # noqa: E402

SHAPED = widgets.shaped_image("क्ष", 20, "black") is not None and widgets.shaped_image("ಕ್ಷ", 20, "black") is not None
needs_shaping = pytest.mark.skipif(not SHAPED, reason="Pillow without libraqm, or no Devanagari and Kannada typefaces")


def ink_columns(picture):
    alpha = np.asarray(picture)[:, :, 3]
    cols = np.nonzero(alpha.max(axis=0) > 60)[0]
    return cols[-1] - cols[0] + 1 if len(cols) else 0


def unshaped_width(text, size, code):
    """The ink width of text laid out letter by letter (Pillow's basic layout, as Tk does)."""
    from PIL import Image, ImageDraw, ImageFont
    from matplotlib import font_manager
    file = font_manager.findfont({"hi": "Noto Sans Devanagari", "kn": "Noto Sans Kannada"}[code])
    font = ImageFont.truetype(file, size, layout_engine=ImageFont.Layout.BASIC)
    im = Image.new("L", (size * 10, size * 2), 0)
    ImageDraw.Draw(im).text((size, size // 2), text, font=font, fill=255)
    cols = np.nonzero(np.asarray(im).max(axis=0) > 60)[0]
    return cols[-1] - cols[0] + 1


@pytest.fixture
def hindi_plots():
    """Plots in the Hindi interface's typefaces, as the window sets them."""
    from kelmora.gui import fonts
    saved = list(matplotlib.rcParams["font.family"])
    fonts.configure_matplotlib("hi")
    yield
    matplotlib.rcParams["font.family"] = saved


def test_texts_without_an_indic_letter_are_not_pictured():
    for text in ("", "von Mises stress (Pa)", "⌀11 mm", "解析", "Größe"):
        assert widgets.shaped_image(text, 20, "black") is None and not widgets.needs_shaping(text)
    assert widgets.needs_shaping("ವಿಶ್ಲೇಷಣೆ") and widgets.needs_shaping("σ (Pa) प्रतिबल")


@needs_shaping
@pytest.mark.parametrize("text, code", [("क्ष", "hi"), ("ಕ್ಷ", "kn")])
def test_a_conjunct_is_drawn_joined(text, code):
    # Letter by letter the conjunct is its consonant, a visible virama and the next consonant
    # side by side; shaped it is one narrower sign.
    picture = widgets.shaped_image(text, 40, "#336699")
    assert picture.mode == "RGBA" and ink_columns(picture) < 0.8 * unshaped_width(text, 40, code)
    rgba = np.asarray(picture)
    inked = rgba[rgba[:, :, 3] > 200]
    assert (inked[:, :3] == (0x33, 0x66, 0x99)).all()  # in the colour asked for, on a clear ground
    assert rgba[0, 0, 3] == 0


@needs_shaping
def test_latin_runs_keep_their_own_typeface_and_lines_their_alignment():
    # The Indic typefaces have no Latin letters: "von Mises" and "(Pa)" are drawn in another.
    mixed = widgets.shaped_image("von Mises प्रतिबल (Pa)", 20, "black")
    alone = widgets.shaped_image("प्रतिबल", 20, "black")
    assert ink_columns(mixed) > ink_columns(alone) + 80
    two = widgets.shaped_image("प्रतिबल\nप्रतिबल प्रतिबल", 20, "black", align="right")
    alpha = np.asarray(two)[:, :, 3]
    quarter = alpha.shape[0] // 4  # the middle of each line, clear of the other's marks
    first = np.nonzero(alpha[:quarter + 4].max(axis=0) > 60)[0]
    second = np.nonzero(alpha[-quarter - 4:].max(axis=0) > 60)[0]
    assert two.height > 1.8 * alone.height and abs(first[-1] - second[-1]) <= 2 and first[0] > second[0] + 30


def trimmed(profile):
    inked = np.nonzero(profile > 0.05 * profile.max())[0]
    return profile[inked[0]:inked[-1] + 1]


def render(fig):
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    return np.asarray(canvas.buffer_rgba()).copy()


def figure(title, bar_name):
    fig = Figure(figsize=(4, 3), dpi=100)
    ax = fig.add_subplot()
    image = ax.imshow(np.arange(12.0).reshape(3, 4))
    ax.set_title(title)
    fig.colorbar(image).set_label(bar_name)
    return fig


@needs_shaping
def test_plot_titles_and_colour_bar_names_are_drawn_shaped_in_place(hindi_plots, monkeypatch):
    assert widgets.shape_plot_texts() and widgets.shape_plot_texts()  # once, then already in place
    shaped = render(figure("विश्लेषण", "प्रतिबल (Pa)"))
    monkeypatch.setattr(mtext.Text, "draw", mtext.Text._kx_unshaped_draw)
    fig = figure("विश्लेषण", "प्रतिबल (Pa)")
    plain = render(fig)
    renderer = fig.canvas.get_renderer()
    boxes = [a.get_window_extent(renderer) for a in (fig.axes[0].title, fig.axes[1].yaxis.label)]
    changed = np.any(shaped != plain, axis=2)
    h = changed.shape[0]
    inside = np.zeros_like(changed)
    for b in boxes:  # display boxes count from the bottom, the pixel rows from the top
        inside[max(0, int(h - b.y1) - 3):int(h - b.y0) + 3, max(0, int(b.x0) - 3):int(b.x1) + 3] = True
        assert changed[int(h - b.y1):int(h - b.y0) + 1, int(b.x0):int(b.x1) + 1].sum() > 20
    # Only the two texts changed: the picture, the axes and the ticks are where they were.
    assert not (changed & ~inside).any()
    # The title is the shaped picture, upright: their ink rows (the headline at the top) agree.
    b = boxes[0]
    region = 255 - shaped[int(h - b.y1) - 2:int(h - b.y0) + 1, int(b.x0) - 2:int(b.x1) + 2, :3].mean(axis=2)
    title = fig.axes[0].title
    picture = widgets.shaped_image("विश्लेषण", title.get_fontsize() * fig.dpi / 72, "black")
    rows = [trimmed(region.sum(axis=1)), trimmed(np.asarray(picture)[:, :, 3].sum(axis=1).astype(float))]
    n = min(len(r) for r in rows)
    rows = [np.interp(np.linspace(0, len(r) - 1, n), np.arange(len(r)), r) for r in rows]
    assert abs(len(rows[0]) - n) <= 2 and np.corrcoef(*rows)[0, 1] > 0.9
    monkeypatch.undo()
    # Texts with no Indic letter, and mathematical ones, are left to Matplotlib.
    for title, name in (("Analysis", "Stress (Pa)"), ("प्रतिबल $\\sigma_1$", "$\\sigma$ (Pa)")):
        drawn = [render(figure(title, name))]
        monkeypatch.setattr(mtext.Text, "draw", mtext.Text._kx_unshaped_draw)
        drawn.append(render(figure(title, name)))
        monkeypatch.undo()
        assert (drawn[0] == drawn[1]).all(), title


@needs_shaping
def test_vector_output_keeps_the_texts_as_text(hindi_plots):
    # A PDF or SVG keeps its letters (unshaped, as Matplotlib lays them out): no pictures.
    widgets.shape_plot_texts()
    for fmt, picture in (("pdf", b"/Subtype /Image"), ("svg", b"<image")):
        out = io.BytesIO()
        fig = Figure(figsize=(4, 3))
        fig.add_subplot().set_title("विश्लेषण")
        fig.savefig(out, format=fmt)
        assert picture not in out.getvalue(), fmt


@needs_shaping
@pytest.mark.parametrize("code", ["en", "hi", "ja", "zh"])
@pytest.mark.parametrize("indic", ["कोण ब्रैकेट", "ಕನ್ನಡ"])
def test_chinese_and_japanese_among_indic_letters_are_drawn_with_their_glyphs(indic, code):
    # Drawn in the Latin typeface, every CJK character is the same empty box: two texts that
    # differ in one such character came out as the same picture.
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        for a, b in (("角", "本"), ("日本語", "日本人"), ("ブラ", "ブロ"), ("（角）", "〔角〕")):
            one, other = (np.asarray(widgets.shaped_image(f"{indic} {t}", 24, "black")) for t in (a, b))
            assert one.shape != other.shape or (one != other).any(), (indic, a, b)
    finally:
        translations.set_language("en")


@needs_shaping
def test_a_drawing_with_every_script_renders_without_a_box(tmp_path):
    # The sheet's PNG draws a text holding Hindi or Kannada through the shaped pictures; its
    # Chinese and Japanese came out as boxes there (the same box for every character).
    from kelmora import drawing as d
    assert widgets.shape_plot_texts()
    pictures = {}
    for word in ("角", "本"):
        s = d.Sheet("A4")
        s.text(f"कोण ब्रैकेट {word} ಕನ್ನಡ 日本語のブラケット Ø10 ±0.1 30°", 20, 60, 5, 0.0, "left")
        d.save(s, str(tmp_path / f"{word}.png"))
        from PIL import Image
        pictures[word] = np.asarray(Image.open(tmp_path / f"{word}.png").convert("L"))
    assert (pictures["角"] != pictures["本"]).any()
