// The menu bar (File, Edit, Run, View, Help), the File entries that the project menu under
// the title shares, the Open recent list filled each time it is shown, and the window icon.
// Menus are built at every build of the window, labels in the language in force; no entry is
// ever disabled: each command says itself why it does nothing. Each entry calls the window's
// method of its name, looked up when it is chosen.
#include "steps.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::app {
namespace {

// Builds the window's Tk menus from constant tables and direct calls, with commands that reach the
// window's methods by name. _menus creates the bar, has _file_items fill the File menu, then hands
// the bar to _other_menus, which appends the remaining menus and attaches the finished bar to the
// root window. The Open recent submenu starts empty and _fill_recent rebuilds it whenever it is
// posted, from the same settings list that _clear_recent empties. The free-rotation variable, the
// icon images and the bar are kept as attributes of the window.
enum class Accel { None, Keys, Plain };

// One table row, turned into a menu item by add_entries. With a null label the other fields are
// ignored. A labelled row with a null method runs save_project(as_new=True), so any new row needs
// a method unless it is meant to do exactly that.
struct Entry {
  const char* label;   // nullptr: a separator
  // Only the text shown beside the label; Tk binds no key from it. The keys that act are bound in
  // keys.cpp, so a changed shortcut has to be changed in both places.
  const char* accel;
  // Keys passes accel through the module's keys function, Plain shows it as written, and None
  // shows nothing even if accel is set. In these tables, combinations with Ctrl or Shift use Keys
  // and single keys use Plain.
  Accel kind;
  const char* method;  // App method called without arguments
};

// The File entries after Tutorials.
constexpr Entry kFileTail[] = {
    {N_("Save"), "Ctrl+S", Accel::Keys, "save_project"},
    {N_("Save as ..."), "Ctrl+Shift+S", Accel::Keys, nullptr},  // save_project(as_new=True)
    {nullptr, nullptr, Accel::None, nullptr},
    {N_("Import geometry (STEP, IGES, BREP, STL) ..."), "Ctrl+I", Accel::Keys, "import_dialog"},
    {N_("Open geometry file (.kxgeo) ..."), nullptr, Accel::None, "open_geometry"},
    {N_("Save geometry file (.kxgeo) ..."), nullptr, Accel::None, "save_geometry"},
    {N_("Export mesh (Gmsh or VTK) ..."), nullptr, Accel::None, "export_mesh"},
    {nullptr, nullptr, Accel::None, nullptr},
    {N_("Save image ..."), nullptr, Accel::None, "save_image"},
    {N_("Export results to VTK (ParaView) ..."), nullptr, Accel::None, "export_vtk"},
    {N_("Export results to CSV ..."), nullptr, Accel::None, "export_csv"},
    {nullptr, nullptr, Accel::None, nullptr},
    {N_("Quit"), "Ctrl+Q", Accel::Keys, "quit"},
};

// The labels are constants in the source language, marked by N_; add_entries translates them at
// each build, which is how a rebuilt menu follows a change of language.
constexpr Entry kEdit[] = {
    {N_("Undo"), "Ctrl+Z", Accel::Keys, "undo"},
    {N_("Redo"), "Ctrl+Y", Accel::Keys, "redo"},
    {nullptr, nullptr, Accel::None, nullptr},
    {N_("Preferences ..."), "Ctrl+,", Accel::Keys, "preferences"},
};

constexpr Entry kRun[] = {
    {N_("Generate mesh"), "Ctrl+M", Accel::Keys, "generate_mesh"},
    {N_("Show mesh quality"), nullptr, Accel::None, "show_quality"},
    {N_("Name faces ..."), nullptr, Accel::None, "name_faces"},
    {N_("Solve"), "F5", Accel::Plain, "solve"},
    {N_("Stop"), "Shift+F5", Accel::Keys, "stop"},
};

// The View entries after the free-rotation check item.
constexpr Entry kViewTail[] = {
    {N_("Full screen"), "F11", Accel::Plain, "toggle_fullscreen"},
    {N_("Show or hide the navigator"), "F9", Accel::Plain, "toggle_side_panel"},
    {N_("Show or hide the inspector"), "Shift+F9", Accel::Keys, "toggle_inspector"},
    {N_("Show or hide the messages, residuals and Python panel"), "F10", Accel::Plain, "toggle_bottom"},
    {nullptr, nullptr, Accel::None, nullptr},
    {N_("Python prompt"), nullptr, Accel::None, "focus_console"},
};

// key goes to the viewer as it stands and must not be translated; only label passes through
// gui::tr.
struct Direction {
  const char* key;
  const char* label;
  const char* accel;
};
constexpr Direction kDirections[] = {
    {"iso", N_("Isometric"), "I"}, {"x", N_("Along X"), "X"}, {"y", N_("Along Y"), "Y"}, {"z", N_("Along Z"), "Z"}};

constexpr long long kShownPath = 69;  // longer recent paths show their last 67 characters

// Without tearoff=False, Tk may put a tear-off line at index 0 and shift the index of each entry
// by one.
Obj new_menu(const Obj& parent) { return tk().attr("Menu")(parent, "tearoff"_a = false); }

// accel must not be null here; add_command checks that before it calls.
Obj accel_text(const char* accel, Accel kind) {
  if (kind == Accel::Keys) return mod().attr("keys")(accel);
  return str(accel);
}

// label must already be translated. The accelerator option is left out altogether when there is no
// text for it, so accel may be null with any kind.
void add_command(const Obj& menu, const std::string& label, const char* accel, Accel kind, const Obj& command) {
  if (accel && kind != Accel::None)
    menu.attr("add_command")("label"_a = label, "accelerator"_a = accel_text(accel, kind), "command"_a = command);
  else
    menu.attr("add_command")("label"_a = label, "command"_a = command);
}

// Appends the rows from begin up to but not including end, after whatever the menu already holds;
// equal pointers add nothing.
void add_entries(const Obj& self, const Obj& menu, const Entry* begin, const Entry* end) {
  for (const Entry* e = begin; e != end; ++e) {
    if (!e->label) {
      menu.attr("add_separator")();
      continue;
    }
    Obj command = e->method ? later(self, e->method) : action([self] { self.attr("save_project")("as_new"_a = true); }, "save_as");
    add_command(menu, gui::tr(e->label), e->accel, e->kind, command);
  }
}

// A command calling self.<method>(value), the value fixed now; looked up when chosen.
Obj call_with(const Obj& self, const char* method, const Obj& value) {
  // The command runs long after this call has returned, so it keeps its own copy of the name
  // instead of the caller's pointer.
  std::string name = method;
  return action(
      [self, name, value] { self.attr(name)(value); },
      method);
}

// A command showing the guide file in a window titled with title, translated when chosen.
Obj guide(const Obj& self, const char* file, const char* title) {
  // Callers mark title with N_ and do not translate it: gui::tr runs on it when the entry is
  // chosen, and a text already translated would be looked up a second time.
  std::string f = file, t = title;
  return action(
      [self, f, t] { self.attr("show_doc")(f, gui::tr(t.c_str())); },
      "show_doc");
}

}  // namespace

