// Properties of the built-in 8x8 glyph table that the text layout relies on:
// the glyphs callers and screens are checked against, the codes that must
// draw as blank cells, the spacing the printable glyphs leave inside their
// own cell, and box-drawing strokes that meet their neighbours.
#include "toolkit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace {

using Glyph = std::array<uint8_t, 8>;

std::span<const uint8_t, 8> glyph(unsigned code)
{
   return std::span<const uint8_t, 8>(font_8x8 + code * 8, 8);
}

std::string code_name(unsigned code)
{
   char text[40];
   if (code >= 0x21 && code <= 0x7E)
      std::snprintf(text, sizeof text, "code 0x%02X '%c'", code, code);
   else
      std::snprintf(text, sizeof text, "code 0x%02X", code);
   return text;
}

bool pixel(unsigned code, int x, int y)
{
   return (glyph(code)[y] >> x) & 1;
}

TEST(FontTable8x8, TellingGlyphsMatchByteForByte)
{
   struct Case
   {
      unsigned code;
      Glyph rows;
   };
   constexpr Case cases[] = {
      {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
      {0x30, {0x1E, 0x33, 0x3B, 0x3F, 0x37, 0x33, 0x1E, 0x00}},
      {0x3A, {0x00, 0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
      {0x41, {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}},
      {0x54, {0x3F, 0x2D, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00}},
      {0x61, {0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00}},
      {0xB0, {0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11}},
      {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(code_name(c.code));
      for (int row = 0; row < 8; ++row)
         EXPECT_EQ(glyph(c.code)[row], c.rows[row]) << "row " << row;
   }
}

constexpr bool is_blank_code(unsigned code)
{
   return code == 0x00 || (code >= 0x07 && code <= 0x0A) || code == 0x0D || code == 0x20 || code == 0xFF;
}

// Blank codes must be empty cells; every other code is a visible glyph of the
// code page (a missing glyph would silently draw an empty box).
TEST(FontTable8x8, BlankCodesAreEmptyAndAllOthersDrawSomething)
{
   for (unsigned code = 0; code < 256; ++code)
   {
      SCOPED_TRACE(code_name(code));
      bool any = false;
      for (uint8_t row : glyph(code))
         any = any || row != 0;
      EXPECT_EQ(any, !is_blank_code(code));
   }
}

// The cell's own spacing: the rightmost column stays clear so that glyphs set
// side by side do not touch, and only descenders reach the bottom row.
TEST(FontTable8x8, PrintableAsciiLeavesSpacingInsideTheCell)
{
   const std::string uses_column_7 = "*_";
   const std::string uses_row_7 = ",;_gjpqy";
   for (unsigned code = 0x21; code <= 0x7E; ++code)
   {
      SCOPED_TRACE(code_name(code));
      bool column_7 = false;
      for (int y = 0; y < 8; ++y)
         column_7 = column_7 || pixel(code, 7, y);
      if (uses_column_7.find(char(code)) == std::string::npos)
      {
         EXPECT_FALSE(column_7) << "column 7 is set";
      }
      if (uses_row_7.find(char(code)) == std::string::npos)
      {
         EXPECT_EQ(glyph(code)[7], 0) << "row 7 is set";
      }
   }
}

TEST(FontTable8x8, DescendersReachTheBottomRow)
{
   for (char c : std::string("gjpqy,;_"))
   {
      SCOPED_TRACE(code_name(uint8_t(c)));
      EXPECT_NE(glyph(uint8_t(c))[7], 0);
   }
}

// Box-drawing strokes leave each cell edge as nothing, a single stroke or a
// double stroke, always in the same place, so that neighbouring glyphs join.
enum Stroke
{
   None,
   Single,
   Double
};

Stroke horizontal_edge(uint8_t row)
{ // top or bottom row
   switch (row)
   {
   case 0x00:
      return None;
   case 0x18:
      return Single; // columns 3 and 4
   case 0x6C:
      return Double; // columns 2-3 and 5-6
   default:
      ADD_FAILURE() << "unexpected edge row 0x" << std::hex << int(row);
      return None;
   }
}

Stroke vertical_edge(unsigned code, int x)
{ // left or right column
   unsigned rows = 0;
   for (int y = 0; y < 8; ++y)
      rows |= unsigned(pixel(code, x, y)) << y;
   switch (rows)
   {
   case 0x00:
      return None;
   case 0x10:
      return Single; // row 4
   case 0x28:
      return Double; // rows 3 and 5
   default:
      ADD_FAILURE() << "unexpected edge column 0x" << std::hex << rows;
      return None;
   }
}

TEST(FontTable8x8, BoxDrawingStrokesMeetAtTheCellEdges)
{
   struct Case
   {
      unsigned code;
      Stroke up, down, left, right;
   };
   constexpr Stroke N = None, S = Single, D = Double;
   constexpr Case cases[] = {
      {0xB3, S, S, N, N}, {0xB4, S, S, S, N}, {0xB5, S, S, D, N}, {0xB6, D, D, S, N}, {0xB7, N, D, S, N},
      {0xB8, N, S, D, N}, {0xB9, D, D, D, N}, {0xBA, D, D, N, N}, {0xBB, N, D, D, N}, {0xBC, D, N, D, N},
      {0xBD, D, N, S, N}, {0xBE, S, N, D, N}, {0xBF, N, S, S, N}, {0xC0, S, N, N, S}, {0xC1, S, N, S, S},
      {0xC2, N, S, S, S}, {0xC3, S, S, N, S}, {0xC4, N, N, S, S}, {0xC5, S, S, S, S}, {0xC6, S, S, N, D},
      {0xC7, D, D, N, S}, {0xC8, D, N, N, D}, {0xC9, N, D, N, D}, {0xCA, D, N, D, D}, {0xCB, N, D, D, D},
      {0xCC, D, D, N, D}, {0xCD, N, N, D, D}, {0xCE, D, D, D, D}, {0xCF, S, N, D, D}, {0xD0, D, N, S, S},
      {0xD1, N, S, D, D}, {0xD2, N, D, S, S}, {0xD3, D, N, N, S}, {0xD4, S, N, N, D}, {0xD5, N, S, N, D},
      {0xD6, N, D, N, S}, {0xD7, D, D, S, S}, {0xD8, S, S, D, D}, {0xD9, S, N, S, N}, {0xDA, N, S, N, S},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(code_name(c.code));
      EXPECT_EQ(horizontal_edge(glyph(c.code)[0]), c.up) << "top edge";
      EXPECT_EQ(horizontal_edge(glyph(c.code)[7]), c.down) << "bottom edge";
      EXPECT_EQ(vertical_edge(c.code, 0), c.left) << "left edge";
      EXPECT_EQ(vertical_edge(c.code, 7), c.right) << "right edge";
   }
}

TEST(FontTable8x8, BlockElementsFillTheirHalfOfTheCell)
{
   struct Case
   {
      unsigned code;
      Glyph rows;
   };
   constexpr Case cases[] = {
      {0xDC, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}, // lower half
      {0xDD, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}}, // left half
      {0xDE, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}}, // right half
      {0xDF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}}, // upper half
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(code_name(c.code));
      for (int row = 0; row < 8; ++row)
         EXPECT_EQ(glyph(c.code)[row], c.rows[row]) << "row " << row;
   }
}

} // namespace
