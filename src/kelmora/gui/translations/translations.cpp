// kelmora.gui.translations: the interface language, its catalogue and the translation
// functions; typefaces that can write the scripts of the current language.
#include "kx_py.hpp"

using namespace kx::py;

namespace {

struct Language {
  const char* code;
  const char* name;
};
const Language kLanguages[] = {
    {"en", "English (UK)"}, {"fr", "Français"}, {"de", "Deutsch"}, {"es", "Español"},  {"it", "Italiano"},
    {"pt", "Português"},    {"hi", "हिन्दी"},    {"kn", "ಕನ್ನಡ"},    {"zh", "简体中文"}, {"ja", "日本語"},
};

struct ScriptFonts {
  const char* code;
  std::vector<const char*> families;
};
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

bool is_language_code(const Obj& code) {
  for (const Language& l : kLanguages)
    if (code == str(l.code)) return true;
  return false;
}

Obj current(const Args& a) { return a.module().attr("_language"); }

Obj candidates(const Args& a, const Obj& code) {
  Obj c = code.truthy() ? code : current(a);
  Obj fonts = a.module().attr("_FONTS");
  if (PyUnicode_Check(c.get()) && fonts.contains(c)) return fonts[c];
  return tuple(std::vector<Obj>{});
}

// The language asked for, else the current one.

// The current catalogue's entry under key, else text itself.
Obj lookup(const Args& a, const Obj& key, const Obj& text) {
  Obj cat = a.module().attr("_catalogue");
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
  m.add("LOCALE_DIR", os_path.attr("join")(os_path.attr("dirname")(os_path.attr("abspath")(origin)), "locale"));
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
        mod.setattr("_catalogue", dict());
        mod.setattr("_language", "en");
        Obj code = a["code"];
        if (!code.truthy()) return str("en");
        Obj text = builtin("str")(code);
        // Only the codes of LANGUAGES name a file: any other text stays away from the file system.
        if (text == str("en") || !is_language_code(text)) return str("en");
        Obj path = import("os").attr("path").attr("join")(mod.attr("LOCALE_DIR"), add(text, str(".json")));
        Obj data = read_json_file(path);
        if (data.is_null() || !PyDict_Check(data.get())) return str("en");
        Obj catalogue = dict();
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
}
