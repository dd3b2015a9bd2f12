// kelmora.gui.translations: the interface language, its catalogue and the translation
// functions; typefaces that can write the scripts of the current language.
#include "kx_py.hpp"

using namespace kx::py;

namespace {

// The code is also the stem of the catalogue's file name, so "fr" is read from fr.json in
// LOCALE_DIR. The name is written in the language itself and is never translated.
struct Language {
  const char* code;
  const char* name;
};
// The order here is the order of LANGUAGES and of the pairs that available returns. English needs
// no file, because its texts are the lookup keys themselves. A language added in a script of its
// own also needs a row in script_fonts, or the font functions treat it like English.
const Language kLanguages[] = {
    {"en", "English (UK)"}, {"fr", "Français"}, {"de", "Deutsch"}, {"es", "Español"},  {"it", "Italiano"},
    {"pt", "Português"},    {"hi", "हिन्दी"},    {"kn", "ಕನ್ನಡ"},    {"zh", "简体中文"}, {"ja", "日本語"},
};

struct ScriptFonts {
  const char* code;
  std::vector<const char*> families;
};
// Families are listed in order of preference, since callers take the first one that is installed.
// Languages without a row, such as "fr", need no special face. The table is built on the first
// call and then shared by reference.
const std::vector<ScriptFonts>& script_fonts() {
  static const std::vector<ScriptFonts> table = {
      {"zh",
       {"Microsoft YaHei UI", "Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC", "Noto Sans SC",
        "Source Han Sans SC", "WenQuanYi Micro Hei", "SimHei"}},
      {"ja",
       {"Yu Gothic UI", "Meiryo UI", "Meiryo", "Hiragino Sans", "Hiragino Kaku Gothic ProN", "Noto Sans CJK JP",
        "Noto Sans JP", "Source Han Sans JP", "IPAexGothic", "TakaoPGothic"}},
      {"hi",
       {"Nirmala UI", "Kohinoor Devanagari", "Devanagari Sangam MN", "Noto Sans Devanagari", "Lohit Devanagari",
        "Mangal"}},
      {"kn", {"Nirmala UI", "Tunga", "Kannada Sangam MN", "Kannada MN", "Noto Sans Kannada", "Lohit Kannada"}},
  };
  return table;
}

// Compares by equality with the codes of the table, so "FR" or "fr-CA" does not match "fr".
bool is_language_code(const Obj& code) {
  for (const Language& l : kLanguages)
    if (code == str(l.code)) return true;
  return false;
}

Obj current(const Args& a) { return a.module().attr("_language"); }

// An empty code means the current language. The string test comes before the dictionary lookup
// because an unhashable argument, such as a list, would raise there. A language without a row
// gives an empty tuple, which callers read as "no special script".
Obj candidates(const Args& a, const Obj& code) {
  Obj c = code.truthy() ? code : current(a);
  Obj fonts = a.module().attr("_FONTS");
  if (PyUnicode_Check(c.get()) && fonts.contains(c)) return fonts[c];
  return tuple(std::vector<Obj>{});
}

// The language asked for, else the current one.
Obj lang_code(const Args& a, const Obj& code) { return code.truthy() ? code : current(a); }

// The current catalogue's entry under key, else text itself.
Obj lookup(const Args& a, const Obj& key, const Obj& text) {
  Obj cat = a.module().attr("_catalogue");
  // With English in use the catalogue is empty, so this falls through to the text. For trc the key
  // and the text differ: a missing "context|text" entry shows the plain text, not the joined key.
  return cat.contains(key) ? cat[key] : text;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "Translations of the interface into ten languages, and the typefaces that write them.\n"
        "\n"
        "tr(text) translates now; N_(text) marks a text of a table for translation when shown;\n"
        "trc(context, text) and NC_(context, text) do the same for a text whose translation\n"
        "depends on where it is used. Catalogues are locale/<code>.json beside this module.");

