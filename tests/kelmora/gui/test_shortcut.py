import json
import os
import subprocess
import sys
import sysconfig

import pytest

from kelmora.gui import shortcut

DESCRIPTION = "Kelmora structural, thermal and CFD simulation"
# An interpreter path holding every character that a shell, PowerShell or a desktop entry
# would otherwise take as syntax.
# The folder the tested package is imported from (a build tree: no site folder).
PACKAGE_PATH = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(shortcut.__file__))))
NASTY = "/opt/py \"q\" 'a' \u2019b\u2019 $HOME `touch pwned` $(touch pwned) 50% back\\slash/python3"


@pytest.fixture
def home(monkeypatch, tmp_path):
    h = tmp_path / "home"
    h.mkdir()
    monkeypatch.setenv("HOME", str(h))
    monkeypatch.chdir(tmp_path)
    return h


def platform(monkeypatch, name):
    monkeypatch.setattr(sys, "platform", name)


def tree(path):
    return sorted(str(p.relative_to(path)) for p in path.rglob("*"))


@pytest.mark.parametrize("name", ["linux", "darwin", "win32"])
def test_nothing_requested(monkeypatch, home, name):
    platform(monkeypatch, name)
    (home / "Desktop").mkdir()
    assert shortcut.create_shortcut(False, False) == "No shortcut requested."
    assert shortcut.create_shortcut(desktop=0, menu="") == "No shortcut requested."
    assert tree(home) == ["Desktop"]


def test_icons_are_delivered():
    assert os.path.isfile(os.path.join(shortcut.ICON_DIR, "kelmora.png"))
    assert os.path.isfile(os.path.join(shortcut.ICON_DIR, "kelmora.ico"))
    assert os.path.basename(shortcut.ICON_DIR) == "icons"


# ---- Linux ---------------------------------------------------------------------------

def exec_argv(line):
    """The argv of an Exec value, read as the Desktop Entry rules say."""
    value, i = "", 0
    while i < len(line):  # string escapes first
        if line[i] == "\\" and i + 1 < len(line):
            value += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(line[i + 1], "\\" + line[i + 1])
            i += 2
        else:
            value += line[i]
            i += 1
    argv, word, quoted, i = [], "", False, 0
    while i < len(value):
        c = value[i]
        if quoted and c == "\\":
            assert value[i + 1] in '"`$\\'
            word += value[i + 1]
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == " " and not quoted:
            argv.append(word)
            word = ""
        elif c == "%":
            assert value[i + 1] in "%f"
            word += "%" if value[i + 1] == "%" else "<file>"
            i += 1
        else:
            assert c not in '`$\\' or quoted
            word += c
        i += 1
    return argv + [word]


def test_linux_entries(monkeypatch, home):
    platform(monkeypatch, "linux")
    monkeypatch.setattr(sys, "executable", NASTY)
    assert shortcut.create_shortcut(desktop=True, menu=False) == "No desktop folder found; no shortcut made."
    assert tree(home) == []
    menu = home / ".local/share/applications/kelmora.desktop"
    assert shortcut._linux(True, True) == f"Created {menu}."
    (home / "Desktop").mkdir()
    copy = home / "Desktop/kelmora.desktop"
    assert shortcut.create_shortcut() == (f"Created {menu} and {copy}. On GNOME, right-click the desktop icon once"
                                          " and choose 'Allow Launching'.")
    text = menu.read_text(encoding="utf-8")
    assert copy.read_text(encoding="utf-8") == text
    lines = text.split("\n")
    assert lines[:4] == ["[Desktop Entry]", "Type=Application", "Name=Kelmora",
                         "Comment=Structural, thermal and CFD simulation"]
    assert lines[5] == "Icon=" + os.path.join(shortcut.ICON_DIR, "kelmora.png")
    assert lines[6:] == ["Terminal=false", "Categories=Science;Engineering;Education;", ""]
    assert exec_argv(lines[4][len("Exec="):]) == ["env", "PYTHONPATH=" + PACKAGE_PATH, NASTY, "-m", "kelmora.gui",
                                                  "<file>"]


