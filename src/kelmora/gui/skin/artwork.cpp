// Control artwork for Python: the drawing routines of the kernel (kernel/shapes.hpp) handed
// over as Pillow images, Tk photo images made from them, and the per-interpreter stores that
// keep those Tk images alive (`_KEEP` for installed style elements, `_PHOTOS` for canvases).
// Pillow is imported only when a drawing runs, so the module loads without it.
#include "artwork.hpp"

#include "png.hpp"

using namespace kx::py;

namespace kx::skin {

namespace {

// The Python module whose attributes hold the stores, the palette and the drawing functions; they
// are looked up there by name at each use.
const char* kModule = "kelmora.gui.skin";

double num(const Obj& v) { return v.as<double>(); }
// int(v) of the interpreter: a real loses its fraction.
int whole(const Obj& v) { return builtin("int")(v).as<int>(); }

// The API call returns a new reference, which steal takes over without counting it again.
Obj bytes(const std::string& data) {
  return Obj::steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}
// Copies by length, so zero bytes inside the data survive. Anything but a bytes object raises the
// interpreter's own error.
std::string bytes_of(const Obj& b) {
  char* p = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_AsStringAndSize(b.get(), &p, &n) < 0) throw error_already_set();
  return std::string(p, static_cast<size_t>(n));
}

Obj pil_image() { return import("PIL.Image"); }

Obj tk_photo(const Obj& master, const Obj& data) {
  return import("tkinter").attr("PhotoImage")("master"_a = master, "data"_a = data);
}

// The pixels of an icon file made white at edge × edge (the aspect is not kept).
Image glyph_pixels(const Obj& path, int edge) {
  Obj Img = pil_image();
  Obj opened = Img.attr("open")(path);
  Obj rgba;
  // The file is closed on both paths. On failure the close runs quietly, so that an error from it
  // cannot hide the one from the conversion.
  try {
    rgba = opened.attr("convert")("RGBA");
  } catch (...) {
    quietly([&] { opened.attr("close")(); });
    throw;
  }
  opened.attr("close")();
  // Resized before whitening, so the whitening works on the final pixels.
  Obj sized = rgba.attr("resize")(tuple({integer(edge), integer(edge)}), Img.attr("LANCZOS"));
  return whiten(from_pil(sized));
}

// The canvas-image store's rule: the stored image for a key, or a new one made by `make`
// after thinning the store by its 100 oldest entries once it holds more than 400.
template <class Make>
Obj cached(const Obj& key, bool thin, Make make) {
  // A hit returns at once and does not move the entry, so age means time since it was made, not
  // since its last use.
  Obj photos = stores().photos;
  if (photos.contains(key)) return photos[key];
  if (thin && photos.len() > 400) {
    // A Python dict keeps insertion order, so the first keys are the oldest. At 401 entries 100 go
    // and the new image makes 302. The store is shared, so tiles can be dropped here although
    // their own calls do not thin it.
    std::vector<Obj> keys = to_vector(photos);
    for (size_t i = 0; i < 100 && i < keys.size(); ++i) photos.del_item(keys[i]);
  }
  // Made before it is stored, so a drawing that fails leaves no entry behind.
  Obj img = make();
  photos.set_item(key, img);
  return img;
}

// Looked up at the time of the call, so a function or palette replaced in the Python module takes
// effect here as well.
Obj skin_attr(const char* name) { return import(kModule).attr(name); }

}  // namespace

// Errors reach Python in its own terms: a value that is not text is a TypeError, and a text the
// kernel cannot parse becomes a ValueError with the kernel's message.
Rgb rgb(const Obj& colour) {
  if (!PyUnicode_Check(colour.get()))
    throw TypeError("a colour is a text such as \"#2A6FB8\", not " + colour.type_name());
  try {
    return parse_rgb(colour.as<std::string>());
  } catch (const std::invalid_argument& e) {
    throw ValueError(e.what());
  }
}

