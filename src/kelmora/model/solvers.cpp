// The solver classes of the package root, until their solvers are built.
#include "binding.hpp"

using namespace kx::py;

namespace kx::model {

void define_solvers(Module& m) {
  for (const char* name : {"Flow"}) {
    Class c(m, name, {}, "Solver model on a Mesh (not built yet).");
    c.def("__init__", "self, mesh, *args, **kw", [](Args& a) -> Obj {
      throw NotImplementedError("kelmora." + a.cls().attr("__name__").as<std::string>() +
                                " is not built yet: the solver is not part of this build");
    });
    c.finish();
  }
}

}  // namespace kx::model
