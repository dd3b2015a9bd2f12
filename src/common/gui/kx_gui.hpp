// What every window module of the desktop program needs, in one place: translation calls,
// the live palette and pixel factor of kelmora.gui.widgets (read at each call, never kept
// here), Tk calls, timers that end with their widget, event bindings and variable traces.
//
//   tr(text), tr(context, text), tr(text, "n"_a = 3), tr(one, other, n)  translations (below)
//   N_(text), NC_(ctx, text)    mark table texts, translated when shown
//   library_text(message)       a message of the library in the interface language
//   color("panel"), px(8)       PAL["panel"] and 8 px at 96 dpi on this screen, now
//   after(w, 500, cb)           w.after(500, cb), cancelled when w is destroyed
//   after_idle(w, cb)           w.after_idle(cb), likewise
//   every(w, 200, pass)         pass() each 200 ms while it returns true; an error of one
//                               pass is reported and the passes go on
//   grab_holder(w)              the path of the window holding the grab ("" for none)
//   bind(w, "<Enter>", cb)      added to w's bindings ("+"); unbind(w, seq, id) takes one away
//   tcl_guard([&] { ... })      runs Tk calls; false when one raised a TclError
//   place_over(w, 3, Clamp::Offsets)  centres a dialog over its master (kx_place.hpp)
//   run_modal(w)                grab, wait until w is destroyed
//   scroll_view(w, ...), fit_screen(w, view, bar)  a window's body that scrolls on a low screen
//   measuring_font(w, font)     a tkinter Font to measure texts in, kept loaded by Tk
//
// Nothing here keeps a Python object between calls: PAL and PX are refilled in place by
// the look, and a static reference would outlive the interpreter.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kx_app.hpp"
#include "kx_messages.hpp"
#include "kx_place.hpp"
#include "kx_py.hpp"
#include "kx_shown.hpp"

