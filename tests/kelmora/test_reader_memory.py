"""Big wrong files: every reader refuses a file of 300 MB that is no file of its kind within a
bounded multiple of what it needs, naming the file, and a read that runs out of memory says
what it was reading. Each runs in a child process whose address space is capped, so a reader
that takes three times the file's size fails there (a bare MemoryError) instead of taking the
machine's memory; the files are sparse and take no room on the disk."""
import json

import pytest

from user_support import run_capped

SIZE = 300 << 20

# reader, the file's suffix, Python text calling it on `path`
READERS = [
    ("project", ".kelmora", "import kelmora.gui.project as P; P.load(path)"),
    ("geometry file", ".kxgeo", "import kelmora.partfile as F; F.load_kxgeo(path)"),
    ("DXF", ".dxf", "import kelmora.drawing as D; D.read_dxf_entities(path)"),
    ("part surface", ".msh", "import kelmora.drawing as D; D.read_msh_surface(path)"),
    ("mesh", ".msh", "from kelmora.model import Mesh; Mesh.read(path)"),
    ("regrouping", ".msh", "import kelmora.geometry as G; G.regroup_msh(path, path + '.out', {}, 3)"),
    ("STL", ".stl", "import kelmora.triangles as T; T.read_stl(path)"),
]

CHILD = """
import json, os, resource, sys, time
path = {path!r}
# the interpreter and the modules first, then room for about one copy of the file
{imports}
used = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (used + {room}, used + {room}))
start = time.monotonic()
try:
    {call}
    print(json.dumps(["read", ""]))
except BaseException as e:
    print(json.dumps([type(e).__name__, str(e)[:400], time.monotonic() - start]))
"""


