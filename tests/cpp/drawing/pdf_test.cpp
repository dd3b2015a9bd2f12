// Font programs of a PDF embedded as what they are: CFF charsets, the sfnt table directory,
// and a small PDF of the shape Matplotlib writes, rewritten.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "pdf_kernel.hpp"

using namespace kx::drawing::pdf;

namespace {

std::string be(unsigned v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

const std::string format0(1, '\0');

std::string one_item_index(const std::string& item) { return be(1, 2) + be(1, 1) + be(1, 1) + be(1 + item.size(), 1) + item; }

// A CFF program of n glyphs (each an endchar) with the charset given, CID-keyed when cid.
std::string cff(unsigned n, const std::string& charset, bool cid) {
  const std::string ros = std::string("\x1c\x01\x87\x1c\x01\x88\x8b\x0c\x1e", 9);
  auto top_for = [&](unsigned cs, unsigned strings) {
    return (cid ? ros : "") + "\x1d" + be(cs, 4) + "\x0f" + "\x1d" + be(strings, 4) + "\x11";
  };
  const std::string head = std::string("\x01\x00\x04\x01", 4) + one_item_index("A");
  const size_t top_size = one_item_index(top_for(0, 0)).size();
  const unsigned cs = static_cast<unsigned>(head.size() + top_size + 4);  // empty String and GSubr INDEXes
  const unsigned strings = static_cast<unsigned>(cs + charset.size());
  std::string glyphs = be(n, 2) + be(1, 1);
  for (unsigned g = 0; g <= n; ++g) glyphs += be(1 + g, 1);
  glyphs += std::string(n, '\x0e');
  return head + one_item_index(top_for(cs, strings)) + be(0, 2) + be(0, 2) + charset + glyphs;
}

std::string otf(const std::string& cff_program) {
  return "OTTO" + be(1, 2) + std::string(6, '\0') + "CFF " + be(0, 4) + be(28, 4) + be(cff_program.size(), 4) +
         cff_program;
}

// A PDF as Matplotlib writes one: a page whose text is drawn with one Type 0 font over a
// CIDFontType2 with its CIDToGIDMap, its widths and its program (not compressed).
std::string pdf_with(const std::string& program) {
  const std::string content = "BT /F1 12 Tf 10 10 Td <00410042> Tj ET";
  std::string map(2 * 0x43, '\0');
  map[2 * 0x41 + 1] = 1;  // A: glyph 1, B: glyph 2
  map[2 * 0x42 + 1] = 2;
  const std::map<int, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 4 0 R >>"},
      {4, "<< /Length 5 0 R >>\nstream\n" + content + "\nendstream"},
      {5, std::to_string(content.size())},
      {6, "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+Face\n/Encoding /Identity-H /DescendantFonts [ 7 0 R ] "
          "/ToUnicode 12 0 R >>"},
      {7, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+Face\n/CIDSystemInfo << /Registry (Adobe) "
          "/Ordering (Identity) /Supplement 0 >>\n/FontDescriptor 8 0 R /W 11 0 R /CIDToGIDMap 10 0 R >>"},
      {8, "<< /Type /FontDescriptor /FontName /AAAAAA+Face /Flags 32 /FontFile2 9 0 R >>"},
      {9, "<< /Length1 " + std::to_string(program.size()) + " /Length " + std::to_string(program.size()) +
              " >>\nstream\n" + program + "\nendstream"},
      {10, "<< /Length " + std::to_string(map.size()) + " >>\nstream\n" + map + "\nendstream"},
      {11, "[ 65 [ 500 600 ] ]"},
      {12, "<< /Length 3 >>\nstream\n(u)\nendstream"},
  };
  std::string out = "%PDF-1.4\n%\xac\xdc\n";
  std::string xref = "xref\n0 13\n0000000000 65535 f \n";
  for (const auto& [id, body] : objects) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
    xref += line;
    out += std::to_string(id) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t at = out.size();
  return out + xref + "trailer\n<< /Size 13 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
}

// The dictionary text of object id in a PDF, found through its cross-reference table.
std::string object_text(const std::string& pdf, int id) {
  const size_t x = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
  const size_t entry = x + pdf.substr(x).find("\n0000000000 65535 f \n") + 1 + 20 * static_cast<size_t>(id);
  const size_t at = std::stoul(pdf.substr(entry, 10));
  EXPECT_EQ(pdf.compare(at, std::to_string(id).size() + 6, std::to_string(id) + " 0 obj"), 0) << id;
  return pdf.substr(at, pdf.find("endobj", at) - at);
}

}  // namespace

TEST(PdfFonts, OutlinesByTheProgramsFirstBytes) {
  EXPECT_EQ(outlines_of(otf(cff(2, "", false))), Outlines::opentype_cff);
  EXPECT_EQ(outlines_of(cff(2, "", false)), Outlines::bare_cff);
  EXPECT_EQ(outlines_of(std::string("\0\1\0\0rest", 8)), Outlines::truetype);
  EXPECT_EQ(outlines_of("true...."), Outlines::truetype);
  EXPECT_EQ(outlines_of("ttcf...."), Outlines::unknown);
  EXPECT_EQ(outlines_of(""), Outlines::unknown);
}

