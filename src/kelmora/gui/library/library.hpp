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

}  // namespace kx::library
