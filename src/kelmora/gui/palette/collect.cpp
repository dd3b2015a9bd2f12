// The commands that the command search offers, gathered afresh each time its list opens:
// the enabled entries of the main window's menus (post commands run first, so menus that
// fill themselves hold their current entries), the toolbar's context group, switches to the
// themes not in use, then the help topics. Nothing is kept between calls.
#include "palette.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::palette {
namespace {

// (theme, label) of the theme switches, in the order offered.
const std::pair<const char*, const char*> kThemes[] = {
    {"light", N_("Use the light theme")},
    {"dark", N_("Use the dark theme")},
    {"contrast", N_("Use the high-contrast theme")},
};

// A failed Tk call or widget lookup: TclError, or KeyError from nametowidget.
Obj lookup_errors() { return tuple({gui::tk().attr("TclError"), builtin("KeyError")}); }

Obj join_path(const std::vector<Obj>& path) {
  return str(" > ").attr("join")(list(path));
}

// The icon of a menu label in the current language, or None.
Obj menu_icon(const Obj& label) {
  Obj icons = import("kelmora.gui.palette").attr("MENU_ICONS");
  for (auto& [key, icon] : items(icons))
    if (gui::tr(key) == label) return icon;
  return none();
}

void walk(const Obj& root, const Obj& menu, const std::vector<Obj>& path, const Obj& out) {
  Obj errors = lookup_errors();
  Obj last;
  try {
    Obj post = builtin("str")(menu.attr("cget")("postcommand"));
    if (post.truthy()) root.attr("tk").attr("eval")(post);
    last = menu.attr("index")("end");
  } catch (const error_already_set&) {
    if (clear_error_if(errors)) return;
    throw;
  }
  if (last.is_none()) return;
  long long n = last.as<long long>();
  for (long long i = 0; i <= n; ++i) {
    Obj label, accel;
    try {
      std::string type = builtin("str")(menu.attr("type")(i)).as<std::string>();
      if (type == "separator" || type == "tearoff") continue;
      label = builtin("str")(menu.attr("entrycget")(i, "label")).attr("strip")();
      bool disabled = builtin("str")(menu.attr("entrycget")(i, "state")).as<std::string>() == "disabled";
      if (type == "cascade") {
        // A disabled submenu offers nothing: its entries could still be invoked.
        if (disabled) continue;
        Obj sub = root.attr("nametowidget")(menu.attr("entrycget")(i, "menu"));
        std::vector<Obj> deeper = path;
        deeper.push_back(label);
        walk(root, sub, deeper, out);
        continue;
      }
      if (disabled || !label.truthy()) continue;
      Obj a = menu.attr("entrycget")(i, "accelerator");
      accel = (a.is_none() || !a.truthy()) ? str("") : builtin("str")(a);
    } catch (const error_already_set&) {
      if (clear_error_if(errors)) continue;
      throw;
    }
    Obj run = gui::callable([menu, i](const std::vector<Obj>&) { return menu.attr("invoke")(i); }, "invoke");
    append(out, make_command(label, join_path(path), run, accel, menu_icon(label), str("")));
  }
}

Obj collect(const gui::AppRef& app) {
  Obj out = list();
  Obj root = app.root();
  Obj errors = lookup_errors();
  try {
    Obj name = builtin("str")(root.attr("cget")("menu"));
    if (name.truthy()) walk(root, root.attr("nametowidget")(name), {}, out);
  } catch (const error_already_set&) {
    if (!clear_error_if(errors)) throw;
  }

  Obj toolbar = str(gui::tr("Toolbar"));
  Obj entries = app.context_or(none()).attr_or("entries", none());
  if (!entries.is_none()) {
    for (const Obj& row : to_vector(entries)) {
      std::vector<Obj> e = gui::unpack(row, 5);
      Obj where = builtin("str")(e[4]);
      Obj path = where.truthy() ? add(add(toolbar, str(" > ")), where) : toolbar;
      append(out, make_command(e[1], path, e[3], str(""), e[2], add(str("tool|"), builtin("str")(e[0]))));
    }
  }

  Obj current = app.settings().attr("get")("theme", "light");
  Obj prefs = str(gui::tr("Preferences"));
  for (const auto& [theme, text] : kThemes) {
    if (current == str(theme)) continue;
    std::string t = theme;
    Obj run = gui::callable([app, t](const std::vector<Obj>&) { return app.set_theme(t); }, "set_theme");
    append(out, make_command(gui::tr(str(text)), prefs, run, str(""), str("settings"), str("theme|" + t)));
  }

  Obj failure = builtin("Exception");
  try {
    Obj help = import("kelmora.gui.palette").attr("help_topics")(app);
    out.attr("extend")(help);
  } catch (const error_already_set&) {
    // Help topics that cannot be made leave the commands as they are.
    if (!clear_error_if(failure)) throw;
  }
  return out;
}

}  // namespace

void add_collect(Module& m) {
  Obj themes = list();
  for (const auto& [theme, text] : kThemes) append(themes, tuple({str(theme), str(text)}));
  m.add_obj("THEMES", themes);
  m.def("menu_commands", "root, menu, path, out", [](Args& a) -> Obj {
    walk(a["root"], a["menu"], to_vector(a["path"]), a["out"]);
    return none();
  }, "Appends to out a Command for every enabled entry of menu and of the menus below it.");
  m.def("collect", "app", [](Args& a) { return collect(a["app"]); },
        "Every command available now (menus, the toolbar's context group, theme switches),\n"
        "then the help topics.");
}

}  // namespace kx::palette
