// The check a STEP file (ISO 10303-21 text) passes before Gmsh's reader is given it. The
// reader takes a length unit it cannot read for metres, silently: a unit it does not know, a
// unit converted by a measure the file lacks, a unit whose keywords are not in capitals (it
// skips such an instance as a syntax error) and a file that states no length unit at all;
// and it spins on a point that is no finite number for as long as it is let run.
//
// The text is fed in pieces of any size and never held whole. Keywords are read whatever
// their case, so that no unit goes unseen; an instance is read piece by piece, keeping only
// the few entity calls the check needs (units, measures, the unit context, points), each
// within a bound, so that no instance is passed over whatever its size or padding.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kx::geometry {

// What the check found wrong with a file.
struct StepFault {
  enum Kind { unknown_unit, lower_case_unit, no_unit, bad_point };
  Kind kind = unknown_unit;
  // The unit as the file writes it ("SI_UNIT(.FOO.,.METRE.)", "CONVERSION_BASED_UNIT('INCH',#9)")
  // or the instance of the point; blanks folded, long strings cut, printable ASCII only. Empty
  // for no_unit.
  std::string shown;
  bool operator==(const StepFault&) const = default;
};

class StepCheck {
 public:
  void feed(std::string_view piece);
  // Once every piece was fed (or the check settled): the file's first fault, or nothing (also
  // for text that is no STEP file). A unit is looked at before points.
  std::optional<StepFault> fault() const;
  // A fault was found that the rest of the file cannot undo: it need not be fed.
  bool settled() const { return unit_.has_value() || point_.has_value() || text_ == Text::other; }

  // One entity call of an instance that the check reads: its keyword as written and its
  // top-level arguments, as written less blanks and comments.
  struct Call {
    std::string keyword;
    std::vector<std::string> args;
    bool lower = false;  // a keyword or enumeration of it is not in capitals
    bool cut = false;    // longer than is kept: its arguments are incomplete
  };
  struct Instance {
    std::string id;  // "#12", or empty
    std::vector<Call> calls;
    std::string shown;  // the instance as written, blanks folded, cut after a few hundred characters
  };

 private:
  void character(char c);
  void end_word();
  void end_string();
  void open();
  void close();
  void comma();
  void end_instance();
  void keep(std::string_view text);
  void show(char c);
  void take(const Instance& instance);
  bool known(const Instance& unit, int depth) const;

  // Where the text stands: in an instance, a string, after a quote in a string (its end or
  // the first of two), after a slash (a comment may begin), in a comment, after a star in one.
  enum class Mode { normal, string, quote, slash, comment, star } mode_ = Mode::normal;
  std::string word_, string_;
  bool word_cut_ = false, string_cut_ = false, blank_ = false;
  // The instance being read.
  Instance instance_;
  bool before_equals_ = true;
  int depth_ = 0;
  std::string pending_;               // a word that an opening bracket would make a keyword
  std::optional<Call> call_;          // the top-level call being read
  bool kept_ = false;                 // whether that call is one the check reads
  int call_depth_ = 0;
  size_t call_size_ = 0;
  std::string arg_;
  // What the file held so far.
  std::map<std::string, Instance> named_;  // length units and measures, by id
  std::set<std::string> length_ids_;
  std::vector<Instance> converted_;        // length units converted by a measure
  std::vector<std::vector<std::string>> contexts_;  // the units each unit context names
  bool any_length_ = false;
  // Whether the text begins as STEP text does ("ISO-10303-21;"): other text is no part the
  // reader reads in any unit (it refuses it), so nothing of it is checked.
  enum class Text { unknown, step, other } text_ = Text::unknown;
  std::optional<StepFault> unit_, point_;
};

// The check of a whole text at once.
std::optional<StepFault> step_fault(std::string_view text);

}  // namespace kx::geometry
