// kelmora.materials: shared declarations of the record builders and the library table.
#pragma once

#include "kx_py.hpp"

// Marks a text for the translation catalogues (tools/collect_texts.py); the window that
// shows it translates it.
#define N_(text) text

namespace kx::materials {

using kx::py::Obj;

// The plastic modulus H (Pa) of a bilinear fit through yield and fracture, or None.
Obj bilinear_hardening(const Obj& E, const Obj& yield_stress, const Obj& ultimate, const Obj& elongation);

// One solid record in SI from a row in data-sheet units (GPa, MPa, %, µm/(m K)).
Obj solid_record(const Obj& name, const Obj& cat, const Obj& rho, const Obj& E_gpa, const Obj& nu, const Obj& uts_mpa,
                 const Obj& ys_mpa, const Obj& elong_pct, const Obj& k, const Obj& cp, const Obj& alpha_um,
                 const Obj& source, const Obj& assumed, const Obj& note, const Obj& flexural_mpa,
                 bool estimate_hardening);

// One fluid record (SI values kept as given).
Obj fluid_record(const Obj& name, const Obj& cat, const Obj& rho, const Obj& mu, const Obj& k, const Obj& cp,
                 const Obj& beta, const Obj& t_c, const Obj& source, const Obj& note);

// The six source texts, in the order MATERIALS_SITE, HT_TEXTBOOK, HMT_TEXTBOOK, ETB, EDGE, UW.
struct Sources {
  const char* materials_site;
  const char* ht_textbook;
  const char* hmt_textbook;
  const char* etb;
  const char* edge;
  const char* uw;
};
extern const Sources kSources;

// The library lists, built in table order.
Obj build_solids();
Obj build_fluids();

}  // namespace kx::materials
