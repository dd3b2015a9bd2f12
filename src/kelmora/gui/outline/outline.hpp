// kelmora.gui.outline: the model outline of the main window's navigator. rows.cpp reads the
// main window's state into sections of rows (texts and icon names, no Tk); tree.cpp shows
// them as a tree whose lines open their workflow steps.
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::outline {

void add_rows(kx::py::Module& m);  // outline_rows, _feature_label
void add_tree(kx::py::Module& m);  // build_outline

}  // namespace kx::outline
