// kelmora.gui.preferences: what the files of the Preferences dialog share. Each page is a
// method of Preferences built in its own file; the window, the read-back and the actions
// are in preferences.cpp.
#pragma once

#include <vector>

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::prefs {

using kx::py::Obj;

// An ordered key-to-label table of another module (the viewer's, the look's) as its keys
// and its labels translated now, both in table order, paired by position.
struct Choices {
  std::vector<Obj> keys;
  std::vector<Obj> labels;
  Obj key_list() const { return kx::py::list(keys); }
  Obj label_list() const { return kx::py::list(labels); }
  // The label of key; the label of fallback when the table lacks key (a stored value this
  // version does not offer).
  Obj label_of(const Obj& key, const char* fallback) const;
  // The key whose label is text; a ValueError when no label is.
  Obj key_of(const Obj& text, const char* what) const;
};
Choices choices(const Obj& table);
// The position of text among labels, or -1.
long long position(const std::vector<Obj>& labels, const Obj& text);

Obj viewer_table(const char* name);  // kelmora.gui.viewer.<name>

// The working copy's view dictionary; made an empty one where it is missing or not a dict.
Obj view_of(const Obj& s);
// get(mapping, key, fallback) for a mapping that may be something else: fallback then.
Obj entry(const Obj& mapping, const char* key, Obj fallback);

// Tk variables owned by the dialog.
Obj string_var(const Obj& self, const Obj& value);
Obj bool_var(const Obj& self, bool value);
// A Form on page, packed across its width.
Obj packed_form(const Obj& page);
// A callable that runs self.<method>() and gives None (a command or a timer callback).
Obj method_call(const Obj& self, const char* method);

// The pages, each adding its methods to the class.
void add_appearance(kx::py::Class& c);  // _appearance
void add_units(kx::py::Class& c);       // _units, _preset_changed, _custom
void add_view(kx::py::Class& c);        // _view, _bg_changed, _preview
void add_navigation(kx::py::Class& c);  // _navigation, _startup

// The band choices: the translated "Smooth" for 0, then the other counts as decimal text.
std::vector<Obj> band_choices();
// The interface size labels, "85 %" ... "150 %".
std::vector<Obj> scale_labels();

}  // namespace kx::prefs
