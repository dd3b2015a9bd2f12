// The shared layer of the window modules: see kx_gui.hpp.
#include "kx_gui.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace kx::gui {

using namespace kx::py;

// ---- translations ---------------------------------------------------------------------

Obj tr(const Obj& text) { return import("kelmora.gui.translations").attr("tr")(text); }
std::string tr(const char* text) { return tr(str(text)).as<std::string>(); }
Obj tr(const char* context, const Obj& text) {
  return import("kelmora.gui.translations").attr("trc")(context, text);
}
std::string tr(const char* context, const char* text) { return tr(context, str(text)).as<std::string>(); }
// Only n == 1 takes the singular, so 0 takes the other form. The text is translated with its "{n}"
// still in place and the number is put in afterwards, so one translation serves all counts.
std::string tr(const char* one, const char* other, long long n) {
  return tr(py::str(n == 1 ? one : other)).attr("replace")("{n}", std::to_string(n)).as<std::string>();
}
// True only when the text has exactly one comma and reads as a number once that is a point: "0,5"
// passes, "1,2,3" and "a,b" do not.
bool decimal_comma(const Obj& typed) {
  if (!PyUnicode_Check(typed.get())) return false;
  std::string text = typed.attr("strip")().as<std::string>();
  const size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
  text[comma] = '.';
  return parity::parse_float(text).has_value();
}
std::string with_decimal_hint(const std::string& message, const Obj& typed) {
  if (!decimal_comma(typed)) return message;
  return tr("{message}. {hint}", "message"_a = message,
            "hint"_a = tr("The decimal mark is a point: write 0.5, not 0,5."))
      .as<std::string>();
}
// Numbers pass through, text is parsed, and any other type gives nullopt, as does text that is no
// number. The caller must test the result before using it.
std::optional<double> field_number(const Obj& typed) {
  if (PyFloat_Check(typed.get()) || PyLong_Check(typed.get())) return to_float(typed);
  if (!PyUnicode_Check(typed.get())) return std::nullopt;
  std::string s = typed.as<std::string>();
  bool ascii = true;
  // In UTF-8 each byte of a character beyond ASCII is 0x80 or more, so a byte test is enough.
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) return parity::parse_float(s);
  // Digits of other scripts and wide blanks: the interpreter's own reading.
  try {
    return to_float(typed);
  } catch (const error_already_set&) {
    // Only a ValueError means "not a number"; any other Python error is passed on to the caller.
    if (clear_error_if(PyExc_ValueError)) return std::nullopt;
    throw;
  }
}
Obj number_refusal(const char* message, const Obj& typed) { return str(with_decimal_hint(tr(message), typed)); }
Obj not_a_number(const Obj& label, const Obj& typed) {
  Obj message = tr("{name}: '{value}' is not a number", "name"_a = label, "value"_a = typed);
  return str(with_decimal_hint(message.as<std::string>(), typed));
}
// A missing or empty name and the stored word "Untitled" all show as the translated word; any
// other name is shown as it is, cut to what display_text allows.
Obj project_name(const Obj& project) {
  Obj name = project.attr("get")("name");
  if (!name.truthy() || equals(name, "Untitled")) return str(tr("Untitled"));
  return display_text(name);
}
Obj typed_name(const Obj& text) { return composed_text(builtin("str")(text).attr("strip")()); }
// An empty result means the name is accepted; otherwise it is the message to show.
std::string name_refusal(const Obj& name) {
  const std::string code = control_character(name);
  if (code.empty()) return {};
  return format(tr("A name is one line of visible text and cannot hold the character {code}"), "code"_a = code);
}
// Each character other than a letter, digit, "-" or "_" becomes "_": "a/b c" gives "a_b_c", or
// "a_b c" when spaces are allowed. Python's isalnum decides, so letters of other scripts stay.
std::string file_stem(const Obj& name, bool spaces, const char* empty) {
  Obj text = name.truthy() ? builtin("str")(name) : str("");
  std::string out;
  for (const Obj& ch : to_vector(text)) {
    std::string s = ch.str();
    bool keep = ch.attr("isalnum")().truthy() || s == "-" || s == "_" || (spaces && s == " ");
    out += keep ? s : "_";
  }
  // Stripping matters when spaces are kept: a name of blanks alone ends empty here and the
  // fallback is returned.
  out = str(out).attr("strip")().str();
  return out.empty() ? empty : out;
}

