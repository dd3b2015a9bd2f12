// What the binding files of kelmora.gui.palette share: the conversions between Python texts
// and the kernel's code points, and the functions that add each part of the module.
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"
#include "search.hpp"

namespace kx::palette {

using py::Obj;
using gui::N_;

// A Python text (str() of anything else) as code points, and back.
Text text_of(const Obj& o);
Obj str_of(const Text& t);

inline constexpr long long kRows = 9;
inline constexpr long long kRecentMax = 6;

// The module's Command class (a dataclass).
Obj command_class();
// Command(label, path, run, accel, icon, key, help=help).
Obj make_command(const Obj& label, const Obj& path, const Obj& run, const Obj& accel, const Obj& icon,
                 const Obj& key, bool help = false);

// The screen pixels of the result list's design sizes now.
ListSizes list_sizes();

void add_records(py::Module& m);   // Command, constants, fold, score, ranked
void add_collect(py::Module& m);   // menu_commands, collect
void add_help(py::Module& m);      // _topics, help_topics
void add_field(py::Class& c);      // CommandSearch: the field
void add_list(py::Class& c);       // CommandSearch: the result list
void add_running(py::Class& c);    // CommandSearch: running and recent commands

}  // namespace kx::palette
