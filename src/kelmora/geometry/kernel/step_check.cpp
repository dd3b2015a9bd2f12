// The check of a STEP file before Gmsh reads it: its length units and its points.
#include "step_check.hpp"
#include "kx_parity.hpp"

#include <cmath>
#include <cstdlib>

namespace kx::geometry {

namespace {

// What is kept of one word (a keyword, number, reference or enumeration), of one string and
// of the arguments of one call, and how much of an instance is shown in a message.
constexpr size_t kLongestWord = 64, kLongestString = 64, kLongestCall = 4096, kLongestShown = 200;

// The calls the check reads; every other call of an instance is passed over as it streams by.
constexpr std::string_view kRead[] = {"LENGTH_UNIT",
                                      "NAMED_UNIT",
                                      "SI_UNIT",
                                      "CONVERSION_BASED_UNIT",
                                      "CONTEXT_DEPENDENT_UNIT",
                                      "LENGTH_MEASURE_WITH_UNIT",
                                      "MEASURE_WITH_UNIT",
                                      "GLOBAL_UNIT_ASSIGNED_CONTEXT",
                                      "CARTESIAN_POINT",
                                      "DIRECTION"};

constexpr std::string_view kPrefixes[] = {"$",      ".EXA.",   ".PETA.", ".TERA.",  ".GIGA.", ".MEGA.",
                                          ".KILO.", ".HECTO.", ".DECA.", ".DECI.",  ".CENTI.", ".MILLI.",
                                          ".MICRO.", ".NANO.", ".PICO.", ".FEMTO.", ".ATTO."};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool read_here(std::string_view keyword) {
  for (std::string_view k : kRead)
    if (same_word(keyword, k)) return true;
  return false;
}

// A keyword or enumeration (not a number, reference or string) with a small letter in it.
bool lower_word(std::string_view word) {
  if (word.empty()) return false;
  const char first = word[0];
  const bool name = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' ||
                    (first == '.' && word.size() > 1 && !(word[1] >= '0' && word[1] <= '9'));
  if (!name) return false;
  for (char c : word)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

const StepCheck::Call* find(const StepCheck::Instance& instance, std::string_view keyword) {
  for (const auto& call : instance.calls)
    if (same_word(call.keyword, keyword)) return &call;
  return nullptr;
}

bool any_lower(const StepCheck::Instance& instance) {
  for (const auto& call : instance.calls)
    if (call.lower) return true;
  return false;
}

// The items of a list argument "(a,b,c)", or nothing when the argument is no list.
std::optional<std::vector<std::string>> items(const std::string& list) {
  if (list.size() < 2 || list.front() != '(' || list.back() != ')') return std::nullopt;
  std::vector<std::string> out(1);
  int depth = 0;
  for (size_t i = 1; i + 1 < list.size(); ++i) {
    const char c = list[i];
    if (c == ',' && depth == 0) {
      out.emplace_back();
      continue;
    }
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    out.back() += c;
  }
  return out;
}

// A STEP real ("1.", "-2.5E-03"): finite, as the file must hold it.
bool finite_real(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = kx::parity::strtod_c(text.c_str(), &end);
  return *end == '\0' && std::isfinite(v) && text.find_first_of("nNiIxX") == std::string::npos;
}

// Whether a point's or direction's coordinates are all finite numbers.
bool sound_point(const StepCheck::Call& call) {
  if (call.cut || call.args.empty()) return false;
  const auto coordinates = items(call.args.back());
  if (!coordinates) return false;
  for (const std::string& x : *coordinates)
    if (!finite_real(x)) return false;
  return true;
}

// A metre, bare or with an SI prefix, written as the reader reads it.
bool known_si(const StepCheck::Call* si) {
  if (!si || si->cut || si->lower || si->args.size() != 2 || si->args[1] != ".METRE.") return false;
  for (std::string_view p : kPrefixes)
    if (si->args[0] == p) return true;
  return false;
}

std::string printable(std::string text) {
  for (char& ch : text)
    if (ch < 0x20 || ch > 0x7e) ch = '?';
  return text;
}

std::string call_text(const StepCheck::Call& call) {
  std::string out = call.keyword + "(";
  for (size_t k = 0; k < call.args.size(); ++k) out += (k ? "," : "") + call.args[k];
  return printable(out + (call.cut ? "...)" : ")"));
}

// A length unit as a message names it: its SI or conversion call, else the whole instance.
std::string unit_shown(const StepCheck::Instance& unit) {
  if (const auto* c = find(unit, "CONVERSION_BASED_UNIT")) return call_text(*c);
  if (const auto* c = find(unit, "SI_UNIT")) return call_text(*c);
  return printable(unit.shown);
}

}  // namespace

void StepCheck::feed(std::string_view piece) {
  for (const char c : piece) {
    if (settled()) return;
    switch (mode_) {
      case Mode::string:
        if (c == '\'') mode_ = Mode::quote;
        else if (string_.size() < kLongestString) string_ += c;
        else string_cut_ = true;
        continue;
      case Mode::quote:
        if (c == '\'') {  // a quote written twice: one quote of the text
          mode_ = Mode::string;
          if (string_.size() + 1 < kLongestString) string_ += "''";
          else string_cut_ = true;
          continue;
        }
        mode_ = Mode::normal;
        end_string();
        break;  // c is read below
      case Mode::slash:
        if (c == '*') {
          mode_ = Mode::comment;
          continue;
        }
        mode_ = Mode::normal;
        character('/');
        break;
      case Mode::comment:
        if (c == '*') mode_ = Mode::star;
        continue;
      case Mode::star:
        if (c == '/') {
          mode_ = Mode::normal;
          character(' ');  // a comment parts what stands on either side of it
        } else if (c != '*') {
          mode_ = Mode::comment;
        }
        continue;
      case Mode::normal:
        break;
    }
    if (c == '/') mode_ = Mode::slash;
    else character(c);
  }
}

void StepCheck::show(char c) {
  std::string& s = instance_.shown;
  if (blank(c)) {
    blank_ = !s.empty();
    return;
  }
  if (s.size() > kLongestShown) return;
  if (blank_) s += ' ';
  blank_ = false;
  s += c;
  if (s.size() > kLongestShown) s += "...";
}

void StepCheck::character(char c) {
  if (c == '\'') {
    end_word();
    show(c);
    mode_ = Mode::string;
    string_.clear();
    string_cut_ = false;
    return;
  }
  if (c != ';') show(c);
  const bool delimiter = c == '(' || c == ')' || c == ',' || c == ';' || c == '=';
  if (blank(c) || delimiter) end_word();
  switch (c) {
    case '(': return open();
    case ')': return close();
    case ',': return comma();
    case ';': return end_instance();
    case '=': before_equals_ = false; return;
    default:
      if (blank(c)) return;
      if (word_.size() < kLongestWord) word_ += c;
      else word_cut_ = true;
  }
}

void StepCheck::end_string() {
  for (char c : string_) show(c);
  if (string_cut_) show('.'), show('.'), show('.');
  show('\'');
  if (call_) keep("'" + string_ + (string_cut_ ? "...'" : "'"));
}

// Text of the call being read, within its bound.
void StepCheck::keep(std::string_view text) {
  if (!kept_ || call_->cut) return;
  if (call_size_ + text.size() > kLongestCall) {
    call_->cut = true;
    return;
  }
  call_size_ += text.size();
  arg_ += text;
}

void StepCheck::end_word() {
  if (word_.empty()) return;
  std::string word = word_cut_ ? word_ + "~" : word_;  // "~": a word cut short, which matches nothing
  word_.clear();
  word_cut_ = false;
  if (text_ == Text::unknown) text_ = same_word(word, "ISO-10303-21") ? Text::step : Text::other;
  if (call_) {
    if (kept_ && lower_word(word)) call_->lower = true;
    keep(word);
  } else if (before_equals_ && depth_ == 0 && word[0] == '#') {
    instance_.id = word;
  } else {
    pending_ = word;
  }
}

void StepCheck::open() {
  if (call_) {
    ++depth_;
    keep("(");
    return;
  }
  if (!pending_.empty()) {  // a call at the top of the instance, or within a complex one
    call_ = Call{pending_, {}, lower_word(pending_), false};
    kept_ = read_here(pending_);
    call_depth_ = depth_;
    call_size_ = 0;
    arg_.clear();
    pending_.clear();
  }
  ++depth_;
}

void StepCheck::close() {
  pending_.clear();
  if (depth_ > 0) --depth_;
  if (!call_) return;
  if (depth_ > call_depth_) {
    keep(")");
    return;
  }
  if (kept_) {
    call_->args.push_back(arg_);
    instance_.calls.push_back(std::move(*call_));
  }
  call_.reset();
  arg_.clear();
}

void StepCheck::comma() {
  if (!call_) return;
  if (depth_ == call_depth_ + 1) {
    if (kept_ && !call_->cut) call_->args.push_back(arg_);
    arg_.clear();
  } else {
    keep(",");
  }
}

void StepCheck::end_instance() {
  Instance done = std::move(instance_);
  instance_ = Instance();
  call_.reset();
  arg_.clear();
  pending_.clear();
  depth_ = 0;
  before_equals_ = true;
  blank_ = false;
  if (!done.calls.empty()) take(done);
}

// One instance: a length unit the reader cannot read ends the check; units and the measures
// that converted units name are kept by their ids, to follow those names at the end; the
// units each unit context names, and the first point that is no finite number, are kept.
void StepCheck::take(const Instance& instance) {
  if (find(instance, "LENGTH_UNIT")) {
    any_length_ = true;
    if (!instance.id.empty()) {
      length_ids_.insert(instance.id);
      named_[instance.id] = instance;
    }
    if (any_lower(instance)) {
      unit_ = StepFault{StepFault::lower_case_unit, unit_shown(instance)};
      return;
    }
    if (find(instance, "CONVERSION_BASED_UNIT")) converted_.push_back(instance);
    else if (!known_si(find(instance, "SI_UNIT"))) {
      unit_ = StepFault{StepFault::unknown_unit, unit_shown(instance)};
      return;
    }
  }
  if ((find(instance, "LENGTH_MEASURE_WITH_UNIT") || find(instance, "MEASURE_WITH_UNIT")) && !instance.id.empty())
    named_[instance.id] = instance;
  if (const Call* context = find(instance, "GLOBAL_UNIT_ASSIGNED_CONTEXT")) {
    std::vector<std::string> refs;
    if (!context->args.empty())
      if (auto list = items(context->args[0])) refs = *list;
    contexts_.push_back(refs);
  }
  for (const char* kind : {"CARTESIAN_POINT", "DIRECTION"})
    if (const Call* p = find(instance, kind); p && !point_ && !sound_point(*p))
      point_ = StepFault{StepFault::bad_point, printable(instance.shown)};
}

// A unit converted by a factor is known when it names a measure that the file holds, with a
// factor above zero, whose own unit is known (followed a few steps: a chain or a loop of
// conversions longer than that is refused too), all written as the reader reads them.
bool StepCheck::known(const Instance& unit, int depth) const {
  if (depth > 8 || any_lower(unit)) return false;
  const Call* conversion = find(unit, "CONVERSION_BASED_UNIT");
  if (!conversion) return known_si(find(unit, "SI_UNIT"));
  if (conversion->cut || conversion->args.size() != 2) return false;
  auto measure = named_.find(conversion->args[1]);
  if (measure == named_.end() || any_lower(measure->second)) return false;
  // Written alone or as a complex instance "( LENGTH_MEASURE_WITH_UNIT() MEASURE_WITH_UNIT(...) )".
  const Call* m = find(measure->second, "LENGTH_MEASURE_WITH_UNIT");
  if (!m || m->args.size() != 2) m = find(measure->second, "MEASURE_WITH_UNIT");
  if (!m || m->cut || m->args.size() != 2) return false;
  // The factor: "LENGTH_MEASURE(25.4)" or a bare number.
  std::string factor = m->args[0];
  const size_t open = factor.find('(');
  if (open != std::string::npos && factor.back() == ')') factor = factor.substr(open + 1, factor.size() - open - 2);
  char* end = nullptr;
  const double f = kx::parity::strtod_c(factor.c_str(), &end);
  if (factor.empty() || *end != '\0' || !(f > 0) || !std::isfinite(f)) return false;
  auto base = named_.find(m->args[1]);
  return base != named_.end() && find(base->second, "LENGTH_UNIT") && known(base->second, depth + 1);
}

std::optional<StepFault> StepCheck::fault() const {
  if (text_ != Text::step) return std::nullopt;
  if (unit_) return unit_;
  if (point_) return point_;
  for (const Instance& unit : converted_)
    if (!known(unit, 0)) return StepFault{StepFault::unknown_unit, unit_shown(unit)};
  // The reader reads a part whose unit context names no length unit in metres.
  if (!any_length_) return StepFault{StepFault::no_unit, ""};
  for (const auto& refs : contexts_) {
    bool length = false;
    for (const std::string& r : refs) length = length || length_ids_.count(r) > 0;
    if (!length) return StepFault{StepFault::no_unit, ""};
  }
  return std::nullopt;
}

std::optional<StepFault> step_fault(std::string_view text) {
  StepCheck check;
  check.feed(text);
  return check.fault();
}

}  // namespace kx::geometry
