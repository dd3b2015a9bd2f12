// kelmora.gui.fonts: the interface typeface. The delivered Inter files are registered for
// this process only; the Tk and plotting families are chosen from what is installed.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kx_py.hpp"

using namespace kx::py;

namespace {

const char* const kUiFamilies[] = {"SF Pro Text", "SF Pro",    "SF Pro Display", "Inter",      "Segoe UI Variable Text",
                                   "Segoe UI",    "Cantarell", "Noto Sans",      "DejaVu Sans"};
const char* const kMacPlotFamilies[] = {"SF Pro Text", "SF Pro", ".SF NS", "Helvetica Neue"};
constexpr long kFrPrivate = 0x10;

// The platform is decided at every call, so that one machine can exercise every branch.
std::string platform() { return import("sys").attr("platform").as<std::string>(); }

// Registers one file for this process. Returns false when registration must stop (no
// library, a failed load, a missing function); *added tells whether the file was taken.
bool register_file(const std::string& os_name, const Obj& path, bool* added) {
  Obj ctypes = import("ctypes");
  *added = false;
  try {
    if (os_name == "win32") {
      // gdi32's AddFontResourceExW(path, FR_PRIVATE, 0): the number of fonts added.
      Obj add = ctypes.attr("windll").attr("gdi32").attr("AddFontResourceExW");
      *added = add(ctypes.attr("c_wchar_p")(path), kFrPrivate, 0).truthy();
      return true;
    }
    Obj name = import("ctypes.util").attr("find_library")("fontconfig");
    if (name.is_none()) return false;
    Obj lib = ctypes.attr("CDLL")(name);
    // FcConfigAppFontAddFile(config, file): FcTrue when the font was added to the
    // application fonts of the current configuration (config NULL).
    Obj fn = lib.attr("FcConfigAppFontAddFile");
    fn.setattr("argtypes", list({ctypes.attr("c_void_p"), ctypes.attr("c_char_p")}));
    fn.setattr("restype", ctypes.attr("c_int"));
    *added = fn(none(), path.attr("encode")("utf-8")).truthy();
    return true;
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_OSError) || clear_error_if(PyExc_AttributeError)) return false;
    throw;
  }
}

// The families fontconfig knows that have the glyphs of a language (fontconfig's language
// tag, e.g. "ja", "zh-cn"), upright sans families first, then the others, each group sorted by
// name. Empty without fontconfig (loaded when asked, so that the module needs no library).
std::vector<std::string> fontconfig_families(const std::string& lang) {
  struct FontSet {
    int nfont, sfont;
    void** fonts;
  };
  static void* lib = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) return {};
  auto sym = [](const char* name) { return dlsym(lib, name); };
  auto parse = reinterpret_cast<void* (*)(const unsigned char*)>(sym("FcNameParse"));
  auto build = reinterpret_cast<void* (*)(const char*, ...)>(sym("FcObjectSetBuild"));
  auto list = reinterpret_cast<FontSet* (*)(void*, void*, void*)>(sym("FcFontList"));
  auto get = reinterpret_cast<int (*)(void*, const char*, int, unsigned char**)>(sym("FcPatternGetString"));
  auto free_set = reinterpret_cast<void (*)(FontSet*)>(sym("FcFontSetDestroy"));
  auto free_pat = reinterpret_cast<void (*)(void*)>(sym("FcPatternDestroy"));
  auto free_os = reinterpret_cast<void (*)(void*)>(sym("FcObjectSetDestroy"));
  if (!parse || !build || !list || !get || !free_set || !free_pat || !free_os) return {};
  std::string query = ":lang=" + lang;
  void* pat = parse(reinterpret_cast<const unsigned char*>(query.c_str()));
  if (!pat) return {};
  void* os = build("family", static_cast<char*>(nullptr));
  FontSet* fs = os ? list(nullptr, pat, os) : nullptr;
  std::vector<std::string> sans, other;
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      unsigned char* family = nullptr;
      if (get(fs->fonts[i], "family", 0, &family) != 0 || !family) continue;
      std::string f(reinterpret_cast<char*>(family));
      bool plain = f.find("Sans") != std::string::npos && f.find("Mono") == std::string::npos;
      auto& into = plain ? sans : other;
      if (std::find(into.begin(), into.end(), f) == into.end()) into.push_back(f);
    }
    free_set(fs);
  }
  if (os) free_os(os);
  free_pat(pat);
  std::sort(sans.begin(), sans.end());
  std::sort(other.begin(), other.end());
  sans.insert(sans.end(), other.begin(), other.end());
  return sans;
}