// Defines the menu methods on the class. They call one another through attributes of self, so an
// override in a subclass takes effect and the order of the definitions here does not matter.
void add_menus(Class& c) {
  c.def(
      "_menus", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj bar = new_menu(self.attr("root"));
        Obj file = new_menu(bar);
        self.attr("_file_items")(file);
        bar.attr("add_cascade")("label"_a = gui::tr("File"), "menu"_a = file);
        // Comes after the File cascade because the bar shows its menus in the order they were
        // added. The bar is not on the window until this call attaches it.
        self.attr("_other_menus")(bar);
        return none();
      },
      "Builds the menu bar: the File menu here, the others by _other_menus.");

  c.def(
      "_file_items", "self, menu",
      [](Args& a) -> Obj {
        Obj self = a.self(), menu = a["menu"];
        add_command(menu, gui::tr("Start a new drawing"), nullptr, Accel::None, later(self, "new_drawing"));
        add_command(menu, gui::tr("New ..."), "Ctrl+N", Accel::Keys, later(self, "new_project"));
        add_command(menu, gui::tr("Open ..."), "Ctrl+O", Accel::Keys, later(self, "open_project"));
        add_command(menu, gui::tr("Welcome window ..."), nullptr, Accel::None, later(self, "start_window"));

        Obj recent = new_menu(menu);
        // Tk runs postcommand just before it shows the submenu, so the list reflects the settings
        // and the files on disk at that moment, not those at the time of the build.
        recent.attr("configure")("postcommand"_a = action([self, recent] { self.attr("_fill_recent")(recent); }, "fill"));
        menu.attr("add_cascade")("label"_a = gui::tr("Open recent"), "menu"_a = recent);

        Obj templates = import("kelmora.gui.templates"), tutorials = import("kelmora.gui.tutorials");
        Obj categories = templates.attr("CATEGORY_LABEL"), titles = templates.attr("TEMPLATES");
        Obj templates_for = templates.attr("templates_for");
        Obj lessons = tutorials.attr("TUTORIALS"), tutorials_for = tutorials.attr("tutorials_for");
        Obj examples = new_menu(menu), guided = new_menu(menu);
        // One pass per dimension fills both trees. Examples nest as dimension, category, template;
        // tutorials sit directly under their dimension, with the category as a prefix of the
        // title.
        for (long long dim : {2LL, 3LL}) {
          Obj ex_dim = new_menu(examples), tu_dim = new_menu(guided);
          for (auto& [category, label] : items(categories)) {
            Obj shown = gui::tr(label);
            Obj sub = new_menu(ex_dim);
            // Each command holds its own i, so an entry opens its own template and not the last
            // one of the loop.
            for (const Obj& i : to_vector(templates_for(dim, category)))
              sub.attr("add_command")("label"_a = gui::tr(titles[i][0]), "command"_a = call_with(self, "open_template", i));
            ex_dim.attr("add_cascade")("label"_a = shown, "menu"_a = sub);
            for (const Obj& i : to_vector(tutorials_for(dim, category)))
              tu_dim.attr("add_command")("label"_a = add(add(shown, str(": ")), gui::tr(lessons[i]["title"])),
                                         "command"_a = call_with(self, "start_tutorial", i));
          }
          std::string d = std::to_string(dim) + "D";
          examples.attr("add_cascade")("label"_a = d, "menu"_a = ex_dim);
          guided.attr("add_cascade")("label"_a = d, "menu"_a = tu_dim);
        }
        menu.attr("add_cascade")("label"_a = gui::tr("Examples"), "menu"_a = examples);
        menu.attr("add_cascade")("label"_a = gui::tr("Tutorials"), "menu"_a = guided);
        add_entries(self, menu, std::begin(kFileTail), std::end(kFileTail));
        return none();
      },
      "Appends the File entries to menu (the menu bar's File menu and the project menu).");

  c.def(
      "_fill_recent", "self, menu",
      [](Args& a) -> Obj {
        Obj self = a.self(), menu = a["menu"];
        // The same menu object is filled at every posting; without this the entries of earlier
        // postings would pile up.
        menu.attr("delete")(0, "end");
        Obj exists = import("os.path").attr("exists");
        std::vector<Obj> paths;
        // A path whose file is gone is left out of the menu but stays in the settings, so it shows
        // again once the file is back.
        for (const Obj& p : to_vector(self.attr("settings").attr("get")("recent", list())))
          if (exists(p).truthy()) paths.push_back(p);
        if (paths.empty()) {
          // A placeholder with no command. The early return also leaves out Clear the list, even
          // when the settings still hold paths whose files are all gone.
          menu.attr("add_command")("label"_a = gui::tr("(none yet)"), "state"_a = "disabled");
          return none();
        }
        // Numbers count the paths shown: if the second of three stored files is gone, the third is
        // listed as 2.
        long long n = 0;
        for (const Obj& p : paths) {
          Obj text = builtin("str")(p);
          // A path of 69 characters is shown whole; one of 80 loses its first 13 and gets "..." in
          // front, 70 characters in all. The end is kept because it holds the file name.
          Obj shown = text.len() <= kShownPath ? text : add(str("..."), text.attr("__getitem__")(builtin("slice")(-67, none())));
          // The command gets the full path p, not the shortened text.
          menu.attr("add_command")("label"_a = add(str(std::to_string(++n) + "  "), shown),
                                   "command"_a = call_with(self, "open_project", p));
        }
        menu.attr("add_separator")();
        menu.attr("add_command")("label"_a = gui::tr("Clear the list"), "command"_a = later(self, "_clear_recent"));
        return none();
      },
      "Fills the Open recent menu with the recent project files that still exist, numbered,\n"
      "and Clear the list; '(none yet)' when there is none.");

  c.def(
      "_clear_recent", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // An open menu is not touched here; the next posting finds the empty list and shows the
        // placeholder.
        self.attr("settings").set_item("recent", list());
        save_settings(self);
        return none();
      },
      "Empties the list of recent project files and stores the settings.");

  c.def(
      "_set_window_icon", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = self.attr("root"), join = import("os.path").attr("join"), dir = mod().attr("ICON_DIR");
        if (equals(import("sys").attr("platform"), "win32"))
          gui::tcl_guard([&] { root.attr("iconbitmap")("default"_a = join(dir, "kelmora.ico")); });
        gui::tcl_guard([&] {
          Obj photo = tk().attr("PhotoImage");
          Obj images = list({photo("file"_a = join(dir, "kelmora.png"), "master"_a = root),
                             photo("file"_a = join(dir, "kelmora_64.png"), "master"_a = root)});
          // tkinter deletes an image once its Python object is collected, so the window has to
          // hold these for as long as the icon is in use.
          self.setattr("_icon_img", images);
          // The first argument makes these images the default for windows created later as well;
          // star passes each image as an argument of its own.
          root.attr("iconphoto")(true, star(images));
        });
        return none();
      },
      "Gives the window, and every window made after it, the program's icon.");

  c.def(
      "_other_menus", "self, menubar",
      [](Args& a) -> Obj {
        Obj self = a.self(), bar = a["menubar"], root = self.attr("root");
        // A menu command calling the viewer's method (looked up when chosen) with arg, if any.
        auto viewer = [self](Obj (gui::ViewerRef::*method)() const, const char* name, Obj arg) {
          // The viewer is fetched when the entry is chosen, so the command does not hold on to the
          // one present at build time.
          return action([self, method, arg] {
            Obj fn = (gui::AppRef(self).viewer().*method)();
            // A null Obj, as passed for "home", means a call without arguments; this differs from
            // passing Python's None.
            if (arg.is_null()) fn();
            else fn(arg);
          }, name);
        };

        Obj edit = new_menu(bar);
        add_entries(self, edit, std::begin(kEdit), std::end(kEdit));
        bar.attr("add_cascade")("label"_a = gui::tr("Edit"), "menu"_a = edit);

        Obj run = new_menu(bar);
        add_entries(self, run, std::begin(kRun), std::end(kRun));
        bar.attr("add_cascade")("label"_a = gui::tr("Run"), "menu"_a = run);

        Obj view = new_menu(bar);
        long long i = 0;
        for (const Obj& step : to_vector(mod().attr("STEPS"))) {
          std::vector<Obj> st = gui::unpack(step, 4);
          // Counts from 1 in the order of STEPS, just as _bind_keys does, so the first step shows
          // Ctrl+1 and that key opens it. Both loops must keep the same order.
          std::string accel = "Ctrl+" + std::to_string(++i);
          add_command(view, gui::tr(st[1]).as<std::string>(), accel.c_str(), Accel::Keys, call_with(self, "go_step", st[0]));
        }
        view.attr("add_separator")();
        add_command(view, gui::tr("Fit the model in the view"), "F", Accel::Plain,
                    viewer(&gui::ViewerRef::home_method, "home", Obj()));
        Obj directions = new_menu(view);
        for (const Direction& d : kDirections)
          add_command(directions, gui::tr(d.label), d.accel, Accel::Plain,
                      viewer(&gui::ViewerRef::view_preset_method, "view_preset", str(d.key)));
        view.attr("add_cascade")("label"_a = gui::tr("3D view direction"), "menu"_a = directions);
        // With no stored view settings or no orbit value the comparison is false and the item
        // starts unchecked.
        Obj orbit = self.attr("settings").attr("get")("view", dict()).attr("get")("orbit");
        Obj free = tk().attr("BooleanVar")("master"_a = root, "value"_a = equals(orbit, "free"));
        // tkinter unsets the Tcl variable when its BooleanVar is collected, so the object must
        // outlive this call. Tk switches the variable before it runs the item's command, which
        // therefore reads the new state.
        self.setattr("free_rotation", free);
        view.attr("add_checkbutton")("label"_a = gui::tr("Free rotation (trackball)"), "accelerator"_a = "T",
                                     "variable"_a = free,
                                     "command"_a = action([self, free] { self.attr("set_free_rotation")(free.attr("get")()); },
                                                          "free_rotation"));
        add_entries(self, view, std::begin(kViewTail), std::end(kViewTail));
        bar.attr("add_cascade")("label"_a = gui::tr("View"), "menu"_a = view);

        Obj help = new_menu(bar);
        add_command(help, gui::tr("Search commands and help ..."), "Ctrl+K", Accel::Keys, later(self, "search_commands"));
        help.attr("add_separator")();
        add_command(help, gui::tr("Mouse and keyboard shortcuts"), "F1", Accel::Plain, later(self, "show_shortcuts"));
        add_command(help, gui::tr("Show a tip"), nullptr, Accel::None, later(self, "show_tip"));
        help.attr("add_separator")();
        add_command(help, gui::tr("Abilities and results"), nullptr, Accel::None,
                    guide(self, "CAPABILITIES.md", N_("Abilities and results")));
        add_command(help, gui::tr("Coding cheat sheet"), nullptr, Accel::None, later(self, "show_cheatsheet"));
        add_command(help, gui::tr("References"), nullptr, Accel::None, guide(self, "REFERENCES.md", N_("References")));
        help.attr("add_separator")();
        // The splash module is imported when Credits is chosen, so building the menus does not
        // load it.
        add_command(help, gui::tr("Credits"), nullptr, Accel::None, action([self] {
                      import("kelmora.gui.splash").attr("CreditsRoll")(self.attr("root"));
                    }, "credits"));
        add_command(help, gui::tr("About Kelmora"), nullptr, Accel::None, later(self, "about"));
        bar.attr("add_cascade")("label"_a = gui::tr("Help"), "menu"_a = help);

        // Set last, so the window receives a complete bar; on a rebuild it takes the place of the
        // bar set before.
        root.attr("configure")("menu"_a = bar);
        self.setattr("menubar", bar);
        return none();
      },
      "Adds the Edit, Run, View and Help menus to the menu bar and sets it on the window.");
}

}  // namespace kx::app
