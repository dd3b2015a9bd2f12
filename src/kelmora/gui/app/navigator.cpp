// The navigator's search field (its grey hint and the query it gives), the outline host,
// which shows the model outline or a tree that a workspace borrows it for, and the modes
// control above the search field.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// The children are gathered into a vector before the first is destroyed, so the loop does not walk
// a list that changes under it. The frame itself stays and can be filled again.
void clear_children(const Obj& frame) {
  for (const Obj& child : to_vector(frame.attr("winfo_children")())) child.attr("destroy")();
}

}  // namespace

void add_navigator(Class& c) {
  // The hint is real text in the search variable, so _hinting is what tells it from a typed query;
  // the other search methods look at that flag and not at the words. Asking for the hint while
  // text stands in the field, the hint's own included, changes nothing.
  c.def(
      "_search_hint", "self, show",
      [](Args& a) -> Obj {
        Obj self = a.self(), var = self.attr("search"), entry = self.attr("search_entry");
        bool hinting = self.attr_or("_hinting", false_()).truthy();
        if (a["show"].truthy() && var.attr("get")().as<std::string>().empty()) {
          entry.attr("configure")("foreground"_a = gui::color_obj("muted"));
          // The flag goes up before the text is set: a _search_changed that runs on the set then
          // returns at once and does not filter by the hint's words.
          self.setattr("_hinting", true_());
          var.attr("set")(gui::tr("Search the outline"));
        } else if (!a["show"].truthy() && hinting) {
          // Lowered before the field is emptied, so a _search_changed that runs on the set sees an
          // ordinary empty query.
          self.setattr("_hinting", false_());
          var.attr("set")("");
          entry.attr("configure")("foreground"_a = gui::color_obj("ink"));
        }
        return none();
      },
      "Shows the grey hint in the empty search field (show true) or removes it.");

  c.def(
      "search_text", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr_or("_hinting", false_()).truthy()) return str("");
        return self.attr("search").attr("get")().attr("strip")().attr("lower")();
      },
      "The navigator's query: the search text trimmed and in lower case, empty while the hint shows.");

  c.def(
      "_search_changed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr_or("_hinting", false_()).truthy()) return none();
        Obj owner = self.attr("outline_owner");
        if (!owner.is_none()) {
          // While the host is lent, the outline is not rebuilt, as that would wipe the borrower's
          // tree. A borrower without filter_tree simply ignores the search.
          Obj filter = owner.attr_or("filter_tree", none());
          if (!filter.is_none()) filter(self.attr("search_text")());
          return none();
        }
        self.attr("refresh_outline")();
        return none();
      },
      "The search text changed: filters the borrower's tree, or shows the outline anew.");

  c.def(
      "outline_frame", "self, owner, title",
      [](Args& a) -> Obj {
        Obj self = a.self(), host = self.attr("outline_host");
        clear_children(host);
        self.setattr("outline_owner", a["owner"]);
        self.attr("outline_title").attr("configure")("text"_a = a["title"]);
        return host;
      },
      "Lends the emptied outline host to owner (a workspace) under the heading title.");

  c.def(
      "release_outline", "self, owner",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Only the present borrower can give the host back. If A borrows, then B, a late release
        // by A leaves B as owner. The widgets stay until refresh_outline or the next borrower
        // clears them.
        if (self.attr("outline_owner").is(a["owner"])) self.setattr("outline_owner", none());
        return none();
      },
      "The owner gives the outline host back; the outline shows at the next refresh.");

  c.def(
      "refresh_outline", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!self.attr("outline_owner").is_none()) return none();
        Obj build = import("kelmora.gui.outline").attr("build_outline");
        Obj host = self.attr("outline_host");
        clear_children(host);
        self.attr("outline_title").attr("configure")("text"_a = gui::tr("Model outline"));
        build(self, host, self.attr("search_text")());
        return none();
      },
      "Shows the model outline anew in the outline host, filtered by the search text.");

  c.def(
      "set_modes", "self, choices, current='', on_change=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), modes = self.attr("modes"), choices = a["choices"];
        modes.attr("set")(choices, a["current"]);
        // Without on_change the handler set earlier stays in force.
        if (!a["on_change"].is_none()) modes.setattr("on_change", a["on_change"]);
        if (choices.truthy()) {
          // Packed only when not yet shown, so a repeated call changes the choices and leaves the
          // layout alone.
          if (!managed(modes))
            modes.attr("pack")("side"_a = "top", "fill"_a = "x", "padx"_a = 10, "pady"_a = pad(10, 0),
                               "before"_a = self.attr("search_entry").attr("master"));
        } else {
          // Unpacked, not destroyed: the same control comes back with the next choices.
          modes.attr("pack_forget")();
        }
        return none();
      },
      "Shows the modes control above the search field with choices (key, label, icon), or\n"
      "hides it when there are none.");
}

}  // namespace kx::app
