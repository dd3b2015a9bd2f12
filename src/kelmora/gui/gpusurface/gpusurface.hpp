// Shared pieces of kelmora.gui.gpusurface: the OpenGL function module handed to every pass
// (each call looked up on it, so a recording stand-in sees the order), and the parts of the
// GpuSurface class that live in their own files.
#pragma once

#include <initializer_list>
#include <string>

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::gpusurface {

using namespace kx::py;

// GL("glEnable", GL["GL_BLEND"]) calls GL.glEnable(GL.GL_BLEND).
struct Gl {
  Obj m;
  Obj operator[](const char* name) const { return m.attr(name); }
  template <class... A>
  Obj operator()(const char* fn, A&&... args) const {
    return m.attr(fn)(std::forward<A>(args)...);
  }
};

Obj floats(std::initializer_list<double> values);  // a tuple of floats
double item(const Obj& seq, long long i);          // float(seq[i])

void add_scene(Module& m);
void add_choice(Module& m);
void add_contexts(Module& m);
void add_view(Class& c);
void add_frame(Class& c);
void add_backdrop(Class& c);
void add_layers(Class& c);
void add_overlays(Class& c);

}  // namespace kx::gpusurface
