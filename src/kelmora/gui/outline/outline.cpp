// The module's entry: see outline.hpp.
#include "outline.hpp"

// Sets the module's docstring, then registers the row functions and the tree builder, which looks
// up outline_rows on this module when called.
KX_MODULE(m) {
  m.add("__doc__",
        "The model outline: what the open project holds, step by step (outline_rows), shown in\n"
        "the navigator as a tree filtered by the search text whose lines open their steps\n"
        "(build_outline).");
  kx::outline::add_rows(m);
  kx::outline::add_tree(m);
}
