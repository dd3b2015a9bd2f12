// kelmora.guides: the documentation a user reaches from the console and the prompt: the
// cheat sheet and the reference list (Markdown files beside the package, cut into their
// "## " sections), and the example scripts delivered in the folder "examples".
// Nothing is cached: every call reads its file or folder again.
#include "kx_py.hpp"

using namespace kx::py;

namespace {

// Turns Markdown files and a folder of scripts into console functions that print, look up and run
// them. The module's set-up at the end stores the two folders as _HERE and _EXAMPLES, and the
// functions read them from the module at each call. Topic requests go from reading the file
// through cutting it into sections to matching titles; example requests turn a name into a checked
// path first, then read or run it. Files are opened through one helper that closes them on success
// and on error.
Obj os_path() { return import("os.path"); }
Obj here(const Args& a) { return a.module().attr("_HERE"); }
Obj examples_dir(const Args& a) { return a.module().attr("_EXAMPLES"); }
Obj print(const Obj& text) { return builtin("print")(text); }
Obj open_utf8(const Obj& path) { return builtin("open")(path, "encoding"_a = "utf-8"); }

// with open(path, encoding="utf-8") as f: body(f)
template <class F>
void with_file(const Obj& path, F body) {
  Obj f = open_utf8(path);
  try {
    body(f);
  } catch (...) {
    // Closed quietly so that the error of the body, not a second one from closing, reaches the
    // caller. After a body that succeeded, an error in closing is passed on.
    quietly([&] { f.attr("close")(); });
    throw;
  }
  f.attr("close")();
}

Obj read(const Obj& dir, const Obj& name) {
  Obj path = os_path().attr("join")(dir, name);
  // A missing file gives a readable note in place of its text, not an exception, so read_document
  // returns a string in this case too.
  if (!os_path().attr("exists")(path).truthy())
    return add(add(str("("), name), str(" is not installed with this copy of kelmora)"));
  Obj text;
  with_file(path, [&](const Obj& f) { text = f.attr("read")(); });
  return text;
}

// Title -> section text (heading line and its lines, trailing white space removed), in the
// order titles first appear.
Obj sections(const Obj& text) {
  Obj out = dict();
  Obj title = str("");
  Obj buffer = list();
  auto store = [&] {
    // The title is empty until the first heading, so lines before it are dropped. A title that
    // occurs twice keeps its first place in the dict but holds the later text.
    if (title.truthy()) out.set_item(title, str("\n").attr("join")(buffer).attr("rstrip")());
  };
  for (const Obj& line : to_vector(text.attr("splitlines")())) {
    // The blank after the two signs matters: a "### " line does not match and stays inside the
    // current section.
    if (line.attr("startswith")("## ").truthy()) {
      store();
      title = line.attr("__getitem__")(builtin("slice")(3, none())).attr("strip")();
      buffer = list();
    }
    append(buffer, line);
  }
  // The last section has no heading after it to trigger the store, so it is stored here.
  store();
  return out;
}

// Prints the whole file, or the sections whose title holds the topic.
void print_topic(const Obj& dir, const char* file, const Obj& topic) {
  Obj text = read(dir, str(file));
  if (topic.is_none()) {
    print(text);
    return;
  }
  Obj parts = sections(text);
  Obj wanted = topic.attr("lower")();
  Obj hits = list();
  // Case is ignored and part of a title is enough: "geo" finds "Geometry". An empty topic is part
  // of every title and so prints all sections, without the text before the first heading.
  for (auto& [title, body] : items(parts))
    if (title.attr("lower")().attr("__contains__")(wanted).truthy()) append(hits, body);
  if (hits.len()) {
    print(str("\n\n").attr("join")(hits));
    return;
  }
  Obj titles = str("\n  ").attr("join")(builtin("list")(parts));
  print(add(add(add(str("No section matches '"), topic), str("'. Sections:\n  ")), titles));
}

Obj example_files(const Obj& dir) {
  Obj names = list();
  if (!os_path().attr("isdir")(dir).truthy()) return names;
  // Names with a leading underscore are left out of the listing. The sort below is needed because
  // listdir promises no order.
  for (const Obj& n : to_vector(import("os").attr("listdir")(dir)))
    if (n.attr("endswith")(".py").truthy() && !n.attr("startswith")("_").truthy()) append(names, n);
  names.attr("sort")();
  return names;
}

// Drops the last three characters unchecked, so it expects a name ending in ".py", which
// example_files ensures.
Obj stem(const Obj& file) { return file.attr("__getitem__")(builtin("slice")(none(), -3)); }

// Accepts the name with or without its suffix: "beam" and "beam.py" give the same path. When there
// is no such file, the ValueError lists the names that examples() shows.
Obj example_path(const Obj& dir, const Obj& name) {
  Obj file = name.attr("endswith")(".py").truthy() ? name : add(name, str(".py"));
  Obj path = os_path().attr("join")(dir, file);
  if (!os_path().attr("exists")(path).truthy()) {
    Obj stems = list();
    for (const Obj& f : to_vector(example_files(dir))) append(stems, stem(f));
    throw ValueError("no example '" + name.str() + "'; examples(): " + stems.repr());
  }
  return path;
}

// The first line that is neither empty nor a comment, stripped of blanks and double quotes.
Obj description(const Obj& path) {
  Obj found = str("");
  with_file(path, [&](const Obj& f) {
    Obj it = builtin("iter")(f);
    for (;;) {
      Obj line = Obj::steal_or_null(PyIter_Next(it.get()));
      if (line.is_null()) {
        // PyIter_Next returns null both at the end of the file and on a read error; only the
        // pending Python error tells them apart. At a plain end the result stays empty.
        check(!PyErr_Occurred());
        return;
      }
      // Quotes go from both ends, so a docstring line """Flow past a plate.""" becomes Flow past a
      // plate. A line holding only the quotes becomes empty and is skipped, which moves on to the
      // docstring's first words.
      Obj clean = line.attr("strip")().attr("strip")("\"").attr("strip")();
      if (clean.truthy() && !clean.attr("startswith")("#").truthy()) {
        found = clean;
        return;
      }
    }
  });
  return found;
}

// Sets the annotations of a function made from signature text: its result's, and those
// that need names of the typing module.
void annotate(const Obj& fn, const char* result_type, std::initializer_list<std::pair<const char*, Obj>> more = {}) {
  Obj ann = fn.attr("__annotations__");
  for (auto& [k, v] : more) ann.set_item(k, v);
  // "None" is handled apart because the annotation is the object None itself; other names, such as
  // "str", are looked up among the builtins.
  ann.set_item("return", std::string_view(result_type) == "None" ? none() : builtin(result_type));
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", "In-console documentation: the cheat sheet, the reference list and the bundled examples.");
  Obj origin = import("importlib.util").attr("find_spec")(m.name()).attr("origin");
  // Made absolute at import, so a later change of the working directory does not move the folders
  // derived from it.
  Obj dir = os_path().attr("dirname")(os_path().attr("abspath")(origin));
  m.add_obj("_HERE", dir);
  m.add_obj("_EXAMPLES", os_path().attr("join")(dir, "examples"));
  Obj typing = import("typing");
  Obj optional_str = typing.attr("Optional")[builtin("str")];

  Obj f = m.def("read_document", "name: str", [](Args& a) { return read(here(a), a["name"]); });
  annotate(f, "str");
  f = m.def("_sections", "text: str", [](Args& a) { return sections(a["text"]); });
  // Set directly because annotate finds result types among the builtins by name, and Dict[str,
  // str] is not one.
  f.attr("__annotations__").set_item("return", typing.attr("Dict")[tuple({builtin("str"), builtin("str")})]);
  f = m.def("cheatsheet", "topic=None",
            [](Args& a) {
              print_topic(here(a), "CHEATSHEET.md", a["topic"]);
              return none();
            },
            "Print the coding cheat sheet, or only the sections whose title contains `topic`\n"
            "    (for example cheatsheet(\"cfd\"), cheatsheet(\"geometry\"), cheatsheet(\"3d\")).");
  annotate(f, "None", {{"topic", optional_str}});
  f = m.def("references", "topic=None",
            [](Args& a) {
              print_topic(here(a), "REFERENCES.md", a["topic"]);
              return none();
            },
            "Print the bibliography (optionally only sections whose title contains `topic`).");
  annotate(f, "None", {{"topic", optional_str}});

  m.def("_example_files", "", [](Args& a) { return example_files(examples_dir(a)); });
  f = m.def("examples", "",
            [](Args& a) {
              Obj dir = examples_dir(a);
              for (const Obj& file : to_vector(example_files(dir))) {
                Obj desc = description(os_path().attr("join")(dir, file));
                // The name is padded to 28 characters so the descriptions line up; a longer name
                // is not cut and pushes its description to the right.
                print(add(add(str("  "), builtin("format")(stem(file), "<28")), add(str(" "), desc)));
              }
              print(str("\nshow_example('name') prints the source; run_example('name') runs it."));
              return none();
            },
            "List the bundled example scripts.");
  annotate(f, "None");
  f = m.def("example_path", "name: str", [](Args& a) { return example_path(examples_dir(a), a["name"]); });
  annotate(f, "str");
  f = m.def("show_example", "name: str", [](Args& a) {
    Obj path = example_path(examples_dir(a), a["name"]);
    Obj text;
    with_file(path, [&](const Obj& file) { text = file.attr("read")(); });
    print(text);
    return none();
  });
  annotate(f, "None");
  f = m.def("run_example", "name: str, globals_=None",
            [](Args& a) {
              Obj path = example_path(examples_dir(a), a["name"]);
              // Running under the name "__main__" makes a script's usual main block execute.
              // Values in globals_ are placed in the script's namespace before it starts.
              return import("runpy").attr("run_path")(path, "init_globals"_a = a["globals_"], "run_name"_a = "__main__");
            },
            "Run a bundled example; returns its namespace (so results can be inspected).");
  annotate(f, "dict", {{"globals_", typing.attr("Optional")[builtin("dict")]}});
  f = m.def("output_path", "name: str",
            [](Args& a) {
              Obj env = import("os").attr("environ");
              // The environment is read at each call, so a changed KELMORA_OUT counts at once. The
              // default is relative and follows the working directory.
              Obj folder = env.contains("KELMORA_OUT") ? env["KELMORA_OUT"] : str("kelmora_output");
              import("os").attr("makedirs")(folder, "exist_ok"_a = true);
              // Only the output folder is created: for the name "run1/a.csv" the path is returned,
              // but the subfolder run1 is left to the caller.
              return os_path().attr("join")(folder, a["name"]);
            },
            "Path inside the output folder (KELMORA_OUT, default ./kelmora_output), created on demand.");
  annotate(f, "str");
}