// Gives back the text itself when it fits both limits, and a shortened copy otherwise. Anything
// that is not a str is converted first.
Obj display_text(const Obj& text, size_t chars, size_t lines) {
  Obj t = PyUnicode_Check(text.get()) ? text : builtin("str")(text);
  const size_t n = static_cast<size_t>(t.len());
  // Only a head one character longer than the room is read: a text of 20 MB costs no more.
  Obj head = n > chars ? t.attr("__getitem__")(builtin("slice")(0, static_cast<long long>(chars) + 1)) : t;
  // A character that is not text (a lone surrogate) is shown as the replacement mark.
  const std::string utf8 = head.attr("encode")("utf-8", "replace").attr("decode")("utf-8").as<std::string>();
  if (shown_cut(utf8, chars, lines) == std::string_view::npos && n <= chars) return t;
  return str(shown(utf8, chars, lines));
}

// ---- palette and pixels ---------------------------------------------------------------

Obj widgets() { return import("kelmora.gui.widgets"); }
Obj pal() { return widgets().attr("PAL"); }
// The text is cut before the label gets it, so its layout never has to deal with a text of
// unlimited length.
Obj set_wrapped(const Obj& label, const Obj& text) {
  label.attr("configure")("text"_a = display_text(text, kShownWrappedChars));
  return widgets().attr("wrap_label")(label);
}
Obj set_wrapped(const Obj& label, const std::string& text) { return set_wrapped(label, str(text)); }
// Returns true only when the width was changed. A label already at that width is left alone and
// not wrapped again.
bool set_wrap_length(const Obj& label, long long wrap) {
  // The option may hold a Tk distance with a unit, so winfo_fpixels turns it into pixels before
  // the comparison.
  Obj given = builtin("str")(label.attr("cget")("wraplength"));  // "" when never set
  if (given.truthy() && static_cast<long long>(std::llround(to_float(label.attr("winfo_fpixels")(given)))) == wrap)
    return false;
  label.attr("configure")("wraplength"_a = wrap);
  widgets().attr("wrap_label")(label);
  return true;
}
Obj color_obj(const char* role) { return pal()[role]; }
std::string color(const char* role) { return color_obj(role).as<std::string>(); }
// The fallback is the name of another palette role, not a colour value, and must exist in the
// palette.
Obj color_or(const char* role, const char* fallback) {
  Obj p = pal();
  Obj key = str(role);
  return p.contains(key) ? p[key] : p[fallback];
}
// Read from the widgets module at each call, so a changed factor applies to the next size asked
// for.
double px_factor() { return to_float(widgets().attr("PX")["f"]); }
long long px(double n) { return kx::parity::round_to_int(n * px_factor()); }

// ---- Tk -------------------------------------------------------------------------------

bool tcl_guard(const std::function<void()>& body) {
  // Returns false when the body ended in a TclError, which is cleared; any other error passes
  // through. What the body did before the error stays done.
  Obj tcl_error = import("tkinter").attr("TclError");
  try {
    body();
    return true;
  } catch (const error_already_set&) {
    if (clear_error_if(tcl_error)) return false;
    throw;
  }
}

// Gives a text for any error without throwing itself. It starts from the word "error", improves
// that to the type's name and then to the message, so a failure on the way still leaves the best
// text reached.
std::string error_text(const Obj& error, ErrorForm form) {
  std::string kind = "error";
  if (error.is_null()) return kind;
  try {
    kind = error.type().attr("__name__").as<std::string>();
    // Cut as a wrapped text from the data: a message may quote a name of any length.
    const std::string text = shown_text(display_text(error, kShownWrappedChars));
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return kind;
    if (form == ErrorForm::as_raised) return text;
    const std::string known = library_text(text);
    // A text that library_text changed is returned without the type's name, whatever the form; an
    // unchanged one is returned bare only for ErrorForm::message.
    if (form == ErrorForm::message || known != text) return known;
    // Splitting and joining folds line breaks and runs of blanks, so a ValueError with "bad", a
    // line break and "value" reads "ValueError: bad value".
    return kind + ": " + str(" ").attr("join")(str(text).attr("split")()).as<std::string>();
  } catch (...) {
    PyErr_Clear();
    return kind;
  }
}

// Call it only inside a catch block: it reads the exception being handled.
std::string caught_text(ErrorForm form) {
  translate_current_exception();
  return error_text(take_error(), form);
}

