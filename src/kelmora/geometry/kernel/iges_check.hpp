// The check an IGES file passes before Gmsh's reader is given it: the length unit its global
// section states, which the reader converts from. The reader takes the unit flag (parameter
// 14) when it is one of the codes IGES defines, and the unit name (parameter 15) for flag 3 or
// no flag; a name it does not know (or in small letters) it reads as millimetres, silently,
// and a flag outside the codes (12, -2) ends it with a crash. So the unit is worked out here as
// IGES defines it, and a file whose unit is none of IGES's is refused, naming what it states.
//
// The text is fed in pieces of any size and never held whole: only the global section (its
// 72 columns of each line marked "G" in column 73) is kept, within a bound, and the check is
// settled once that section has ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::geometry {

struct IgesFault {
  enum Kind {
    unknown_flag,  // the unit flag is no IGES code (shown: the flag as written)
    unknown_name,  // the flag leaves the unit to a name that is no IGES unit (shown: the name)
    unreadable,    // the global section ends, or cannot be read, before its unit
  };
  Kind kind = unknown_flag;
  std::string shown;  // printable ASCII, cut after a few dozen characters
  bool operator==(const IgesFault&) const = default;
};

// The length unit of a file: its factor to metres, or what is wrong with it.
struct IgesUnit {
  double metres = 0;  // 0 with a fault
  std::optional<IgesFault> fault;
};

class IgesCheck {
 public:
  void feed(std::string_view piece);
  // Once every piece was fed (or the check settled): the file's unit; nothing for text that
  // is no IGES file in fixed columns (the reader is left to refuse it).
  std::optional<IgesUnit> unit() const;
  // The global section has ended: the rest of the file need not be fed.
  bool settled() const { return state_ == State::done || state_ == State::other; }

 private:
  void end_line();

  enum class State { start, head, global, done, other } state_ = State::start;
  std::string line_;
  std::string global_;
};

// The check of a whole text at once.
std::optional<IgesUnit> iges_unit(std::string_view text);

}  // namespace kx::geometry
