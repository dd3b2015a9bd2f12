// The font programs of a PDF embedded as what they are. Matplotlib writes every font it
// embeds whole-glyph as a TrueType program (FontFile2 under a CIDFontType2), also a face
// whose outlines are CFF (Noto Sans CJK): readers then warn that the font type and the
// embedded file do not match. Such a font is rewritten here as a CIDFontType0 whose program
// is a FontFile3 of Subtype OpenType (CIDFontType0C for a bare CFF program); its codes are
// kept, so the page's text and its ToUnicode map stay as they were, and an embedded CMap
// takes each code to the glyph's CID. Only the objects of such fonts change; the others
// are copied byte for byte and the cross-reference table is written anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::drawing::pdf {

// The outlines a font program holds, by its first bytes.
enum class Outlines { truetype, opentype_cff, bare_cff, unknown };
Outlines outlines_of(std::string_view program);

// The CFF table of an OpenType (sfnt) font program; std::invalid_argument when it has none
// or its table directory runs past the program.
std::string_view cff_table(std::string_view sfnt);

// The CID of each glyph of a CFF program, by glyph index: read from the charset of a
// CID-keyed program, the glyph index itself in a name-keyed one. std::invalid_argument for
// a program whose structures run past its end.
std::vector<std::uint16_t> glyph_cids(std::string_view cff);

// The PDF with each CFF-flavoured font embedded as what it is, or nullopt when it holds none
// (the bytes are then right as they are). A PDF whose objects, cross-reference table or
// font streams cannot be read (a PDF this writer did not come from) is a
// std::invalid_argument.
std::optional<std::string> embed_fonts_as_they_are(std::string_view pdf);

}  // namespace kx::drawing::pdf
