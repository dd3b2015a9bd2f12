// kelmora.gui.shortcut: the desktop and menu shortcuts that start the desktop program, made
// and removed on Windows (.lnk through PowerShell), Linux (desktop entries) and macOS (an
// application bundle with a link on the desktop).
#include "kx_py.hpp"

using namespace kx::py;

namespace {

// This text is written into a link's Description by windows_script and is one of the marks
// our_link_file searches for, so both sides change together. It goes between single quotes there
// without ps_quote, so it must hold no quote character.
constexpr const char* kDescription = "Kelmora structural, thermal and CFD simulation";
// The bundle's identifier line in its property list: the mark of a bundle made here.
constexpr const char* kBundleIdLine = "<key>CFBundleIdentifier</key><string>org.kelmora.gui</string>";
// How long PowerShell may take to report a folder, and to make the shortcuts.
constexpr int kFolderTimeout = 30;
constexpr int kCreateTimeout = 120;

Obj platform() { return import("sys").attr("platform"); }
// An exact comparison with sys.platform. The callers test for "win32" and "darwin"; every other
// value takes the Linux branch.
bool on(const char* name) { return platform() == str(name); }
Obj os() { return import("os"); }
Obj ospath() { return import("os").attr("path"); }
template <class... A>
Obj join(A&&... parts) {
  return ospath().attr("join")(std::forward<A>(parts)...);
}
Obj home() { return ospath().attr("expanduser")("~"); }
bool test(const char* fn, const Obj& path) { return ospath().attr(fn)(path).truthy(); }
// Looks the name up in the Python module at the time of the call, so a value or function replaced
// there is the one the steps below use.
Obj fn(const Args& a, const char* name) { return a.module().attr(name); }

// ---- texts ---------------------------------------------------------------------------

// A PowerShell single-quoted string: the ASCII quote and the typographic single quotes
// U+2018 to U+201B, which PowerShell takes as quotes too, are doubled.
std::string ps_quote(const std::string& s) {
  // For example, it's becomes 'it''s'.
  std::string q = "'";
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      q += "''";
    } else if (static_cast<unsigned char>(s[i]) == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               static_cast<unsigned char>(s[i + 2]) >= 0x98 && static_cast<unsigned char>(s[i + 2]) <= 0x9b) {
      // The quote is three bytes of UTF-8, so the whole sequence is appended twice and i skips two
      // bytes, the loop's own step taking the third. A sequence cut short at the end of the string
      // fails the length test above and is copied byte by byte.
      q += s.substr(i, 3) + s.substr(i, 3);
      i += 2;
    } else {
      q += s[i];
    }
  }
  return q + "'";
}

// Builds the program as one line of text and runs nothing. Windows is asked for the folders when
// the script runs, so a relocated desktop is found. With both flags false the folder list is empty
// and the loop saves no link.
std::string windows_script(const std::string& target, const std::string& args, const std::string& icon,
                           const std::string& home, bool desktop, bool menu) {
  std::string folders;
  for (auto [wanted, place] : {std::pair{desktop, "Desktop"}, std::pair{menu, "Programs"}}) {
    if (!wanted) continue;
    if (!folders.empty()) folders += ", ";
    folders += std::string("[Environment]::GetFolderPath('") + place + "')";
  }
  // The ",0" after the icon path selects the first icon of that file. The last command asks
  // Windows to refresh its icons; it runs after the links are saved and inside try/catch, so an
  // error in starting it is swallowed.
  return "$w = New-Object -ComObject WScript.Shell; foreach ($d in @(" + folders +
         ")) { $s = $w.CreateShortcut((Join-Path $d 'Kelmora.lnk')); $s.TargetPath = " + ps_quote(target) +
         "; $s.Arguments = " + ps_quote(args) + "; $s.IconLocation = " + ps_quote(icon + ",0") +
         "; $s.WorkingDirectory = " + ps_quote(home) + "; $s.Description = '" + kDescription +
         "'; $s.Save() }; try { Start-Process -FilePath 'ie4uinit.exe' -ArgumentList '-show' -WindowStyle Hidden } "
         "catch { }";
}