def test_linux_entry_starts_the_program_it_was_made_from(monkeypatch, home, tmp_path):
    # The entry named only the interpreter, which found no kelmora outside the build tree.
    platform(monkeypatch, "linux")
    shortcut._linux(False, True)
    line = (home / ".local/share/applications/kelmora.desktop").read_text().split("\n")[4]
    argv = exec_argv(line[len("Exec="):])
    assert argv[-3:] == ["-m", "kelmora.gui", "<file>"]
    probe = argv[:-3] + ["-c", "import kelmora.gui; print(kelmora.gui.__file__)"]
    run = subprocess.run(probe, capture_output=True, text=True, cwd=tmp_path, env={"PATH": "/usr/bin:/bin"})
    assert run.returncode == 0, run.stderr
    assert os.path.realpath(run.stdout.strip()).startswith(PACKAGE_PATH + os.sep)


def test_linux_plain_exec_line_and_modes(monkeypatch, home):
    platform(monkeypatch, "linux")
    monkeypatch.setattr(sys, "executable", "/usr/bin/python3")
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True)
    (home / "Desktop").mkdir()
    for path, before, after in [(apps / "kelmora.desktop", 0o644, 0o755), (home / "Desktop/kelmora.desktop", 0o600, 0o711)]:
        path.write_text("old")
        path.chmod(before)
    shortcut.create_shortcut()
    for path, before, after in [(apps / "kelmora.desktop", 0o644, 0o755), (home / "Desktop/kelmora.desktop", 0o600, 0o711)]:
        assert path.stat().st_mode & 0o777 == after
        assert f'Exec=env "PYTHONPATH={PACKAGE_PATH}" "/usr/bin/python3" -m kelmora.gui %f\n' in path.read_text()
    assert shortcut._linux(desktop=True, menu=False) == (f"Created {home}/Desktop/kelmora.desktop. On GNOME, "
                                                         "right-click the desktop icon once and choose 'Allow Launching'.")


def test_linux_removal_only_of_own_entries(monkeypatch, home):
    platform(monkeypatch, "linux")
    assert shortcut.remove_shortcut() == "No shortcuts found."
    (home / "Desktop").mkdir()
    shortcut.create_shortcut(desktop=True, menu=False)
    copy = home / "Desktop/kelmora.desktop"
    assert shortcut.remove_shortcut() == f"Removed {copy}."
    shortcut.create_shortcut()
    menu = home / ".local/share/applications/kelmora.desktop"
    assert shortcut.remove_shortcut() == f"Removed {menu}, {copy}."
    assert not menu.exists() and not copy.exists()
    # Files and folders that merely have the name are left alone.
    menu.write_text("[Desktop Entry]\nName=Other\nExec=other\n")
    copy.mkdir()
    (copy / "keep.txt").write_text("data")
    assert shortcut.remove_shortcut() == "No shortcuts found."
    assert menu.exists() and (copy / "keep.txt").exists()


def test_removal_goes_on_after_an_error(monkeypatch, home):
    platform(monkeypatch, "linux")
    (home / "Desktop").mkdir()
    shortcut.create_shortcut()
    real_remove = os.remove

    def remove(path):
        if str(path).endswith("applications/kelmora.desktop"):
            raise PermissionError(13, "denied", path)
        real_remove(path)
    monkeypatch.setattr(os, "remove", remove)
    assert shortcut.remove_shortcut() == f"Removed {home}/Desktop/kelmora.desktop."


# ---- macOS ---------------------------------------------------------------------------

def fake_python(folder, name):
    """An executable that prints its arguments, one per line."""
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    path.write_text('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done\n')
    path.chmod(0o755)
    return str(path)


