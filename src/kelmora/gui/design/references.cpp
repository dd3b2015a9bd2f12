// References between features: a feature refers to an earlier one by name, through the plane
// of one of its sketches or its parameters "source", "axis_ref" and "base". Deleting asks
// about the users of a feature; renaming re-points them. Also the features a pattern or
// mirror may repeat and the planes a feature may be sketched on.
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
  m.def(
      "sources", "feats, kind",
      [](Args& a) -> Obj {
        Obj pf = import("kelmora.partfile");
        Obj skip = list({pf.attr("REF_KINDS"), pf.attr("COPY_KINDS"), pf.attr("MODIFY_KINDS")});
        Obj out = list();
        if (equals(a["kind"], "mirror")) append(out, pf.attr("WHOLE_BODY"));
        for (const Obj& f : to_vector(a["feats"])) {
          Obj kind = f["kind"];
          bool other = equals(kind, "cad") || equals(kind, "stl");
          for (const Obj& l : to_vector(skip)) other = other || l.contains(kind);
          if (!other) append(out, get(f, "name", str("")));
        }
        return out;
      },
      "The names of the features a pattern or mirror of `kind` may repeat, in list order; a\n"
      "mirror may also repeat the whole body.");
  m.def(
      "planes_before", "feats, index",
      [](Args& a) -> Obj {
        Obj feats = a["feats"], index = a["index"];
        Obj out = builtin("list")(import("kelmora.partfile").attr("BASE_PLANES"));
        long long n = feats.len();
        if (!index.is_none()) n = std::min(n, index.as<long long>());
        for (long long i = 0; i < n; ++i) {
          Obj f = feats[i];
          if (equals(f["kind"], "plane")) append(out, f["name"]);
        }
        return out;
      },
      "The principal planes, then the reference planes among the features before `index`.");
}

}  // namespace kx::design
