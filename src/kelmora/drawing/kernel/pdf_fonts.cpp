// Font programs of a PDF embedded as what they are (pdf_kernel.hpp): a small reader of PDF
// objects (the classic cross-reference table Matplotlib writes), of the sfnt table directory
// and of a CFF program's charset, and the rewriting of the fonts whose programs are CFF.
#include "pdf_kernel.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace kx::drawing::pdf {
namespace {

// A PDF is parsed into a map of objects, the fonts whose FontFile2 really holds a CFF program are
// changed in that map, and the file is put together again with untouched objects copied byte for
// byte. For such a font the glyph numbers are translated into the CIDs of the program's charset,
// and the encoding and the widths are rekeyed to match. Each step relies on the one before:
// read_file has checked offsets and stream lengths before any stream is decoded. Input that breaks
// the expected form ends in refuse, which throws std::invalid_argument, while a font that merely
// does not qualify is passed over.
[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(what); }

// ---- bytes --------------------------------------------------------------------------------

// Big-endian reads within a program, refused past its end.
struct Bytes {
  std::string_view s;
  std::uint32_t at(size_t pos, size_t n) const {
    // The length is compared with what is left after pos, since pos + n could wrap around for a
    // huge offset and pass the test.
    if (pos > s.size() || n > s.size() - pos) refuse("a font program is cut short");
    std::uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(s[pos + i]);
    return v;
  }
};

// zlib's inflate of a whole stream; more than `limit` bytes out is refused.
std::string inflate_all(std::string_view in, size_t limit = size_t(256) << 20) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) refuse("zlib cannot start");
  std::string out;
  char buf[1 << 15];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Each round empties the 32 KB buffer into out, so the limit is checked often enough that the
  // output overshoots it by at most one buffer. The state of zlib is released before every
  // refusal, as refuse throws and nothing else would free it.
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      refuse("a compressed stream of the PDF cannot be read");
    }
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > limit) {
      inflateEnd(&z);
      refuse("a compressed stream of the PDF is too large");
    }
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {  // input ended before the stream did
      inflateEnd(&z);
      refuse("a compressed stream of the PDF is cut short");
    }
  }
  inflateEnd(&z);
  return out;
}

std::string deflate_all(std::string_view in) {
  // compressBound gives the worst case, compress2 then lowers n to the bytes really written, and
  // the string is cut to that.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
                static_cast<uLong>(in.size()), 6) != Z_OK)
    refuse("zlib cannot compress a font program");
  out.resize(n);
  return out;
}

// ---- PDF values ---------------------------------------------------------------------------

struct Value {
  // Numbers and strings keep their source text instead of being converted, so write gives them
  // back exactly as they were read, with no rounding and no change of escapes.
  enum Kind { null, boolean, number, name, string, array, dict, ref } kind = null;
  std::string text;  // a number's or a keyword's token, a name without its '/', a string with its delimiters
  int id = 0;        // the object a reference names
  std::vector<Value> items;                            // an array's
  std::vector<std::pair<std::string, Value>> entries;  // a dictionary's, in order

  const Value* get(std::string_view key) const {
    for (const auto& [k, v] : entries)
      if (k == key) return &v;
    return nullptr;
  }
  bool is_name(std::string_view n) const { return kind == name && text == n; }
  // An existing key keeps its place and a new one goes to the end, so a rewritten dictionary stays
  // in the order of the original.
  void set(const std::string& key, Value v) {
    for (auto& [k, old] : entries)
      if (k == key) {
        old = std::move(v);
        return;
      }
    entries.emplace_back(key, std::move(v));
  }
  void erase(std::string_view key) {
    std::erase_if(entries, [&](const auto& e) { return e.first == key; });
  }
  void rename(std::string_view from, const std::string& to) {
    for (auto& e : entries)
      if (e.first == from) e.first = to;
  }
};

Value name_of(std::string n) {
  Value v;
  v.kind = Value::name;
  v.text = std::move(n);
  return v;
}
Value number_of(long long x) {
  Value v;
  v.kind = Value::number;
  v.text = std::to_string(x);
  return v;
}
Value ref_to(int id) {
  Value v;
  v.kind = Value::ref;
  v.id = id;
  return v;
}

void write(const Value& v, std::string& out) {
  switch (v.kind) {
    case Value::null: out += "null"; break;
    case Value::boolean:
    case Value::number:
    case Value::string: out += v.text; break;
    case Value::name: out += '/' + v.text; break;
    // References are written with generation 0, which agrees with the object headers and table
    // entries that written produces.
    case Value::ref: out += std::to_string(v.id) + " 0 R"; break;
    case Value::array:
      out += "[ ";
      for (const Value& x : v.items) {
        write(x, out);
        out += ' ';
      }
      out += ']';
      break;
    case Value::dict:
      out += "<< ";
      for (const auto& [k, x] : v.entries) {
        out += '/' + k + ' ';
        write(x, out);
        out += ' ';
      }
      out += ">>";
      break;
  }
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// strchr also finds the terminating zero of its list, so a zero byte has to be ruled out by hand;
// it counts as white space here.
bool is_delimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }

