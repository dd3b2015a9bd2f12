// Line breaking for Chinese and Japanese, without Python or Tk. Tk breaks a label's text at
// spaces and, where a word is longer than the line, at any character: a line could start with
// "。" and a number written with spaces around it ("1 ステップ") could be left alone at a
// line's end. These lines break between any two CJK characters except before closing marks
// (。、）」 small kana, the long vowel mark ...) and after opening ones (（「 ...); a run of
// ASCII letters, digits and signs ("3D", "ISO", "Ctrl+Z") stays whole, and a space between
// it and its neighbours is a place to break only where nothing else fits.
#pragma once

#include <functional>
#include <string>

namespace kx::look {

// text (UTF-8) broken into lines no wider than width by measure (the width of a text in
// pixels), joined by "\n"; its own line breaks are kept. A unit wider than the line gets a
// line of its own.
std::string wrap_cjk(const std::string& text, long long width, const std::function<long long(const std::string&)>& measure);

// text (UTF-8) with the space between a number and the unit after it ("0.02 m", "100 MPa",
// "20 °C", "1 m/s.") made a no-break space, at which neither Tk nor these lines break: a line
// no longer ends in a number whose unit starts the next.
std::string bind_units(const std::string& text);

// Whether the code point is white space as str.isspace() sees it.
bool is_space(char32_t c);

// text (UTF-8) as it is where it fits room pixels by measure (or room is 0 or less), else its
// longest head of whole characters, without the white space at its end, followed by "...".
std::string elide(const std::string& text, long long room, const std::function<long long(const std::string&)>& measure);

// text (UTF-8) in at most `lines` lines no wider than width: Chinese and Japanese broken as
// wrap_cjk breaks them, other scripts at spaces (a word wider than the line on a line of its
// own). What does not fit ends the last line in "..."; a text that fits is returned as it is.
std::string fit_lines(const std::string& text, long long width, int lines, bool cjk,
                      const std::function<long long(const std::string&)>& measure);

}  // namespace kx::look