namespace kx::gui {

using py::Obj;

// ---- translations (kelmora.gui.translations) -----------------------------------------
// The one way a window module translates; tools/collect_texts.py finds the literal texts given
// to tr, and the texts of tables marked N_ or NC_ where they are written.
//   tr(text)                   a C text: the English text in the interface language, UTF-8;
//                              a Python text (a table's label): the same as a Python text,
//                              and one the catalogue lacks comes back unchanged
//   tr(context, text)          the text in the use its context names ("ribbon", "view"),
//                              kept in the catalogues as "context|text"
//   tr(text, "name"_a = v, ...)  the translation with its fields filled in (str.format), as
//                              a Python text
//   tr(one, other, n)          the text for a count: `one` when n is 1, else `other`, {n}
//                              filled in (other fields stay for the caller); both are marked
//                              N_ where they are written
std::string tr(const char* text);
Obj tr(const Obj& text);
std::string tr(const char* context, const char* text);
Obj tr(const char* context, const Obj& text);
std::string tr(const char* one, const char* other, long long n);
template <class... More>
Obj tr(const Obj& text, py::Arg value, More&&... more) {
  return tr(text).attr("format")(std::move(value), std::forward<More>(more)...);
}
template <class... More>
Obj tr(const char* text, py::Arg value, More&&... more) {
  return tr(py::str(text), std::move(value), std::forward<More>(more)...);
}
// Markers of texts kept in tables; tools/collect_texts.py finds them in the sources.
constexpr const char* N_(const char* text) { return text; }
constexpr const char* NC_(const char*, const char* text) { return text; }
// The one rule by which a number field reads what it holds: a number is its own value; a
// text is read as Python's float() reads it (blanks around, sign, point, exponent,
// underscores between digits, and the words inf and nan, which a caller refuses where no
// such value belongs); anything else is no number. Never raises for bad input.
std::optional<double> field_number(const Obj& typed);
// The refusal of a field whose text is no number (or none the field takes): `message` in the
// window's language, with the sentence of the decimal mark after it when the text would read
// as a number with a point for its comma ("9,0"). A field's own message, never the reader's.
Obj number_refusal(const char* message, const Obj& typed);
// The refusal of a typed text that is no number, "{name}: '{value}' is not a number", in the
// window's language; a text that would read as a number with a point for its comma ("0,8")
// gets the sentence of decimal_mark_hint after it.
Obj not_a_number(const Obj& label, const Obj& typed);
// Whether a typed text would read as a number with a point for its one comma ("0,5").
bool decimal_comma(const Obj& typed);
// message (translated) for a typed text it refuses, followed, when the text would read as a
// number with a point for its one comma, by the sentence that the decimal mark is a point.
std::string with_decimal_hint(const std::string& message, const Obj& typed);
// The project's name as the windows show it: its "name" (cut as display_text cuts it), or the
// translated "Untitled" when it has none or keeps the stored default "Untitled" (the file
// itself keeps the English).
Obj project_name(const Obj& project);
// A name as typed into a field, as the project holds it: without the blanks around it and
// composed (NFC), so that a letter typed as one character and as a letter with a combining
// accent is one name.
Obj typed_name(const Obj& text);
// Why a name cannot be taken, in the window's language: it holds a control character
// (py::control_character: a line end, a line separator, a bidirectional override), a name
// being one line of visible text; empty for a name that can.
std::string name_refusal(const Obj& name);
// A name made fit to start a file name that a save dialog offers: letters, digits, "-" and
// "_" kept (and blanks, when spaces), every other character (a "/" or ":" of a drawing number
// say, which the dialog would take for folders) written "_"; `empty` when nothing is left.
std::string file_stem(const Obj& name, bool spaces, const char* empty);
// A message of the library (the solvers, the model and the meshing layer, which speak
// English to scripts) as the window shows it: each text of it that the window knows
// (kx_library_texts.cpp) in the interface language, with the names and numbers it carries
// filled in; the rest of the message, Gmsh's own output say, unchanged.
std::string library_text(const std::string& message);
Obj library_text(const Obj& message);
// The words for a file that could not be read or written (writing: it was being written): an
// OSError's reason said plainly with the file's name, in the interface language, without its
// number; other errors as the library's known messages.
Obj file_error_text(const Obj& e, bool writing);
// The values of the placeholders of the table's message m (kx_messages.hpp), in order, where
// it stands in text (its first place, found as library_text finds it); none where it is not
// there. A failure is told by its entry of the table, never by a copy of its words.
std::optional<std::vector<std::string>> message_values(const std::string& text, const msg::Message& m);

// ---- palette and pixel scaling (kelmora.gui.widgets) ----------------------------------
Obj widgets();                     // the module
Obj pal();                         // widgets.PAL, the one live dict
Obj color_obj(const char* role);   // PAL[role] (KeyError when missing)
std::string color(const char* role);
// PAL[role] when present, else PAL[fallback].
Obj color_or(const char* role, const char* fallback);
double px_factor();                // widgets.PX["f"]
long long px(double n);            // n * PX["f"], rounded half to even
// Gives a wrapped label (ttk or classic) its text, cut as a wrapped text from the data is
// (display_text, kShownWrappedChars) and broken into lines by widgets.wrap_label (Chinese and
// Japanese by their own rules, not Tk's); returns label.
Obj set_wrapped(const Obj& label, const Obj& text);
Obj set_wrapped(const Obj& label, const std::string& text);
// Wraps a label at `wrap` pixels and breaks its text again by widgets.wrap_label; a label that
// wraps there already is left alone, so that a label following its own or its parent's width
// is broken only on a new width (its new lines change its height and bring another
// <Configure>). Whether it changed.
bool set_wrap_length(const Obj& label, long long wrap);

// What the window shows of a text from a project or a file (a name, a message quoting one):
// the text itself when it is short, else its head with "..." (kx_shown.hpp). The data keeps
// the whole text. A text that is not a str is shown as its str().
Obj display_text(const Obj& text, size_t chars = kShownChars, size_t lines = kShownLines);

// ---- Tk -------------------------------------------------------------------------------
// widget.tk.call(words...)
template <class... A>
Obj tcl(const Obj& widget, A&&... words) {
  return widget.attr("tk").attr("call")(std::forward<A>(words)...);
}
// Runs body; a TclError raised inside it is cleared and gives false. Other errors pass.
bool tcl_guard(const std::function<void()>& body);

// ---- the text of an error --------------------------------------------------------------
// How an error is written for the user.
enum class ErrorForm {
  message,    // its message
  with_kind,  // "Kind: message" on one line; a message the window knows needs no kind
  as_raised,  // its message in the library's own words, for code that reads it before it is
              // shown (a worker's outcome, whose reader puts it in the interface language)
};
// The text of an exception object as the window shows it (cut as display_text cuts a wrapped
// text, kShownWrappedChars): its message with each library text
// in it in the interface language (library_text; as_raised leaves them), characters UTF-8
// cannot hold written as escapes; its class name when the message is blank or cannot be made.
// Raises nothing itself.
// Every window module writes errors through this (or caught_text), never with a bare str(e).
std::string error_text(const Obj& error, ErrorForm form = ErrorForm::message);
// Inside a catch handler: error_text of the error being handled, C++ or Python (the pending
// Python error is taken first, so the text is made with no error pending).
std::string caught_text(ErrorForm form = ErrorForm::message);

// A Python callable running fn(positional arguments); freed with its last reference.
Obj callable(std::function<Obj(const std::vector<Obj>&)> fn, const char* name = "kx_callback");
// A Python callable calling obj.<method>(positional arguments), the method looked up at each
// call. Unlike a callable() capturing obj, its reference to obj is one Python's garbage
// collector sees: stored where obj reaches it (a figure's callbacks, a registry), the cycle
// is freed with the rest. (A capture inside callable() is hidden from the collector, so a
// cycle through one is never freed.)
Obj method_caller(const Obj& obj, const char* method);

// widget.after(ms, callback, *args); the timer is cancelled when the widget is destroyed.
// Returns the timer id.
Obj after(const Obj& widget, long long ms, const Obj& callback, std::vector<Obj> args = {});
// widget.after_idle(callback, *args), cancelled the same way.
Obj after_idle(const Obj& widget, const Obj& callback, std::vector<Obj> args = {});
// widget.after_cancel(id), ignoring a TclError (a timer that has fired or is gone).
void after_cancel(const Obj& widget, const Obj& id);
// The one way a timer comes back by itself: pass() runs ms after this call (at once with now)
// and again ms after each pass that returns true, until one returns false or the widget is destroyed. A pass that
// raises is reported as Tk reports an error of a callback (report_callback_exception, the same
// error once in a row) and counts as "again": a watch or a poll never ends on one failure.
void every(const Obj& widget, long long ms, std::function<bool()> pass, const char* name, bool now = false);
// The path of the window that holds the grab on widget's display, "" when none does. Also a
// window with no Python object (Tk's own message box, `.__tk__messagebox`), for which
// tkinter's grab_current() fails.
std::string grab_holder(const Obj& widget);
// widget.bind(sequence, callback, "+" or ""): returns the Tcl command name.
Obj bind(const Obj& widget, const char* sequence, const Obj& callback, bool add = true);
// var.trace_add(mode, callback): returns the trace's command name.
Obj trace(const Obj& var, const char* mode, const Obj& callback);
// Removes the one handler funcid (a name bind() returned) from widget's sequence, leaving the
// others (tkinter's unbind clears them all), and deletes its Tcl command. A widget or command
// already gone is no error.
void unbind(const Obj& widget, const std::string& sequence, const std::string& funcid);
// Runs make(); the handlers it adds to widget's toplevel window go again, with their Tcl
// commands, when widget is destroyed. (Matplotlib's Tk canvas puts its wheel and <Destroy>
// handlers on the toplevel: left there, they would keep the canvas, its figure and all
// around it alive for as long as the window lives.)
void toplevel_handlers_end_with(const Obj& widget, const std::function<void()>& make);

// ---- fonts --------------------------------------------------------------------------------
// A tkinter Font to measure texts in for a font as a widget or its style names it: a named font
// (the named font itself, so measures follow its changes), a description such as ("Inter", 10,
// "bold") or "Inter 10" (one copy for each description and Tk scaling), a tkinter Font (itself);
// None or empty: TkDefaultFont. Tk unloads a font that no widget shows after each use and loads
// it again at the next one, about a millisecond under X, where fontconfig sorts every family:
// each font given out here is held by a text item of one canvas that is never shown (made in
// Tcl, so tkinter's lists of children never meet it), and a measure takes microseconds. Kept
// for the life of widget's Tk interpreter.
Obj measuring_font(const Obj& widget, const Obj& font);
// The width a column of the Treeview tree needs to show the heading text whole: the text in
// the heading's font, with the heading's padding. 0 where Tk cannot tell.
long long heading_width(const Obj& tree, const Obj& text);
// The font as given (a description such as ("TkDefaultFont", 7, "bold")), held loaded the same
// way: a canvas item or widget that shows it, drawn again and again (a badge, a rail), finds it
// loaded instead of loading it anew each time. Returns font.
Obj held_font(const Obj& widget, const Obj& font);

// ---- dialogs --------------------------------------------------------------------------
Obj tk();   // tkinter
Obj ttk();  // tkinter.ttk
// (before, after): a pair of paddings in pixels as Tk takes them.
Obj pad(long long before, long long after);
// The dialog's error line (its `err` label) says text (cut as display_text cuts a wrapped
// text); a marked English text is translated.
void show_error(const Obj& dialog, const Obj& text);
void show_error(const Obj& dialog, const char* text);
// The main window's icon `name` (app.icons), or the empty text (no image) when it has none.
Obj app_icon(const AppRef& app, const Obj& name);
inline Obj app_icon(const AppRef& app, const char* name) { return app_icon(app, py::str(name)); }
// The window's master's screen rectangle (winfo_rootx/rooty/width/height).
Rect screen_rect(const Obj& widget);
struct Size {
  long long w, h;
};
// After update_idletasks: sets only the position of w, centred over its master by centred()
// with the window's own width and height (those it asks for while it is not mapped yet), or
// with `size` (the one fit_screen just gave it), kept from running past the screen's right
// side and bottom. Every dialog that sits over its parent is placed by this.
void place_over(const Obj& w, int divisor, Clamp clamp, std::optional<Size> size = std::nullopt);
// The same for a dialog that sits dx, dy pixels right of and below its master's top left.
void place_beside(const Obj& w, long long dx, long long dy, std::optional<Size> size = std::nullopt);
// w.geometry("+x+y").
void move_to(const Obj& w, long long x, long long y);
// Takes Tk's local grab on w and waits until w is destroyed.
void run_modal(const Obj& w);
// The height a window may take on w's screen: the screen's, less room for the window's
// title bar and a desktop panel.
long long screen_room(const Obj& w);
// The window's size after fitting it to its screen. The window's body is shown by the canvas
// view (its scroll region the body's size) and its buttons are packed below it; ybar (and
// xbar, when given) are the view's scroll bars, not packed. On a screen lower (narrower) than
// the window asks (a small laptop, a large interface size) the window is made as high (wide)
// as the screen allows, the bar shows and the body scrolls, by the wheel too anywhere over
// the window but over a list, which scrolls itself. Elsewhere the window keeps its size.
Size fit_screen(const Obj& w, const Obj& view, const Obj& ybar, const Obj& xbar = Obj());
// The canvas view of a window's body that fit_screen fits: the view packed in w (filling it),
// its vertical bar (not packed) and the frame it shows (style, padding as ttk takes them).
// The view asks for the frame's size; the frame takes the view's size where the view is larger,
// so that what expands in it still grows with the window.
struct ScrollView {
  Obj view, bar, body;
};
ScrollView scroll_view(const Obj& w, const Obj& style, const Obj& padding);
// A vertical scroll bar for a view (a tree, a list or a text packed in its parent) that shows
// beside it, packed just before it on its right, only while its rows do not all fit; the
// view's yscrollcommand drives it. Returns the bar.
Obj scroll_bar_when_needed(const Obj& view, const Obj& style = Obj());

// ---- table rows -------------------------------------------------------------------------
// The n elements of a row given as a tuple, list or other iterable; a row of another length
// raises the ValueError of Python's unpacking ("not enough values to unpack (expected 3,
// got 2)", "too many values to unpack (expected 3)").
std::vector<Obj> unpack(const Obj& row, size_t n);

}  // namespace kx::gui
