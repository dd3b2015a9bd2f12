// kelmora.gui.library: shared declarations of the tables, the library window and the
// custom-material dialog.
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::library {

using kx::py::Obj;

Obj M();  // kelmora.materials
void add_tables(kx::py::Module& m);   // SOLID_ROWS, FLUID_ROWS, CATEGORY_TEXT, MATERIAL_TEXT,
                                      // show_value, rows_for, apply_to
void add_library(kx::py::Module& m);  // LibraryDialog
void add_custom(kx::py::Module& m);   // CustomDialog
// Changes the user's materials through fn (a call of kelmora.materials) and tells the user,
// over parent in a box titled title, of the copy it kept of a file that held materials that
// could not be read (said as a warning, which reaches no one in the window otherwise).
// ValueError and OSError (the file could not be kept or written) are shown as errors: the
// result is then a null Obj.
Obj change_custom(const Obj& parent, const std::string& title, const std::function<Obj()>& fn);

}  // namespace kx::library
