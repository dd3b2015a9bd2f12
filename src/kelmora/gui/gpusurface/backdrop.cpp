// What every frame and pass share: the backdrop (a plain colour, a vertical gradient or a
// picture stretched over the view), textures uploaded once per picture object, the one light
// fixed to the camera, and display lists recorded again only when marked.
#include <cstdint>

#include "gpusurface.hpp"

namespace kx::gpusurface {

// An upload key holds the keyed object itself, so a new object can never be taken for a freed
// one that had the same address.
bool same_key(const Obj& stored, const Obj& obj, const Obj& extra) {
  // The picture is compared by identity and the shape by value, so changing an array in place does
  // not count as a new picture. Nothing stored yet counts as different.
  if (stored.is_null() || stored.is_none()) return false;
  return stored[0].is(obj) && stored[1] == extra;
}

// Bytes of an array of fractions: clipped to 0..1, times 255, truncated.
Obj to_bytes(const Array<double>& a) {
  Array<std::uint8_t> out = new_array<std::uint8_t>(a.shape);
  for (size_t i = 0; i < a.size(); ++i) {
    double v = a[i];
    // 0.5 becomes 127, since 127.5 is truncated, and 1.7 is clipped and becomes 255.
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    // NaN fails both comparisons above and comes through unchanged. It must be replaced before the
    // cast, because converting NaN to an integer is undefined.
    if (v != v) v = 0;
    out[i] = static_cast<std::uint8_t>(v * 255);
  }
  return out.obj;
}

void add_backdrop(Class& c) {
  // Starts a frame. For an image or gradient it leaves both matrices at identity and the matrix
  // mode at modelview, so the drawing that follows must load its own.
  c.def("_background", "self, GL, W, H", [](Args& a) -> Obj {
    Obj self = a.self();
    Gl GL{a["GL"]};
    Obj bg = self.attr("background")();
    Obj kind = bg[0], data = bg[1];
    // With the depth test off the quad writes no depth either, so the model drawn later is not
    // hidden by the backdrop.
    GL("glDisable", GL["GL_DEPTH_TEST"]);
    GL("glDisable", GL["GL_LIGHTING"]);
    // glClear obeys the depth mask; if a former pass left it off, the old depths would survive the
    // clear.
    GL("glDepthMask", GL["GL_TRUE"]);
    Obj both = builtin("int")(GL["GL_COLOR_BUFFER_BIT"]).attr("__or__")(builtin("int")(GL["GL_DEPTH_BUFFER_BIT"]));
    if (equals(kind, "plain")) {
      GL("glClearColor", item(data, 0), item(data, 1), item(data, 2), 1.0);
      GL("glClear", both);
      return none();
    }
    GL("glClear", both);
    // With identity matrices, coordinates from -1 to 1 cover the whole view whatever the camera
    // does.
    GL("glMatrixMode", GL["GL_PROJECTION"]);
    GL("glLoadIdentity");
    GL("glMatrixMode", GL["GL_MODELVIEW"]);
    GL("glLoadIdentity");
    if (equals(kind, "image")) {
      Obj tex = self.attr("_texture")(GL.m, "background", data);
      GL("glEnable", GL["GL_TEXTURE_2D"]);
      GL("glBindTexture", GL["GL_TEXTURE_2D"], tex);
      // The picture's colours are used as they are, not multiplied by whatever colour was set
      // last.
      GL("glTexEnvi", GL["GL_TEXTURE_ENV"], GL["GL_TEXTURE_ENV_MODE"], GL["GL_REPLACE"]);
      GL("glBegin", GL["GL_QUADS"]);
      // Each row is (s, t, x, y). The first picture row is uploaded at t = 0, so t = 0 goes to the
      // top of the view to keep the picture upright.
      const double corners[4][4] = {{0, 1, -1, -1}, {1, 1, 1, -1}, {1, 0, 1, 1}, {0, 0, -1, 1}};
      for (const auto& k : corners) {
        GL("glTexCoord2f", k[0], k[1]);
        GL("glVertex2f", k[2], k[3]);
      }
      GL("glEnd");
      // Left on, texturing would also apply to the shapes drawn next.
      GL("glDisable", GL["GL_TEXTURE_2D"]);
      return none();
    }
    Obj top = data[0], bottom = data[1];
    GL("glBegin", GL["GL_QUADS"]);
    // The colour is set once for each pair of corners, and OpenGL blends between bottom and top.
    GL("glColor3f", item(bottom, 0), item(bottom, 1), item(bottom, 2));
    GL("glVertex2f", -1.0, -1.0);
    GL("glVertex2f", 1.0, -1.0);
    GL("glColor3f", item(top, 0), item(top, 1), item(top, 2));
    GL("glVertex2f", 1.0, 1.0);
    GL("glVertex2f", -1.0, 1.0);
    GL("glEnd");
    return none();
  }, "Clears the buffers and paints the backdrop of background(): plain, image or gradient.");

  // Each name owns one texture number. A new picture under a known name is uploaded into that
  // number, so changing the backdrop does not pile up textures.
  c.def("_texture", "self, GL, name, img", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"], img = a["img"];
    Gl GL{a["GL"]};
    Array<double> pic = as_array<double>(img);
    if (pic.shape.size() != 3 || pic.shape[2] != 3 || pic.shape[0] < 1 || pic.shape[1] < 1)
      throw ValueError("a backdrop picture must be an array (height, width, 3)");
    Obj shape = tuple({integer(pic.shape[0]), integer(pic.shape[1]), integer(3)});
    Obj texs = self.attr("_tex"), keys = self.attr("_tex_key");
    Obj tex = texs.attr("get")(name);
    if (!tex.is_none() && same_key(keys.attr("get")(name), img, shape)) return tex;
    if (tex.is_none()) {
      tex = builtin("int")(GL("glGenTextures", 1));
      texs.set_item(name, tex);
    }
    keys.set_item(name, tuple({img, shape}));
    Obj data = to_bytes(pic);
    GL("glBindTexture", GL["GL_TEXTURE_2D"], tex);
    GL("glTexParameteri", GL["GL_TEXTURE_2D"], GL["GL_TEXTURE_MIN_FILTER"], GL["GL_LINEAR"]);
    GL("glTexParameteri", GL["GL_TEXTURE_2D"], GL["GL_TEXTURE_MAG_FILTER"], GL["GL_LINEAR"]);
    // Clamping to the edge keeps the border colour out of the picture's edge.
    GL("glTexParameteri", GL["GL_TEXTURE_2D"], GL["GL_TEXTURE_WRAP_S"], GL["GL_CLAMP_TO_EDGE"]);
    GL("glTexParameteri", GL["GL_TEXTURE_2D"], GL["GL_TEXTURE_WRAP_T"], GL["GL_CLAMP_TO_EDGE"]);
    // Rows are packed without padding. With the default alignment of 4, a picture 5 pixels wide
    // would be read at 16 bytes a row where the data has 15, and would come out skewed.
    GL("glPixelStorei", GL["GL_UNPACK_ALIGNMENT"], 1);
    // The array is (height, width, 3) but OpenGL takes the width first.
    GL("glTexImage2D", GL["GL_TEXTURE_2D"], 0, GL["GL_RGB"], integer(pic.shape[1]), integer(pic.shape[0]), 0,
       GL["GL_RGB"], GL["GL_UNSIGNED_BYTE"], data);
    return tex;
  }, "The texture number holding the picture under name, uploaded when the picture is new.");