namespace {

using Fn = std::function<Obj(const std::vector<Obj>&)>;
// The capsule is made, read and freed under this one name; PyCapsule_GetPointer refuses a capsule
// whose name differs.
const char* const kFnCapsule = "kx.gui.callable";

// The C entry point behind each callable: Python passes the capsule as self. No C++ exception may
// cross into the interpreter, so each one becomes a Python error and a null return.
PyObject* call_fn(PyObject* capsule, PyObject* args) {
  auto* fn = static_cast<Fn*>(PyCapsule_GetPointer(capsule, kFnCapsule));
  // PyCapsule_GetPointer has already set the Python error here, so null alone reports it.
  if (!fn) return nullptr;
  kx::py::detail::HoldsLock held;
  try {
    std::vector<Obj> v;
    Py_ssize_t n = PyTuple_Size(args);
    for (Py_ssize_t i = 0; i < n; ++i) v.push_back(Obj::borrow(PyTuple_GetItem(args, i)));
    Obj r = (*fn)(v);
    // A callback may return a null Obj for "nothing"; Python needs a real object, since null would
    // mean an error.
    return r.is_null() ? none().release() : r.release();
  } catch (...) {
    translate_current_exception();
    return nullptr;
  }
}

PyMethodDef kFnDef = {"kx_callback", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&call_fn)),
                      METH_VARARGS, nullptr};

// <Destroy> handler: cancels the timers still pending on the destroyed widget.
Obj cancel_timers(const std::vector<Obj>& args) {
  if (args.empty()) return none();
  Obj w = args[0].attr_or("widget", none());
  if (w.is_none()) return none();
  Obj timers = w.attr_or("_kx_timers", none());
  if (timers.is_none()) return none();
  // Walks a copy, because after_cancel takes each id out of the set being emptied.
  for (const Obj& id : to_vector(builtin("list")(timers))) after_cancel(w, id);
  timers.attr("clear")();
  return none();
}

// call_method(obj, name, *args): obj.<name>(*args). It keeps nothing itself.
PyObject* call_method(PyObject*, PyObject* args) {
  Py_ssize_t n = PyTuple_Size(args);
  if (n < 2) {
    PyErr_SetString(PyExc_TypeError, "call_method takes an object and a method name");
    return nullptr;
  }
  // The tuple's items are borrowed references and are not released here; fn and rest are owned and
  // must be released on each path.
  PyObject* fn = PyObject_GetAttr(PyTuple_GetItem(args, 0), PyTuple_GetItem(args, 1));
  if (!fn) return nullptr;
  PyObject* rest = PyTuple_GetSlice(args, 2, n);
  if (!rest) {
    Py_DECREF(fn);
    return nullptr;
  }
  PyObject* out = PyObject_Call(fn, rest, nullptr);
  Py_DECREF(fn);
  Py_DECREF(rest);
  return out;
}

PyMethodDef kCallMethodDef = {"call_method", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&call_method)),
                              METH_VARARGS, nullptr};

}  // namespace

// The object is held by a functools.partial, whose contents Python's garbage collector can follow.
// A C++ closure in a capsule would hide the reference, and a cycle through it would not be found.
Obj method_caller(const Obj& obj, const char* method) {
  Obj fn = Obj::steal(PyCFunction_NewEx(&kCallMethodDef, nullptr, nullptr));
  if (fn.is_null()) throw error_already_set();
  return import("functools").attr("partial")(fn, obj, str(method));
}

namespace {

// One method definition per callable name, kept for the life of the process (the names are a
// fixed, small set: literals and method names). Tk names the commands it registers after them.
PyMethodDef* named_def(const char* name) {
  // A Python function object keeps a pointer to its PyMethodDef, not a copy. The unique_ptr keeps
  // each definition and the name beside it at a fixed address while the map grows.
  static std::map<std::string, std::unique_ptr<std::pair<std::string, PyMethodDef>>> defs;
  std::string key = name && *name ? name : "kx_callback";
  auto& slot = defs[key];
  if (!slot) {
    slot = std::make_unique<std::pair<std::string, PyMethodDef>>(key, kFnDef);
    // Set only once the string is in its final place, so that ml_name points at the stored copy
    // and not at the local key.
    slot->second.ml_name = slot->first.c_str();
  }
  return &slot->second;
}

}  // namespace

// Ownership runs in a chain: the Python function holds the capsule and the capsule owns the heap
// copy of fn, which is deleted when the last reference to the function goes.
Obj callable(Fn fn, const char* name) {
  auto* heap = new Fn(std::move(fn));
  PyObject* cap = PyCapsule_New(heap, kFnCapsule, [](PyObject* c) {
    kx::py::detail::HoldsLock held;
    delete static_cast<Fn*>(PyCapsule_GetPointer(c, kFnCapsule));
  });
  // Without a capsule there is no destructor to run, so the copy is deleted by hand.
  if (!cap) {
    delete heap;
    throw error_already_set();
  }
  Obj capsule = Obj::steal(cap);
  return Obj::steal(PyCFunction_NewEx(named_def(name), capsule.get(), nullptr));
}

