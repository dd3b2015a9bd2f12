// The help topics of the command search: the rows of the shortcut card, the guided
// tutorials, and the sections, table rows and bold titles of two guides. Choosing one opens
// the card, starts the tutorial, or opens the guide at the topic's place. The guides are
// read again at every call; nothing is cached.
#include "palette.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::palette {
namespace {

// (file, title) of the guides whose topics are offered, in this order.
const std::pair<const char*, const char*> kGuides[] = {
    {"CAPABILITIES.md", N_("Abilities and results")},
    {"CHEATSHEET.md", N_("Coding cheat sheet")},
};

bool starts(const Obj& s, const char* prefix) { return s.attr("startswith")(prefix).truthy(); }

// Every character of the text is "-", ":" or a blank.
bool separator_cell(const std::string& s) {
  // An empty text passes too; topics() tests for emptiness on its own.
  for (char c : s)
    if (c != '-' && c != ':' && c != ' ') return false;
  return true;
}

// Walks the lines once, keeping the latest "## " heading and whether a code block is open. Each
// topic is (text shown, section, text to find). The text to find keeps the guide's own markup,
// since it has to match the raw line, while the text shown is freed of it.
Obj topics(const Obj& name) {
  Obj re = import("re");
  // Takes the number off a heading: "3. Loads" is offered as "Loads". The section keeps its
  // number, which help_topics() cuts off for the path.
  Obj number = re.attr("compile")("^\\d+\\.\\s*");
  // The group is lazy, so one closing "." or ":" stays outside it: "- **Mesh size:** ..." gives
  // "Mesh size". Titles under 3 or over 80 characters do not match.
  Obj bold = re.attr("compile")("^\\s*(?:[*-]\\s+)?\\*\\*([^*]{3,80}?)[.:]?\\*\\*");
  Obj text = import("kelmora.guides").attr("read_document")(name);
  Obj out = list();
  Obj section = str("");
  bool code = false;
  for (const Obj& line : to_vector(text.attr("splitlines")())) {
    // This test comes first and ignores indentation, so that a "## " or "| " line inside a code
    // block is not taken for a topic.
    if (starts(line.attr("strip")(), "```")) {
      code = !code;
      continue;
    }
    if (code) continue;
    if (starts(line, "## ")) {
      section = line.attr("__getitem__")(builtin("slice")(3, none())).attr("strip")();
      // A heading has no section of its own; the empty text leaves the third part out of its path.
      append(out, tuple({number.attr("sub")("", section, "count"_a = 1), str(""), line.attr("strip")()}));
      continue;
    }
    if (starts(line, "| ")) {
      // The line starts with a bar, so piece 1 exists: "| a | b |" splits into "", " a " and " b
      // |".
      Obj cell = line.attr("split")("|", 2)[1];
      Obj c = cell.attr("strip")();
      std::string cs = c.as<std::string>();
      // Leaves out rows with an empty first cell, the tables' header rows and the dashes under
      // them.
      if (cs.empty() || cs == "Ability" || cs == "What" || cs == "Case" || cs == "Test" || cs == "Item" ||
          separator_cell(cs))
        continue;
      append(out, tuple({c.attr("replace")("`", "").attr("replace")("**", ""), section, cell}));
      continue;
    }
    Obj m = bold.attr("match")(line);
    if (m.is_none()) continue;
    Obj title = m.attr("group")(1);
    // The closing "**" is left out of the text to find, because a "." or ":" may stand before it
    // in the guide.
    append(out, tuple({title.attr("strip")().attr("rstrip")(".:"), section, add(str("**"), title)}));
  }
  return out;
}

Obj joined(std::initializer_list<Obj> parts) { return str(" > ").attr("join")(list(std::vector<Obj>(parts))); }

Obj help_topics(const gui::AppRef& app) {
  Obj out = list();
  Obj help = str(gui::tr("Help"));
  Obj appmod = import("kelmora.gui.app");

  Obj card = joined({help, str(gui::tr("Mouse and keyboard shortcuts"))});
  Obj show_card = app.show_shortcuts_method();
  for (const Obj& group : to_vector(appmod.attr("SHORTCUTS"))) {
    std::vector<Obj> g = gui::unpack(group, 2);
    for (const Obj& row : to_vector(g[1])) {
      std::vector<Obj> r = gui::unpack(row, 2);
      Obj keys = r[0], description = r[1];
      Obj translated = gui::tr(keys);
      // A translation equal to the original counts as none; the key names then go through the
      // application's keys().
      Obj shown = translated != keys ? translated : appmod.attr("keys")(keys);
      // The key is built from the untranslated description, so a recent entry keeps its identity
      // when the language changes.
      append(out, make_command(gui::tr(description), card, show_card, shown, str("help"),
                               add(str("help|key|"), description), true));
    }
  }

  // Looked up before the try, so that the handler needs no lookup while it deals with an error.
  // Errors outside Exception, such as KeyboardInterrupt, go on to the caller.
  Obj failure = builtin("Exception");
  try {
    Obj tutorials = import("kelmora.gui.tutorials");
    Obj open = tutorials.attr("open_tutorial");
    Obj where = joined({help, str(gui::tr("Tutorials"))});
    // Filled apart from out and added only when the loop is through: if the third tutorial fails,
    // the first two are not offered either.
    Obj found = list();
    long long i = 0;
    for (const Obj& tut : to_vector(tutorials.attr("TUTORIALS"))) {
      Obj index = integer(i);
      Obj run = gui::callable([open, app, index](const std::vector<Obj>&) { return open(app, index); }, "tutorial");
      // The key holds the position in TUTORIALS, so reordering that list changes which tutorial a
      // key stands for.
      append(found, make_command(gui::tr(tut["title"]), where, run, str(""), str("examples"),
                                 str("help|tutorial|" + std::to_string(i)), true));
      ++i;
    }
    out.attr("extend")(found);
  } catch (const error_already_set&) {
    // Tutorials that cannot be loaded are left out; the other topics stay.
    if (!clear_error_if(failure)) throw;
  }

  Obj show_doc = app.show_doc_method();
  // The guides' topics are their English headings: the path says so in every other language.
  const bool english = equals(import("kelmora.gui.translations").attr("language")(), "en");
  for (const auto& [file, title] : kGuides) {
    Obj name = str(file);
    Obj shown_title = gui::tr(str(title));
    Obj path_title = english ? shown_title : str(gui::tr(str(title)).as<std::string>() + " " + gui::tr("(in English)"));
    for (const Obj& t : to_vector(topics(name))) {
      std::vector<Obj> tri = gui::unpack(t, 3);
      Obj topic = tri[0], section = tri[1], find = tri[2];
      // A topic of 90 characters stays whole; one of 91 is cut to 87 plus "...", again 90. Only
      // the label is cut, not the text to find.
      Obj label = topic.len() <= 90 ? topic : add(topic.attr("__getitem__")(builtin("slice")(87)), str("..."));
      // "3. Loads" gives "Loads"; without ". " the separator comes back empty and the whole
      // section is used.
      Obj part = section.attr("partition")(". ");
      Obj sub = part[1].truthy() ? part[2] : section;
      Obj path = sub.truthy() ? joined({help, path_title, sub}) : joined({help, path_title});
      // The captures are copies, because the command runs long after this loop has ended.
      Obj run = gui::callable(
          [show_doc, name, shown_title, find](const std::vector<Obj>&) {
            return show_doc(name, shown_title, "find"_a = find);
          },
          "show_doc");
      // File name and raw text make the key, free of any translation; equal texts in one guide
      // share a key.
      append(out, make_command(label, path, run, str(""), str("help"), add(add(add(str("help|"), name), str("|")), find),
                               true));
    }
  }
  return out;
}

}  // namespace

void add_help(Module& m) {
  Obj guides = list();
  // The titles go out untranslated; help_topics() translates them at each call.
  for (const auto& [file, title] : kGuides) append(guides, tuple({str(file), str(title)}));
  m.add_obj("GUIDES", guides);
  m.def("_topics", "name", [](Args& a) { return topics(a["name"]); },
        "(topic, section, text to find) of the guide's sections, table rows and bold titles.");
  m.def("help_topics", "app", [](Args& a) { return help_topics(a["app"]); },
        "The help records: shortcut rows, tutorials, then the topics of the two guides.");
}

}  // namespace kx::palette
