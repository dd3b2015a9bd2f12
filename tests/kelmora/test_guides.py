"""kelmora.guides: the documentation texts cut into sections, the topic search, and the
example list, paths, runs and output folder (on small fixture folders)."""
import inspect
import os

import pytest

from kelmora import guides


@pytest.mark.parametrize("text, expected", [
    ("Intro\n## A\nx\n\n## B\ny", {"A": "## A\nx", "B": "## B\ny"}),
    ("## A\n### sub\n##B\n#  c\n", {"A": "## A\n### sub\n##B\n#  c"}),
    ("##   Spaced   \nx", {"Spaced": "##   Spaced   \nx"}),
    ("## A\nx\n## \norphan\n## C\nz", {"A": "## A\nx", "C": "## C\nz"}),
    ("## A\n1\n## B\n2\n## A\n3", {"A": "## A\n3", "B": "## B\n2"}),
    ("## A\r\nx\r\n\r\n", {"A": "## A\nx"}),
])
def test_sections(text, expected):
    got = guides._sections(text)
    assert got == expected and list(got) == list(expected)


@pytest.fixture
def docs(tmp_path, monkeypatch):
    (tmp_path / "CHEATSHEET.md").write_text("Intro line\n## CFD flows\nf = Flow\n\n\n## Geometry\ng\n",
                                            encoding="utf-8")
    monkeypatch.setattr(guides, "_HERE", str(tmp_path))
    return tmp_path


@pytest.mark.parametrize("topic, out", [
    (None, "Intro line\n## CFD flows\nf = Flow\n\n\n## Geometry\ng\n\n"),
    ("cfd", "## CFD flows\nf = Flow\n"),
    ("CFD", "## CFD flows\nf = Flow\n"),
    ("", "## CFD flows\nf = Flow\n\n## Geometry\ng\n"),
    ("Flow =", "No section matches 'Flow ='. Sections:\n  CFD flows\n  Geometry\n"),
])
def test_cheatsheet_topics(docs, topic, out, capsys):
    guides.cheatsheet(topic)
    assert capsys.readouterr().out == out


def test_missing_file_is_not_an_error(docs, capsys):
    assert guides.read_document("REFERENCES.md") == "(REFERENCES.md is not installed with this copy of kelmora)"
    guides.references()
    guides.references("x")
    assert capsys.readouterr().out == ("(REFERENCES.md is not installed with this copy of kelmora)\n"
                                       "No section matches 'x'. Sections:\n  \n")


def test_unreadable_file_raises(docs, capsys):
    (docs / "REFERENCES.md").write_bytes(b"## A\n\xff\xfe\n")
    with pytest.raises(UnicodeDecodeError):
        guides.references("a")
    assert capsys.readouterr().out == ""


def test_delivered_guides_have_the_offered_topics():
    titles = [t.lower() for t in guides._sections(guides.read_document("CHEATSHEET.md"))]
    for topic in ("cfd", "geometry", "3d"):
        assert any(topic in t for t in titles), topic
    assert guides._sections(guides.read_document("REFERENCES.md"))
    assert "Validated" in guides.read_document("CAPABILITIES.md")


@pytest.fixture
def ex(tmp_path, monkeypatch):
    d = tmp_path / "examples"
    d.mkdir()
    files = {
        "beta.py": '"""Beta does things."""\nresult = 2 * factor if "factor" in dir() else 2\n',
        "Alpha.py": "# comment\n\n   # more\nprint('alpha')\n",
        "doc_open.py": '"""\nSecond line text.\n"""\n',
        "single.py": "'''Single quotes.'''\n",
        "empty.py": "\n# only comments\n",
        "a_name_longer_than_twenty_eight.py": '"""Long."""\n',
        "_private.py": "secret = 1\n",
        "__init__.py": "",
        "UPPER.PY": "",
        "notes.txt": "",
    }
    for name, text in files.items():
        (d / name).write_text(text, encoding="utf-8")
    monkeypatch.setattr(guides, "_EXAMPLES", str(d))
    return d