  std::vector<Obj> langs;
  for (const Language& l : kLanguages) langs.push_back(tuple({str(l.code), str(l.name)}));
  m.add("LANGUAGES", list(langs));

  Obj os_path = import("os").attr("path");
  Obj origin = import("importlib.util").attr("find_spec")(m.name()).attr("origin");
  // The path is made absolute once, at import, so a later change of working directory does not
  // move the catalogue folder.
  m.add("LOCALE_DIR", os_path.attr("join")(os_path.attr("dirname")(os_path.attr("abspath")(origin)), "locale"));
  // These two attributes are the whole language state. set_language replaces them together, and
  // the other functions read them afresh on every call.
  m.add("_language", "en");
  m.add("_catalogue", dict());

  Obj fonts = dict();
  for (const ScriptFonts& f : script_fonts()) {
    std::vector<Obj> fams;
    for (const char* name : f.families) fams.push_back(str(name));
    fonts.set_item(f.code, tuple(fams));
  }
  m.add("_FONTS", fonts);

  m.def(
      "available", "",
      [](Args& a) {
        Obj dir = a.module().attr("LOCALE_DIR");
        Obj path = import("os").attr("path");
        Obj out = list();
        for (const Language& l : kLanguages) {
          // Only the file's existence is tested, so a listed language can still end in English if
          // set_language finds its content unusable.
          if (std::string(l.code) == "en" ||
              path.attr("exists")(path.attr("join")(dir, std::string(l.code) + ".json")).truthy())
            append(out, tuple({str(l.code), str(l.name)}));
        }
        return out;
      },
      "The languages whose catalogue is installed, English always, as (code, name) pairs.");

  m.def(
      "set_language", "code",
      [](Args& a) -> Obj {
        Obj mod = a.module();
        // English is put in place before anything can fail, so each early return below leaves a
        // matching pair of language and empty catalogue, not the previous language.
        mod.setattr("_catalogue", dict());
        mod.setattr("_language", "en");
        Obj code = a["code"];
        if (!code.truthy()) return str("en");
        Obj text = builtin("str")(code);
        // Only the codes of LANGUAGES name a file: any other text stays away from the file system.
        if (text == str("en") || !is_language_code(text)) return str("en");
        Obj path = import("os").attr("path").attr("join")(mod.attr("LOCALE_DIR"), add(text, str(".json")));
        Obj data = read_json_file(path);
        // Valid JSON whose top level is a list or a number is refused here too.
        if (data.is_null() || !PyDict_Check(data.get())) return str("en");
        Obj catalogue = dict();
        // Empty and non-string values are dropped so that they fall back to English instead of
        // showing a blank. From {"Mesh": "Netz", "Solve": ""} only "Mesh" is kept, and tr("Solve")
        // returns "Solve".
        for (auto& [k, v] : items(data))
          if (PyUnicode_Check(v.get()) && v.len() > 0) catalogue.set_item(k, v);
        mod.setattr("_catalogue", catalogue);
        mod.setattr("_language", text);
        return text;
      },
      "Switches the interface language; returns the code now in use ('en' when the\n"
      "catalogue of that code cannot be read or the code is not one of LANGUAGES).");

  m.def(
      "language", "", [](Args& a) { return current(a); }, "The code of the language in use.");

  m.def(
      "tr", "text", [](Args& a) { return lookup(a, a["text"], a["text"]); },
      "The translation of an English text in the current language, or the text itself.");
  m.def(
      "N_", "text", [](Args& a) { return a["text"]; },
      "Marks a text defined in a table for translation with tr when it is shown.");
  m.def(
      "trc", "context, text",
      [](Args& a) { return lookup(a, str("{}|{}").attr("format")(a["context"], a["text"]), a["text"]); },
      "The translation of a text in a context (catalogue key 'context|text'), or the text.");
  m.def(
      "NC_", "context, text", [](Args& a) { return a["text"]; },
      "Marks a text of a table that is translated with trc(context, text) when shown.");