// The families that write the script of a language (the interface's when code is empty).
Obj candidates(const Obj& code) { return import("kelmora.gui.translations").attr("font_candidates")(code); }

// The language code given, or the interface's.
Obj lang_code(const Obj& code) {
  return code.truthy() ? code : import("kelmora.gui.translations").attr("language")();
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "The interface typeface: San Francisco where installed (Tk's default on macOS), else the\n"
        "delivered Inter, registered for this process only; the family of the interface's text\n"
        "and the plotting library's families for a language.");
  Obj os_path = import("os").attr("path");
  Obj origin = import("importlib.util").attr("find_spec")(m.name()).attr("origin");
  m.add("FONT_DIR", os_path.attr("join")(os_path.attr("dirname")(origin), "fonts"));
  m.add("BUNDLED", tuple({str("Inter-Regular.otf"), str("Inter-Bold.otf")}));
  std::vector<Obj> ui;
  for (const char* f : kUiFamilies) ui.push_back(str(f));
  m.add("UI_FAMILIES", list(ui));
  m.add("_registered", list());
  m.add("FR_PRIVATE", kFrPrivate);

  m.def(
      "_tk_families", "root",
      [](Args& a) -> Obj {
        try {
          return builtin("set")(import("tkinter.font").attr("families")(a["root"]));
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_Exception)) return none();
          throw;
        }
      },
      "The set of font families of root's display, or None when Tk cannot tell.");

  m.def(
      "register_bundled", "",
      [](Args& a) -> Obj {
        Obj mod = a.module();
        Obj registered = mod.attr("_registered");
        std::string os_name = platform();
        if (registered.len() > 0 || os_name == "darwin") return builtin("list")(registered);
        Obj path_mod = import("os").attr("path");
        for (const Obj& name : to_vector(mod.attr("BUNDLED"))) {
          Obj path = path_mod.attr("join")(mod.attr("FONT_DIR"), name);
          if (!path_mod.attr("exists")(path).truthy()) continue;
          bool added = false;
          bool go_on = register_file(os_name, path, &added);
          if (added) append(registered, path);
          if (!go_on) break;
        }
        return builtin("list")(registered);
      },
      "Registers the delivered typeface files for this process (once); returns their paths.");

  m.def(
      "families_for", "lang",
      [](Args& a) -> Obj {
        std::string lang = a["lang"].as<std::string>();
        if (lang == "zh") lang = "zh-cn";  // the interface's Chinese is simplified
        std::vector<Obj> out;
        if (platform() != "win32" && platform() != "darwin")
          for (const std::string& f : fontconfig_families(lang)) out.push_back(str(f));
        return list(out);
      },
      "The installed families that write a language's script (fontconfig), plain sans faces\n"
      "first; empty where fontconfig cannot tell.");

  m.def(
      "ui_family", "root",
      [](Args& a) -> Obj {
        if (platform() == "darwin") return str("");
        Obj have = a.module().attr("_tk_families")(a["root"]);
        if (have.is_none()) return str("");
        for (const Obj& f : to_vector(a.module().attr("UI_FAMILIES")))
          if (have.contains(f)) return f;
        return str("");
      },
      "The family for the interface's text, or '' to keep Tk's default font.");

  m.def(
      "plot_families", "",
      [](Args& a) -> Obj {
        Obj out = list();
        Obj manager;
        try {
          manager = import("matplotlib.font_manager").attr("fontManager");
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_Exception)) return out;
          throw;
        }
        bool mac = platform() == "darwin";
        if (!mac) {
          for (const Obj& path : to_vector(a.module().attr("_registered"))) {
            try {
              manager.attr("addfont")(path);
            } catch (const error_already_set&) {
              if (clear_error_if(PyExc_OSError) || clear_error_if(PyExc_RuntimeError) ||
                  clear_error_if(PyExc_ValueError))
                continue;
              throw;
            }
          }
        }
        Obj known = builtin("set")();
        for (const Obj& entry : to_vector(manager.attr("ttflist"))) known.attr("add")(entry.attr("name"));
        std::vector<Obj> cands;
        if (mac) {
          for (const char* f : kMacPlotFamilies) cands.push_back(str(f));
        } else {
          cands = to_vector(a.module().attr("UI_FAMILIES"));
        }
        for (const Obj& c : cands)
          if (known.contains(c) && !out.contains(c)) append(out, c);
        return out;
      },
      "The families for the plotting library, most wanted first (registered files added).");

  m.def(
      "tk_font_family", "root, code=''",
      [](Args& a) -> Obj {
        Obj root = a["root"];
        std::vector<Obj> cands = to_vector(candidates(a["code"]));
        if (cands.empty()) return a.module().attr("ui_family")(root);
        Obj fonts = a.module();
        Obj have = fonts.attr("_tk_families")(root);
        if (have.is_none()) return str("");
        for (const Obj& c : cands)
          if (have.contains(c)) return c;
        // None of the known families: any installed one that has the script's glyphs.
        for (const Obj& c : to_vector(fonts.attr("families_for")(lang_code(a["code"]))))
          if (have.contains(c)) return c;
        return fonts.attr("ui_family")(root);
      },
      "The family for the interface's text in a language, or '' to keep Tk's default.");

  m.def(
      "configure_matplotlib", "code=''",
      [](Args& a) -> Obj {
        Obj manager;
        try {
          import("matplotlib");
          manager = import("matplotlib.font_manager");
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_Exception)) return none();
          throw;
        }
        Obj mpl = import("matplotlib");
        Obj ui = a.module().attr("plot_families")();
        Obj known = builtin("set")();
        for (const Obj& entry : to_vector(manager.attr("fontManager").attr("ttflist")))
          known.attr("add")(entry.attr("name"));
        Obj extra = list();
        for (const Obj& c : to_vector(candidates(a["code"])))
          if (known.contains(c)) append(extra, c);
        if (extra.len() == 0 && candidates(a["code"]).len() > 0)
          for (const Obj& c : to_vector(a.module().attr("families_for")(lang_code(a["code"]))))
            if (known.contains(c)) {
              append(extra, c);
              break;
            }
        Obj families = list();
        if (extra.len() == 0) {
          for (const Obj& f : to_vector(ui)) append(families, f);
          append(families, "DejaVu Sans");
        } else {
          append(families, "DejaVu Sans");
          for (const Obj& f : to_vector(extra)) append(families, f);
        }
        // Behind the language's own faces, one face of each other script the interface offers:
        // a name typed in Chinese or Hindi (a boundary, a body) is drawn in any language.
        for (const char* other : {"zh", "ja", "hi", "kn"})
          for (const Obj& c : to_vector(candidates(str(other))))
            if (known.contains(c)) {
              if (!families.contains(c)) append(families, c);
              break;
            }
        mpl.attr("rcParams").set_item("font.family", families);
        // Devanagari and Kannada, which it draws letter by letter, are drawn shaped on the screen;
        // Arabic and Hebrew, which it draws in stored order, read from the right everywhere.
        import("kelmora.gui.widgets").attr("shape_plot_texts")();
        import("kelmora.gui.widgets").attr("bidi_plot_texts")();
        return none();
      },
      "Sets the plotting library's font families for a language, then one face of each other\n"
      "script the interface offers (nothing without the library), and has it draw Devanagari\n"
      "and Kannada shaped on raster output and right-to-left texts in visual order.");
}
