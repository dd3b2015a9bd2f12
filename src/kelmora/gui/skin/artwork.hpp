// The control artwork as the rest of the module reaches it from C++: colour texts read as
// the module's `_rgb` reads them, the drawings of the kernel (shapes.hpp), and the bridges
// from kernel pictures to Pillow images and Tk photo images, the interpreter identities and
// the module's image stores.
//
// Drawing:   Image pic = draw_glass(w, h, r, rgb(P["panel"]), rgb(surface), GlassStyle{...});
// To Tk:     Obj tkimg = photo_image(pic, root);          (no Pillow needed)
// To Pillow: Obj pil = to_pil(pic);                       (imports PIL.Image)
#pragma once
#include <optional>

#include "shapes.hpp"
#include "skin.hpp"

namespace kx::skin {

// Channels of a colour text, as `_rgb` reads it (ValueError for an unreadable text,
// TypeError for a value that is not a text).
Rgb rgb(const kx::py::Obj& colour);
// None or an empty text: no colour; otherwise rgb().
std::optional<Rgb> rgb_or_none(const kx::py::Obj& colour);

// A new Pillow image of the picture's mode ("L", "RGB" or "RGBA"); raises the import error
// when Pillow is missing.
kx::py::Obj to_pil(const Image& pic);
// The pixels of a Pillow image, converted to "RGB" (or "RGBA" when it has alpha).
Image from_pil(const kx::py::Obj& pil);
// A new Tk photo image showing the picture, in the interpreter of `master` (None: the
// default root window's). The caller holds it.
kx::py::Obj photo_image(const Image& pic, const kx::py::Obj& master);
// `to_photo` of the module: a Tk photo image of a Pillow image, written as PNG by Pillow.
kx::py::Obj to_photo(const kx::py::Obj& pil, const kx::py::Obj& master);

// The Tcl interpreter (a widget's `tk`) of `master`, or of the default root window when
// `master` is None; and its identity, the key of the stores below.
kx::py::Obj interp(const kx::py::Obj& master);
kx::py::Obj interp_id(const kx::py::Obj& tkapp);
// True while the interpreter answers and its main window exists.
bool alive(const kx::py::Obj& tkapp);

// The module's process-wide stores (module attributes, so Python sees the same objects):
// `gen` the one-element list of the element generation, `keep` interpreter identity → list
// of Tk images of installed elements, `photos` recipe → Tk image for canvases, `surfaces`
// (interpreter identity, generation, surface) → floating style prefix.
struct Stores {
  kx::py::Obj gen, keep, photos, surfaces;
};
Stores stores();
// Drops the `keep` and `photos` entries of interpreters that are gone.
void forget_dead();

}  // namespace kx::skin
