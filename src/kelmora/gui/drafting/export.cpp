// Writing the laid-out sheet to a PDF, DXF, SVG or PNG file. Only the sheet of the present
// settings is written: a running layout is waited for, and after a failed one nothing is
// written (an older sheet would not show what the settings say).
#include "drafting.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::drafting {

namespace {

const std::pair<const char*, const char*> kTypes[] = {
    {".pdf", "PDF"}, {".dxf", "DXF"}, {".svg", "SVG"}, {".png", "PNG"}};

// Waits for a running layout; false (with a message) when the last layout failed.
bool sheet_ready(const Obj& self) {
  self.attr("wait")();
  Obj failed = self.attr("_failed");
  if (self.attr("busy").truthy() || failed.truthy()) {
    std::string why = failed.truthy() ? failed.as<std::string>() : gui::tr("the layout is still running");
    import("tkinter.messagebox").attr("showerror")(
        gui::tr("Save the drawing"),
        format(gui::tr("The drawing was not saved: it could not be laid out with the present settings ({e})."),
               "e"_a = why),
        "parent"_a = gui::AppRef::of(self).root());
    return false;
  }
  return true;
}

}  // namespace

void add_export(Class& c) {
  c.def(
      "export", "self, ext",
      [](Args& a) -> Obj {
        Obj self = a.self(), ext = a["ext"];
        gui::AppRef app = gui::AppRef::of(self);
        // A sheet that could not be laid out says why; so does one that never was.
        if (!sheet_ready(self)) return none();
        if (self.attr("sheet").is_none()) {
          import("tkinter.messagebox").attr("showerror")(gui::tr("Save the drawing"),
                                                         gui::tr("The drawing was not saved: there is no sheet yet."),
                                                         "parent"_a = app.root());
          return none();
        }
        Obj title = get(self.attr("spec"), "title", dict());
        Obj number = get(title, "number", str("")), name = get(title, "title", str(""));
        // A drawing number such as 1234/A names no folder: the offered name keeps it whole.
        Obj base = str(gui::file_stem(number.truthy() ? number : name, true, "drawing"));
        std::string type = builtin("str")(ext).attr("upper")().as<std::string>().substr(1);
        for (auto& [e, t] : kTypes)
          if (equals(ext, e)) type = t;
        Obj kw = dict();
        kw.set_item("parent", app.root());
        kw.set_item("title", gui::tr("Save the drawing"));
        kw.set_item("defaultextension", ext);
        kw.set_item("initialfile", add(base, ext));
        kw.set_item("filetypes", list({tuple({str(type), add(str("*"), ext)})}));
        Obj settings = app.settings_or(none());
        Obj last = PyDict_Check(settings.get()) ? get(settings, "last_dir", none()) : none();
        if (last.truthy()) kw.set_item("initialdir", last);
        Obj path = import("tkinter.filedialog").attr("asksaveasfilename")(starstar(kw));
        if (!path.truthy()) return none();
        // A layout started while the dialog was open is the sheet to write.
        if (!sheet_ready(self)) return none();
        try {
          D().attr("save")(self.attr("sheet"), path);
        } catch (const error_already_set&) {
          Obj err = take_error();
          if (!err.isinstance(builtin("OSError")) && !err.isinstance(builtin("ValueError")))
            throw kx::py::Exception(err.type(), err);
          import("tkinter.messagebox").attr("showerror")(gui::tr("Save the drawing"),
                                                         format(gui::tr("Could not export:\n{e}"), "e"_a = gui::file_error_text(err, true)),
                                                         "parent"_a = app.root());
          return none();
        }
        Obj full = import("os").attr("path").attr("abspath")(path);
        app.log(format(gui::tr("Drawing saved: {path}"), "path"_a = full), "ok");
        return none();
      },
      "Saves the laid-out sheet as PDF, DXF, SVG or PNG through a save dialog.");
}

}  // namespace kx::drafting
