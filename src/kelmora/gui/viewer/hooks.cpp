// The animation hooks that the frame calls before the particle animation exists: stopping
// the moving-particles animation and its step. The animation code replaces the step.
#include "viewer.hpp"

namespace kx::viewer {

void add_hooks(Class& c) {
  c.def("stop_particles", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_particles");
    if (st.is_none()) return none();
    st.set_item("stopped", true_());
    Obj cid = get(st, "cid", none());
    if (!cid.is_none()) self.attr("canvas").attr("mpl_disconnect")(cid);
    Obj job = get(st, "job", none());
    if (!job.is_none()) gui::after_cancel(self, job);
    self.setattr("_particles", none());
    return none();
  }, "Stops a running moving-particles animation.");

  c.def("_tick", "self", [](Args&) { return none(); },
        "One step of the moving-particles animation (the animation code adds the work).");
}

}  // namespace kx::viewer
