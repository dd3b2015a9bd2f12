// json.dumps with every option the project uses, for texts that serve as comparison keys as
// well as files: json_dumps(value, {.sort_keys = true, .default_str = true}) is the text of
// json.dumps(value, sort_keys=True, default=str).
#pragma once
#include <string>

#include "kx_py.hpp"

namespace kx::py {

struct JsonText {
  int indent = -1;           // None when < 0
  bool ensure_ascii = true;  // non-ASCII written as \u escapes
  bool sort_keys = false;    // object keys sorted
  bool default_str = false;  // values JSON cannot hold written as str() gives them
};

std::string json_dumps(const Obj& value, const JsonText& how);

}  // namespace kx::py