  m.def(
      "font_candidates", "code=''", [](Args& a) { return candidates(a, a["code"]); },
      "The families that write the script of a language (the current one when empty).");
  m.def(
      "text_font", "",
      [](Args& a) -> Obj {
        std::string lang = builtin("str")(current(a)).as<std::string>();
        return str(lang == "hi" || lang == "zh" || lang == "ja" ? "TkDefaultFont" : "TkFixedFont");
      },
      "The Tk font for blocks of text in the current language.");

  m.def(
      "tk_font_family", "root, code=''",
      [](Args& a) -> Obj {
        Obj root = a["root"];
        std::vector<Obj> cands = to_vector(candidates(a, a["code"]));
        // No special script is needed, so the ordinary interface family serves.
        if (cands.empty()) return import("kelmora.gui.fonts").attr("ui_family")(root);
        Obj fonts = import("kelmora.gui.fonts");
        Obj have = fonts.attr("_tk_families")(root);
        if (have.is_none()) return str("");
        // The loop follows the order of preference, not the order of installation: for "ja" with
        // both Meiryo and Noto Sans JP present, Meiryo is returned.
        for (const Obj& c : cands)
          if (have.contains(c)) return c;
        // None of the known families: any installed one that has the script's glyphs.
        for (const Obj& c : to_vector(fonts.attr("families_for")(lang_code(a, a["code"]))))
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
          // An import that fails with an ordinary exception makes the call do nothing.
          // KeyboardInterrupt and SystemExit do not derive from Exception, so they are passed on.
          if (clear_error_if(PyExc_Exception)) return none();
          throw;
        }
        Obj mpl = import("matplotlib");
        Obj ui = import("kelmora.gui.fonts").attr("plot_families")();
        // The font list holds an entry per font file, so a family's name can recur for its bold or
        // italic faces; the set keeps it once.
        Obj known = builtin("set")();
        for (const Obj& entry : to_vector(manager.attr("fontManager").attr("ttflist")))
          known.attr("add")(entry.attr("name"));
        Obj extra = list();
        for (const Obj& c : to_vector(candidates(a, a["code"])))
          if (known.contains(c)) append(extra, c);
        // The wider search runs only for a language that has candidates of which none is known to
        // the library. For "fr" the candidates are empty, extra stays empty and the interface's
        // own families are used below.
        if (extra.len() == 0 && candidates(a, a["code"]).len() > 0)
          for (const Obj& c : to_vector(import("kelmora.gui.fonts").attr("families_for")(lang_code(a, a["code"]))))
            if (known.contains(c)) {
              append(extra, c);
              break;
            }
        Obj families = list();
        if (extra.len() == 0) {
          for (const Obj& f : to_vector(ui)) append(families, f);
          append(families, "DejaVu Sans");
        } else {
          // The library tries the families in turn for each missing glyph. With DejaVu Sans first,
          // Latin letters and digits keep their usual look and the script's faces fill in the
          // rest.
          append(families, "DejaVu Sans");
          for (const Obj& f : to_vector(extra)) append(families, f);
        }
        // Behind the language's own faces, one face of each other script the interface offers:
        // a name typed in Chinese or Hindi (a boundary, a body) is drawn in any language.
        for (const char* other : {"zh", "ja", "hi", "kn"})
          for (const Obj& c : to_vector(candidates(a, str(other))))
            if (known.contains(c)) {
              // The break is outside the test, so a face already listed counts for its script. If
              // "hi" has added Nirmala UI, "kn" finds the same family, adds nothing and stops.
              if (!families.contains(c)) append(families, c);
              break;
            }
        mpl.attr("rcParams").set_item("font.family", families);
        // Devanagari and Kannada, which it draws letter by letter, are drawn shaped on the screen.
        import("kelmora.gui.widgets").attr("shape_plot_texts")();
        return none();
      },
      "Sets the plotting library's font families for a language, then one face of each other\n"
      "script the interface offers (nothing without the library), and has it draw Devanagari\n"
      "and Kannada shaped on raster output.");
}
