"""Interface typefaces: registration of the delivered files per platform, the Tk family
and the plotting families."""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import textwrap
import types

import pytest

import kelmora.gui.fonts as F

ROOT = object()


@pytest.fixture(autouse=True)
def fresh(monkeypatch):
    monkeypatch.setattr(F, "_registered", [])


@pytest.fixture
def tk_has(monkeypatch):
    installed = set()
    monkeypatch.setattr(F, "_tk_families", lambda root: set(installed))
    return installed


class FakeGdi:
    def __init__(self, result=1):
        self.calls = []
        self.result = result

    def AddFontResourceExW(self, path, flags, reserved):
        self.calls.append((path.value, flags, reserved))
        return self.result


@pytest.fixture
def windows(monkeypatch):
    gdi = FakeGdi()
    monkeypatch.setattr(sys, "platform", "win32")
    monkeypatch.setattr(ctypes, "windll", types.SimpleNamespace(gdi32=gdi), raising=False)
    return gdi


def test_constants():
    assert F.BUNDLED == ("Inter-Regular.otf", "Inter-Bold.otf") and F.FR_PRIVATE == 16
    assert F.UI_FAMILIES[3] == "Inter" and len(F.UI_FAMILIES) == 9 and F.UI_FAMILIES[-1] == "DejaVu Sans"
    assert os.path.basename(F.FONT_DIR) == "fonts"
    for name in F.BUNDLED + ("LICENSE.txt",):
        assert os.path.isfile(os.path.join(F.FONT_DIR, name)), name


def test_windows_registers_privately_once(windows):
    paths = [os.path.join(F.FONT_DIR, n) for n in F.BUNDLED]
    assert F.register_bundled() == paths
    assert windows.calls == [(p, 16, 0) for p in paths]
    again = F.register_bundled()
    assert again == paths and again is not F._registered and len(windows.calls) == 2


def test_windows_refusal_is_tried_again(windows):
    windows.result = 0
    assert F.register_bundled() == [] and len(windows.calls) == 2
    windows.result = 1
    assert len(F.register_bundled()) == 2


def test_only_present_files_are_registered(windows, monkeypatch, tmp_path):
    (tmp_path / "Inter-Regular.otf").write_bytes(b"x")
    monkeypatch.setattr(F, "FONT_DIR", str(tmp_path))
    assert F.register_bundled() == [str(tmp_path / "Inter-Regular.otf")]
    assert len(windows.calls) == 1


def test_windows_without_gdi_stops_quietly(monkeypatch):
    monkeypatch.setattr(sys, "platform", "win32")
    monkeypatch.delattr(ctypes, "windll", raising=False)
    assert F.register_bundled() == []


def test_macos_uses_the_system_typeface(monkeypatch, tk_has):
    monkeypatch.setattr(sys, "platform", "darwin")
    monkeypatch.setattr(ctypes, "CDLL", None)  # any use would fail
    tk_has.add("Inter")
    assert F.register_bundled() == [] and F.ui_family(ROOT) == ""


class FakeFunction:
    def __init__(self, results):
        self.results = list(results)
        self.calls = []

    def __call__(self, config, path):
        self.calls.append((config, path))
        return self.results.pop(0)


class FakeFontconfig:
    def __init__(self, results):
        self.FcConfigAppFontAddFile = FakeFunction(results)


def test_fontconfig_branch(monkeypatch):
    monkeypatch.setattr(sys, "platform", "linux")
    lib = FakeFontconfig([1, 0])
    loads = []
    monkeypatch.setattr(ctypes.util, "find_library", lambda name: "libfontconfig.so.1" if name == "fontconfig" else None)
    monkeypatch.setattr(ctypes, "CDLL", lambda name: loads.append(name) or lib)
    assert F.register_bundled() == [os.path.join(F.FONT_DIR, "Inter-Regular.otf")]
    assert loads == ["libfontconfig.so.1"] * 2
    fn = lib.FcConfigAppFontAddFile
    assert fn.argtypes == [ctypes.c_void_p, ctypes.c_char_p] and fn.restype is ctypes.c_int
    assert fn.calls == [(None, os.path.join(F.FONT_DIR, n).encode("utf-8")) for n in F.BUNDLED]


@pytest.mark.parametrize("failure", ["no library", "load fails", "no function"])
def test_fontconfig_failures_register_nothing(monkeypatch, failure):
    monkeypatch.setattr(sys, "platform", "linux")
    monkeypatch.setattr(ctypes.util, "find_library", lambda name: None if failure == "no library" else "libfc")

    def load(name):
        if failure == "load fails":
            raise OSError("cannot load")
        return types.SimpleNamespace()
    monkeypatch.setattr(ctypes, "CDLL", load)
    assert F.register_bundled() == []