// For optional colours: a missing, None or otherwise false value means no colour, while any other
// value has to pass rgb.
std::optional<Rgb> rgb_or_none(const Obj& colour) {
  if (colour.is_null() || colour.is_none() || !colour.truthy()) return std::nullopt;
  return rgb(colour);
}

// One channel is grey, three are RGB and any other count is handed over as RGBA. Pillow checks
// that the data fits mode and size.
Obj to_pil(const Image& pic) {
  const char* mode = pic.channels == 1 ? "L" : pic.channels == 3 ? "RGB" : "RGBA";
  std::string data(reinterpret_cast<const char*>(pic.px.data()), pic.px.size());
  return pil_image().attr("frombytes")(mode, tuple({integer(pic.w), integer(pic.h)}), bytes(data));
}

Image from_pil(const Obj& pil) {
  std::string mode = pil.attr("mode").as<std::string>();
  // Pillow keeps transparency either in the mode or, as for palette images, as an entry in info.
  // Both become four channels; all else, grey included, becomes three.
  bool alpha = mode == "RGBA" || mode == "LA" || mode == "PA" || mode == "RGBa" ||
               pil.attr("info").contains(str("transparency"));
  Obj conv = pil.attr("convert")(alpha ? "RGBA" : "RGB");
  Obj size = conv.attr("size");
  Image out(size[0].as<int>(), size[1].as<int>(), alpha ? 4 : 3);
  std::string data = bytes_of(conv.attr("tobytes")());
  std::copy(data.begin(), data.end(), out.px.begin());
  return out;
}

// Encodes with the kernel's own PNG writer, so this way to a Tk image does not need Pillow. Tk
// takes the file as base64 text.
Obj photo_image(const Image& pic, const Obj& master) {
  return tk_photo(master.is_null() ? none() : master, str(base64(png_bytes(pic))));
}

// The counterpart for Pillow images: Pillow writes the PNG into memory and no temporary file is
// needed.
Obj to_photo(const Obj& pil, const Obj& master) {
  Obj buf = import("io").attr("BytesIO")();
  pil.attr("save")(buf, "PNG");
  return tk_photo(master.is_null() ? none() : master, str(base64(bytes_of(buf.attr("getvalue")()))));
}

Obj interp(const Obj& master) {
  if (!master.is_null() && !master.is_none()) return master.attr("tk");
  Obj tkinter = import("tkinter");
  Obj root;
  // Where tkinter has this function it raises its own error when there is no root window. The
  // other branch reads the variable and raises a like error itself.
  if (tkinter.hasattr("_get_default_root")) {
    root = tkinter.attr("_get_default_root")("draw an image");
  } else {
    root = tkinter.attr("_default_root");
    if (root.is_none()) throw RuntimeError("Too early to draw an image: no default root window");
  }
  return root.attr("tk");
}

// Part of each image key, as a Tk image belongs to one interpreter. A stored image refers to its
// interpreter, so the id cannot pass to another one while the entry is there.
Obj interp_id(const Obj& tkapp) { return builtin("id")(tkapp); }

bool alive(const Obj& tkapp) {
  // A destroyed root window leaves its interpreter answering, so the main window is asked
  // for as well.
  Obj gone = tuple({import("tkinter").attr("TclError"), builtin("RuntimeError")});
  try {
    tkapp.attr("call")("info", "exists", "tcl_version");
    // The answer may come as a number or as text, so it is compared as text.
    Obj shown = tkapp.attr("call")("winfo", "exists", ".");
    return builtin("str")(shown).as<std::string>() != "0";
  } catch (const error_already_set&) {
    // Only a Tcl or runtime error counts as a dead interpreter; any other error goes on to the
    // caller.
    if (clear_error_if(gone)) return false;
    throw;
  }
}

// The members refer to the module's own containers, so a change made through them is seen from
// Python. The order here must match the struct.
Stores stores() {
  Obj m = import(kModule);
  return {m.attr("_GEN"), m.attr("_KEEP"), m.attr("_PHOTOS"), m.attr("_SURFACES")};
}