TEST(PdfFonts, GlyphCidsFromEachCharsetFormat) {
  using V = std::vector<std::uint16_t>;
  // Format 0: one CID per glyph after .notdef.
  EXPECT_EQ(glyph_cids(cff(3, format0 + be(372, 2) + be(9000, 2), true)), (V{0, 372, 9000}));
  // Format 1: ranges of an 8-bit count; format 2: of a 16-bit count, the last range cut at n.
  EXPECT_EQ(glyph_cids(cff(5, "\x01" + be(10, 2) + be(1, 1) + be(40, 2) + be(1, 1), true)), (V{0, 10, 11, 40, 41}));
  EXPECT_EQ(glyph_cids(cff(4, "\x02" + be(300, 2) + be(5, 2), true)), (V{0, 300, 301, 302}));
  // Name-keyed: the CIDs are the glyph indices, whatever the charset holds.
  EXPECT_EQ(glyph_cids(cff(3, format0 + be(372, 2) + be(9000, 2), false)), (V{0, 1, 2}));
  EXPECT_EQ(glyph_cids(cff_table(otf(cff(2, format0 + be(77, 2), true)))), (V{0, 77}));
}

TEST(PdfFonts, ProgramsCutShortAreRefused) {
  const std::string whole = cff(3, format0 + be(372, 2) + be(9000, 2), true);
  for (size_t n : {size_t(3), size_t(12), whole.size() - 8})
    EXPECT_THROW(glyph_cids(whole.substr(0, n)), std::invalid_argument) << n;
  EXPECT_THROW(glyph_cids(cff(3, "\x07", true)), std::invalid_argument);  // no such charset format
  EXPECT_THROW(cff_table(otf(whole).substr(0, 40)), std::invalid_argument);
  EXPECT_THROW(cff_table("OTTO" + be(1, 2) + std::string(6, '\0') + "glyf" + be(0, 4) + be(28, 4) + be(4, 4) + "abcd"),
               std::invalid_argument);
}

TEST(PdfFonts, ACffFontBecomesACidFontType0OverItsBareProgram) {
  const std::string program = cff(3, format0 + be(372, 2) + be(9000, 2), true);
  const std::string before = pdf_with(otf(program));
  const std::optional<std::string> after = embed_fonts_as_they_are(before);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->substr(0, 8), "%PDF-1.6");
  // Untouched objects keep their bytes (the page's text among them).
  for (int id : {1, 2, 3, 4, 5, 12}) EXPECT_EQ(object_text(*after, id), object_text(before, id)) << id;
  const std::string type0 = object_text(*after, 6), font = object_text(*after, 7), desc = object_text(*after, 8);
  EXPECT_NE(type0.find("/Encoding 10 0 R"), std::string::npos) << type0;
  EXPECT_NE(type0.find("/ToUnicode 12 0 R"), std::string::npos);
  EXPECT_NE(font.find("/Subtype /CIDFontType0 "), std::string::npos) << font;
  EXPECT_EQ(font.find("CIDToGIDMap"), std::string::npos);
  EXPECT_NE(desc.find("/FontFile3 9 0 R"), std::string::npos) << desc;
  EXPECT_EQ(desc.find("FontFile2"), std::string::npos);
  // The program: the CFF table alone, compressed, said to be one.
  const std::string file = object_text(*after, 9);
  EXPECT_NE(file.find("/Subtype /CIDFontType0C"), std::string::npos) << file.substr(0, 120);
  EXPECT_NE(file.find("/Filter /FlateDecode"), std::string::npos);
  EXPECT_EQ(file.find("Length1"), std::string::npos);
  // The CMap takes A and B to the CIDs of glyphs 1 and 2; the widths follow the CIDs.
  const std::string cmap = object_text(*after, 10);
  EXPECT_NE(cmap.find("/Type /CMap"), std::string::npos);
  EXPECT_NE(cmap.find("2 begincidchar\n<0041> 372\n<0042> 9000\nendcidchar"), std::string::npos) << cmap;
  EXPECT_EQ(object_text(*after, 11), "11 0 obj\n[ 372 [ 500 ] 9000 [ 600 ] ]\n");
  // Read again, there is nothing left to change.
  EXPECT_FALSE(embed_fonts_as_they_are(*after));
}

TEST(PdfFonts, TrueTypeFontsAndUnreadablePdfs) {
  EXPECT_FALSE(embed_fonts_as_they_are(pdf_with(std::string("\0\1\0\0", 4) + std::string(40, 'x'))));
  const std::string good = pdf_with(otf(cff(3, format0 + be(372, 2) + be(9000, 2), true)));
  std::string no_table = good;
  no_table.replace(no_table.rfind("startxref"), 9, "startxrex");
  const std::string moved = good.substr(0, good.rfind("startxref\n") + 10) + "17\n%%EOF\n";  // no table there
  std::string long_stream = good;
  long_stream.replace(long_stream.find("/Length 3 >>"), 12, "/Length 99>>");
  for (const std::string& bad : {std::string("not a pdf"), no_table, moved, long_stream, good.substr(0, good.size() / 2)})
    EXPECT_THROW(embed_fonts_as_they_are(bad), std::invalid_argument);
}
