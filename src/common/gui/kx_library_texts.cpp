// The messages of the library in the interface language. The library (solvers, model,
// meshing) raises them in English for scripts, each from the one table of kx_messages.hpp;
// the window finds them in what it is about to show and puts each in the interface
// language. A text is the library's own words, which are also the catalogue key; "{name}" in
// it stands for the part that varies (a face, a signal, a count), matched within one line and
// carried over (the library's own words among them, "{kind}" and "{what}", translated too).
// A few texts are explained instead: the window's words replace the whole
// message, which follows in brackets for its details.
#include <optional>
#include <string_view>

#include "kx_gui.hpp"
#include "kx_messages.hpp"

namespace kx::gui {

using namespace kx::py;

namespace {

// Words of others that a library message carries: the system's reasons for a failed file
// operation (after "[Errno n]") and the complaints of Python's JSON reader. Looked for after
// the library's own messages.
const char* const kOtherTexts[] = {
    N_("No such file or directory"),
    N_("Permission denied"),
    N_("Operation not permitted"),
    N_("Is a directory"),
    N_("Not a directory"),
    N_("No space left on device"),
    N_("Disk quota exceeded"),
    N_("Read-only file system"),
    N_("File name too long"),
    N_("Too many levels of symbolic links"),
    N_("Input/output error"),
    N_("Expecting value"),
    N_("Expecting property name enclosed in double quotes"),
    N_("Expecting ',' delimiter"),
    N_("Expecting ':' delimiter"),
    N_("Unterminated string starting at"),
    N_("Invalid control character at"),
    N_("Extra data"),
};

// A text split at its placeholders: literal pieces, with the placeholder names between.
struct Pattern {
  std::vector<std::string> pieces;  // pieces.size() == names.size() + 1
  std::vector<std::string> names;   // each with its braces
};

Pattern split(std::string_view text) {
  Pattern p;
  p.pieces.emplace_back();
  for (size_t i = 0; i < text.size(); ++i) {
    size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      p.pieces.back() += text[i];
      continue;
    }
    p.names.emplace_back(text.substr(i, close - i + 1));
    p.pieces.emplace_back();
    i = close;
  }
  return p;
}

struct Found {
  size_t begin = 0, end = 0;
  std::vector<std::string> values;
};

// The first place where the pattern stands in message, each placeholder taking text of one
// line: a leading one back to the line's start (or to a ": " before it, after a heading such
// as Gmsh's "Error   : "), a trailing one the rest of its line.
std::optional<Found> find(const std::string& message, const Pattern& p) {
  const std::string& first = p.pieces.front();
  for (size_t at = message.find(first); at != std::string::npos; at = message.find(first, at + 1)) {
    Found f;
    f.begin = at;
    if (first.empty()) {  // a leading placeholder: back to its line's start or a ": " before it
      at = message.find(p.pieces[1], at);
      if (at == std::string::npos) return std::nullopt;
      size_t line = message.rfind('\n', at == 0 ? 0 : at - 1);
      size_t start = (line == std::string::npos || at == 0) ? 0 : line + 1;
      size_t colon = at < 2 ? std::string::npos : message.rfind(": ", at - 2);
      if (colon != std::string::npos && colon + 2 > start) start = colon + 2;
      while (start < at && message[start] == ' ') ++start;
      if (start >= at) continue;
      f.begin = start;
      f.values.push_back(message.substr(start, at - start));
    }
    size_t pos = at + p.pieces[f.values.size()].size();
    bool whole = true;
    for (size_t k = f.values.size(); k < p.names.size(); ++k) {
      const std::string& next = p.pieces[k + 1];
      size_t line_end = message.find('\n', pos);
      if (line_end == std::string::npos) line_end = message.size();
      size_t stop = next.empty() ? line_end : message.find(next, pos);
      if (stop == std::string::npos || stop > line_end || stop == pos) {
        whole = false;
        break;
      }
      f.values.push_back(message.substr(pos, stop - pos));
      pos = stop + next.size();
    }
    if (!whole) continue;
    f.end = pos;
    return f;
  }
  return std::nullopt;
}

// A value the message carries as it is shown: one of the library's own words (a "{kind}" or
// "{what}" of the Word table) in the interface language, anything else (a name, a number, a
// tag of the file) as it stands.
std::string shown_value(const std::string& name, const std::string& value) {
  if (name != "{kind}" && name != "{what}") return value;
  for (const msg::Word* w : msg::kLibraryWords)
    if (value == w->text) return tr(w->text);
  return value;
}

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::string library_text(const std::string& message) {
  std::string out = message;
  // Each text once, in the table's order: a text that holds another comes first.
  auto say = [&](const char* text, const char* explained) -> bool {
    const Pattern p = split(text);
    std::optional<Found> f = find(out, p);
    if (!f) return false;
    if (explained) {
      // The details of the message stay after the explanation, on one line.
      std::string said = str(" ").attr("join")(str(message).attr("split")()).as<std::string>();
      out = tr(explained) + "\n(" + said + ")";
      return true;
    }
    std::string shown = tr(text);
    for (size_t k = 0; k < p.names.size(); ++k)
      shown = replace_all(shown, p.names[k], shown_value(p.names[k], f->values[k]));
    out.replace(f->begin, f->end - f->begin, shown);
    return false;
  };
  for (const msg::Message* m : msg::kLibraryMessages)
    if (say(m->text, m->explained)) return out;
  for (const char* text : kOtherTexts) say(text, nullptr);
  return out;
}

std::optional<std::vector<std::string>> message_values(const std::string& text, const msg::Message& m) {
  std::optional<Found> f = find(text, split(m.text));
  if (!f) return std::nullopt;
  return f->values;
}

Obj library_text(const Obj& message) {
  // A file name of undecodable bytes holds lone surrogates: they pass through as they are.
  Obj raw = builtin("str")(message).attr("encode")("utf-8", "surrogatepass");
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(raw.get(), &data, &n) == 0);
  std::string said = library_text(std::string(data, static_cast<size_t>(n)));
  Obj out = Obj::steal(PyBytes_FromStringAndSize(said.data(), static_cast<Py_ssize_t>(said.size())));
  return out.attr("decode")("utf-8", "surrogatepass");
}

