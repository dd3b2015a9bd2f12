// References between features: a feature refers to an earlier one by name, through the plane
// of one of its sketches or its parameters "source", "axis_ref" and "base". Deleting asks
// about the users of a feature; renaming re-points them.
#include "design.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

const char* const kRefParams[] = {"source", "axis_ref", "base"};

}  // namespace

void add_references(Module& m) {
  m.def(
      "_uses", "f, name",
      [](Args& a) -> Obj {
        Obj f = a["f"], name = a["name"];
        Obj q = get(f, "params", dict());
        if (q.is_none()) q = dict();
        for (const char* key : kRefParams)
          if (get(q, key) == name) return true_();
        for (const Obj& sk : to_vector(import("kelmora.partfile").attr("sketches_of")(f)))
          if (get(sk, "plane") == name) return true_();
        return false_();
      },
      "Whether feature f refers to the feature called `name`: its parameter \"source\",\n"
      "\"axis_ref\" or \"base\", or the plane of one of its sketches.");
  m.def(
      "_rename_uses", "feats, old, new",
      [](Args& a) -> Obj {
        Obj old = a["old"], nw = a["new"];
        if (!old.truthy() || old == nw) return none();
        Obj sketches_of = import("kelmora.partfile").attr("sketches_of");
        for (const Obj& f : to_vector(a["feats"])) {
          Obj q = get(f, "params");
          if (!q.is_none())
            for (const char* key : kRefParams)
              if (q.contains(key) && q.item(key) == old) q.set_item(key, nw);
          for (const Obj& sk : to_vector(sketches_of(f)))
            if (sk.contains("plane") && sk.item("plane") == old) sk.set_item("plane", nw);
        }
        return none();
      },
      "Re-points every reference to the feature called `old` at `new`, in place.");
}

}  // namespace kx::design
