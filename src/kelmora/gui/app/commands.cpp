// The outline refresh that every edit of the project shares. The commands live beside this
// file, one concern each: undo.cpp, status.cpp, busy.cpp, files.cpp, meshing.cpp,
// solving.cpp, results.cpp, quality.cpp, imports.cpp, exports.cpp; the Messages log and the
// prompt's namespace in log.cpp, help windows in help.cpp, quitting in quit.cpp.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

void refresh_outline_quietly(const Obj& self) {
  try {
    self.attr("refresh_outline")();
    self.setattr("_outline_error", none());
  } catch (const error_already_set&) {
    Obj e = take_error_if(PyExc_Exception);
    if (e.is_null()) throw;
    Obj text = gui::tr("The outline cannot show this project: {e}", "e"_a = gui::error_text(e));
    if (!(text == self.attr_or("_outline_error", none()))) self.attr("log")(text);
    self.setattr("_outline_error", text);
  }
}

}  // namespace kx::app
