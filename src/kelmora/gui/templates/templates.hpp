// kelmora.gui.templates: shared declarations of the worked examples' source files.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>

#include "kx_gui.hpp"
#include "kx_py.hpp"

using kx::gui::N_;  // marks table texts for the catalogues

namespace kx::templates {

using kx::py::Obj;

// One entry of a record: a key and any value the binding layer converts.
struct Item {
  const char* key;
  Obj value;
  template <class T>
  Item(const char* k, T&& v) : key(k), value(kx::py::cast(std::forward<T>(v))) {}
};

// A new dictionary with the entries in the order given.
Obj record(std::initializer_list<Item> entries);
// A new list of the values given.
Obj items_list(std::initializer_list<Obj> values);
// A feature record {name, kind, op, params}.
Obj feature(const char* name, const char* kind, const char* op, Obj params);
// dict.update(entries) of an existing dictionary.
void update(const Obj& d, std::initializer_list<Item> entries);
// A new list of floats (boxes, vectors).
Obj floats(std::initializer_list<double> values);
// A refinement entry of the mesh settings: {name, size, distance}.
Obj refine_entry(const char* name, double size, double distance);

// Boundary condition records, fields as the Loads and supports step stores typed text.
Obj fixed();
Obj force(const char* fx, const char* fy, const char* fz);
Obj displacement(const char* ux, const char* uy, const char* uz);
Obj traction(const char* tx);
Obj temperature(const char* t);

// The module's shared steps of a builder (the module holds project.new_project and the
// material tables).
Obj new_project(const Obj& mod, const char* analysis, int dim);
void solid(const Obj& mod, const Obj& p, const Obj& name, const Obj& override_values);
void fluid(const Obj& mod, const Obj& p, const Obj& name, const Obj& values);
// _solid(p) with the library steel.
void steel(const Obj& mod, const Obj& p);

// A builder of the catalogue: a module-level function without arguments.
struct Builder {
  const char* name;
  Obj (*build)(const Obj& mod);
  const char* doc;
};
template <std::size_t N>
void define_builders(kx::py::Module& m, const Builder (&builders)[N]) {
  for (const Builder& b : builders) {
    auto build = b.build;
    m.def(b.name, "", [build](kx::py::Args& a) { return build(a.module()); }, b.doc);
  }
}

// Each adds its builders and helpers to the module.
void define_shapes(kx::py::Module& m);
void define_imported(kx::py::Module& m);
void define_sketched(kx::py::Module& m);
void define_tunnel(kx::py::Module& m);

}  // namespace kx::templates