namespace {

// widget.after(ms, ...) or, for ms < 0, widget.after_idle(...); the id is kept on the widget
// until the timer fires, and a <Destroy> handler cancels whatever is left.
Obj schedule(const Obj& widget, long long ms, const Obj& callback, std::vector<Obj> args) {
  // The first timer on a widget creates the set of ids and binds the clean-up; later timers find
  // the set and skip both.
  Obj timers = widget.attr_or("_kx_timers", none());
  if (timers.is_none()) {
    timers = builtin("set")();
    widget.setattr("_kx_timers", timers);
    bind(widget, "<Destroy>", callable(cancel_timers, "cancel_timers"));
  }
  // Tk gives the id only after the callback exists, so the callback holds a shared slot that is
  // filled once the timer is made.
  auto id = std::make_shared<Obj>();
  Obj call_args = tuple(args);
  // Named after what it calls, as Tk's own timers are.
  Obj named = callback.attr_or("__name__", none());
  std::string name = !named.is_none() && PyUnicode_Check(named.get()) ? named.as<std::string>() : "timer";
  Obj fire = callable(
      [timers, callback, call_args, id](const std::vector<Obj>&) -> Obj {
        // The id is dropped before the callback runs, so the set holds only timers still pending
        // even if the callback throws.
        if (!id->is_null()) timers.attr("discard")(*id);
        return callback(star(call_args));
      },
      name.c_str());
  *id = ms < 0 ? widget.attr("after_idle")(fire) : widget.attr("after")(ms, fire);
  timers.attr("add")(*id);
  return *id;
}

}  // namespace

// A negative delay is raised to 0, because schedule takes a negative one as a request for
// after_idle.
Obj after(const Obj& widget, long long ms, const Obj& callback, std::vector<Obj> args) {
  return schedule(widget, std::max(ms, 0LL), callback, std::move(args));
}

Obj after_idle(const Obj& widget, const Obj& callback, std::vector<Obj> args) {
  return schedule(widget, -1, callback, std::move(args));
}

namespace {

// The state that successive passes share. Each pending timer holds it through a shared_ptr, so it
// is freed once no further pass is scheduled.
struct Passes {
  Obj widget;
  long long ms;
  std::function<bool()> pass;
  std::string name, last_error;
};

void next_pass(const std::shared_ptr<Passes>& p);

// One pass, guarded; then the next one when it asks for it.
void run_pass(const std::shared_ptr<Passes>& p) {
  // Stays true when the pass throws, so one failure does not end the repetition.
  bool again = true;
  try {
    again = p->pass();
    // A good pass forgets the last error, so the same error is reported again if it returns later.
    p->last_error.clear();
  } catch (...) {
    translate_current_exception();
    Obj e = take_error();
    std::string said;
    quietly([&] { said = e.type().attr("__name__").str() + ": " + builtin("str")(e).str(); });
    // A pass that fails the same way each time is reported once, not at each interval; a different
    // type or message is reported anew.
    if (said != p->last_error)
      quietly([&] { p->widget.attr("_root")().attr("report_callback_exception")(e.type(), e, e.attr("__traceback__")); });
    p->last_error = said;
  }
  // The pass may have destroyed its widget. The repetition then ends here, also when Tcl itself
  // refuses the question.
  if (again) tcl_guard([&] {
    if (p->widget.attr("winfo_exists")().truthy()) next_pass(p);
  });
}

void next_pass(const std::shared_ptr<Passes>& p) {
  after(p->widget, p->ms, callable([p](const std::vector<Obj>&) -> Obj {
          run_pass(p);
          return none();
        }, p->name.c_str()));
}

}  // namespace

// The pass returns whether it wants to run again. The next timer is set only after a pass has
// ended, so passes do not pile up and the interval counts from the end of one to the start of the
// next. With now set, the first pass runs before this returns.
void every(const Obj& widget, long long ms, std::function<bool()> pass, const char* name, bool now) {
  auto p = std::make_shared<Passes>(Passes{widget, std::max(ms, 0LL), std::move(pass), name ? name : "timer", {}});
  if (now)
    run_pass(p);
  else
    next_pass(p);
}

// Gives the Tk path of the window holding the grab, or an empty string when there is none or Tcl
// reports an error.
std::string grab_holder(const Obj& widget) {
  std::string path;
  tcl_guard([&] { path = builtin("str")(tcl(widget, "grab", "current")).str(); });
  return path;
}

