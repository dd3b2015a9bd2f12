// The boundary names of project files written before format 3, made the same as the names
// the program makes now. Those files hold names by the old rule, which kept ASCII letters and
// digits only ("Düse" was "d_se", "入口" and "出口" were both "shape"); the builder now names
// the same faces by the rule that keeps every script, so the conditions, refinements, the
// boundary layer and the contact faces stored under an old name are put under the new one
// (under each of them, when the old name stood for several boundaries at once). Nothing else
// of the project changes.
#include "geo_text.hpp"
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// old name -> the new names it stands for, in the order the names are first made.
using Renames = std::vector<std::pair<std::string, std::vector<std::string>>>;

void note(Renames& out, const std::string& old_name, const std::string& new_name) {
  if (old_name == new_name) return;
  for (auto& [from, to] : out)
    if (from == old_name) {
      for (const std::string& t : to)
        if (t == new_name) return;
      to.push_back(new_name);
      return;
    }
  out.push_back({old_name, {new_name}});
}

// The texts the builder makes boundary names of: the geometry's names, and the cut shapes
// and holes (a feature's name, or its kind without one).
std::vector<std::string> typed_names(const Obj& p) {
  std::vector<std::string> out;
  Obj g = get(p, "geometry");
  if (!is_dict(g)) return out;
  auto add = [&](const Obj& text) {
    if (!text.is_null() && !text.is_none()) out.push_back(typed_name_bytes(text));
  };
  Obj names = get(g, "names"), features = get(g, "features");
  if (PyList_Check(names.get()))
    for (const Obj& r : to_vector(names))
      if (is_dict(r)) add(get(r, "name"));
  if (PyList_Check(features.get()))
    for (const Obj& f : to_vector(features))
      if (is_dict(f)) {
        Obj name = get(f, "name");
        add(name.is_null() || !name.truthy() ? get(f, "kind") : name);
      }
  return out;
}

Renames renames_of(const std::vector<std::string>& typed) {
  Renames out;
  for (const std::string& t : typed) note(out, geometry::ascii_boundary_name(t), geometry::boundary_name(t));
  return out;
}

// The new names an old one stands for: itself renamed, or a copy's "<name>_<k>" (patterns and
// mirrors of a cut number their copies); empty when the name is not an old one.
std::vector<std::string> new_names(const Renames& renames, const std::string& old_name) {
  for (const auto& [from, to] : renames)
    if (from == old_name) return to;
  const size_t cut = old_name.rfind('_');
  if (cut == std::string::npos || cut + 1 == old_name.size() ||
      old_name.find_first_not_of("0123456789", cut + 1) != std::string::npos)
    return {};
  std::vector<std::string> out;
  for (const auto& [from, to] : renames)
    if (from == old_name.substr(0, cut))
      for (const std::string& t : to) out.push_back(t + old_name.substr(cut));
  return out;
}

// Whether the builder still makes old_name of a typed text of its own.
bool still_made(const std::vector<std::string>& typed, const std::string& old_name) {
  for (const std::string& t : typed)
    if (geometry::boundary_name(t) == old_name) return true;
  return false;
}

// Says that a setting of one boundary, whose old name stands for several new ones now, is
// kept on the first of them only.
void note_kept_first(const Obj& notes, const std::string& said, const Obj& old_name, const std::vector<std::string>& to) {
  if (notes.is_null()) return;
  std::string names;
  for (const std::string& t : to) names += (names.empty() ? "'" : ", '") + t + "'";
  append(notes, str(format(said, "old"_a = old_name, "names"_a = names, "first"_a = to.front())));
}

}  // namespace

void keep_old_names(const Obj& p, const Obj& notes) {
  const std::vector<std::string> typed = typed_names(p);
  const Renames renames = renames_of(typed);
  if (renames.empty()) return;
  Obj deepcopy = import("copy").attr("deepcopy");
  Obj bcs = get(p, "bcs");
  if (is_dict(bcs)) {
    for (const Obj& key : to_vector(builtin("list")(bcs))) {
      if (!PyUnicode_Check(key.get())) continue;
      const std::string old_name = key.as<std::string>();
      const std::vector<std::string> to = new_names(renames, old_name);
      if (to.empty()) continue;
      Obj condition = bcs[key];
      for (const std::string& t : to)
        if (!bcs.contains(str(t))) bcs.set_item(str(t), deepcopy(condition));
      if (!still_made(typed, old_name)) bcs.del_item(key);
    }
  }
  Obj mesh = get(p, "mesh");
  if (is_dict(mesh)) {
    Obj refine = get(mesh, "refine");
    if (PyList_Check(refine.get())) {
      Obj kept = list();
      for (const Obj& r : to_vector(refine)) {
        Obj name = is_dict(r) ? get(r, "name") : Obj();
        const std::vector<std::string> to =
            !name.is_null() && PyUnicode_Check(name.get()) ? new_names(renames, name.as<std::string>()) : std::vector<std::string>{};
        if (to.empty() || still_made(typed, name.as<std::string>())) append(kept, r);
        for (const std::string& t : to) {
          Obj copy = deepcopy(r);
          copy.set_item("name", str(t));
          append(kept, copy);
        }
      }
      mesh.set_item("refine", kept);
    }
    Obj layer = get(mesh, "layer");
    Obj name = is_dict(layer) ? get(layer, "name") : Obj();
    if (!name.is_null() && PyUnicode_Check(name.get())) {
      const std::vector<std::string> to = new_names(renames, name.as<std::string>());
      if (to.size() > 1)
        note_kept_first(notes, gui::tr("The boundary layer was on '{old}', which is now {names}: it is kept on '{first}' only."),
                        name, to);
      if (!to.empty()) layer.set_item("name", str(to.front()));
    }
  }
  Obj solver = get(p, "solver");
  if (is_dict(solver))
    for (const char* key : {"contact_slave", "contact_master"}) {
      Obj name = get(solver, key);
      if (name.is_null() || !PyUnicode_Check(name.get())) continue;
      const std::vector<std::string> to = new_names(renames, name.as<std::string>());
      if (to.size() > 1)
        note_kept_first(notes, gui::tr("The contact face '{old}' is now {names}: the contact is kept on '{first}' only."),
                        name, to);
      if (!to.empty()) solver.set_item(key, str(to.front()));
    }
}

}  // namespace kx::project
