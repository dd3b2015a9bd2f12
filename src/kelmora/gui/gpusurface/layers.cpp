// The model layers of a frame: the shaded solid (coloured per triangle or corner, or by values
// looked up in a one-dimensional colour-map texture) and the lines, with depth or over
// everything. The solid's corners are merged into distinct vertices and uploaded to vertex
// buffers once per change, the lines are recorded into display lists once per change; every
// array is checked against the number of triangles or points it must serve before OpenGL
// reads it.
#include <cstdint>
#include <cstring>

#include "gpusurface.hpp"

namespace kx::gpusurface {

bool same_key(const Obj& stored, const Obj& obj, const Obj& extra);
Obj to_bytes(const Array<double>& a);

namespace {

// x as a contiguous float32 array of exactly n numbers.
Obj packed(const Obj& x, size_t n, const char* what) {
  // OpenGL reads as many numbers as the draw call's count implies and knows nothing of the array's
  // length, so the size must match exactly: 2 triangles need 18 coordinates, and 17 or 19 throw.
  Array<double> a = as_array<double>(x);
  if (a.size() != n)
    throw ValueError(std::string(what) + " holds " + std::to_string(a.size()) + " numbers where " +
                     std::to_string(n) + " are needed");
  Array<float> f = new_array<float>({static_cast<Py_ssize_t>(n)});
  for (size_t i = 0; i < n; ++i) f[i] = static_cast<float>(a[i]);
  return f.obj;
}

// The distinct corners of a list of triangles (position, normal and `ne` further numbers each,
// compared by their bits) and the vertex number of every corner: drawing these indexed
// shades each distinct vertex once a frame instead of once for every triangle that meets at
// it, with the same numbers at every corner, so the same picture.
struct Merged {
  Obj pos, nrm, extra, index;  // float32 arrays of the vertices; indices (read as unsigned)
  size_t count = 0;            // indices
};

// Looks up each corner's 6 + ne floats in an open-addressing hash table and writes down the number
// of the vertex found, or of a new one. Vertices are numbered in order of first appearance. A flat
// square of two triangles in one colour has 6 corners and becomes 4 vertices, with an index still
// 6 long.
Merged merge_corners(const float* pos, const float* nrm, const float* extra, int ne, size_t corners) {
  const int width = 6 + ne;
  std::vector<float> key(static_cast<size_t>(width));
  std::vector<float> verts;
  verts.reserve(corners / 2 * static_cast<size_t>(width));
  // A power of two, so that cap - 1 can mask the hash, and at least twice the corners, so that
  // half the slots or more stay empty and the probing below ends. 12 corners give 32 slots.
  size_t cap = 16;
  while (cap < 2 * corners) cap <<= 1;
  std::vector<std::uint32_t> slot(cap, 0);  // vertex number + 1; 0 for empty
  // Read as GL_UNSIGNED_INT: the same bits while there are fewer than 2^31 corners.
  if (corners >= (size_t{1} << 31)) throw ValueError("too many triangles to draw at once");
  Array<std::int32_t> index = new_array<std::int32_t>({static_cast<Py_ssize_t>(corners)});
  std::uint32_t nv = 0;
  for (size_t c = 0; c < corners; ++c) {
    std::memcpy(key.data(), pos + 3 * c, 3 * sizeof(float));
    std::memcpy(key.data() + 3, nrm + 3 * c, 3 * sizeof(float));
    if (ne) std::memcpy(key.data() + 6, extra + static_cast<size_t>(ne) * c, static_cast<size_t>(ne) * sizeof(float));
    std::uint64_t h = 1469598103934665603ULL;
    for (int k = 0; k < width; ++k) {
      std::uint32_t bits;
      std::memcpy(&bits, &key[static_cast<size_t>(k)], 4);
      h = (h ^ bits) * 0x100000001b3ULL;
      // Folds high bits into the low ones, since the mask below uses the low bits alone to pick
      // the slot.
      h ^= h >> 29;
    }
    size_t at = static_cast<size_t>(h) & (cap - 1);
    for (;;) {
      const std::uint32_t v = slot[at];
      if (v == 0) {
        slot[at] = ++nv;
        verts.insert(verts.end(), key.begin(), key.end());
        index[c] = static_cast<std::int32_t>(nv - 1);
        break;
      }
      // Different corners can meet in one slot, so the whole key is compared. Bytes are compared,
      // not values: 0.0 and -0.0 stay separate vertices, while NaNs with the same bits merge.
      if (std::memcmp(&verts[static_cast<size_t>(v - 1) * static_cast<size_t>(width)], key.data(),
                      static_cast<size_t>(width) * sizeof(float)) == 0) {
        index[c] = static_cast<std::int32_t>(v - 1);
        break;
      }
      // Taken by another vertex: try the next slot, going round from the last to the first.
      at = (at + 1) & (cap - 1);
    }
  }
  Merged m;
  const Py_ssize_t n = static_cast<Py_ssize_t>(nv);
  Array<float> P = new_array<float>({n * 3}), N = new_array<float>({n * 3});
  Array<float> E = new_array<float>({n * std::max(ne, 1)});
  // verts holds whole keys one after another; here they are split into the separate arrays that
  // the three pointer calls in _solid need.
  for (size_t v = 0; v < nv; ++v) {
    const float* row = &verts[v * static_cast<size_t>(width)];
    std::memcpy(P.data + 3 * v, row, 3 * sizeof(float));
    std::memcpy(N.data + 3 * v, row + 3, 3 * sizeof(float));
    if (ne) std::memcpy(E.data + static_cast<size_t>(ne) * v, row + 6, static_cast<size_t>(ne) * sizeof(float));
  }
  m.pos = P.obj, m.nrm = N.obj, m.extra = E.obj, m.index = index.obj;
  m.count = corners;
  return m;
}

Obj clamped01(const Obj& x, size_t n, const char* what) {
  Obj f = packed(x, n, what);
  Array<float> a = as_array<float>(f, true);
  // Values outside the range move to the nearer end. A NaN fails both comparisons and stays a NaN.
  for (size_t i = 0; i < n; ++i) a[i] = a[i] < 0 ? 0.f : (a[i] > 1 ? 1.f : a[i]);
  return f;
}

// The scene's solid as merged vertices: positions, normals, and colours (field false) or
// colour-table fractions (field true), each checked against the number of triangles.
Merged solid_vertices(const Obj& sc, bool field) {
  const size_t n = static_cast<size_t>(sc.attr("tris").len());
  Obj pos = packed(sc.attr("tris"), n * 9, "the triangles");
  Obj nrm = packed(sc.attr("normals"), n * 9, "the normals");
  Obj extra;
  if (field) {
    extra = clamped01(sc.attr("values"), n * 3, "the values");
  } else {
    Array<double> col = as_array<double>(sc.attr("colours"));
    Array<float> f = new_array<float>({static_cast<Py_ssize_t>(n * 9)});
    // One colour per triangle is copied to its three corners: for triangle 1, corner 2, green,
    // f[16] takes col[4].
    if (col.shape.size() == 2 && col.size() == n * 3) {
      for (size_t t = 0; t < n; ++t)
        for (size_t k = 0; k < 3; ++k)
          for (size_t j = 0; j < 3; ++j) f[t * 9 + k * 3 + j] = static_cast<float>(col[t * 3 + j]);
    } else if (col.size() == n * 9) {
      for (size_t i = 0; i < n * 9; ++i) f[i] = static_cast<float>(col[i]);
    } else {
      throw ValueError("the colours must be one row of three per triangle or per corner");
    }
    extra = f.obj;
  }
  // The colour or fraction is part of the key, so corners at one place with different colours or
  // normals remain separate vertices and sharp edges stay sharp.
  return merge_corners(as_array<float>(pos).data, as_array<float>(nrm).data, as_array<float>(extra).data,
                       field ? 1 : 3, n * 3);
}

}  // namespace

void add_layers(Class& c) {
  c.def("_solid", "self, GL", [](Args& a) -> Obj {
    Obj self = a.self(), sc = self.attr("scene");
    Gl GL{a["GL"]};
    Obj tris = sc.attr("tris");
    if (tris.is_none() || tris.len() == 0) return none();
    // Mapping needs both the values and the table; if either is missing, the scene's colours are
    // used.
    const bool field = !sc.attr("values").is_none() && !sc.attr("cmap").is_none();
    GL("glEnable", GL["GL_LIGHTING"]);
    GL("glEnable", GL["GL_LIGHT0"]);
    // Lighting works with unit normals; this makes OpenGL rescale them after the transformation.
    GL("glEnable", GL["GL_NORMALIZE"]);
    GL("glShadeModel", GL["GL_SMOOTH"]);
    GL("glEnable", GL["GL_COLOR_MATERIAL"]);
    // The current colour then sets the ambient and diffuse material, while the highlight keeps the
    // white given below.
    GL("glColorMaterial", GL["GL_FRONT_AND_BACK"], GL["GL_AMBIENT_AND_DIFFUSE"]);
    GL("glMaterialfv", GL["GL_FRONT_AND_BACK"], GL["GL_SPECULAR"], floats({1.0, 1.0, 1.0, 1.0}));
    GL("glMaterialf", GL["GL_FRONT_AND_BACK"], GL["GL_SHININESS"], 40.0);
    // Pushes the filled triangles slightly back in depth, so that lines lying on the surface are
    // not hidden by it.
    GL("glEnable", GL["GL_POLYGON_OFFSET_FILL"]);
    GL("glPolygonOffset", 1.5, 4.0);
    if (field) {
      GL("glEnable", GL["GL_TEXTURE_1D"]);
      GL("glBindTexture", GL["GL_TEXTURE_1D"], self.attr("_cmap_texture")(GL.m));
      GL("glTexEnvi", GL["GL_TEXTURE_ENV"], GL["GL_TEXTURE_ENV_MODE"], GL["GL_MODULATE"]);
      // The texture multiplies the lit colour, so white lets the table's colours through, changed
      // only by the lighting.
      GL("glColor3f", 1.0, 1.0, 1.0);
    }
    // Vertex buffers, made again only when the solid is marked changed; where the context has
    // none (OpenGL 1.1), a display list recorded from the same merged arrays.
    auto draw = [&GL](const Obj& pos, const Obj& nrm, const Obj& extra, const Obj& index, const Obj& ids,
                      long long count, bool mapped) {
      auto bind = [&](const char* target, int i) {
        if (!ids.is_none()) GL("glBindBuffer", GL[target], ids[i]);
      };
      auto at = [&](const Obj& arr) { return ids.is_none() ? arr : none(); };
      GL("glEnableClientState", GL["GL_VERTEX_ARRAY"]);
      GL("glEnableClientState", GL["GL_NORMAL_ARRAY"]);
      GL("glEnableClientState", GL[mapped ? "GL_TEXTURE_COORD_ARRAY" : "GL_COLOR_ARRAY"]);
      bind("GL_ARRAY_BUFFER", 0);
      GL("glVertexPointer", 3, GL["GL_FLOAT"], 0, at(pos));
      bind("GL_ARRAY_BUFFER", 1);
      GL("glNormalPointer", GL["GL_FLOAT"], 0, at(nrm));
      bind("GL_ARRAY_BUFFER", 2);
      if (mapped) GL("glTexCoordPointer", 1, GL["GL_FLOAT"], 0, at(extra));
      else GL("glColorPointer", 3, GL["GL_FLOAT"], 0, at(extra));
      bind("GL_ELEMENT_ARRAY_BUFFER", 3);
      GL("glDrawElements", GL["GL_TRIANGLES"], integer(count), GL["GL_UNSIGNED_INT"], at(index));
      if (!ids.is_none()) {
        // While a buffer is bound, pointer calls read their argument as an offset into it. _lines
        // passes real arrays, so nothing may stay bound.
        GL("glBindBuffer", GL["GL_ELEMENT_ARRAY_BUFFER"], 0);
        GL("glBindBuffer", GL["GL_ARRAY_BUFFER"], 0);
      }
      // Both possible third arrays are switched off, whichever was used; disabling one that is
      // already off has no effect.
      for (const char* k : {"GL_VERTEX_ARRAY", "GL_NORMAL_ARRAY", "GL_COLOR_ARRAY", "GL_TEXTURE_COORD_ARRAY"})
        GL("glDisableClientState", GL[k]);
    };
    // A PyOpenGL function tests false when the context does not offer it.
    if (!GL["glGenBuffers"].truthy()) {
      // draw holds GL by reference, so build has to run before _solid returns. Recording a list
      // copies the vertex data into it, so the merged arrays may go once build ends.
      Obj build = gui::callable([sc, field, draw](const std::vector<Obj>&) -> Obj {
        Merged m = solid_vertices(sc, field);
        draw(m.pos, m.nrm, m.extra, m.index, none(), static_cast<long long>(m.count), field);
        return none();
      }, "build_solid");
      GL("glCallList", self.attr("_compile")(GL.m, "solid", build));
    } else {
      Obj lists = self.attr("_lists"), dirty = self.attr("_dirty");
      Obj vbo = lists.attr("get")("solid_buffers");
      // A missing mark counts as changed, and without stored buffers an upload is needed whatever
      // the mark says.
      if (vbo.is_none() || dirty.attr("get")("solid", true_()).truthy()) {
        // The arrays are checked before any buffer is touched: if this throws, the stored buffers
        // and the mark stay as they were.
        Merged m = solid_vertices(sc, field);
        // Existing buffer names are used again; glBufferData replaces their contents.
        Obj ids = vbo.is_none() ? GL("glGenBuffers", 4) : vbo[0];
        const std::pair<const char*, Obj> uploads[4] = {
            {"GL_ARRAY_BUFFER", m.pos}, {"GL_ARRAY_BUFFER", m.nrm}, {"GL_ARRAY_BUFFER", m.extra},
            {"GL_ELEMENT_ARRAY_BUFFER", m.index}};
        for (int i = 0; i < 4; ++i) {
          Obj target = GL[uploads[i].first];
          GL("glBindBuffer", target, ids[i]);
          GL("glBufferData", target, uploads[i].second.attr("nbytes"), uploads[i].second, GL["GL_STATIC_DRAW"]);
          GL("glBindBuffer", target, 0);
        }
        vbo = tuple({ids, integer(static_cast<long long>(m.count)), boolean(field)});
        lists.set_item("solid_buffers", vbo);
        dirty.set_item("solid", false_());
      }
      // The kind stored at upload picks the pointer call, because the third buffer holds one float
      // per vertex when mapped and three when coloured.
      draw(none(), none(), none(), none(), vbo[0], vbo[1].as<long long>(), vbo[2].truthy());
    }
    // Left on, these would light and texture the lines, and whatever else is drawn next.
    for (const char* k : {"GL_TEXTURE_1D", "GL_POLYGON_OFFSET_FILL", "GL_LIGHTING", "GL_COLOR_MATERIAL"})
      GL("glDisable", GL[k]);
    return none();
  }, "The shaded triangles of the scene, lit, coloured or mapped through the colour table.");

  c.def("_cmap_texture", "self, GL", [](Args& a) -> Obj {
    Obj self = a.self(), sc = self.attr("scene");
    Gl GL{a["GL"]};
    Obj cmap = sc.attr("cmap"), bands = sc.attr("bands");
    Obj texs = self.attr("_tex"), keys = self.attr("_tex_key");
    Obj tex = texs.attr("get")("cmap");
    // bands belongs to the key because it changes the texture's filter, though not its colours.
    if (!tex.is_none() && same_key(keys.attr("get")("cmap"), cmap, bands)) return tex;
    Array<double> table = as_array<double>(cmap);
    // The size alone would also admit 3 rows of 256 or a flat run of 768 numbers; the last
    // dimension rules both out.
    if (table.size() != 256 * 3 || table.shape.back() != 3)
      throw ValueError("the colour table must have 256 rows of red, green and blue");
    // The texture name is made once and kept; a changed table is loaded into the same texture.
    if (tex.is_none()) {
      tex = builtin("int")(GL("glGenTextures", 1));
      texs.set_item("cmap", tex);
    }
    keys.set_item("cmap", tuple({cmap, bands}));
    Obj data = to_bytes(table);
    GL("glBindTexture", GL["GL_TEXTURE_1D"], tex);
    // With bands each table entry keeps a hard edge; otherwise neighbouring colours blend.
    Obj filt = bands.truthy() ? GL["GL_NEAREST"] : GL["GL_LINEAR"];
    GL("glTexParameteri", GL["GL_TEXTURE_1D"], GL["GL_TEXTURE_MIN_FILTER"], filt);
    GL("glTexParameteri", GL["GL_TEXTURE_1D"], GL["GL_TEXTURE_MAG_FILTER"], filt);
    // Clamping to the edge keeps the border colour out of the scale's two ends.
    GL("glTexParameteri", GL["GL_TEXTURE_1D"], GL["GL_TEXTURE_WRAP_S"], GL["GL_CLAMP_TO_EDGE"]);
    GL("glPixelStorei", GL["GL_UNPACK_ALIGNMENT"], 1);
    GL("glTexImage1D", GL["GL_TEXTURE_1D"], 0, GL["GL_RGB"], 256, 0, GL["GL_RGB"], GL["GL_UNSIGNED_BYTE"], data);
    return tex;
  }, "The texture of the scene's colour table, uploaded when the table object or bands change.");

  c.def("_lines", "self, GL, on_top", [](Args& a) -> Obj {
    Obj self = a.self();
    Gl GL{a["GL"]};
    const bool top = a["on_top"].truthy();
    Obj chosen = list();
    for (const Obj& ln : to_vector(self.attr("scene").attr("lines"))) {
      if (flag(ln, "on_top") != top) continue;
      if (!ln.attr("get")("visible", true_()).truthy()) continue;
      // A line without segs is passed over even if it has strips.
      if (ln["segs"].len() == 0) continue;
      append(chosen, ln);
    }
    // With nothing to draw, OpenGL's state stays as it was, and so does the shared "lines" mark,
    // which then waits for the other pass.
    if (chosen.len() == 0) return none();
    if (top) GL("glDisable", GL["GL_DEPTH_TEST"]);
    GL("glEnable", GL["GL_BLEND"]);
    GL("glBlendFunc", GL["GL_SRC_ALPHA"], GL["GL_ONE_MINUS_SRC_ALPHA"]);
    GL("glEnable", GL["GL_LINE_SMOOTH"]);
    GL("glHint", GL["GL_LINE_SMOOTH_HINT"], GL["GL_NICEST"]);
    const char* name = top ? "lines_top" : "lines_lines";
    // Takes copies of GL and the chosen lines, so unlike draw in _solid it refers to no local
    // variable of this call.
    Obj build = gui::callable([GL, chosen](const std::vector<Obj>&) -> Obj {
      GL("glEnableClientState", GL["GL_VERTEX_ARRAY"]);
      std::vector<Obj> keep;  // the arrays stay alive until the list is recorded
      for (const Obj& ln : to_vector(chosen)) {
        Obj col = ln["colour"];
        const double w = to_float(ln.attr("get")("width", 1.0));
        GL("glLineWidth", w);
        // A colour of three numbers is opaque; a fourth is its alpha, which the blending set up
        // above uses.
        GL("glColor4f", item(col, 0), item(col, 1), item(col, 2), col.len() >= 4 ? item(col, 3) : 1.0);
        Obj strips = ln.attr("get")("strips");
        if (!strips.is_none() && strips.truthy()) {
          // All strips of a line are checked and converted before its first one is drawn.
          std::vector<std::pair<Obj, long long>> arrays;
          for (const Obj& s : to_vector(strips)) {
            Array<double> p = as_array<double>(s);
            // Accepts rows of three or one flat run: shape (5, 3) is 5 points, while 14 numbers
            // throw.
            if (p.size() % 3 != 0 || (p.shape.size() > 1 && p.shape.back() != 3))
              throw ValueError("a line strip must be rows of three coordinates");
            arrays.emplace_back(packed(s, p.size(), "a strip"), static_cast<long long>(p.size() / 3));
          }
          // Each strip is drawn twice, first plain and one pixel wide, then smooth at the line's
          // own width. The smooth round comes last, so smoothing is on again for the next line in
          // the list.
          for (int smooth = 0; smooth < 2; ++smooth) {
            if (smooth) {
              GL("glEnable", GL["GL_LINE_SMOOTH"]);
              GL("glLineWidth", w);
            } else {
              GL("glDisable", GL["GL_LINE_SMOOTH"]);
              GL("glLineWidth", 1.0);
            }
            for (auto& [arr, pts] : arrays) {
              GL("glVertexPointer", 3, GL["GL_FLOAT"], 0, arr);
              GL("glDrawArrays", GL["GL_LINE_STRIP"], 0, pts);
              keep.push_back(arr);
            }
          }
          // Strips stand in for the segments, so segs is not drawn as well.
          continue;
        }
        Array<double> segs = as_array<double>(ln["segs"]);
        // Six numbers make a segment: shape (4, 2, 3) holds 24 numbers, which are 8 vertices and 4
        // segments.
        if (segs.size() % 6 != 0 || (segs.shape.size() > 1 && segs.shape.back() != 3))
          throw ValueError("line segments must be pairs of points of three coordinates");
        Obj s = packed(segs.obj, segs.size(), "the segments");
        GL("glVertexPointer", 3, GL["GL_FLOAT"], 0, s);
        GL("glDrawArrays", GL["GL_LINES"], 0, integer(static_cast<long long>(segs.size() / 3)));
        keep.push_back(s);
      }
      GL("glDisableClientState", GL["GL_VERTEX_ARRAY"]);
      return none();
    }, "build_lines");
    Obj dirty = self.attr("_dirty");
    // One mark serves two lists. The first pass with something to draw spreads it to both names
    // and clears it, so the other pass still finds its own list marked. Clearing it without
    // spreading would leave that second list out of date.
    if (dirty.attr("get")("lines", true_()).truthy()) {
      dirty.set_item("lines_top", true_());
      dirty.set_item("lines_lines", true_());
      dirty.set_item("lines", false_());
    }
    GL("glCallList", self.attr("_compile")(GL.m, name, build));
    // Put back for what is drawn next, after either pass; enabling the depth test again changes
    // nothing when it was not switched off.
    GL("glDisable", GL["GL_LINE_SMOOTH"]);
    GL("glDisable", GL["GL_BLEND"]);
    GL("glEnable", GL["GL_DEPTH_TEST"]);
    return none();
  }, "The lines of one pass: with depth (on_top false) or over everything (on_top true).");
}

}  // namespace kx::gpusurface