def test_ui_family_choice(tk_has, monkeypatch):
    monkeypatch.setattr(sys, "platform", "win32")
    tk_has.update({"Inter", "Segoe UI", "SF Pro Text"})
    assert F.ui_family(ROOT) == "SF Pro Text"
    tk_has.discard("SF Pro Text")
    assert F.ui_family(ROOT) == "Inter"
    tk_has.clear()
    tk_has.update({"inter", "Noto Sans"})
    assert F.ui_family(ROOT) == "Noto Sans"
    tk_has.clear()
    assert F.ui_family(ROOT) == ""


def test_ui_family_when_tk_fails(monkeypatch):
    monkeypatch.setattr(sys, "platform", "linux")
    assert F.ui_family(object()) == ""  # not a widget: Tk cannot answer


@pytest.fixture
def manager(monkeypatch):
    import matplotlib.font_manager as fm
    fake = types.SimpleNamespace(ttflist=[], added=[])

    def addfont(path):
        if "bad" in path:
            raise RuntimeError("cannot read")
        fake.added.append(path)
        fake.ttflist.append(types.SimpleNamespace(name="Inter"))
    fake.addfont = addfont
    monkeypatch.setattr(fm, "fontManager", fake)
    return fake


def test_plot_families(manager, monkeypatch):
    monkeypatch.setattr(sys, "platform", "linux")
    manager.ttflist[:] = [types.SimpleNamespace(name=n) for n in ("DejaVu Sans", "Noto Sans", "Comic")]
    assert F.plot_families() == ["Noto Sans", "DejaVu Sans"]
    F._registered.extend(["/x/bad.otf", "/x/Inter-Regular.otf", "/x/Inter-Bold.otf"])
    assert F.plot_families() == ["Inter", "Noto Sans", "DejaVu Sans"]
    assert manager.added == ["/x/Inter-Regular.otf", "/x/Inter-Bold.otf"]


def test_plot_families_on_macos(manager, monkeypatch):
    monkeypatch.setattr(sys, "platform", "darwin")
    F._registered.append("/x/Inter-Regular.otf")
    manager.ttflist[:] = [types.SimpleNamespace(name=n) for n in ("Helvetica Neue", ".SF NS", "Inter")]
    assert F.plot_families() == [".SF NS", "Helvetica Neue"] and manager.added == []


def test_plot_families_without_plotting_library(monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib.font_manager", None)
    assert F.plot_families() == []


def test_registration_makes_inter_visible_to_tk(tmp_path):
    # A fontconfig of its own, so that a system-wide Inter cannot answer for the module.
    conf = tmp_path / "fonts.conf"
    conf.write_text(textwrap.dedent(f"""\
        <?xml version="1.0"?>
        <!DOCTYPE fontconfig SYSTEM "fonts.dtd">
        <fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>{tmp_path}/cache</cachedir></fontconfig>
        """))
    script = textwrap.dedent("""\
        import tkinter, tkinter.font
        import kelmora.gui.fonts as F
        root = tkinter.Tk()
        before = "Inter" in tkinter.font.families(root)
        paths = F.register_bundled()
        print(before, len(paths), "Inter" in tkinter.font.families(root), F.ui_family(root))
        """)
    env = dict(os.environ, FONTCONFIG_FILE=str(conf), PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["False", "2", "True", "Inter"]


# ---- a family that has the script's glyphs ------------------------------------------------------

def fc_covers(family, lang):
    out = subprocess.run(["fc-list", ":lang=%s" % lang, "family"], capture_output=True, text=True).stdout
    return any(family in line.split(",") for line in out.splitlines())


@pytest.mark.skipif(not ctypes.util.find_library("fontconfig") or sys.platform != "linux",
                    reason="needs fontconfig")
@pytest.mark.parametrize("code, lang", [("ja", "ja"), ("zh", "zh-cn"), ("hi", "hi"), ("kn", "kn")])
def test_families_for_a_script_and_the_fallback(code, lang, tk_has, monkeypatch):
    from kelmora.gui import translations as T
    found = F.families_for(code)
    if not found:
        pytest.skip("no installed family writes %s (tools/install-deps.sh installs them)" % lang)
    assert all(fc_covers(f, lang) for f in found[:3])
    plain = [f for f in found if "Sans" in f and "Mono" not in f]
    assert found[:len(plain)] == plain  # upright sans faces first
    # None of the known families is installed: any family that has the glyphs is used, never
    # the Latin interface typeface.
    tk_has.update({"Inter", found[-1]})
    monkeypatch.setitem(T._FONTS, code, ("No Such Family",))
    assert F.tk_font_family(ROOT, code) == found[-1]
    tk_has.add(found[0])
    assert F.tk_font_family(ROOT, code) == found[0]
    assert F.families_for("en")[:1] != [] and F.families_for("xx-none") == []