// The id leaves the set even when Tcl refuses the cancel, so a dead timer is not kept.
void after_cancel(const Obj& widget, const Obj& id) {
  tcl_guard([&] { widget.attr("after_cancel")(id); });
  Obj timers = widget.attr_or("_kx_timers", none());
  if (!timers.is_none()) timers.attr("discard")(id);
}

Obj bind(const Obj& widget, const char* sequence, const Obj& callback, bool add) {
  return widget.attr("bind")(sequence, callback, add ? "+" : "");
}

Obj trace(const Obj& var, const char* mode, const Obj& callback) {
  return var.attr("trace_add")(mode, callback);
}

namespace {

// The Tcl commands that widget's handlers of sequence call: tkinter writes each handler as a
// line 'if {"[<command> %# ...]" == "break"} break'.
std::vector<std::string> handler_commands(const std::string& script) {
  // From the line 'if {"[123cb %# %b]" == "break"} break' this takes "123cb": what stands between
  // the opening mark and the first blank.
  std::vector<std::string> out;
  for (size_t at = script.find("\"["); at != std::string::npos; at = script.find("\"[", at + 2)) {
    size_t end = script.find(' ', at + 2);
    if (end != std::string::npos) out.push_back(script.substr(at + 2, end - at - 2));
  }
  return out;
}

}  // namespace

// Removes one handler and keeps the others bound to the same sequence. The binding is rewritten
// before the command is deleted, so no event can reach a command that is gone.
void unbind(const Obj& widget, const std::string& sequence, const std::string& funcid) {
  tcl_guard([&] {
    std::string script = widget.attr("bind")(sequence).as<std::string>(), kept;
    size_t start = 0;
    while (start <= script.size()) {
      size_t end = script.find('\n', start);
      std::string line = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // The mark before the id and the blank after it make the match exact: removing "12cb" leaves
      // "112cb" and "12cbx" alone.
      if (line.find("\"[" + funcid + " ") == std::string::npos && !line.empty()) kept += line + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // With nothing kept the script is empty, which in Tk removes the binding.
    tcl(widget, "bind", widget.attr("_w"), sequence, kept);
  });
  // Guarded apart from the step above, so the command is deleted even when the binding could not
  // be rewritten.
  tcl_guard([&] { widget.attr("deletecommand")(funcid); });
}

// Compares the toplevel's handlers before and after make() and ties the new ones to the widget's
// life. Only handlers that make() binds on the toplevel before it returns are found.
void toplevel_handlers_end_with(const Obj& widget, const std::function<void()>& make) {
  Obj top = widget.attr("winfo_toplevel")();
  auto handlers = [&top] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Obj& seq : to_vector(top.attr("bind")())) {
      std::string s = seq.as<std::string>();
      for (const std::string& cmd : handler_commands(top.attr("bind")(seq).as<std::string>())) out.emplace_back(s, cmd);
    }
    return out;
  };
  auto before = handlers();
  make();
  std::vector<std::pair<std::string, std::string>> added;
  for (const auto& h : handlers())
    if (std::find(before.begin(), before.end(), h) == before.end()) added.push_back(h);
  if (added.empty()) return;
  // Bound on widget itself, so it runs for its own <Destroy> only; the command goes with it.
  // The toplevel's handlers of this same event are already chosen by then and still call
  // theirs: they go on the next turn of the event loop. A toplevel going itself takes them.
  bind(widget, "<Destroy>", callable([top, added](const std::vector<Obj>&) -> Obj {
         bool alive = false;
         // Once the application is destroyed even this question raises a TclError; alive then
         // stays false.
         tcl_guard([&] { alive = top.attr("winfo_exists")().truthy(); });
         if (!alive) return none();
         after(top, 0, callable([top, added](const std::vector<Obj>&) -> Obj {
                 for (const auto& [seq, cmd] : added) unbind(top, seq, cmd);
                 return none();
               }, "end_toplevel_handlers"));
         return none();
       }, "end_toplevel_handlers_later"));
}

// ---- dialogs --------------------------------------------------------------------------

// ---- fonts --------------------------------------------------------------------------------