def test_examples_listing(ex, capsys):
    guides.examples()
    assert capsys.readouterr().out == (
        "  Alpha                        print('alpha')\n"
        "  a_name_longer_than_twenty_eight Long.\n"
        "  beta                         Beta does things.\n"
        "  doc_open                     Second line text.\n"
        "  empty                        \n"
        "  single                       '''Single quotes.'''\n"
        "\nshow_example('name') prints the source; run_example('name') runs it.\n")


def test_paths_and_errors(ex, capsys):
    assert guides.example_path("beta") == guides.example_path("beta.py") == os.path.join(str(ex), "beta.py")
    guides.show_example("_private")
    assert capsys.readouterr().out == "secret = 1\n\n"
    with pytest.raises(ValueError) as e:
        guides.run_example("nope.py")
    assert str(e.value) == ("no example 'nope.py'; examples(): ['Alpha', 'a_name_longer_than_twenty_eight', "
                            "'beta', 'doc_open', 'empty', 'single']")


def test_no_examples_folder(tmp_path, monkeypatch, capsys):
    monkeypatch.setattr(guides, "_EXAMPLES", str(tmp_path / "none"))
    guides.examples()
    assert capsys.readouterr().out == "\nshow_example('name') prints the source; run_example('name') runs it.\n"
    with pytest.raises(ValueError, match=r"examples\(\): \[\]$"):
        guides.example_path("x")


def test_run_example_namespace(ex):
    given = {"factor": 21, "other": 1}
    ns = guides.run_example("beta", given)
    assert ns["result"] == 42 and ns["other"] == 1 and ns["__name__"] == "__main__"
    assert given == {"factor": 21, "other": 1}


def test_output_path(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.delenv("KELMORA_OUT", raising=False)
    assert guides.output_path("a.png") == guides.output_path("a.png") == os.path.join("kelmora_output", "a.png")
    assert (tmp_path / "kelmora_output").is_dir()
    monkeypatch.setenv("KELMORA_OUT", str(tmp_path / "deep" / "out"))
    assert guides.output_path("sub/b.vtk") == str(tmp_path / "deep" / "out" / "sub" / "b.vtk")
    assert not (tmp_path / "deep" / "out" / "sub").exists()
    monkeypatch.setenv("KELMORA_OUT", "")
    with pytest.raises(FileNotFoundError):
        guides.output_path("c")


def test_signatures_and_texts():
    assert str(inspect.signature(guides.run_example)) == "(name: str, globals_: Optional[dict] = None) -> dict"
    assert str(inspect.signature(guides.cheatsheet)) == "(topic: Optional[str] = None) -> None"
    assert guides.cheatsheet.__doc__.splitlines()[1] == \
        '    (for example cheatsheet("cfd"), cheatsheet("geometry"), cheatsheet("3d")).'
    assert os.path.isabs(guides._HERE) and guides._EXAMPLES == os.path.join(guides._HERE, "examples")


def test_the_abilities_claim_what_the_models_do():
    """The 2D models CAPABILITIES.md names are the ones Elasticity takes (no more), and the
    refusal of free-free modes it describes is the one the program gives."""
    import re
    from kelmora.model import Elasticity, Mesh
    text = guides.read_document("CAPABILITIES.md")
    named = re.search(r"stress in 2D \(([^)]*)\)", text).group(1).replace(" ", "_").split(",_")
    square = Mesh.rectangle(1.0, 1.0, 1, 1, "quad4", 0.0)
    for model in named + ["axisymmetric"]:
        if model in named:
            Elasticity(square, 1e9, 0.3, model=model)
        else:
            with pytest.raises(ValueError):
                Elasticity(square, 1e9, 0.3, model=model)
    refusal = re.search(r'\("(the stiffness matrix is singular) \.\.\."\)', text).group(1)
    free = Elasticity(square, 1e9, 0.3, model=named[0], density=1000.0)
    with pytest.raises(ValueError, match=refusal):
        free.modal(2)
