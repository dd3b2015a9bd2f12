// The keys, menus and workflow rail of the window, put into App: each concern adds its
// methods from its own file (hooks, statuses, rail, view_keys, settings_rebuild, menus, keys).
#include "steps.hpp"

using namespace kx::py;

namespace kx::app {

gui::WorkspaceRef workspace_of(const Obj& self) {
  gui::PanelRef panel = gui::AppRef(self).panel_or(none());
  if (panel.is_none()) return none();
  return panel.ws_or(none());
}

bool workspace_busy(const Obj& self) {
  gui::WorkspaceRef ws = workspace_of(self);
  if (ws.is_none()) return false;
  Obj mode = ws.mode_or(str(""));
  return equals(mode, "sketch") || equals(mode, "drawing") || equals(mode, "property");
}

Obj action(std::function<void()> fn, const char* name) {
  return gui::callable(
      [fn](const std::vector<Obj>&) -> Obj {
        fn();
        return none();
      },
      name);
}

void add_steps(Class& c) {
  add_hooks(c);
  add_statuses(c);
  add_rail(c);
  add_view_keys(c);
  add_rebuild(c);
  add_menus(c);
  add_keys(c);
}

}  // namespace kx::app