namespace {

// The canvas whose text items hold fonts loaded for the rest of the interpreter's life.
void hold(const Obj& tkapp, const Obj& font) {
  // Tk keeps a font loaded while an item uses it. The canvas is made once and never packed, so it
  // does not show, and each held font adds one empty text item.
  const char* holder = ".__kx_fonts";
  if (!tkapp.attr("getboolean")(tkapp.attr("call")("winfo", "exists", holder)).truthy())
    tkapp.attr("call")("canvas", holder);
  tkapp.attr("call")(holder, "create", "text", 0, 0, "-text", "", "-font", font);
}

// root._kx_fonts: what is held, by key.
Obj held(const Obj& root) {
  // Kept on the root window, so each Tk interpreter has its own dictionary.
  Obj kept = root.attr_or("_kx_fonts", none());
  if (kept.is_none()) {
    kept = dict();
    root.setattr("_kx_fonts", kept);
  }
  return kept;
}

}  // namespace

Obj held_font(const Obj& widget, const Obj& font) {
  Obj root = widget.attr("_root")();
  // The tag "as given" keeps these keys apart from those of measuring_font, which store Font
  // objects in the same dictionary.
  Obj kept = held(root), key = tuple({str("as given"), builtin("repr")(font)});
  if (!kept.contains(key)) {
    hold(root.attr("tk"), font);
    kept.set_item(key, font);
  }
  return font;
}

// The text's width in the heading font plus 16 scaled pixels, or 0 when Tcl fails on the way.
long long heading_width(const Obj& tree, const Obj& text) {
  long long w = 0;
  tcl_guard([&] {
    Obj font = measuring_font(tree, import("tkinter.ttk").attr("Style")(tree).attr("lookup")("Treeview.Heading", "font"));
    w = font.attr("measure")(text).as<long long>() + px(16);
  });
  return w;
}

// Returns a Font that can measure text, made once and then reused. Null, None and an empty
// description stand for TkDefaultFont.
Obj measuring_font(const Obj& widget, const Obj& font) {
  Obj root = widget.attr("_root")();
  Obj tkapp = root.attr("tk");
  Obj tkfont = import("tkinter.font");
  Obj described = (font.is_null() || font.is_none() || !font.truthy()) ? str("TkDefaultFont") : font;
  if (described.isinstance(tkfont.attr("Font"))) described = described.attr("name");
  Obj kept = held(root);
  // A named font is itself at any scaling; a description is loaded at the scaling of its day.
  Obj named_key = tuple({str("named"), builtin("str")(described)});
  Obj known = kept.attr("get")(named_key);
  if (!known.is_none()) return known;
  Obj scaling = tkapp.attr("call")("tk", "scaling");
  // The scaling is part of the key, so a description asked for after the scaling changed is loaded
  // again and not measured at the old size.
  Obj key = tuple({builtin("repr")(described), scaling});
  known = kept.attr("get")(key);
  if (!known.is_none()) return known;
  bool named = false;
  // A string may be either the name of an existing font or a description; Tk's own list of names
  // decides. It is asked only when neither key was found.
  if (PyUnicode_Check(described.get())) {
    Obj names = tkapp.attr("splitlist")(tkapp.attr("call")("font", "names"));
    named = names.contains(described);
  }
  // With exists set, tkinter wraps the font already there; otherwise it creates a new one from the
  // description.
  Obj made = named ? tkfont.attr("Font")("root"_a = root, "name"_a = described, "exists"_a = true)
                   : tkfont.attr("Font")("root"_a = root, "font"_a = described);
  hold(tkapp, made.attr("name"));
  // Storing the Font object also keeps it alive: tkinter deletes a font it created when its object
  // is collected.
  kept.set_item(named ? named_key : key, made);
  return made;
}

Obj tk() { return import("tkinter"); }
Obj ttk() { return import("tkinter.ttk"); }
Obj pad(long long before, long long after) { return tuple({integer(before), integer(after)}); }

// A message may quote a name of any length: set_wrapped cuts it to what can be drawn.
void show_error(const Obj& dialog, const Obj& text) { set_wrapped(dialog.attr("err"), text); }
void show_error(const Obj& dialog, const char* text) { show_error(dialog, str(tr(text))); }

// Falls back to an empty string, which Tk takes as "no image", so the result can go straight to an
// image option.
Obj app_icon(const AppRef& app, const Obj& name) {
  Obj icons = app.icons_or(none());
  Obj img = icons.is_none() ? none() : icons.attr("get")(name);
  return img.is_none() ? str("") : img;
}

Rect screen_rect(const Obj& w) {
  return {w.attr("winfo_rootx")().as<long long>(), w.attr("winfo_rooty")().as<long long>(),
          w.attr("winfo_width")().as<long long>(), w.attr("winfo_height")().as<long long>()};
}

void move_to(const Obj& w, long long x, long long y) {
  w.attr("geometry")("+" + std::to_string(x) + "+" + std::to_string(y));
}