def test_macos_bundle_and_launcher(monkeypatch, home, tmp_path):
    platform(monkeypatch, "darwin")
    python = fake_python(tmp_path / "py $(touch pwned) `touch pwned` \"q\" \\x", "python3")
    monkeypatch.setattr(sys, "executable", python)
    app = home / "Applications/Kelmora.app"
    message = shortcut.create_shortcut(desktop=False, menu=True)
    assert message == (f"Created {app}. Open it from Finder (Go, Home, Applications) and drag it to the Dock to keep it.")
    assert tree(home) == ["Applications", "Applications/Kelmora.app", "Applications/Kelmora.app/Contents",
                          "Applications/Kelmora.app/Contents/Info.plist", "Applications/Kelmora.app/Contents/MacOS",
                          "Applications/Kelmora.app/Contents/MacOS/Kelmora",
                          "Applications/Kelmora.app/Contents/Resources",
                          "Applications/Kelmora.app/Contents/Resources/kelmora.png"]
    launcher = app / "Contents/MacOS/Kelmora"
    assert launcher.stat().st_mode & 0o777 == 0o755
    assert launcher.read_text().startswith(f'#!/bin/sh\nPYTHONPATH="{PACKAGE_PATH}"\nexport PYTHONPATH\nexec "')
    assert launcher.read_text().endswith("\" -m kelmora.gui \"$@\"\n")
    run = subprocess.run([str(launcher), "project file.kelmora", "$x"], capture_output=True, text=True, cwd=tmp_path)
    assert run.stdout.split("\n") == ["-m", "kelmora.gui", "project file.kelmora", "$x", ""]
    assert not (tmp_path / "pwned").exists()
    plist = (app / "Contents/Info.plist").read_text().split("\n")
    assert plist[0] == '<?xml version="1.0" encoding="UTF-8"?>'
    assert plist[1] == ('<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                        '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">')
    assert plist[2:6] == ['<plist version="1.0"><dict>', "<key>CFBundleName</key><string>Kelmora</string>",
                          "<key>CFBundleExecutable</key><string>Kelmora</string>",
                          "<key>CFBundleIdentifier</key><string>org.kelmora.gui</string>"]
    assert plist[6:] == ["<key>CFBundlePackageType</key><string>APPL</string>", "</dict></plist>", ""]
    with open(os.path.join(shortcut.ICON_DIR, "kelmora.png"), "rb") as icon:
        assert (app / "Contents/Resources/kelmora.png").read_bytes() == icon.read()


def test_macos_desktop_link(monkeypatch, home):
    platform(monkeypatch, "darwin")
    app = home / "Applications/Kelmora.app"
    link = home / "Desktop/Kelmora.app"
    assert "Linked" not in shortcut.create_shortcut()  # no desktop folder
    (home / "Desktop").mkdir()
    message = shortcut.create_shortcut(desktop=True, menu=False)
    assert f"Created {app}. Linked it on the desktop ({link}). Open it" in message
    assert os.readlink(link) == str(app)
    first = tree(home)
    extra = app / "Contents/extra.txt"
    extra.write_text("kept")
    link.unlink()
    link.symlink_to(home)  # the second run replaces the link
    shortcut._macos(True)
    assert tree(home) == sorted(first + ["Applications/Kelmora.app/Contents/extra.txt"])
    assert os.readlink(link) == str(app)
    assert "Linked" not in shortcut._macos(False) and os.readlink(link) == str(app)
    link.unlink()
    link.mkdir()
    assert "Linked" not in shortcut._macos(True) and link.is_dir() and not link.is_symlink()


def test_macos_missing_icon_raises(monkeypatch, home, tmp_path):
    platform(monkeypatch, "darwin")
    monkeypatch.setattr(shortcut, "ICON_DIR", str(tmp_path / "none"))
    with pytest.raises(FileNotFoundError):
        shortcut.create_shortcut()
    assert (home / "Applications/Kelmora.app/Contents/Info.plist").exists()


def test_macos_removal(monkeypatch, home, tmp_path):
    platform(monkeypatch, "darwin")
    (home / "Desktop").mkdir()
    shortcut.create_shortcut()
    app, link = home / "Applications/Kelmora.app", home / "Desktop/Kelmora.app"
    assert shortcut.remove_shortcut() == f"Removed {link}, {app}."
    assert tree(home) == ["Applications", "Desktop"]
    assert shortcut.remove_shortcut() == "No shortcuts found."
    # A link to something else and a folder without the bundle's mark are not ours.
    other = tmp_path / "other"
    other.mkdir()
    link.symlink_to(other)
    (app / "Contents").mkdir(parents=True)
    (app / "Contents/Info.plist").write_text("<plist/>")
    assert shortcut.remove_shortcut() == "No shortcuts found."
    assert link.is_symlink() and app.is_dir() and other.is_dir()
    # Our link to our bundle goes as a link, the bundle through it is not followed.
    link.unlink()
    shortcut.create_shortcut()
    (app / "Contents/Info.plist").write_text("changed by the user")
    assert shortcut.remove_shortcut() == f"Removed {link}."
    assert app.is_dir()


# ---- Windows -------------------------------------------------------------------------

def test_windows_script():
    script = shortcut.windows_script(r"C:\Py\pythonw.exe", "-m kelmora.gui", r"C:\k\kelmora.ico", r"C:\Users\me")
    assert script == (
        "$w = New-Object -ComObject WScript.Shell; foreach ($d in @([Environment]::GetFolderPath('Desktop'), "
        "[Environment]::GetFolderPath('Programs'))) { $s = $w.CreateShortcut((Join-Path $d 'Kelmora.lnk')); "
        r"$s.TargetPath = 'C:\Py\pythonw.exe'; $s.Arguments = '-m kelmora.gui'; "
        r"$s.IconLocation = 'C:\k\kelmora.ico,0'; $s.WorkingDirectory = 'C:\Users\me'; "
        "$s.Description = 'Kelmora structural, thermal and CFD simulation'; $s.Save() }; try { Start-Process "
        "-FilePath 'ie4uinit.exe' -ArgumentList '-show' -WindowStyle Hidden } catch { }")
    desktop = shortcut.windows_script("t", "", "i", "h", True, False)
    assert "@([Environment]::GetFolderPath('Desktop'))" in desktop and "Programs" not in desktop
    assert "$s.Arguments = ''; $s.IconLocation = 'i,0';" in desktop
    menu = shortcut.windows_script("t", "", "i", "h", desktop=False, menu=True)
    assert "@([Environment]::GetFolderPath('Programs'))" in menu and "'Desktop'" not in menu
    assert "foreach ($d in @())" in shortcut.windows_script("t", "", "i", "h", False, False)


@pytest.mark.parametrize("text, quoted", [
    ("it's", "'it''s'"),
    ("C:\\Users\\O'Neil\\x", "'C:\\Users\\O''Neil\\x'"),
    ("a\u2018b\u2019c\u201ad\u201be", "'a\u2018\u2018b\u2019\u2019c\u201a\u201ad\u201b\u201be'"),
    ('say "$x" `n', "'say \"$x\" `n'"),
    ("\u201cdouble\u201d", "'\u201cdouble\u201d'"),
])
def test_windows_script_quoting(text, quoted):
    script = shortcut.windows_script(text, text, text, text)
    for prop in ("TargetPath", "Arguments", "WorkingDirectory"):
        assert f"$s.{prop} = {quoted};" in script
    assert f"$s.IconLocation = {quoted[:-1]},0';" in script


FAKE_POWERSHELL = r'''#!/usr/bin/python3
import json, os, sys
with open(os.environ["FAKE_PS_LOG"], "a") as log:
    log.write(json.dumps(sys.argv[1:]) + "\n")
command = sys.argv[-1]
for name in ("Desktop", "Programs"):
    if command == "[Environment]::GetFolderPath('%s')" % name:
        print(os.environ.get("FAKE_PS_" + name.upper(), ""))
        sys.exit(0)
sys.stdout.write(os.environ.get("FAKE_PS_STDOUT", ""))
sys.stderr.write(os.environ.get("FAKE_PS_STDERR", ""))
sys.exit(int(os.environ.get("FAKE_PS_STATUS", "0")))
'''


@pytest.fixture
def windows(monkeypatch, home, tmp_path):
    platform(monkeypatch, "win32")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    ps = bin_dir / "powershell"
    ps.write_text(FAKE_POWERSHELL)
    ps.chmod(0o755)
    monkeypatch.setenv("PATH", f"{bin_dir}{os.pathsep}{os.environ['PATH']}")
    log = tmp_path / "ps.log"
    monkeypatch.setenv("FAKE_PS_LOG", str(log))
    monkeypatch.setattr(sysconfig, "get_path", lambda name: str(tmp_path / "scripts"))

    def calls():
        return [json.loads(l) for l in log.read_text().splitlines()] if log.exists() else []
    return calls


def test_windows_create(windows, monkeypatch, tmp_path):
    monkeypatch.setattr(sys, "executable", str(tmp_path / "python.exe"))
    assert shortcut.create_shortcut() == "Created 'Kelmora' shortcuts on the desktop and in the Start menu."
    args = windows()[-1]
    assert args[:3] == ["-NoProfile", "-NonInteractive", "-Command"]
    assert args[3] == shortcut.windows_script(str(tmp_path / "python.exe"), "-m kelmora.gui",
                                              os.path.join(shortcut.ICON_DIR, "kelmora.ico"), str(tmp_path / "home"))
    # With the launcher in the scripts folder, and pythonw.exe beside the interpreter.
    (tmp_path / "scripts").mkdir()
    (tmp_path / "scripts/kelmora-gui.exe").write_text("")
    assert shortcut._windows(desktop=True, menu=False) == "Created 'Kelmora' shortcuts on the desktop."
    assert f"$s.TargetPath = '{tmp_path}/scripts/kelmora-gui.exe'; $s.Arguments = '';" in windows()[-1][3]
    assert shortcut._python_gui() == str(tmp_path / "python.exe")
    (tmp_path / "pythonw.exe").write_text("")
    assert shortcut._python_gui() == str(tmp_path / "pythonw.exe")
    platform(monkeypatch, "linux")
    assert shortcut._python_gui() == str(tmp_path / "python.exe")


def test_windows_errors(windows, monkeypatch):
    monkeypatch.setenv("FAKE_PS_STDERR", "a warning")
    assert shortcut._windows(False, True) == "Created 'Kelmora' shortcuts in the Start menu."
    monkeypatch.setenv("FAKE_PS_STATUS", "1")
    with pytest.raises(RuntimeError) as err:
        shortcut._windows()
    assert str(err.value) == "Could not create the shortcut:\na warning"
    monkeypatch.setenv("FAKE_PS_STDERR", "")
    monkeypatch.setenv("FAKE_PS_STDOUT", "Exception calling Save")
    with pytest.raises(RuntimeError) as err:
        shortcut._windows()
    assert str(err.value) == "Could not create the shortcut:\nException calling Save"

    real_run = subprocess.run

    def hangs(*args, **kw):
        assert kw["timeout"] > 0
        raise subprocess.TimeoutExpired(args[0], kw["timeout"])
    monkeypatch.setattr(subprocess, "run", hangs)
    with pytest.raises(RuntimeError, match="^Could not create the shortcut:\nPowerShell did not finish"):
        shortcut._windows()
    assert shortcut._shortcut_paths() == []
    monkeypatch.setattr(subprocess, "run", real_run)
    monkeypatch.setenv("PATH", "/nonexistent")
    with pytest.raises(FileNotFoundError):
        shortcut.create_shortcut()
    assert shortcut._shortcut_paths() == [] and shortcut.remove_shortcut() == "No shortcuts found."


def lnk(description=DESCRIPTION):
    header = bytes([0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46])
    text = description.encode("utf-16-le")
    return header + bytes(56) + len(description).to_bytes(2, "little") + text


def test_windows_places_and_removal(windows, monkeypatch, tmp_path):
    desk, progs = tmp_path / "Desk top", tmp_path / "Programs"
    desk.mkdir()
    progs.mkdir()
    monkeypatch.setenv("FAKE_PS_DESKTOP", f"  {desk}\r\n")
    assert shortcut._shortcut_paths() == [str(desk / "Kelmora.lnk")]
    monkeypatch.setenv("FAKE_PS_PROGRAMS", str(progs))
    assert shortcut._shortcut_paths() == [str(desk / "Kelmora.lnk"), str(progs / "Kelmora.lnk")]
    assert shortcut.remove_shortcut() == "No shortcuts found."
    (desk / "Kelmora.lnk").write_bytes(lnk())
    (progs / "Kelmora.lnk").write_bytes(lnk("Someone else's program"))
    assert shortcut.remove_shortcut() == f"Removed {desk / 'Kelmora.lnk'}."
    assert (progs / "Kelmora.lnk").exists()
    (progs / "Kelmora.lnk").write_bytes(lnk("Comment changed") + "-m kelmora.gui".encode("utf-16-le"))
    (desk / "Kelmora.lnk").write_bytes(b"not a link " + DESCRIPTION.encode() * 3)
    assert shortcut.remove_shortcut() == f"Removed {progs / 'Kelmora.lnk'}."
    assert (desk / "Kelmora.lnk").exists()
    (desk / "Kelmora.lnk").unlink()
    (progs / "Kelmora.lnk").mkdir()
    assert shortcut.remove_shortcut() == "No shortcuts found." and (progs / "Kelmora.lnk").is_dir()
