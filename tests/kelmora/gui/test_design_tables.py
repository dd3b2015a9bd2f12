"""The design workspace's tables: commands, tabs and the three layouts, labels, choice lists
and colours, and the captions of the command bar's drop-downs."""
import pytest

from kelmora.gui import design as D
from kelmora.gui import toolbar, translations


def shape(layout):
    buttons = [x for x in layout if isinstance(x, str)]
    menus = [x for x in layout if isinstance(x, tuple)]
    return len(toolbar.layout_names(layout)), len(layout), len(buttons), len(menus)


def test_commands_and_layouts():
    assert len(D.COMMANDS) == 18
    assert D.COMMANDS["extrude_cut"] == ("extrude", "cut", "Extruded cut", "extrude_cut",
                                         "Extrude a sketch to remove material")
    assert D.COMMANDS["hole"][:2] == ("hole", "cut")
    for name, (kind, op, label, icon, tip) in D.COMMANDS.items():
        assert icon == name and op in ("add", "cut", "modify", "pattern", "ref")
        if name.endswith("_cut"):
            assert kind == D.COMMANDS[name[:-4]][0]
    assert set(k for k, *_ in D.COMMANDS.values()) == set(D.KIND_LABEL)
    model = toolbar.layout_names(D.LAYOUT["features"])
    assert sorted(model) == sorted(list(D.COMMANDS) + ["exit", "mass", "rebuild"])
    assert list(D.LAYOUT) == ["features"]
    assert shape(D.LAYOUT["features"]) == (21, 10, 5, 5)
    assert shape(D.SKETCH_LAYOUT) == (33, 14, 8, 6)
    assert shape(D.DRAWING_LAYOUT) == (10, 5, 3, 2)
    assert [c for c, _ in (x for x in D.LAYOUT["features"] if isinstance(x, tuple))] == \
        ["Create", "Remove", "Modify", "Reference", "Evaluate"]
    assert D.DRAWING_LAYOUT == ["update", "section", ("Detail view", ["detail_circle", "detail_rect", "detail_free"]),
                                "dimension", ("Export", ["pdf", "dxf", "svg", "png"])]
    sizes = []
    for layout in (D.LAYOUT["features"], D.SKETCH_LAYOUT, D.DRAWING_LAYOUT):
        names = toolbar.layout_names(layout)
        assert len(names) == len(set(names))
        sizes += [len(x[1]) for x in layout if isinstance(x, tuple)]
    assert min(sizes) == 2
    assert D.TABS == [("features", "Model"), ("drawing", "Drawing")]


def test_labels_choices_and_colours():
    assert list(D.PLANE_LABEL.items()) == [("XY", "Top plane (XY)"), ("XZ", "Front plane (XZ)"),
                                          ("YZ", "Right plane (YZ)")]
    assert list(D.KIND_LABEL)[:4] == ["extrude", "revolve", "sweep", "loft"]
    assert D._STATUS["not solved"] == "Cannot be solved" and D._STATUS["crosses itself"] == "Crosses itself"
    assert len(D._STATUS) == 6
    for lst in (D.MODES, D.OPS, D.AXES, D.HOLE_TYPE_LABEL, D.FITS, D.ENDS, D.SIDES, D.MIRROR_PLANES, D.PLANE_WAYS):
        values = [v for v, _ in lst]
        assert len(values) >= 2 and len(values) == len(set(values))
    assert dict(D.MODES)["through"] == "Through all (cuts only)" and dict(D.ENDS)["through"] == "Through all"
    assert dict(D.MODES)["blind"] == dict(D.ENDS)["blind"]
    assert [v for v, _ in D.MIRROR_PLANES] == ["YZ", "XZ", "XY"]
    assert (D.HIGHLIGHT, D.PLANE_COLOUR, D.SKETCH_COLOUR, D.SKETCH_LIGHT, D.CACHE_SIZE) == \
        ("#E0731F", "#3E7BD6", "#2F6FD0", "#7FA6E6", 10)


@pytest.mark.parametrize("plain, ribbon, want", [
    ({}, {}, "Create"),
    ({"Create": "Créer"}, {"Create": "Création"}, "Création"),
    ({"Create": "Créer"}, {}, "Créer"),
    ({}, {"Create": "Création"}, "Création"),
    ({"Create": "Créer"}, {"Create": "Create"}, "Créer"),  # a context entry equal to the English is missing
])
def test_ribbon_caption(monkeypatch, plain, ribbon, want):
    monkeypatch.setattr(translations, "tr", lambda t: plain.get(t, t))
    monkeypatch.setattr(translations, "trc", lambda c, t: ribbon.get(t, t) if c == "ribbon" else t)
    assert D.ribbon_caption("Create") == want


def test_ribbon_caption_in_a_language():
    lang = translations.language()
    try:
        translations.set_language("fr")
        for caption in ("Create", "Reference", "Export"):
            shown = D.ribbon_caption(caption)
            assert shown and shown != caption
    finally:
        translations.set_language(lang)