namespace {
// Moves w to where `at` gives for its size (size, or its own), kept from running past the
// screen's right side and bottom (a window as large as the screen) and above 0.
void place_on_screen(const Obj& w, std::optional<Size> size, const std::function<Pos(const Rect&, long long, long long)>& at) {
  // Lets pending layout finish first; the sizes read below would otherwise be out of date.
  w.attr("update_idletasks")();
  Rect par = screen_rect(w.attr("master"));
  auto side = [&w](const char* now, const char* asked) {
    const long long n = w.attr(now)().as<long long>();
    return n > 1 ? n : w.attr(asked)().as<long long>();  // 1: not mapped yet
  };
  const long long width = size ? size->w : side("winfo_width", "winfo_reqwidth");
  const long long height = size ? size->h : side("winfo_height", "winfo_reqheight");
  Pos p = at(par, width, height);
  // The lower limit is applied last and wins: a window 2000 wide on a screen of 1920 has right =
  // -80 and is put at 0, so its top left corner stays in view.
  const long long right = w.attr("winfo_screenwidth")().as<long long>() - width, bottom = screen_room(w) - height;
  move_to(w, std::max(0LL, std::min(p.x, right)), std::max(0LL, std::min(p.y, bottom)));
}
}  // namespace

void place_over(const Obj& w, int divisor, Clamp clamp, std::optional<Size> size) {
  place_on_screen(w, size, [&](const Rect& par, long long width, long long height) {
    return centred(par, width, height, divisor, clamp);
  });
}

void place_beside(const Obj& w, long long dx, long long dy, std::optional<Size> size) {
  place_on_screen(w, size, [&](const Rect& par, long long, long long) { return Pos{par.x + dx, par.y + dy}; });
}

// Returns only when the window is destroyed. Events are handled meanwhile, so timers and callbacks
// still run during the wait.
void run_modal(const Obj& w) {
  w.attr("grab_set")();
  w.attr("wait_window")(w);
}

// The height left for a window once 60 scaled pixels are set aside: at a factor of 1.5 a screen of
// 1080 gives 990.
long long screen_room(const Obj& w) { return w.attr("winfo_screenheight")().as<long long>() - px(60); }

// Returns the size the window ends up with. One that fits is left as it is; otherwise the bars
// needed are packed and the size is set outright. Without an xbar the width is not limited.
Size fit_screen(const Obj& w, const Obj& view, const Obj& ybar, const Obj& xbar) {
  w.attr("update_idletasks")();
  const long long room = screen_room(w), wide = w.attr("winfo_screenwidth")().as<long long>() - px(20);
  Size s{w.attr("winfo_reqwidth")().as<long long>(), w.attr("winfo_reqheight")().as<long long>()};
  const bool low = s.h > room;
  bool narrow = !xbar.is_null() && !xbar.is_none() && s.w > wide;
  if (!low && !narrow) return s;
  if (low) {
    // The packer hands out room in order, so the bar must come before the view or the view could
    // take all of it.
    ybar.attr("pack")("side"_a = "right", "fill"_a = "y", "before"_a = view);
    s.w += ybar.attr("winfo_reqwidth")().as<long long>();
    s.h = room;
  }
  // The vertical bar may itself make the window too wide: with 1900 allowed, 1890 plus a bar of 17
  // is 1907 and needs the horizontal bar as well.
  narrow = narrow || (!xbar.is_null() && !xbar.is_none() && s.w > wide);
  if (narrow) {
    xbar.attr("pack")("side"_a = "bottom", "fill"_a = "x", "before"_a = view);
    s.w = wide;
  }
  w.attr("geometry")(std::to_string(s.w) + "x" + std::to_string(s.h));
  if (!low) return s;
  Obj scroll = callable(
      [view](const std::vector<Obj>& e) -> Obj {
        Obj ev = e.at(0);
        // A list box scrolls itself, so the view stays still under it.
        if (equals(ev.attr("widget").attr("winfo_class")(), "Listbox")) return none();
        Obj num = builtin("str")(ev.attr("num"));
        long long delta = builtin("int")(ev.attr("delta")).as<long long>();
        // X11 reports the wheel as buttons 4 and 5, other platforms as a signed delta. Either way
        // up gives -2 units and down gives 2.
        long long units = equals(num, "4") ? -2 : equals(num, "5") ? 2 : delta > 0 ? -2 : delta < 0 ? 2 : 0;
        if (units) view.attr("yview_scroll")(units, "units");
        return none();
      },
      "scroll");
  for (const char* seq : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) bind(w, seq, scroll);
  return s;
}