Obj file_error_text(const Obj& e, bool writing) {
  if (!e.isinstance(builtin("OSError"))) return library_text(e);
  Obj no = e.attr_or("errno", none()), filename = e.attr_or("filename", none());
  if (!PyLong_Check(no.get())) return library_text(e);
  Obj errno_mod = import("errno");
  auto is = [&](const char* name) { return errno_mod.hasattr(name) && no == errno_mod.attr(name); };
  std::string reason;
  if (is("EROFS")) reason = tr("the disk or folder can only be read, not written");
  else if (is("ENOSPC") || is("EDQUOT")) reason = tr("the disk is full");
  else if (is("EACCES") || is("EPERM"))
    reason = writing ? tr("you have no permission to write there") : tr("you have no permission to read it");
  else if (is("ENOENT") && writing) {
    // A folder of the system's own (/proc, /sys) exists but makes no new files.
    Obj os_path = import("os").attr("path");
    const bool folder = !filename.is_none() &&
                        os_path.attr("isdir")(os_path.attr("dirname")(os_path.attr("abspath")(filename))).truthy();
    reason = folder ? tr("no new file can be made in its folder") : tr("its folder does not exist");
  } else if (is("ENOENT")) reason = tr("the file does not exist");
  else if (is("EISDIR")) reason = tr("it is a folder, not a file");
  else if (is("ENOTDIR")) reason = tr("a part of its path is a file, not a folder");
  else if (is("ENAMETOOLONG")) reason = tr("the name is too long");
  else if (is("EIO")) reason = tr("the disk could not be read or written (input/output error)");
  else {
    Obj why = e.attr_or("strerror", none());
    reason = why.truthy() ? library_text(builtin("str")(why)).as<std::string>() : library_text(e).as<std::string>();
  }
  if (filename.is_none()) return str(reason);
  Obj name = import("os").attr("path").attr("basename")(import("os").attr("fsdecode")(filename));
  return tr("{file}: {reason}", "file"_a = name, "reason"_a = reason);
}

}  // namespace kx::gui