def run_reader(tmp_path, suffix, call, head=b"", room=SIZE * 3 // 2, size=SIZE):
    path = tmp_path / f"big{suffix}"
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)
    imports, _, _ = call.partition(";")
    code = CHILD.format(path=str(path), imports=imports.strip(), call=call, room=room)
    done = run_capped(code, {"KELMORA_HOME": str(tmp_path / "home"), "KELMORA_CACHE": str(tmp_path / "cache"),
                             "OPENBLAS_NUM_THREADS": "1"}, memory=8 << 30, file_size=1 << 20)
    assert done.returncode == 0, done.stderr[-2000:]
    return path, json.loads(done.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("name, suffix, call", READERS, ids=[r[0] for r in READERS])
def test_a_big_file_of_nul_bytes_is_refused_within_bounded_memory(tmp_path, name, suffix, call):
    """project.load, load_kxgeo and read_dxf_entities took three times the file's size before
    they parsed its first byte; under this cap they ended in a bare MemoryError."""
    path, (kind, message, *_) = run_reader(tmp_path, suffix, call)
    assert kind == "ValueError" and path.name in message, message


@pytest.mark.parametrize("name, suffix, call", READERS[:3], ids=[r[0] for r in READERS[:3]])
def test_a_wrong_file_is_refused_at_its_first_piece(tmp_path, name, suffix, call):
    """With room for far less than the file, the readers that check their bytes as they read
    refuse it before they take room for the whole."""
    path, (kind, message, *_) = run_reader(tmp_path, suffix, call, room=64 << 20)
    assert kind == "ValueError" and path.name in message, message


@pytest.mark.parametrize("call, head", ids=["DXF", "geometry file", "mesh", "STL", "mending"], argvalues=[
    ("import kelmora.drawing as D; D.read_dxf_entities(path)", b"0\nSECTION\n" + b" " * (1 << 17)),
    ("import kelmora.partfile as F; F.load_kxgeo(path)", b"{" + b" " * (1 << 17)),
    ("from kelmora.model import Mesh; Mesh.read(path)", b"$MeshFormat\n2.2 0 8\n" + b" " * (1 << 17)),
    ("import kelmora.triangles as T; T.read_stl(path)", b"solid part\n" + b" " * (1 << 17)),
    ("import kelmora.meshmend as R; R.straighten_inverted(path, 3)", b"$MeshFormat\n2.2 0 8\n" + b" " * (1 << 17)),
])
def test_running_out_of_memory_names_the_file(tmp_path, call, head):
    """A file that looks right at first, with too little memory for all of it: the
    MemoryError says what was being read, where it was a bare MemoryError."""
    size = 200 << 20   # within the limit of every kind
    path, (kind, message, *_) = run_reader(tmp_path, ".kxgeo", call, head, room=32 << 20, size=size)
    assert kind == "MemoryError" and path.name in message and str(size) in message, message


def test_a_big_step_file_is_checked_in_pieces(tmp_path):
    """Importing a STEP file read it whole (twice its size) for its units and points; it is
    read in pieces now, with room for far less than the file."""
    path, (kind, message, *_) = run_reader(tmp_path, ".step",
                                           "from kelmora.geometry import Geometry; Geometry(3).import_cad(path)",
                                           room=64 << 20)
    assert kind in ("read", "ValueError"), message


# The limits of the files the window opens, which with the bound on values keep what it
# holds within 2 GiB; and of the mesh files, which the readers hold with what they make of them.
@pytest.mark.parametrize("suffix, call, what, limit, size", [
    (".kelmora", "import kelmora.gui.project as P; P.load(path)", "a project file", 128 << 20, SIZE),
    (".kxgeo", "import kelmora.partfile as F; F.load_kxgeo(path)", "a geometry file", 256 << 20, SIZE),
    (".msh", "import kelmora.drawing as D; D.read_msh_surface(path)", "a MSH file", 512 << 20, 600 << 20),
    (".msh", "import kelmora.geometry as G; G.regroup_msh(path, path + '.out', {}, 3)", "a MSH file", 512 << 20,
     600 << 20),
    (".msh", "from kelmora.model import Mesh; Mesh.read(path)", "a MSH file", 2 << 30, (2 << 30) + 1),
], ids=["project", "geometry file", "part surface", "regrouping", "mesh"])
def test_a_file_beyond_the_size_of_its_kind_is_refused_unread(tmp_path, suffix, call, what, limit, size):
    path, (kind, message, *_) = run_reader(tmp_path, suffix, call, b"$MeshFormat\n" if suffix == ".msh" else
                                           b"{" + b" " * (1 << 17), room=32 << 20, size=size)
    assert kind == "ValueError" and message.endswith(
        f"{size} bytes, more than {what} can have (at most {limit} bytes)"), message


# Content that takes far more room as a document than as text: an empty list is 3 bytes of
# the file and some 60 of the document.
@pytest.mark.parametrize("suffix, call", [
    (".kelmora", "import kelmora.gui.project as P; P.load(path)"),
    (".kxgeo", "import kelmora.partfile as F; F.load_kxgeo(path)"),
], ids=["project", "geometry file"])
def test_a_file_of_more_values_than_any_of_its_kind_is_refused_unparsed(tmp_path, suffix, call):
    path = tmp_path / f"many{suffix}"
    path.write_text('{"analysis": "static", "points": [' + "[]," * 5_000_000 + "[]]}")
    imports, _, _ = call.partition(";")
    code = CHILD.format(path=str(path), imports=imports.strip(), call=call, room=160 << 20)
    done = run_capped(code, {"KELMORA_HOME": str(tmp_path / "home"), "KELMORA_CACHE": str(tmp_path / "cache"),
                             "OPENBLAS_NUM_THREADS": "1"}, memory=8 << 30, file_size=1 << 20)
    kind, message, *_ = json.loads(done.stdout.strip().splitlines()[-1])
    assert kind == "ValueError" and path.name in message and "more than 5000000 values" in message, message
    # A project over the limit was said to be "not written in the project format".
    assert suffix != ".kelmora" or message == ("many.kelmora is too large to open: more than 5000000 values, more "
                                               "than a file of its kind holds"), message
