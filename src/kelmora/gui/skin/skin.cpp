// kelmora.gui.skin: the control artwork and the themed style installer.
#include "skin.hpp"

using namespace kx::py;

KX_MODULE(m) {
  m.add("__doc__",
        "The drawn look of the controls: rounded buttons, fields, cards, switches, segmented\n"
        "controls, scroll bars and tabs drawn as anti-aliased images, and the themed widget\n"
        "styles that use them.");
  kx::skin::add_artwork(m);
  kx::skin::add_styles(m);
  // Every plain look set up from now on gets the drawn one over it.
  import("kelmora.gui.widgets").attr("set_look_installer")(m.attr("install"));
}