void forget_dead() {
  Stores s = stores();
  // Dead keys are gathered first and deleted afterwards, so neither store changes while it is
  // being walked.
  std::vector<Obj> dead;
  // An entry here is a list of images, and its first one answers for all; an empty list has
  // nothing to ask and stays.
  for (auto& [key, images] : items(s.keep))
    if (images.len() > 0 && !alive(images[0].attr("tk"))) dead.push_back(key);
  for (auto& key : dead) s.keep.del_item(key);
  // Both loops use the same list. Keys left from the first store would be deleted from the second,
  // where they need not exist.
  dead.clear();
  for (auto& [key, image] : items(s.photos))
    if (!alive(image.attr("tk"))) dead.push_back(key);
  for (auto& key : dead) s.photos.del_item(key);
}

void add_artwork(Module& m) {
  m.add("SS", SS);
  // A list of one number, so that the value can be changed in place and everyone holding the list
  // sees it.
  m.add_obj("_GEN", list({integer(0)}));
  m.add_obj("_KEEP", dict());
  m.add_obj("_PHOTOS", dict());
  m.add_obj("_SURFACES", dict());
  // The toolkit's palette and pixel scale, held by reference: it refills them in place.
  Obj widgets = import("kelmora.gui.widgets");
  m.add_obj("PAL", widgets.attr("PAL"));
  m.add_obj("PX", widgets.attr("PX"));
  m.add_obj("_mix", widgets.attr("mix"));

  // ---- colours ------------------------------------------------------------------------
  m.def("_rgb", "c", [](Args& a) {
    Rgb c = rgb(a["c"]);
    return tuple({integer(c[0]), integer(c[1]), integer(c[2])});
  }, "The red, green and blue channels (0-255) of a colour text such as \"#2A6FB8\".");
  m.def("_lift", "c, t", [](Args& a) {
    Obj mix = skin_attr("_mix");
    Obj t = a["t"];
    // The sign picks the target and the size the share: t = -0.2 mixes in 0.2 of black, and t = 0
    // mixes in none of the white.
    if (num(t) >= 0) return mix(a["c"], "#FFFFFF", t);
    return mix(a["c"], "#000000", neg(t));
  }, "The colour made lighter (t above 0, towards white) or deeper (t below 0, towards black).");

  // ---- Tk images and the interpreters they belong to ------------------------------------
  m.def("_interp", "master=None", [](Args& a) { return interp(a["master"]); },
        "The Tcl interpreter of a widget, or of the default root window.");
  m.def("_alive", "t", [](Args& a) { return boolean(alive(a["t"])); },
        "Whether a Tcl interpreter still answers and its main window still exists.");
  m.def("_forget_dead", "", [](Args&) {
    forget_dead();
    return none();
  }, "Drops the kept images of interpreters that are gone.");
  m.def("to_photo", "img, master=None", [](Args& a) { return to_photo(a["img"], a["master"]); },
        "A new Tk photo image showing a Pillow image, for the interpreter of master.");

  // ---- rounded panels -------------------------------------------------------------------
  m.def("draw", "w, h, r, fill, surface, outline=None, width=1.0, shadow=0.0, inset=0.0", [](Args& a) {
    // Asked for first, so that a missing Pillow is reported before any drawing is done.
    pil_image();
    PanelStyle st;
    st.outline = rgb_or_none(a["outline"]);
    st.width = num(a["width"]), st.shadow = num(a["shadow"]), st.inset = num(a["inset"]);
    return to_pil(draw_panel(num(a["w"]), num(a["h"]), num(a["r"]), rgb(a["fill"]), rgb(a["surface"]), st));
  }, "A rounded rectangle on the surface colour, optionally outlined, shadowed and inset.");
  m.def("photo",
        "w, h, r, fill, surface, outline=None, width=1.0, shadow=0.0, inset=0.0, master=None", [](Args& a) {
    Obj t = interp(a["master"]);
    // The key holds whole sizes and the radius to one decimal, while the drawing gets the values
    // as given: widths of 120.2 and 120.7 share whichever image was made first.
    Obj key = tuple({interp_id(t), integer(whole(a["w"])), integer(whole(a["h"])),
                     builtin("round")(a["r"], 1), a["fill"], a["surface"], a["outline"], a["width"],
                     a["shadow"], a["inset"]});
    return cached(key, true, [&] {
      Obj pic = skin_attr("draw")(a["w"], a["h"], a["r"], a["fill"], a["surface"], a["outline"], a["width"],
                                  a["shadow"], a["inset"]);
      return to_photo(pic, a["master"]);
    });
  }, "The rounded rectangle of draw as a Tk image, made once per recipe and interpreter.");
  m.def("card_photo", "w, h, surface, fill=None, r=14.0, outline=None, shadow=0.1, master=None", [](Args& a) {
    // Radius, outline width and inset are given for a scale of 1 and multiplied here: with f at
    // 1.5 they become 21, 1.5 and 6. Width and height are passed on unscaled.
    Obj f = skin_attr("PX")["f"];
    Obj fill = a["fill"];
    Obj body = (!fill.is_none() && fill.truthy()) ? fill : skin_attr("PAL")["panel"];
    return skin_attr("photo")(a["w"], a["h"], mul(a["r"], f), body, a["surface"], a["outline"],
                              mul(floating(1.0), f), a["shadow"], mul(floating(4.0), f), a["master"]);
  }, "A raised card (panel colour, soft shadow) as a Tk image for canvases.");

  // ---- glass ------------------------------------------------------------------------------
  m.def("draw_glass",
        "w, h, r, fill, surface, outline=None, width=1.0, shadow=0.0, inset=0.0, lift=0.06, rim=0.6, "
        "sheen=0.0, glow=None, spread=1.0",
        [](Args& a) {
    pil_image();
    GlassStyle st;
    st.outline = rgb_or_none(a["outline"]);
    st.glow = rgb_or_none(a["glow"]);
    st.width = num(a["width"]), st.shadow = num(a["shadow"]), st.inset = num(a["inset"]);
    st.lift = num(a["lift"]), st.rim = num(a["rim"]), st.sheen = num(a["sheen"]), st.spread = num(a["spread"]);
    return to_pil(draw_glass(num(a["w"]), num(a["h"]), num(a["r"]), rgb(a["fill"]), rgb(a["surface"]), st));
  }, "A rounded shape with depth: shadow or glow, a shaded body, sheen, rim and outline.");
  m.def("glass_photo", "w, h, r, fill, surface, master=None, **kw", [](Args& a) {
    Obj t = interp(a["master"]);
    // Sorted, so that the same options in another order give the same key. As part of a key their
    // values must be hashable.
    Obj options = builtin("sorted")(a["kw"].attr("items")());
    // The leading text keeps glass apart from panels and tiles, which share the store.
    Obj key = tuple({str("glass"), interp_id(t), integer(whole(a["w"])), integer(whole(a["h"])),
                     builtin("round")(a["r"], 1), a["fill"], a["surface"], builtin("tuple")(options)});
    return cached(key, true, [&] {
      Obj pic = skin_attr("draw_glass")(a["w"], a["h"], a["r"], a["fill"], a["surface"], starstar(a["kw"]));
      return to_photo(pic, a["master"]);
    });
  }, "The glass shape of draw_glass as a Tk image, made once per recipe and interpreter.");

  // ---- glyphs and icon tiles ----------------------------------------------------------------
  m.def("white_glyph", "path, size", [](Args& a) {
    return to_pil(glyph_pixels(a["path"], whole(a["size"])));
  }, "An icon made white at size x size: dark strokes solid, light faces faint.");
  m.def("draw_icon_tile", "path, size, hue, surface, dark=False, glyph=0.7", [](Args& a) {
    int size = whole(a["size"]);
    Rgb surface = rgb(a["surface"]);
    // The icon is resized straight to the edge it gets inside the tile, a share of the tile's size
    // set by glyph.
    Image g = glyph_pixels(a["path"], glyph_edge(size, num(a["glyph"])));
    return to_pil(draw_icon_tile(g, size, num(a["hue"]), surface, a["dark"].truthy()));
  }, "A glass tile in a gradient of one hue with the icon as a white glyph on it.");
  m.def("icon_tile_photo", "path, size, hue, surface, dark=False, master=None", [](Args& a) {
    Obj t = interp(a["master"]);
    // The glyph share is not in the key because this function does not take it; the tile is drawn
    // with the default of draw_icon_tile.
    Obj key = tuple({str("tile"), interp_id(t), a["path"], integer(whole(a["size"])),
                     builtin("round")(a["hue"], 3), a["surface"], a["dark"]});
    return cached(key, false, [&] {
      Obj pic = skin_attr("draw_icon_tile")(a["path"], integer(whole(a["size"])), a["hue"], a["surface"], a["dark"]);
      return to_photo(pic, a["master"]);
    });
  }, "The icon tile of draw_icon_tile as a Tk image, made once per recipe and interpreter.");

  // ---- indicators and small pieces -----------------------------------------------------------
  auto switch_pic = [](Args& a, int gap) {
    // Shared drawing step: the gap comes as a plain number, so the caller settles what a missing
    // one means.
    pil_image();
    std::optional<Rgb> ring = rgb_or_none(a["ring"]);
    return to_pil(draw_switch(whole(a["w"]), whole(a["h"]), a["on"].truthy(), rgb(a["track"]), rgb(a["knob"]),
                              rgb(a["surface"]), ring, gap));
  };
  m.def("draw_switch", "w, h, on, track, knob, surface, ring=None, gap=0", [switch_pic](Args& a) {
    // None and 0 both mean no gap; None must not reach whole, since int(None) raises.
    return switch_pic(a, a["gap"].truthy() ? whole(a["gap"]) : 0);
  }, "A switch: a pill track with its knob at the left (off) or right (on) end.");

  auto radio_pic = [](Args& a, int gap) {
    pil_image();
    // Only the colours of the present state are parsed, so the others may be None: ring and fill
    // when on, accent when off. Black stands in for those.
    bool on = a["on"].truthy();
    Rgb none_{0, 0, 0};
    return to_pil(draw_radio(whole(a["s"]), on, on ? rgb(a["accent"]) : none_, on ? none_ : rgb(a["ring"]),
                             on ? none_ : rgb(a["fill"]), rgb(a["surface"]), gap));
  };
  m.def("draw_radio", "s, on, accent, ring, fill, surface, gap=0", [radio_pic](Args& a) {
    return radio_pic(a, a["gap"].truthy() ? whole(a["gap"]) : 0);
  }, "A radio mark: an accent disc with a white dot (on) or a ringed disc (off).");

  m.def("draw_search", "w, h, fill, surface, glyph, outline=None, width=1.0", [](Args& a) {
    pil_image();
    // The outline is optional and goes through rgb_or_none; the other three colours are required.
    return to_pil(draw_search(whole(a["w"]), whole(a["h"]), rgb(a["fill"]), rgb(a["surface"]), rgb(a["glyph"]),
                              rgb_or_none(a["outline"]), num(a["width"])));
  }, "A search field's pill with a magnifying glass at its left end.");
  m.def("draw_chevron", "w, h, colour, surface", [](Args& a) {
    pil_image();
    return to_pil(draw_chevron(whole(a["w"]), whole(a["h"]), rgb(a["colour"]), rgb(a["surface"])));
  }, "A small downward chevron with a rounded tip.");
}

}  // namespace kx::skin
