// The parameters of each feature kind: one table read by whoever writes a feature record (the
// design workspace's new records and property panels), by the project's check before a mesh
// and by the part description. A key outside its kind's row is a slip: the check refuses it,
// and the workspace cannot write it.
#pragma once
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

namespace kx::partfile {

// The value a new record of the design workspace starts with. A context value is worked out
// by the writer from where the feature is made (`what` names it: "sketch", "path",
// "sections", "source", "whole_body", "base", "mode"); an absent one is not in a new record.
struct Start {
  enum class Is { absent, number, whole, text, flag, point, empty_list, context };
  Is is = Is::absent;
  double x = 0;
  std::array<double, 3> p{};
  const char* text = nullptr;  // text value, or the name of a context value

  static constexpr Start number(double v) { return {Is::number, v, {}, nullptr}; }
  static constexpr Start whole(long long v) { return {Is::whole, static_cast<double>(v), {}, nullptr}; }
  static constexpr Start word(const char* v) { return {Is::text, 0, {}, v}; }
  static constexpr Start flag(bool v) { return {Is::flag, v ? 1.0 : 0.0, {}, nullptr}; }
  static constexpr Start point(double x, double y, double z) { return {Is::point, 0, {x, y, z}, nullptr}; }
  static constexpr Start empty_list() { return {Is::empty_list, 0, {}, nullptr}; }
  static constexpr Start context(const char* what) { return {Is::context, 0, {}, what}; }
};

struct Param {
  const char* key;
  bool required = false;  // read without a default (the numbers of shapes aside)
  Start start{};
};

struct KindParams {
  const char* kind;
  std::initializer_list<Param> params;  // in the order a new record holds them
};

// Every kind, in the order of the kind tables.
std::span<const KindParams> kind_params();
// The row of `kind`, or nullptr for a kind no feature has.
const KindParams* params_of(std::string_view kind);
// Whether `key` is a parameter of `kind` (false for an unknown kind).
bool known_param(std::string_view kind, std::string_view key);

}  // namespace kx::partfile