// Builds a canvas that scrolls one frame, the body, where the caller puts its widgets. The bar is
// connected but not packed, so it shows only once someone packs it, as fit_screen does when the
// height is short.
ScrollView scroll_view(const Obj& w, const Obj& style, const Obj& padding) {
  Obj view = tk().attr("Canvas")(w, "highlightthickness"_a = 0, "borderwidth"_a = 0, "background"_a = color_obj("panel"));
  view.attr("pack")("side"_a = "right", "fill"_a = "both", "expand"_a = true);
  Obj bar = ttk().attr("Scrollbar")(w, "orient"_a = "vertical", "command"_a = view.attr("yview"));
  view.attr("configure")("yscrollcommand"_a = bar.attr("set"));
  Obj body = ttk().attr("Frame")(view, "style"_a = style, "padding"_a = padding);
  Obj item = view.attr("create_window")(0, 0, "window"_a = body, "anchor"_a = "nw");
  // A window larger than the body stretches it; otherwise the body keeps the size it asks for
  // (0: so that a body that grows is seen growing).
  bind(view, "<Configure>", callable([view, body, item](const std::vector<Obj>&) -> Obj {
         auto more = [&](const char* size, const char* req) {
           // With 500 available and 300 asked for this gives 500; with 800 asked for it gives 0,
           // which leaves the body at its own size.
           const long long have = view.attr(size)().as<long long>();
           return have > body.attr(req)().as<long long>() ? have : 0LL;
         };
         view.attr("itemconfigure")(item, "width"_a = more("winfo_width", "winfo_reqwidth"),
                                    "height"_a = more("winfo_height", "winfo_reqheight"));
         return none();
       }, "scroll_view_size"));
  bind(body, "<Configure>", callable([view, body](const std::vector<Obj>&) -> Obj {
         Obj rw = body.attr("winfo_reqwidth")(), rh = body.attr("winfo_reqheight")();
         // The canvas asks for the body's full size, so the window grows with its contents, and
         // the scroll region covers the whole body.
         view.attr("configure")("width"_a = rw, "height"_a = rh,
                                "scrollregion"_a = py::tuple({py::integer(0), py::integer(0), rw, rh}));
         return none();
       }, "scroll_view_region"));
  return {view, bar, body};
}

// The bar is made in the view's own parent and packs itself beside the view when part of the
// content is hidden. It relies on the view being packed, since it is placed before it.
Obj scroll_bar_when_needed(const Obj& view, const Obj& style) {
  Obj master = view.attr("nametowidget")(view.attr("winfo_parent")());
  Obj kw = py::dict();
  kw.set_item("orient", "vertical");
  kw.set_item("command", view.attr("yview"));
  if (!style.is_null() && !style.is_none()) kw.set_item("style", style);
  Obj bar = ttk().attr("Scrollbar")(master, py::starstar(kw));
  view.attr("configure")("yscrollcommand"_a = callable(
      [view, bar](const std::vector<Obj>& a) -> Obj {
        // Tk passes the visible part as two fractions: 0 and 1 mean that all is in view, while
        // 0.25 and 1 mean that the first quarter is scrolled off and the bar is needed.
        const double first = py::to_float(builtin("float")(a.at(0))), last = py::to_float(builtin("float")(a.at(1)));
        const bool needed = first > 0.0 || last < 1.0;
        // The view may report its extent while its window goes (a rebuilt navigator).
        tcl_guard([&] {
          // A widget that no geometry manager holds reports an empty name. Testing it means the
          // bar is packed or removed only when its state changes, not at each scroll.
          const bool shown = !equals(bar.attr("winfo_manager")(), "");
          if (needed && !shown)
            bar.attr("pack")("side"_a = "right", "fill"_a = "y", "before"_a = view);
          else if (!needed && shown)
            bar.attr("pack_forget")();
          // Updated even while the bar is hidden, so it has the right position when it appears.
          bar.attr("set")(a.at(0), a.at(1));
        });
        return py::none();
      },
      "scroll_bar_when_needed"));
  return bar;
}

// ---- table rows -------------------------------------------------------------------------

std::vector<Obj> unpack(const Obj& row, size_t n) {
  // Returns exactly n items or throws, so callers may index up to n - 1 without a check. The
  // messages follow those Python gives for a failed unpacking.
  std::vector<Obj> v = to_vector(row);
  if (v.size() < n)
    throw ValueError("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                     std::to_string(v.size()) + ")");
  if (v.size() > n) throw ValueError("too many values to unpack (expected " + std::to_string(n) + ")");
  return v;
}

}  // namespace kx::gui