  c.def("_lights", "self, GL", [](Args& a) -> Obj {
    Gl GL{a["GL"]};
    const double s = to_float(a.self().attr("scene").attr("shading"));
    // Less shading moves light from the directed parts into ambient: s = 1 gives 0.4 ambient, 0.62
    // diffuse and 0.25 specular, while s = 0 gives a flat 0.9 with no diffuse or specular.
    const double am = (1 - s) * 0.5 + 0.4, d = 0.62 * s, p = s * 0.25;
    // The last 0 makes this a direction, not a point. OpenGL transforms it by the modelview matrix
    // current at this call, so that must be the identity for the light to stay with the camera.
    GL("glLightfv", GL["GL_LIGHT0"], GL["GL_POSITION"], floats({-0.3, 0.45, 1.0, 0.0}));
    GL("glLightfv", GL["GL_LIGHT0"], GL["GL_AMBIENT"], floats({am, am, am, 1.0}));
    GL("glLightfv", GL["GL_LIGHT0"], GL["GL_DIFFUSE"], floats({d, d, d, 1.0}));
    GL("glLightfv", GL["GL_LIGHT0"], GL["GL_SPECULAR"], floats({p, p, p, 1.0}));
    // OpenGL's own scene-wide ambient light is set to black, so that the ambient share comes from
    // light 0 alone.
    GL("glLightModelfv", GL["GL_LIGHT_MODEL_AMBIENT"], floats({0.0, 0.0, 0.0, 1.0}));
    // Back faces are lit with their normals reversed, so the inside of an open surface is shaded
    // too.
    GL("glLightModeli", GL["GL_LIGHT_MODEL_TWO_SIDE"], GL["GL_TRUE"]);
    return none();
  }, "Sets light 0 in eye coordinates from the scene's shading.");

  c.def("_compile", "self, GL, name, build", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"];
    Gl GL{a["GL"]};
    Obj lists = self.attr("_lists"), dirty = self.attr("_dirty");
    Obj lst = lists.attr("get")(name);
    // A name with no entry in _dirty counts as marked.
    if (!lst.is_none() && !dirty.attr("get")(name, true_()).truthy()) return lst;
    if (lst.is_none()) {
      lst = builtin("int")(GL("glGenLists", 1));
      lists.set_item(name, lst);
    }
    // Recording into a number already in use replaces its contents. GL_COMPILE records without
    // drawing, so the caller still has to call the list it gets back.
    GL("glNewList", lst, GL["GL_COMPILE"]);
    a["build"]();
    GL("glEndList");
    dirty.set_item(name, false_());
    return lst;
  }, "The display list of name, recorded first when it is new or marked.");
}

}  // namespace kx::gpusurface