// A cursor over the text: each read skips white space and comments first and leaves pos_ just
// behind what it took. Positions are offsets into the view given to the constructor, so a caller
// that wants file offsets must pass a view that begins at the start of the file.
class Lexer {
 public:
  Lexer(std::string_view s, size_t pos) : s_(s), pos_(pos) {}
  size_t pos() const { return pos_; }

  void skip_space() {
    while (pos_ < s_.size()) {
      if (is_space(s_[pos_])) {
        ++pos_;
      } else if (s_[pos_] == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }
  bool at(std::string_view word) {
    skip_space();
    return s_.substr(pos_, word.size()) == word;
  }
  void expect(std::string_view word) {
    if (!at(word)) refuse("the PDF has no '" + std::string(word) + "' where one belongs");
    pos_ += word.size();
  }
  std::string token() {
    skip_space();
    const size_t start = pos_;
    while (pos_ < s_.size() && !is_space(s_[pos_]) && !is_delimiter(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  long long integer() {
    const std::string t = token();
    // Eighteen digits always fit a long long, so stoll cannot overflow. A sign is refused too,
    // hence the result is never negative.
    if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      refuse("the PDF has no whole number where one belongs");
    return std::stoll(t);
  }

  Value value(int depth = 0) {
    // Arrays and dictionaries recurse, so the depth is bounded to keep a deeply nested file from
    // exhausting the stack.
    if (depth > 64) refuse("the PDF's values are nested too deep");
    skip_space();
    if (pos_ >= s_.size()) refuse("the PDF ends inside a value");
    Value v;
    const char c = s_[pos_];
    // This has to come before the test for a single '<', which would take a dictionary for a
    // hexadecimal string.
    if (s_.substr(pos_, 2) == "<<") {
      pos_ += 2;
      v.kind = Value::dict;
      // At the end of the text at() is false, so the loop falls into the check below and is
      // refused instead of running on.
      while (!at(">>")) {
        if (pos_ >= s_.size() || s_[pos_] != '/') refuse("a dictionary of the PDF holds a key that is no name");
        std::string key = value(depth + 1).text;
        v.entries.emplace_back(std::move(key), value(depth + 1));
      }
      pos_ += 2;
    } else if (c == '[') {
      ++pos_;
      v.kind = Value::array;
      while (!at("]")) v.items.push_back(value(depth + 1));
      ++pos_;
    } else if (c == '/') {
      ++pos_;
      v.kind = Value::name;
      const size_t start = pos_;
      while (pos_ < s_.size() && !is_space(s_[pos_]) && !is_delimiter(s_[pos_])) ++pos_;
      v.text = std::string(s_.substr(start, pos_ - start));
    } else if (c == '(') {
      v.kind = Value::string;
      const size_t start = pos_;
      // Parentheses nest inside a string, so only the one that brings the count back to 0 ends it:
      // "(a(b)c)" goes 1, 2, 1, 0. A backslash skips the character after it, which keeps an
      // escaped parenthesis out of the count.
      int open = 0;
      for (; pos_ < s_.size(); ++pos_) {
        if (s_[pos_] == '\\') {
          ++pos_;
        } else if (s_[pos_] == '(') {
          ++open;
        } else if (s_[pos_] == ')' && --open == 0) {
          break;
        }
      }
      if (pos_ >= s_.size()) refuse("the PDF ends inside a string");
      ++pos_;
      v.text = std::string(s_.substr(start, pos_ - start));
    } else if (c == '<') {
      v.kind = Value::string;
      const size_t end = s_.find('>', pos_);
      if (end == std::string_view::npos) refuse("the PDF ends inside a string");
      v.text = std::string(s_.substr(pos_, end + 1 - pos_));
      pos_ = end + 1;
    } else {
      v.text = token();
      // A delimiter that starts no value, such as a lone ')', gives an empty token. Without this
      // refusal an array would go on reading values at the same place forever.
      if (v.text.empty()) refuse("the PDF holds a stray '" + std::string(1, c) + "'");
      if (v.text == "true" || v.text == "false") {
        v.kind = Value::boolean;
      } else if (v.text == "null") {
        v.kind = Value::null;
      } else {
        // Any other bare word also ends up here with its text kept, so callers that need digits
        // check the text themselves.
        v.kind = Value::number;
        // "12 0 R": a reference.
        const bool whole = std::all_of(v.text.begin(), v.text.end(), [](char d) { return d >= '0' && d <= '9'; });
        // Fewer than 10 digits fit an int. Telling "12 0 R" from the plain number 12 takes two
        // more tokens, and when they do not complete a reference the cursor goes back: in "[ 12 0
        // 5 ]" the 0 and the 5 must still be read as items.
        if (whole && v.text.size() < 10) {
          const size_t back = pos_;
          const std::string gen = token(), r = token();
          if (!gen.empty() && std::all_of(gen.begin(), gen.end(), [](char d) { return d >= '0' && d <= '9'; }) &&
              r == "R") {
            v.kind = Value::ref;
            v.id = std::stoi(v.text);
            v.text.clear();
          } else {
            pos_ = back;
          }
        }
      }
    }
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_;
};

// ---- PDF objects --------------------------------------------------------------------------

struct Object {
  // A begin of 0 marks an object that was added and has no place in the file; read_file refuses
  // that offset for objects it reads.
  size_t begin = 0, end = 0;  // its bytes in the file, "N 0 obj" to the next object
  Value value;
  bool has_stream = false;
  size_t data = 0;       // where the stream's bytes start
  Value length;          // the stream's /Length: a number or a reference
  std::string stream;    // the stream's bytes, once read (still encoded)
  bool changed = false;  // written anew
};

struct File {
  std::string_view bytes;
  std::map<int, Object> objects;
  Value trailer;
  size_t body_end = 0;  // where the cross-reference table starts

  Object* find(int id) {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
  }
  // Null covers three cases alike: no value, a value that is not a reference, and a reference to
  // an object the file does not have.
  Object* deref(const Value* v) { return v && v->kind == Value::ref ? find(v->id) : nullptr; }
};

File read_file(std::string_view pdf) {
  File f;
  f.bytes = pdf;
  if (pdf.substr(0, 5) != "%PDF-") refuse("not a PDF");
  // The last startxref is the one that counts, as a PDF is read from its end.
  const size_t sx = pdf.rfind("startxref");
  if (sx == std::string_view::npos) refuse("the PDF has no cross-reference table");
  Lexer end(pdf, sx + 9);
  const long long xref = end.integer();
  if (xref < 0 || static_cast<size_t>(xref) >= sx) refuse("the PDF's cross-reference table is out of place");
  f.body_end = static_cast<size_t>(xref);
  Lexer x(pdf, f.body_end);
  x.expect("xref");  // a cross-reference stream (PDF 1.5) is no table this reader takes
  std::vector<std::pair<size_t, int>> starts;
  while (!x.at("trailer")) {
    const long long first = x.integer(), count = x.integer();
    if (first < 0 || count < 0 || count > 1 << 22) refuse("the PDF's cross-reference table is damaged");
    for (long long i = 0; i < count; ++i) {
      const long long offset = x.integer();
      x.integer();  // generation
      const std::string use = x.token();
      if (use == "n") {
        if (offset <= 0 || static_cast<size_t>(offset) >= f.body_end) refuse("an object of the PDF is out of place");
        starts.emplace_back(static_cast<size_t>(offset), static_cast<int>(first + i));
      } else if (use != "f") {
        refuse("the PDF's cross-reference table is damaged");
      }
    }
  }
  x.expect("trailer");
  f.trailer = x.value();
  if (f.trailer.kind != Value::dict || !f.trailer.get("Size")) refuse("the PDF's trailer is damaged");
  // Objects of an update written after the first table would be missed.
  if (f.trailer.get("Prev") || !x.at("startxref")) refuse("the PDF was updated after it was written");
  // The table is in order of object number, but an object's end is only known from the next one in
  // the file. Sorted by offset, starts at 15, 90 and 200 give the extents 15 to 90, 90 to 200, and
  // 200 to the table.
  std::sort(starts.begin(), starts.end());
  for (size_t k = 0; k < starts.size(); ++k) {
    Object o;
    o.begin = starts[k].first;
    o.end = k + 1 < starts.size() ? starts[k + 1].first : f.body_end;
    if (k + 1 < starts.size() && o.end == o.begin) refuse("two objects of the PDF share a place");
    // The view is cut at the object's end so that a damaged value cannot run into the next object,
    // yet it starts at 0 so that positions remain file offsets.
    Lexer l(pdf.substr(0, o.end), o.begin);
    if (l.integer() != starts[k].second) refuse("an object of the PDF is not where its table says");
    l.integer();
    l.expect("obj");
    o.value = l.value();
    if (l.at("stream")) {
      // The six letters of "stream" are followed by a line end that is not part of the data;
      // either CR LF or a single one of them is stepped over.
      size_t p = l.pos() + 6;
      if (p < o.end && pdf[p] == '\r') ++p;
      if (p < o.end && pdf[p] == '\n') ++p;
      o.has_stream = true;
      o.data = p;
      const Value* len = o.value.kind == Value::dict ? o.value.get("Length") : nullptr;
      if (!len) refuse("a stream of the PDF has no length");
      // The length is only noted here. It may refer to an object that is read later, so the bytes
      // are taken in a second pass when all objects are known.
      o.length = *len;
    }
    if (!f.objects.emplace(starts[k].second, std::move(o)).second) refuse("an object of the PDF is listed twice");
  }
  // Stream lengths, some written as objects of their own.
  for (auto& [id, o] : f.objects) {
    if (!o.has_stream) continue;
    const Value* len = &o.length;
    if (len->kind == Value::ref) {
      Object* target = f.find(len->id);
      len = target ? &target->value : nullptr;
    }
    if (!len || len->kind != Value::number) refuse("a stream of the PDF has no length");
    const long long n = std::stoll(len->text);
    if (n < 0 || o.data + static_cast<size_t>(n) > o.end) refuse("a stream of the PDF runs past its object");
    o.stream = std::string(pdf.substr(o.data, static_cast<size_t>(n)));
  }
  return f;
}

// A stream's bytes decoded: only unfiltered and Flate streams are read.
std::optional<std::string> decoded(const Object& o) {
  const Value* filter = o.value.get("Filter");
  if (!filter) return o.stream;
  const bool flate = filter->is_name("FlateDecode") ||
                     (filter->kind == Value::array && filter->items.size() == 1 && filter->items[0].is_name("FlateDecode"));
  // Decode parameters would mean a predictor that has to be undone after inflating, so such a
  // stream counts as unreadable, and the caller leaves its font alone.
  if (!flate || o.value.get("DecodeParms")) return std::nullopt;
  return inflate_all(o.stream);
}

std::string written(const File& f) {
  // The header, with the version OpenType font files need (PDF 1.6).
  std::string out(f.bytes.substr(0, f.objects.empty() ? f.body_end : f.objects.begin()->second.begin));
  // Only versions 1.0 to 1.5 are raised, so "%PDF-1.4" becomes "%PDF-1.6". One digit replaces
  // another, and no offset moves.
  if (out.size() >= 8 && out.compare(0, 7, "%PDF-1.") == 0 && out[7] >= '0' && out[7] < '6') out[7] = '6';
  int size = 0;
  std::vector<std::pair<int, size_t>> offsets;
  // Objects in the order of the file, new ones after them.
  std::vector<std::pair<size_t, int>> order;
  // An added object has begin 0 and would sort to the front; SIZE_MAX sends it behind all the
  // others. Added objects then follow by number.
  for (const auto& [id, o] : f.objects) order.emplace_back(o.changed && o.begin == 0 ? SIZE_MAX : o.begin, id);
  std::sort(order.begin(), order.end());
  for (const auto& [begin, id] : order) {
    const Object& o = f.objects.at(id);
    // The offset is taken before the object's first byte is appended. Offsets from the old file no
    // longer hold once an earlier object has changed its size.
    offsets.emplace_back(id, out.size());
    size = std::max(size, id + 1);
    if (!o.changed) {
      // The copied range reaches up to the next object, so it includes endobj and whatever space
      // or comments came after it.
      out += f.bytes.substr(o.begin, o.end - o.begin);
      continue;
    }
    out += std::to_string(id) + " 0 obj\n";
    write(o.value, out);
    out += '\n';
    if (o.has_stream) {
      out += "stream\n";
      out += o.stream;
      out += "\nendstream\n";
    }
    out += "endobj\n";
  }
  // The objects were written in file order, while the table below steps through the numbers and
  // needs them ascending.
  std::sort(offsets.begin(), offsets.end());
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  size_t k = 0;
  char entry[32];
  // The table is a single section, so every number below size needs a line, and numbers without an
  // object are marked free. Each line must be exactly 20 bytes long, because readers find an entry
  // by multiplication.
  for (int id = 1; id < size; ++id) {
    if (k < offsets.size() && offsets[k].first == id) {
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[k++].second);
      out += entry;
    } else {
      out += "0000000000 65535 f \n";
    }
  }
  Value trailer = f.trailer;
  // The rest of the trailer, such as the reference to the document's root, is kept; this works
  // because objects never change their numbers.
  trailer.set("Size", number_of(size));
  out += "trailer\n";
  write(trailer, out);
  out += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// ---- widths and the CMap -------------------------------------------------------------------

// The widths of a W array by code (c [w ...] and c_first c_last w).
std::map<long long, std::string> widths_of(const Value& w) {
  std::map<long long, std::string> out;
  auto whole = [](const Value& v) {
    if (v.kind != Value::number || v.text.find_first_not_of("0123456789") != std::string::npos || v.text.size() > 9)
      refuse("a font's widths are damaged");
    return std::stoll(v.text);
  };
  // Both forms may be mixed: [ 3 [ 500 600 ] 7 9 250 ] gives 500 for code 3, 600 for code 4 and
  // 250 for codes 7 to 9. If a code comes up twice, the later width replaces the earlier one.
  for (size_t i = 0; i < w.items.size();) {
    const long long first = whole(w.items[i]);
    if (i + 1 < w.items.size() && w.items[i + 1].kind == Value::array) {
      long long c = first;
      for (const Value& x : w.items[i + 1].items) out[c++] = x.text;
      i += 2;
    } else if (i + 2 < w.items.size()) {
      const long long last = whole(w.items[i + 1]);
      // Codes have two bytes, so no honest range is longer; the bound keeps a damaged pair of
      // numbers from filling memory.
      if (last < first || last - first > 65535) refuse("a font's widths are damaged");
      for (long long c = first; c <= last; ++c) out[c] = w.items[i + 2].text;
      i += 3;
    } else {
      refuse("a font's widths are damaged");
    }
  }
  return out;
}

// A W array of runs of consecutive CIDs.
Value widths_array(const std::map<long long, std::string>& by_cid) {
  Value w;
  w.kind = Value::array;
  // With -2 even CID 0 differs from last + 1 and opens a run, so items.back() is always the run's
  // array. Widths for CIDs 3, 4 and 7 become [ 3 [ a b ] 7 [ c ] ].
  long long last = -2;
  for (const auto& [cid, width] : by_cid) {
    if (cid != last + 1) {
      w.items.push_back(number_of(cid));
      Value run;
      run.kind = Value::array;
      w.items.push_back(run);
    }
    Value x;
    x.kind = Value::number;
    x.text = width;
    w.items.back().items.push_back(x);
    last = cid;
  }
  return w;
}

// An embedded CMap taking two-byte codes to CIDs.
std::string cmap_text(const std::string& name, const std::map<long long, long long>& code_cid) {
  std::string out =
      "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n/CMapName /" +
      name + " def\n/CMapType 1 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  char line[40];
  auto it = code_cid.begin();
  while (it != code_cid.end()) {
    // A cidchar block may hold at most 100 entries, so 250 codes are written as blocks of 100, 100
    // and 50.
    const size_t n = std::min<size_t>(100, static_cast<size_t>(std::distance(it, code_cid.end())));
    out += std::to_string(n) + " begincidchar\n";
    for (size_t i = 0; i < n; ++i, ++it) {
      std::snprintf(line, sizeof line, "<%04llx> %lld\n", it->first, it->second);
      out += line;
    }
    out += "endcidchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// ---- CFF -----------------------------------------------------------------------------------

// An INDEX at pos: its item count and the position just past it.
std::pair<std::uint32_t, size_t> skip_index(const Bytes& b, size_t pos) {
  const std::uint32_t count = b.at(pos, 2);
  // An empty INDEX is its two count bytes alone, with no offset size and no offsets after them.
  if (count == 0) return {0, pos + 2};
  const std::uint32_t size = b.at(pos + 2, 1);
  if (size < 1 || size > 4) refuse("a CFF index is damaged");
  const size_t offsets = pos + 3;
  const std::uint32_t last = b.at(offsets + size_t(count) * size, size);
  // There is one offset more than there are items, the last one marking the end. With pos 0, two
  // items and one-byte offsets, the offsets lie at 3 to 5 and data is 5; a last offset of 8 means
  // 7 bytes of items, at 6 to 12, and a return of 13.
  const size_t data = offsets + size_t(count + 1) * size - 1;  // offsets count from 1
  b.at(data + last - 1, 1);
  return {count, data + last};
}

// The bytes of the first item of an INDEX at pos.
std::string_view first_item(const Bytes& b, size_t pos) {
  const std::uint32_t count = b.at(pos, 2);
  if (count == 0) refuse("a CFF program has no top dictionary");
  const std::uint32_t size = b.at(pos + 2, 1);
  if (size < 1 || size > 4) refuse("a CFF index is damaged");
  const size_t offsets = pos + 3;
  const std::uint32_t a = b.at(offsets, size), z = b.at(offsets + size, size);
  const size_t data = offsets + size_t(count + 1) * size - 1;
  if (a < 1 || z < a) refuse("a CFF index is damaged");
  // The last byte is read just to have its position checked, since substr would silently return a
  // shorter piece.
  b.at(data + z - 1, 1);
  return b.s.substr(data + a, z - a);
}

// The operands of the operators of a CFF dictionary, integers only (others read as 0).
std::map<int, std::vector<long long>> dict_entries(std::string_view d) {
  std::map<int, std::vector<long long>> out;
  std::vector<long long> operands;
  const Bytes b{d};
  for (size_t i = 0; i < d.size();) {
    const int b0 = static_cast<unsigned char>(d[i]);
    if (b0 <= 21) {
      int op = b0;
      // Operators of two bytes start with 12 and are filed under 1200 plus the second byte, apart
      // from the single-byte ones: 12 30 becomes 1230, which is kRos.
      if (b0 == 12) op = 1200 + static_cast<int>(b.at(i + 1, 1)), ++i;
      out[op] = operands;
      operands.clear();
      ++i;
    } else if (b0 == 28) {
      operands.push_back(static_cast<std::int16_t>(b.at(i + 1, 2)));
      i += 3;
    } else if (b0 == 29) {
      operands.push_back(static_cast<std::int32_t>(b.at(i + 1, 4)));
      i += 5;
    } else if (b0 == 30) {  // a real: nibbles up to 0xf
      // Two digits are packed in a byte, so the end mark may sit in either half. The value is not
      // needed, but a 0 must take its place so that the operator keeps its number of operands.
      ++i;
      while (i < d.size() && (static_cast<unsigned char>(d[i]) & 0x0f) != 0x0f &&
             (static_cast<unsigned char>(d[i]) >> 4) != 0x0f)
        ++i;
      if (i >= d.size()) refuse("a CFF dictionary is cut short");
      ++i;
      operands.push_back(0);
    } else if (b0 >= 32 && b0 <= 246) {
      operands.push_back(b0 - 139);
      ++i;
    } else if (b0 >= 247 && b0 <= 250) {
      // These two ranges carry on where the single byte stops at 107: 247 followed by 0 is 108,
      // 250 followed by 255 is 1131, and 251 followed by 0 is -108.
      operands.push_back((b0 - 247) * 256 + static_cast<long long>(b.at(i + 1, 1)) + 108);
      i += 2;
    } else if (b0 >= 251 && b0 <= 254) {
      operands.push_back(-(b0 - 251) * 256 - static_cast<long long>(b.at(i + 1, 1)) - 108);
      i += 2;
    } else {
      refuse("a CFF dictionary is damaged");
    }
  }
  return out;
}

constexpr int kRos = 1230, kCharset = 15, kCharStrings = 17;

// ---- the fonts -----------------------------------------------------------------------------

// Whether any object other than `owner` refers to object `id`.
bool referred_elsewhere(const Value& v, int id) {
  if (v.kind == Value::ref) return v.id == id;
  for (const Value& x : v.items)
    if (referred_elsewhere(x, id)) return true;
  for (const auto& e : v.entries)
    if (referred_elsewhere(e.second, id)) return true;
  return false;
}

// Tells whether an object may be overwritten for the sake of owner, or must be left as it is
// because another object still uses it. It searches every object's value, so its cost grows with
// the file.
bool shared(const File& f, int id, int owner) {
  for (const auto& [k, o] : f.objects)
    if (k != owner && referred_elsewhere(o.value, id)) return true;
  return false;
}

}  // namespace

Outlines outlines_of(std::string_view p) {
  if (p.substr(0, 4) == "OTTO") return Outlines::opentype_cff;
  // The length is given because the signature starts with a zero byte, and a plain literal would
  // be taken for an empty string.
  if (p.substr(0, 4) == std::string_view("\0\1\0\0", 4) || p.substr(0, 4) == "true") return Outlines::truetype;
  // A CFF header: major version 1, a header of 4 bytes or more, offsets of 1 to 4 bytes.
  if (p.size() >= 4 && p[0] == 1 && static_cast<unsigned char>(p[2]) >= 4 && p[3] >= 1 && p[3] <= 4)
    return Outlines::bare_cff;
  return Outlines::unknown;
}

std::string_view cff_table(std::string_view sfnt) {
  const Bytes b{sfnt};
  const std::uint32_t tables = b.at(4, 2);
  for (std::uint32_t i = 0; i < tables; ++i) {
    const size_t rec = 12 + size_t(i) * 16;
    if (sfnt.substr(rec, 4) == "CFF ") {
      const std::uint32_t offset = b.at(rec + 8, 4), length = b.at(rec + 12, 4);
      if (length == 0) break;
      // A table that claims to reach past the end of the program is refused here, where substr
      // would only shorten it.
      b.at(size_t(offset) + length - 1, 1);
      return sfnt.substr(offset, length);
    }
    b.at(rec, 16);
  }
  refuse("an OpenType font program has no CFF table");
}

// The result is indexed by glyph and has one CID for each CharStrings item. The numbers 0, 1, 2
// and so on are filled in first; they are the answer for a name-keyed program and are replaced
// from the charset for a CID-keyed one.
std::vector<std::uint16_t> glyph_cids(std::string_view cff) {
  const Bytes b{cff};
  const size_t header = b.at(2, 1);
  const size_t top = skip_index(b, header).second;  // past the Name INDEX
  const auto entries = dict_entries(first_item(b, top));
  auto offset_of = [&](int op) -> long long {
    auto it = entries.find(op);
    // An absent operator gives -1, which the range checks below refuse together with offsets that
    // are too small.
    return it == entries.end() || it->second.empty() ? -1 : it->second.back();
  };
  const long long strings = offset_of(kCharStrings);
  if (strings <= 0) refuse("a CFF program has no glyphs");
  const std::uint32_t n = skip_index(b, static_cast<size_t>(strings)).first;
  std::vector<std::uint16_t> cids(n);
  for (std::uint32_t g = 0; g < n; ++g) cids[g] = static_cast<std::uint16_t>(g);
  if (!entries.count(kRos) || n == 0) return cids;  // name-keyed: CIDs are glyph indices
  const long long charset = offset_of(kCharset);
  // The values 0 to 2 select predefined charsets and are no offsets, and those charsets list glyph
  // names, not CIDs.
  if (charset <= 2) refuse("a CID-keyed CFF program has no charset of its own");
  size_t p = static_cast<size_t>(charset);
  const std::uint32_t format = b.at(p++, 1);
  // A charset leaves out glyph 0, which is always the missing glyph and keeps CID 0.
  std::uint32_t g = 1;
  if (format == 0) {
    for (; g < n; ++g, p += 2) cids[g] = static_cast<std::uint16_t>(b.at(p, 2));
  } else if (format == 1 || format == 2) {
    const size_t left = format == 1 ? 1 : 2;
    while (g < n) {
      // A range covers its first CID and `more` others after it: first 10 and more 2 give three
      // glyphs the CIDs 10, 11 and 12. The last range may claim more glyphs than there are, hence
      // the second bound on g.
      const std::uint32_t first = b.at(p, 2), more = b.at(p + 2, left);
      p += 2 + left;
      for (std::uint32_t k = 0; k <= more && g < n; ++k) cids[g++] = static_cast<std::uint16_t>(first + k);
    }
  } else {
    refuse("a CFF charset is of an unknown format");
  }
  return cids;
}

std::optional<std::string> embed_fonts_as_they_are(std::string_view pdf) {
  File f = read_file(pdf);
  int next_id = 0;
  for (const auto& [id, o] : f.objects) next_id = std::max(next_id, id + 1);
  bool any = false;
  // The numbers are gathered before anything is changed, because the loop below adds objects to
  // the map and alters the very entries searched for here.
  std::vector<int> descriptors;
  for (const auto& [id, o] : f.objects)
    if (o.value.kind == Value::dict && o.value.get("Type") && o.value.get("Type")->is_name("FontDescriptor") &&
        f.deref(o.value.get("FontFile2")))
      descriptors.push_back(id);
  for (int d : descriptors) {
    const int file_id = f.objects.at(d).value.get("FontFile2")->id;
    Object& program = f.objects.at(file_id);
    if (!program.has_stream) continue;
    const std::optional<std::string> bytes = decoded(program);
    if (!bytes) continue;
    const Outlines kind = outlines_of(*bytes);
    // A program that really is TrueType already sits under the right key and stays as it is.
    if (kind != Outlines::opentype_cff && kind != Outlines::bare_cff) continue;
    const std::vector<std::uint16_t> cids = glyph_cids(kind == Outlines::bare_cff ? *bytes : cff_table(*bytes));
    // The CID fonts drawn with this program, and the Type 0 fonts over them.
    std::vector<int> cid_fonts;
    for (const auto& [id, o] : f.objects) {
      const Value* desc = o.value.kind == Value::dict ? o.value.get("FontDescriptor") : nullptr;
      if (desc && desc->kind == Value::ref && desc->id == d && o.value.get("Subtype") &&
          o.value.get("Subtype")->is_name("CIDFontType2"))
        cid_fonts.push_back(id);
    }
    bool rewritten = false;
    for (int c : cid_fonts) {
      std::vector<int> parents;
      bool other_encoding = false;
      for (const auto& [id, o] : f.objects) {
        const Value* kids = o.value.kind == Value::dict ? o.value.get("DescendantFonts") : nullptr;
        if (!kids || kids->kind != Value::array || kids->items.size() != 1 || kids->items[0].kind != Value::ref ||
            kids->items[0].id != c)
          continue;
        const Value* enc = o.value.get("Encoding");
        // Under Identity-H the code is the CID, so the CIDToGIDMap alone says which glyph a code
        // draws. With another encoding in between that would not hold, and the font is skipped if
        // even one of its parents has one.
        if (enc && enc->is_name("Identity-H"))
          parents.push_back(id);
        else
          other_encoding = true;
      }
      if (parents.empty() || other_encoding) continue;
      Object& font = f.objects.at(c);
      // Code to glyph, as the CIDToGIDMap says (identity without one).
      std::map<long long, long long> code_cid;
      const Value* map = font.value.get("CIDToGIDMap");
      Object* map_object = f.deref(map);
      if (map_object) {
        const std::optional<std::string> m = map_object->has_stream ? decoded(*map_object) : std::nullopt;
        if (!m) continue;
        // The map holds two bytes for each code. If the bytes at 10 and 11 give glyph 3 and
        // cids[3] is 36, code 5 is paired with CID 36 and the CMap gets the line "<0005> 36".
        // Codes of the missing glyph, or of glyphs the program lacks, get no entry.
        for (size_t code = 0; code + 1 < m->size(); code += 2) {
          const std::uint32_t gid = Bytes{*m}.at(code, 2);
          if (gid != 0 && gid < cids.size()) code_cid[static_cast<long long>(code / 2)] = cids[gid];
        }
      } else {
        for (size_t gid = 1; gid < cids.size() && gid < 65536; ++gid) code_cid[static_cast<long long>(gid)] = cids[gid];
      }
      // Widths by CID where they were by code.
      const Value* w = font.value.get("W");
      Object* w_object = f.deref(w);
      if (w && w->kind == Value::ref && !w_object) continue;
      const Value& w_value = w_object ? w_object->value : (w ? *w : Value{});
      std::map<long long, std::string> by_cid;
      if (w) {
        if (w_value.kind != Value::array) continue;
        for (const auto& [code, width] : widths_of(w_value)) {
          // Widths of codes that draw nothing are dropped. When two codes lead to the same CID,
          // the width of the higher code remains, as the codes come in ascending order.
          auto it = code_cid.find(code);
          if (it != code_cid.end()) by_cid[it->second] = width;
        }
      }
      // The CMap takes the map's object when nothing else refers to it.
      Object* cmap = map_object && !shared(f, map->id, c) ? map_object : nullptr;
      int cmap_id = cmap ? map->id : next_id++;
      // Adding to a std::map leaves references to its other elements valid, so font and program
      // can still be used after this.
      if (!cmap) cmap = &f.objects[cmap_id];
      const std::string cmap_name = "Kelmora-F" + std::to_string(c) + "-H";
      // The old dictionary goes as a whole, because a Filter left over from the map would make
      // readers try to inflate the plain text stored below.
      cmap->value = Value{};
      cmap->value.kind = Value::dict;
      cmap->value.set("Type", name_of("CMap"));
      cmap->value.set("CMapName", name_of(cmap_name));
      Value info;
      info.kind = Value::dict;
      for (const char* k : {"Registry", "Ordering"}) {
        Value s;
        s.kind = Value::string;
        s.text = std::string("(") + (std::strcmp(k, "Registry") == 0 ? "Adobe" : "Identity") + ")";
        info.set(k, s);
      }
      info.set("Supplement", number_of(0));
      cmap->value.set("CIDSystemInfo", info);
      cmap->stream = cmap_text(cmap_name, code_cid);
      cmap->value.set("Length", number_of(static_cast<long long>(cmap->stream.size())));
      cmap->has_stream = true;
      cmap->changed = true;

      Object& cid_font = font;
      // CIDFontType0 is the kind meant for CFF programs, in which a CID is looked up in the
      // program itself; a CIDToGIDMap belongs to CIDFontType2 only.
      cid_font.value.set("Subtype", name_of("CIDFontType0"));
      cid_font.value.erase("CIDToGIDMap");
      if (w) {
        if (w_object && !shared(f, w->id, c)) {
          w_object->value = widths_array(by_cid);
          w_object->changed = true;
        } else {
          cid_font.value.set("W", widths_array(by_cid));
        }
      }
      cid_font.changed = true;
      for (int t : parents) {
        // The Type 0 font now reads its codes through the new CMap, which yields the CIDs of the
        // charset where Identity-H passed the codes on unchanged.
        f.objects.at(t).value.set("Encoding", ref_to(cmap_id));
        f.objects.at(t).changed = true;
      }
      rewritten = true;
    }
    // If no CID font was changed, the descriptor and the program must keep their old form, since
    // the fonts that use them still expect it.
    if (!rewritten) continue;
    Object& desc = f.objects.at(d);
    // The key changes but not the reference, so it still leads to the same program object, which
    // gets its Subtype below as FontFile3 requires.
    desc.value.rename("FontFile2", "FontFile3");
    desc.changed = true;
    // The CFF program alone: readers look a CID up in the charset of a bare CFF program,
    // while in an OpenType one (poppler, FreeType) they take it for a glyph index.
    Object& prog = f.objects.at(file_id);
    // A bare program keeps its stored bytes and whatever filter they came with. For an OpenType
    // one the table is cut from the decoded copy and compressed afresh, so the Filter has to be
    // set to match.
    if (kind == Outlines::opentype_cff) {
      prog.stream = deflate_all(cff_table(*bytes));
      prog.value.set("Filter", name_of("FlateDecode"));
    }
    prog.value.erase("Length1");
    prog.value.set("Subtype", name_of("CIDFontType0C"));
    // This comes after the stream has its final bytes, and it replaces a Length that may have been
    // a reference to an object with the old number.
    prog.value.set("Length", number_of(static_cast<long long>(prog.stream.size())));
    prog.changed = true;
    any = true;
  }
  // An empty result tells the caller that no font needed the change and that the PDF can be used
  // as it is.
  if (!any) return std::nullopt;
  return written(f);
}

}  // namespace kx::drawing::pdf