// A value of a desktop entry: the string escapes of the Desktop Entry rules.
std::string entry_value(const std::string& s) {
  // A raw line break would end the value and let the rest be read as another key of the entry.
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// A double-quoted argument of an Exec key: '"', '`', '$' and '\' take a backslash, which the
// string escapes then double; '%' is doubled so that it is no field code.
std::string exec_argument(const std::string& s) {
  // Two layers, in this order: the quoting of the argument first, then the string escapes over its
  // result. A single backslash thus becomes two and then four, '$' becomes two backslashes and
  // '$', and 100% becomes 100%%.
  std::string quoted;
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return "\"" + entry_value(quoted) + "\"";
}

// path: the folder the kelmora package is imported from, when the interpreter would not find
// it by itself (a build tree, an install prefix); empty when it would.
std::string desktop_entry(const std::string& python, const std::string& path, const std::string& icon) {
  // An Exec key starts a program without a shell, so env sets the variable. The whole assignment
  // is one quoted argument, which keeps a path with spaces together: /opt/my k gives env
  // "PYTHONPATH=/opt/my k".
  const std::string start = path.empty() ? "" : "env " + exec_argument("PYTHONPATH=" + path) + " ";
  // our_entry recognises this text by its first line, the Name line and " -m kelmora.gui" in an
  // Exec line; a change to any of these must be made there too. %f stays outside the quotes
  // because it is a field code, replaced by the file being opened. Icon is a plain string and not
  // a command, so it takes the string escapes alone.
  return "[Desktop Entry]\nType=Application\nName=Kelmora\nComment=Structural, thermal and CFD simulation\nExec=" +
         start + exec_argument(python) + " -m kelmora.gui %f\nIcon=" + entry_value(icon) +
         "\nTerminal=false\nCategories=Science;Engineering;Education;\n";
}

// A double-quoted word of the POSIX shell: nothing in it is expanded or run.
std::string sh_quote(const std::string& s) {
  // One layer of escapes is enough here, and '%' has no special meaning: a$b becomes "a\$b".
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string launcher_script(const std::string& python, const std::string& path) {
  // An empty path writes no PYTHONPATH lines, so the variable keeps whatever value the launcher
  // inherits.
  const std::string start = path.empty() ? "" : "PYTHONPATH=" + sh_quote(path) + "\nexport PYTHONPATH\n";
  // exec replaces the shell with the interpreter, so no shell process stays behind, and "$@" hands
  // on the arguments without splitting them at spaces.
  return "#!/bin/sh\n" + start + "exec " + sh_quote(python) + " -m kelmora.gui \"$@\"\n";
}

std::string info_plist() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>\n"
      "<key>CFBundleName</key><string>Kelmora</string>\n"
      "<key>CFBundleExecutable</key><string>Kelmora</string>\n";
  // Inserted verbatim, since ours looks for exactly this text to recognise the bundle. The
  // CFBundleExecutable value above must likewise match the file name _macos gives the launcher.
  text += kBundleIdLine;
  text += "\n<key>CFBundlePackageType</key><string>APPL</string>\n</dict></plist>\n";
  return text;
}

// ---- files ---------------------------------------------------------------------------

void write_text(const Obj& path, const std::string& text) {
  import("pathlib").attr("Path")(path).attr("write_text")(str(text), "encoding"_a = "utf-8");
}

// The bytes of a small file; nothing when it is larger than `limit`, not a regular file,
// or gives more than its size.
std::optional<std::string> small_file(const Obj& path, long long limit = 1 << 20) {
  // The size is asked first, so that a large file is not read at all; exactly 1048576 bytes still
  // passes the default limit. A failing stat is not turned into an empty result: its OSError goes
  // to the caller, and remove_shortcut then passes over that place.
  if (os().attr("stat")(path).attr("st_size").as<long long>() > limit) return std::nullopt;
  try {
    return kx::parity::read_regular_file(fspath(path));
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

bool has_line(const std::string& text, std::string_view wanted, bool prefix = false) {
  size_t pos = 0;
  // With <= the empty line after a final line break is looked at too: "a\n" gives "a" and then "".
  // After the last line pos is one past the size, which ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    // Lines that end in CR LF compare equal to the wanted text as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (prefix ? line.substr(0, wanted.size()) == wanted : line == wanted) return true;
    pos = end + 1;
  }
  return false;
}

// A desktop entry that this module wrote: it starts the desktop program.
bool our_entry(const std::string& text) {
  // rfind with position 0 can match only at the start of the text, so this is a test of how the
  // text begins.
  if (text.rfind("[Desktop Entry]", 0) != 0 || !has_line(text, "Name=Kelmora")) return false;
  size_t pos = 0;
  // The line break in the pattern ties the key to the start of a line, so TryExec= does not match.
  // An entry may hold several Exec lines, and one that fits is enough.
  while ((pos = text.find("\nExec=", pos)) != std::string::npos) {
    ++pos;
    const size_t end = text.find('\n', pos);
    // On a last line without a line break end is npos; the length is then larger than what is
    // left, and substr takes the rest of the text.
    if (text.substr(pos, end - pos).find(" -m kelmora.gui") != std::string::npos) return true;
  }
  return false;
}

// A Windows shell link that this module saved: the shell link header, and its description
// or what it starts (the launcher, or the interpreter with "-m kelmora.gui").
bool our_link_file(const std::string& data) {
  static const unsigned char header[20] = {0x4c, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0x46};
  // The comparison is given its length because the header holds zero bytes, at which a C string
  // would end.
  if (data.size() < 76 || data.compare(0, 20, reinterpret_cast<const char*>(header), 20) != 0) return false;
  for (const char* mark : {kDescription, "-m kelmora.gui", "kelmora-gui.exe"}) {
    std::string wide;  // the shell stores its strings as UTF-16
    // Each character is followed by a zero byte, its little-endian UTF-16 form: "-m" becomes 2d 00
    // 6d 00. This holds for ASCII only, so the marks must stay ASCII.
    for (const char* c = mark; *c; ++c) wide += std::string{*c, '\0'};
    if (data.find(wide) != std::string::npos || data.find(mark) != std::string::npos) return true;
  }
  return false;
}

// The one definition of the bundle's place, shared by the code that makes it and the code that
// recognises it.
Obj bundle_path() { return join(home(), "Applications", "Kelmora.app"); }

// Whether a shortcut place holds what this module made there; only that is removed.
bool ours(const Obj& path) {
  const std::string name = fspath(path);
  auto ends = [&](std::string_view s) { return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0; };
  if (ends(".app")) {
    Obj app = bundle_path();
    // Tested before isdir, which follows links and would take the link for a folder. Both sides
    // are resolved, so a home folder reached through a link still compares equal, and a link whose
    // bundle is already gone is still recognised. A link at the bundle's own place would equal
    // itself once resolved, hence the first condition.
    if (test("islink", path))  // the desktop link to the bundle; no link is made in the bundle's place
      return !(path == app) && ospath().attr("realpath")(path) == ospath().attr("realpath")(app);
    if (!test("isdir", path)) return false;
    Obj plist = join(path, "Contents", "Info.plist");
    if (!test("isfile", plist)) return false;
    auto text = small_file(plist);
    return text && text->find(kBundleIdLine) != std::string::npos;
  }
  const bool entry = ends(".desktop"), link = ends(".lnk");
  // isfile follows links, so a linked entry is judged by the content of the file it leads to.
  if ((!entry && !link) || !test("isfile", path)) return false;
  auto data = small_file(path);
  return data && (entry ? our_entry(*data) : our_link_file(*data));
}

// A non-zero exit does not raise here, so a caller that cares must look at returncode. Running
// past the timeout ends the process and raises TimeoutExpired; a missing powershell raises an
// OSError.
Obj powershell(const std::string& command, int timeout) {
  Obj args = list({str("powershell"), str("-NoProfile"), str("-NonInteractive"), str("-Command"), str(command)});
  return import("subprocess").attr("run")(args, "capture_output"_a = true, "text"_a = true, "timeout"_a = timeout);
}

Obj module_file() { return import("importlib.util").attr("find_spec")(KX_MODULE_NAME).attr("origin"); }

// The folder holding the kelmora package this module belongs to, when the interpreter does not
// look there by itself (its site folders): a shortcut then names it, so that it starts this
// program, from a build tree or an install prefix alike. Empty otherwise.
std::string package_path() {
  Obj here = ospath().attr("realpath")(module_file());
  // Three steps up, from the file past gui and kelmora: /opt/k/lib/kelmora/gui/shortcut.so gives
  // /opt/k/lib. The count depends on how deep the module lies in the package.
  Obj root = ospath().attr("dirname")(ospath().attr("dirname")(ospath().attr("dirname")(here)));
  Obj site = import("site");
  Obj known = builtin("list")(site.attr("getsitepackages")());
  append(known, site.attr("getusersitepackages")());
  // The module's path was resolved above, so the site folders are resolved too; otherwise one
  // reached through a link would not match.
  for (const Obj& dir : to_vector(known))
    if (ospath().attr("realpath")(dir) == root) return "";
  return root.as<std::string>();
}

}  // namespace

KX_MODULE(m) {
  // The icons folder is expected beside the module's own file. The functions below read this
  // attribute each time they need an icon.
  m.add_obj("ICON_DIR", join(ospath().attr("dirname")(ospath().attr("abspath")(module_file())), "icons"));

  m.def("windows_script", "target, args, icon, home, desktop=True, menu=True", [](Args& a) {
    return str(windows_script(a["target"].as<std::string>(), a["args"].as<std::string>(), a["icon"].as<std::string>(),
                              a["home"].as<std::string>(), a["desktop"].truthy(), a["menu"].truthy()));
  }, "The one-line PowerShell program that saves 'Kelmora.lnk' on the desktop and/or in the\n"
     "Start menu programs folder.");

  m.def("_python_gui", "", [](Args&) -> Obj {
    Obj exe = import("sys").attr("executable");
    if (on("win32")) {
      // pythonw.exe runs without a console window, which python.exe would open beside the program.
      Obj gui = join(ospath().attr("dirname")(exe), "pythonw.exe");
      if (test("exists", gui)) return gui;
    }
    return exe;
  }, "The interpreter that starts the Windows shortcut when the launcher is missing.");

  m.def("_shortcut_paths", "", [](Args&) -> Obj {
    Obj out = list();
    if (on("win32")) {
      const Obj caught = tuple({Obj::borrow(PyExc_OSError), import("subprocess").attr("TimeoutExpired")});
      for (const char* folder : {"Desktop", "Programs"}) {
        Obj found;
        try {
          found = powershell(std::string("[Environment]::GetFolderPath('") + folder + "')", kFolderTimeout).attr("stdout");
        } catch (const error_already_set&) {
          // A failure costs only this folder; the loop goes on to the other one. Other errors,
          // such as KeyboardInterrupt, pass through.
          if (clear_error_if(caught)) continue;
          throw;
        }
        Obj dir = found.truthy() ? found.attr("strip")() : str("");
        // An empty answer is skipped, because joining it would give a bare Kelmora.lnk, a path
        // relative to the current folder.
        if (dir.truthy()) append(out, join(dir, "Kelmora.lnk"));
      }
      return out;
    }
    Obj h = home();
    if (on("darwin")) {
      append(out, join(h, "Desktop", "Kelmora.app"));
      append(out, join(h, "Applications", "Kelmora.app"));
    } else {
      append(out, join(h, ".local", "share", "applications", "kelmora.desktop"));
      append(out, join(h, "Desktop", "kelmora.desktop"));
    }
    return out;
  }, "Every place where this platform's shortcut may have been put.");

  m.def("_windows", "desktop=True, menu=True", [](Args& a) -> Obj {
    const bool desktop = a["desktop"].truthy(), menu = a["menu"].truthy();
    Obj scripts = import("sysconfig").attr("get_path")("scripts");
    Obj launcher = join(scripts.truthy() ? scripts : str(""), "kelmora-gui.exe");
    Obj target = launcher, arguments = str("");
    // The launcher needs no arguments, while the interpreter has to be told which module to run.
    // our_link_file has a mark for both forms.
    if (!test("exists", launcher)) {
      target = fn(a, "_python_gui")();
      arguments = str("-m kelmora.gui");
    }
    Obj icon = join(fn(a, "ICON_DIR"), "kelmora.ico");
    Obj script = fn(a, "windows_script")(target, arguments, icon, home(), desktop, menu);
    const Obj timeout = import("subprocess").attr("TimeoutExpired");
    Obj result;
    try {
      result = powershell(script.as<std::string>(), kCreateTimeout);
    } catch (const error_already_set&) {
      // Only the timeout is reworded. A PowerShell that cannot be started goes to the caller as
      // the OSError it is.
      if (!clear_error_if(timeout)) throw;
      throw RuntimeError("Could not create the shortcut:\nPowerShell did not finish within " +
                         std::to_string(kCreateTimeout) + " seconds.");
    }
    if (result.attr("returncode").truthy()) {
      Obj err = result.attr("stderr");
      Obj text = err.truthy() ? err : result.attr("stdout");
      throw RuntimeError("Could not create the shortcut:\n" + (text.is_none() ? std::string() : text.as<std::string>()));
    }
    std::string places;
    if (desktop) places = "on the desktop";
    // Desktop alone gives "on the desktop", menu alone "in the Start menu", and both "on the
    // desktop and in the Start menu".
    if (menu) places += places.empty() ? "in the Start menu" : " and in the Start menu";
    return str("Created 'Kelmora' shortcuts " + places + ".");
  }, "Makes the Windows shortcuts; returns the message or raises.");

  m.def("_linux", "desktop=True, menu=True", [](Args& a) -> Obj {
    const bool desktop = a["desktop"].truthy(), menu = a["menu"].truthy();
    const std::string entry = desktop_entry(import("sys").attr("executable").as<std::string>(), package_path(),
                                            join(fn(a, "ICON_DIR"), "kelmora.png").as<std::string>());
    std::vector<Obj> targets;
    if (menu) {
      Obj apps = join(home(), ".local", "share", "applications");
      // The menu folder is created when missing, whereas a missing Desktop folder is left out of
      // the targets below.
      os().attr("makedirs")(apps, "exist_ok"_a = true);
      targets.push_back(join(apps, "kelmora.desktop"));
    }
    Obj folder = join(home(), "Desktop");
    if (desktop && test("isdir", folder)) targets.push_back(join(folder, "kelmora.desktop"));
    // Reached only without the menu, since that always adds a target.
    if (targets.empty()) return str("No desktop folder found; no shortcut made.");
    Obj stat = import("stat");
    std::string names, note;
    for (const Obj& t : targets) {
      write_text(t, entry);
      Obj mode = stat.attr("S_IMODE")(os().attr("stat")(t).attr("st_mode"));
      // Adds the execute bits and keeps the rest of the mode: 0644 becomes 0755.
      os().attr("chmod")(t, Obj::steal(PyNumber_Or(mode.get(), integer(0111).get())));
      if (!names.empty()) names += " and ";
      names += t.as<std::string>();
      if (desktop && t.attr("startswith")(folder).truthy())
        note = " On GNOME, right-click the desktop icon once and choose 'Allow Launching'.";
    }
    return str("Created " + names + "." + note);
  }, "Writes the desktop entries; returns the message or raises.");

  m.def("_macos", "desktop=True", [](Args& a) -> Obj {
    Obj app = bundle_path();
    Obj macos = join(app, "Contents", "MacOS");
    // This also creates Contents, which the property list below is written into.
    os().attr("makedirs")(macos, "exist_ok"_a = true);
    Obj launcher = join(macos, "Kelmora");
    write_text(launcher, launcher_script(import("sys").attr("executable").as<std::string>(), package_path()));
    os().attr("chmod")(launcher, integer(0755));
    write_text(join(app, "Contents", "Info.plist"), info_plist());
    Obj resources = join(app, "Contents", "Resources");
    os().attr("makedirs")(resources, "exist_ok"_a = true);
    import("shutil").attr("copy")(join(fn(a, "ICON_DIR"), "kelmora.png"), join(resources, "kelmora.png"));
    std::string note;
    Obj link = join(home(), "Desktop", "Kelmora.app");
    if (a["desktop"].truthy() && test("isdir", ospath().attr("dirname")(link))) {
      const Obj caught = Obj::borrow(PyExc_OSError);
      try {
        // Only an old link is replaced. A real file or folder in that place stays: symlink then
        // raises an OSError, which is dropped, and the message reports the bundle without the
        // link.
        if (test("islink", link)) os().attr("remove")(link);
        os().attr("symlink")(app, link);
        note = " Linked it on the desktop (" + link.as<std::string>() + ").";
      } catch (const error_already_set&) {
        if (!clear_error_if(caught)) throw;
      }
    }
    return str("Created " + app.as<std::string>() + "." + note +
               " Open it from Finder (Go, Home, Applications) and drag it to the Dock to keep it.");
  }, "Makes the application bundle and, when asked and possible, its link on the desktop;\n"
     "returns the message or raises.");

  m.def("create_shortcut", "desktop=True, menu=True", [](Args& a) -> Obj {
    Obj desktop = a["desktop"], menu = a["menu"];
    if (!desktop.truthy() && !menu.truthy()) return str("No shortcut requested.");
    if (on("win32")) return fn(a, "_windows")(desktop, menu);
    // The bundle is made whichever of the two was asked for; desktop decides only about the link,
    // so menu alone gives a bundle without one.
    if (on("darwin")) return fn(a, "_macos")(desktop);
    return fn(a, "_linux")(desktop, menu);
  }, "Makes the shortcuts of this platform: on the desktop and/or in the application menu.\n"
     "Returns a one-line message.");

  m.def("remove_shortcut", "", [](Args& a) -> Obj {
    const Obj caught = Obj::borrow(PyExc_OSError);
    std::vector<std::string> removed;
    for (const Obj& path : to_vector(fn(a, "_shortcut_paths")())) {
      // Each place has its own try, so an OSError at one leaves the others to be handled. A path
      // enters the list only after its removal succeeded, so the message names nothing that is
      // still there.
      try {
        if (!ours(path)) continue;
        // The link test comes first, so a desktop link is removed itself and the bundle behind it
        // is not touched; rmtree refuses links and is kept for the bundle folder.
        if (test("islink", path) || test("isfile", path)) os().attr("remove")(path);
        else if (test("isdir", path)) import("shutil").attr("rmtree")(path);
        else continue;
        removed.push_back(path.as<std::string>());
      } catch (const error_already_set&) {
        if (!clear_error_if(caught)) throw;
      }
    }
    if (removed.empty()) return str("No shortcuts found.");
    std::string text = "Removed ";
    for (size_t i = 0; i < removed.size(); ++i) text += (i ? ", " : "") + removed[i];
    return str(text + ".");
  }, "Removes every shortcut of this platform that this program made. Returns a one-line message.");
}
