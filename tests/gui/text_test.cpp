// The glyph renderer, free text with wrapping, the console and aligned
// multi-line text.
#include "gui_test_support.h"

#include <gmock/gmock.h>

#include <array>
#include <string>

namespace gui_test {
namespace {

using ::testing::ElementsAreArray;

constexpr UI_Color kFore = 0xFFFFFF;
constexpr UI_Color kBack = 0x000000;

// The 64 calls of one 8x8 glyph as the font table says they must be.
std::vector<Call> glyph_calls(uint8_t code, int32_t x, int32_t y, UI_Color fc, UI_Color bc)
{
   // Expectations come straight from the table position named by code, without the Latin-1
   // remapping, so a caller testing that remapping has to pass the glyph it expects. A glyph takes
   // eight bytes, one per row, and bit 0 is the leftmost column.
   std::vector<Call> out;
   for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 8; ++c)
      {
         const bool set = (font_8x8[code * 8 + r] >> c) & 1;
         out.push_back({x + c, y + r, set ? fc : bc});
      }
   return out;
}

// Top-left corners of the glyph cells in a recording, in order: every
// 64-call run of an 8x8 font starts at its corner.
std::vector<std::pair<int32_t, int32_t>> glyph_origins()
{
   // The recording must hold nothing but whole 64-call glyphs. Pixels from a console clear would
   // shift the later corners, and a leftover run shorter than 64 would still add an entry, so
   // clear the recording first or slice it.
   std::vector<std::pair<int32_t, int32_t>> out;
   for (size_t i = 0; i < pixel_calls().size(); i += 64)
      out.emplace_back(pixel_calls()[i].x, pixel_calls()[i].y);
   return out;
}

using TextTest = ToolkitTest;

TEST_F(TextTest, PutCharOfAPaintsItsCellRowByRow)
{
   UI_PutChar('A', 10, 20, kFore, kBack);
   // Stop here on a wrong count, because the loop below indexes the first eight calls directly.
   ASSERT_EQ(pixel_calls().size(), 64u);
   EXPECT_THAT(pixel_calls(), ElementsAreArray(glyph_calls('A', 10, 20, kFore, kBack)));
   // Row 0 of 'A' is 0x0C: only columns 12 and 13 are lit.
   for (int32_t c = 0; c < 8; ++c)
   {
      SCOPED_TRACE(c);
      EXPECT_EQ(pixel_calls()[c].colour, (c == 2 || c == 3) ? kFore : kBack);
   }
}

TEST_F(TextTest, Latin1CodesDrawTheirCodePage437Glyphs)
{
   // Each pair holds the code passed in, then the table position whose glyph must appear.
   const std::pair<uint8_t, uint8_t> remapped[] = {
      {0xB0, 0xF8}, {0xB5, 0xE6}, {0xC4, 0x8E}, {0xD6, 0x99},
      {0xDC, 0x9A}, {0xE4, 0x84}, {0xF6, 0x94}, {0xFC, 0x81},
   };
   for (auto [latin1, cp437] : remapped)
   {
      SCOPED_TRACE(int(latin1));
      pixel_calls().clear();
      UI_PutChar(latin1, 0, 0, kFore, kBack);
      EXPECT_THAT(pixel_calls(), ElementsAreArray(glyph_calls(cp437, 0, 0, kFore, kBack)));
   }
   // The target positions draw themselves; other high codes stay.
   pixel_calls().clear();
   UI_PutChar(0x84, 0, 0, kFore, kBack);
   EXPECT_THAT(pixel_calls(), ElementsAreArray(glyph_calls(0x84, 0, 0, kFore, kBack)));
   pixel_calls().clear();
   UI_PutChar(0xB1, 0, 0, kFore, kBack);
   EXPECT_THAT(pixel_calls(), ElementsAreArray(glyph_calls(0xB1, 0, 0, kFore, kBack)));
}

TEST_F(TextTest, FontsThatCannotDrawACodePaintNothing)
{
   // Eight glyphs of eight bytes, exactly 'A' to 'H'. Code 'I' would start at byte 64, just past
   // the end, and '@' eight bytes before the start, so the range check must come before any table
   // read. The lit first row would show if one of the code 0 cases were drawn by mistake.
   const uint8_t glyphs[64] = {0xFF};
   struct Case
   {
      const char *name;
      UI_Font font;
      uint8_t code;
   };
   const Case cases[] = {
      {"code above last_char", {glyphs, UI_FONT_1BPP, 8, 8, 'A', 'H', nullptr}, 'I'},
      {"code below first_char", {glyphs, UI_FONT_1BPP, 8, 8, 'A', 'H', nullptr}, '@'},
      {"char_width 0", {glyphs, UI_FONT_1BPP, 0, 8, 0, 255, nullptr}, 0},
      {"no glyph table", {nullptr, UI_FONT_1BPP, 8, 8, 0, 255, nullptr}, 0},
      {"unknown kind", {glyphs, 7, 8, 8, 0, 0, nullptr}, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      _UI_PutChar(c.code, 0, 0, kFore, kBack, &c.font);
      EXPECT_TRUE(pixel_calls().empty());
   }
}

TEST_F(TextTest, WidthTablePaintsOnlyTheDrawnWidthOfEachRow)
{
   // 12 pixels wide: two bytes per row. Row bytes alternate so that the
   // skipped second byte would show if it were read.
   std::array<uint8_t, 2 * 2 * 3> glyphs{};
   // Each glyph takes 2 bytes x 3 rows = 6 bytes, so 'b' starts at index 12 / 2 = 6. The pattern
   // 0b10101 lights columns 0, 2 and 4, which is why the expected colour follows c % 2.
   for (size_t r = 0; r < 3; ++r)
   {
      glyphs[12 / 2 + r * 2] = 0b10101; // code 'b' row r, first byte
      glyphs[12 / 2 + r * 2 + 1] = 0xFF;
   }
   // Widths are indexed from first_char, so 'b' uses entry 1 and is drawn 5 wide. The row stride
   // still comes from the cell width of 12; stepping by the one byte that 5 pixels need would read
   // 0xFF as the second row.
   const uint8_t widths[2] = {12, 5};
   const UI_Font font = {glyphs.data(), UI_FONT_1BPP, 12, 3, 'a', 'b', widths};
   _UI_PutChar('b', 100, 50, kFore, kBack, &font);
   std::vector<Call> expected;
   for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 5; ++c)
         expected.push_back({100 + c, 50 + r, (c % 2 == 0) ? kFore : kBack});
   EXPECT_THAT(pixel_calls(), ElementsAreArray(expected));
}

TEST_F(TextTest, WidthTableEntryWiderThanTheCellStopsAtTheCell)
{
   // A bad width must not read the bytes behind the glyph's row.
   const uint8_t glyphs[2] = {0xFF, 0x0F};
   // Thirty pixels would need four bytes, but a 12-pixel row has only two and the array ends
   // there. The drawn width is therefore the smaller of the table entry and the cell, 12.
   const uint8_t widths[1] = {30};
   const UI_Font font = {glyphs, UI_FONT_1BPP, 12, 1, 0, 0, widths};
   _UI_PutChar(0, 0, 0, kFore, kBack, &font);
   EXPECT_EQ(pixel_calls().size(), 12u);
}

TEST_F(TextTest, WideGlyphsContinueIntoTheNextByte)
{
   // 10 pixels: bit 0 of the second byte is the ninth pixel.
   const uint8_t glyphs[2] = {0x01, 0x02};
   const UI_Font font = {glyphs, UI_FONT_1BPP, 10, 1, 0, 0, nullptr};
   _UI_PutChar(0, 0, 0, kFore, kBack, &font);
   ASSERT_EQ(pixel_calls().size(), 10u);
   for (int32_t c = 0; c < 10; ++c)
   {
      SCOPED_TRACE(c);
      EXPECT_EQ(pixel_calls()[c].colour, (c == 0 || c == 9) ? kFore : kBack);
   }
}

TEST_F(TextTest, EightBitCoverageBlendsEachChannel)
{
   struct Case
   {
      const char *name;
      uint8_t coverage;
      UI_Color fc, bc, expected;
   };
   // A channel becomes (fore * coverage + back * (256 - coverage)) / 256, rounded down. Coverage 0
   // thus gives the exact background, while 255 falls just short of the foreground: 255 * 255 /
   // 256 = 254, or 0xFE. In the last case 1, 2 and 3 become 0, 1 and 2.
   const Case cases[] = {
      {"coverage 0 is the background", 0, 0xFFFFFF, 0x123456, 0x123456},
      {"coverage 255 white on black", 255, 0xFFFFFF, 0x000000, 0xFEFEFE},
      {"coverage 128 per channel", 128, 0xFF8000, 0x0080FF,
       (0xFF * 128 / 256) << 16 | ((0x80 * 128 + 0x80 * 128) / 256) << 8 | (0xFF * 128 / 256)},
      {"coverage 255 rounds down", 255, 0x010203, 0x000000, 0x000102},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      const uint8_t glyph[1] = {c.coverage};
      const UI_Font font = {glyph, UI_FONT_8BPP, 1, 1, 0, 0, nullptr};
      _UI_PutChar(0, 3, 4, c.fc, c.bc, &font);
      EXPECT_THAT(pixel_calls(), ElementsAreArray({Call{3, 4, c.expected}}));
   }
}

TEST_F(TextTest, EightBitRowsAdvanceByCharWidthWhenDrawnNarrower)
{
   // The 9s are the undrawn third column. If rows advanced by the drawn width of 2, the second row
   // would begin at the first 9 and paint 0x080808 where 0 is expected.
   const uint8_t glyph[6] = {255, 0, 9, 0, 255, 9}; // 3 x 2, drawn 2 wide
   const uint8_t widths[1] = {2};
   const UI_Font font = {glyph, UI_FONT_8BPP, 3, 2, 0, 0, widths};
   _UI_PutChar(0, 0, 0, 0xFFFFFF, 0, &font);
   EXPECT_THAT(pixel_calls(),
               ElementsAreArray({Call{0, 0, 0xFEFEFE}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0xFEFEFE}}));
}

// The area accelerator receives the cell and exactly one colour per pixel.
UI_Area opened;
// The driver callbacks are plain function pointers and carry no context, so what they receive is
// kept at namespace scope. It outlives a test, and a test using it must clear it first.
std::vector<UI_Color> pushed;
void push_pixel(UI_Color c)
{
   pushed.push_back(c);
}
// The slot is called once with the cell's corners and returns the function that then takes the
// colours. Its signature must stay the one the toolkit calls, since the cast at registration hides
// a mismatch from the compiler.
UI_PixelPushFunction open_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
   opened = {x1, y1, x2, y2};
   return push_pixel;
}

TEST_F(TextTest, AreaAcceleratorTakesTheGlyphPixelsInOrder)
{
   pushed.clear();
   UI_DriverRegister(UI_ACCEL_AREA, reinterpret_cast<UI_DriverFunction>(open_area));
   UI_PutChar('T', 40, 30, kFore, kBack);
   EXPECT_TRUE(pixel_calls().empty());
   EXPECT_EQ(opened.x_start, 40);
   EXPECT_EQ(opened.y_start, 30);
   // End coordinates are inclusive: 40 + 8 - 1 = 47, and 30 + 8 - 1 = 37 for the row.
   EXPECT_EQ(opened.x_end, 47);
   EXPECT_EQ(opened.y_end, 37);
   std::vector<UI_Color> expected;
   for (const Call &c : glyph_calls('T', 40, 30, kFore, kBack))
      expected.push_back(c.colour);
   EXPECT_EQ(pushed, expected);

   // With the slot disabled, glyphs go back to the pixel callback. The count of 64 also shows that
   // the accelerated glyph left nothing in the recording.
   UI_DriverDisable(UI_ACCEL_AREA);
   UI_PutChar('T', 40, 30, kFore, kBack);
   EXPECT_EQ(pixel_calls().size(), 64u);
}

TEST_F(TextTest, PutStringStartsNewLinesAtNewlineAndUsesContextColours)
{
   UI_SetForecolor(0x00FF00);
   UI_SetBackcolor(0x0000FF);
   UI_PutString(0, 0, "ab\ncd");
   // Both steps are 9: eight pixels of glyph plus a default gap of one.
   EXPECT_THAT(glyph_origins(), ElementsAreArray({std::pair{0, 0}, {9, 0}, {0, 9}, {9, 9}}));
   EXPECT_THAT(std::vector<Call>(pixel_calls().begin(), pixel_calls().begin() + 64),
               ElementsAreArray(glyph_calls('a', 0, 0, 0x00FF00, 0x0000FF)));
}

TEST_F(TextTest, PutStringWrapsBeforeACharacterThatWouldReachTheLastColumn)
{
   UI_PutString(0, 0, std::string(40, 'x').c_str());
   const auto origins = glyph_origins();
   ASSERT_EQ(origins.size(), 40u);
   // The 35th character starts at 34 * 9 = 306 and its right side, 306 + 8 = 314, is still below
   // 320.
   EXPECT_EQ(origins[34], std::pair(306, 0));
   // 315 + 8 >= 320: the 36th character opens the second line.
   EXPECT_EQ(origins[35], std::pair(0, 9));
   EXPECT_EQ(origins[39], std::pair(36, 9));
}

TEST_F(TextTest, PutStringSkipsCodesOutsideTheFontAndHonoursGaps)
{
   // Blank glyphs are enough, as background pixels are recorded too and only the positions matter
   // here.
   static const uint8_t glyphs[8 * 26] = {};
   const UI_Font letters = {glyphs, UI_FONT_1BPP, 8, 8, 'a', 'z', nullptr};
   UI_FontSelect(&letters);
   UI_FontSetHSpace(3);
   UI_FontSetVSpace(4);
   UI_PutString(10, 10, "a1b\nc"); // '1' and '\n' lie outside: no advance, no new line
   EXPECT_THAT(glyph_origins(), ElementsAreArray({std::pair{10, 10}, {21, 10}, {32, 10}}));

   pixel_calls().clear();
   UI_FontSelect(&FONT_8X8);
   // Selecting another font keeps the gaps, so the line step is 8 + 4 = 12. The new line returns
   // to the starting x of 5, not to column 0.
   UI_PutString(5, 0, "a\nb");
   EXPECT_THAT(glyph_origins(), ElementsAreArray({std::pair{5, 0}, {5, 12}}));
}

TEST_F(TextTest, ConsoleFirstCharacterClearsTheAreaAndStartsTopLeft)
{
   UI_ConsoleSetForecolor(0xEEEEEE);
   UI_ConsoleSetBackcolor(0x202020);
   UI_ConsolePutString("H");
   // Both ends of the area are inclusive, giving 312 x 232 pixels. The clear is recorded before
   // the glyph, so the glyph's calls start at this offset.
   const size_t area = size_t(315 - 4 + 1) * (235 - 4 + 1);
   ASSERT_EQ(pixel_calls().size(), area + 64);
   EXPECT_EQ(pixel_calls().front(), (Call{4, 4, 0x202020}));
   EXPECT_EQ(pixel_calls()[area - 1], (Call{315, 235, 0x202020}));
   EXPECT_THAT(std::vector<Call>(pixel_calls().begin() + area, pixel_calls().end()),
               ElementsAreArray(glyph_calls('H', 4, 4, 0xEEEEEE, 0x202020)));

   pixel_calls().clear();
   UI_ConsolePutString("ij");
   EXPECT_THAT(glyph_origins(), ElementsAreArray({std::pair{13, 4}, {22, 4}}));
   // The cursor rests on the last character drawn, not on the next free cell; each character
   // advances it before drawing.
   EXPECT_EQ(ctx.console.cursor_x, 22);
}

TEST_F(TextTest, ConsoleNewlineWrapsAndAFullConsoleStartsOver)
{
   UI_ConsoleSetArea(0, 0, 40, 20); // two lines of 8 + 1
   // A cursor at the corner counts as a character already standing there, so 'a' goes to x = 9 and
   // nothing is cleared.
   ctx.console.cursor_x = 0;
   ctx.console.cursor_y = 0;
   UI_ConsolePutString("a\nb");
   EXPECT_THAT(glyph_origins(), ElementsAreArray({std::pair{9, 0}, {0, 9}}));
   pixel_calls().clear();
   UI_ConsolePutString("\nc"); // a third line does not fit: clear and restart
   // The third line would span rows 18 to 25, beyond row 20. The whole 41 x 21 area is cleared
   // once and 'c' is drawn in the top-left corner.
   ASSERT_EQ(pixel_calls().size(), size_t(41 * 21) + 64);
   // The colour is compared with itself, so only the position is checked.
   EXPECT_EQ(pixel_calls()[41 * 21], (Call{0, 0, pixel_calls()[41 * 21].colour}));
   EXPECT_EQ(ctx.console.cursor_x, 0);
   EXPECT_EQ(ctx.console.cursor_y, 0);
}

class PutTextTest : public ToolkitTest
{
protected:
   UI_Text text(const char *str, UI_Area area, uint8_t align, int32_t hs = 0, int32_t vs = 0)
   {
      // The fields are filled by position, so this list must follow the order in which UI_Text
      // declares them.
      return {str, &FONT_8X8, area, kFore, kBack, align, hs, vs};
   }
};

TEST_F(PutTextTest, CentresLinesInBothDirections)
{
   // 100 x 100: three lines of 8 rows, free 76 -> 38 above; 16 wide, 42 left.
   const UI_Text t = text("12\n\n34", {50, 60, 149, 159}, 0x12);
   _UI_PutText(&t);
   // The empty middle line draws nothing but still takes its eight rows, which puts the last line
   // at 98 + 16 = 114.
   EXPECT_THAT(glyph_origins(), ElementsAreArray({std::pair{92, 98}, {100, 98}, {92, 114}, {100, 114}}));
}

TEST_F(PutTextTest, TitleOfTheStatusScreen)
{
   // Gaps count only between characters and lines, not after the last. The text is 12 * 8 + 11 * 2
   // = 118 wide in 311 columns, so it starts at 6 + 193 / 2 = 102; one line in 15 rows starts at 3
   // + 7 / 2 = 6.
   const UI_Text t = text("Audio Player", {6, 3, 316, 17}, 0x12, 2, 2);
   _UI_PutText(&t);
   const auto origins = glyph_origins();
   ASSERT_EQ(origins.size(), 12u);
   for (size_t i = 0; i < origins.size(); ++i)
      EXPECT_EQ(origins[i], std::pair(int32_t(102 + 10 * i), 6)) << i;
}

TEST_F(PutTextTest, AlignmentTable)
{
   struct Case
   {
      const char *name;
      uint8_t align;
      std::pair<int32_t, int32_t> origin;
   };
   // One character in (0, 0)-(99, 49): free 92 across, 42 down.
   const Case cases[] = {
      {"left top", UI_ALIGN_LEFT, {0, 0}},
      {"centre top", UI_ALIGN_HCENTER, {46, 0}},
      {"right top (neither bit)", 0x00, {92, 0}},
      {"left wins over centre", UI_ALIGN_LEFT | UI_ALIGN_HCENTER, {0, 0}},
      {"left, vertically centred", 0x11, {0, 21}},
      {"bottom right", UI_ALIGN_BOTTOM, {92, 42}},
      {"vertical centre wins over bottom", UI_ALIGN_VCENTER | UI_ALIGN_BOTTOM, {92, 21}},
      {"checkbox default 0x09", 0x09, {0, 0}},
   };
   // Across, left is tested before centre, and right is what remains. Down, centre is tested
   // before bottom, and top is what remains.
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      const UI_Text t = text("W", {0, 0, 99, 49}, c.align);
      _UI_PutText(&t);
      EXPECT_THAT(glyph_origins(), ElementsAreArray({c.origin}));
   }
}

TEST_F(PutTextTest, TooWideLineStopsThatLineAndTheRest)
{
   // 40 pixels: "abcd" fits exactly (32), the second line of 6 does not.
   const UI_Text t = text("abcd\nabcdef\nab", {0, 0, 39, 99}, UI_ALIGN_LEFT);
   _UI_PutText(&t);
   // The third line would fit, yet it is dropped too: the first line that is too wide ends the
   // whole text.
   EXPECT_EQ(glyph_origins().size(), 4u);
}

TEST_F(PutTextTest, RectanglesTooSmallDrawNothing)
{
   struct Case
   {
      const char *name;
      UI_Text t;
   };
   // A height equal to the font's is already too small. Centred text needs 8 + 1 + 8 = 17 rows and
   // has 16; bottom-aligned text needs 16 and has 15.
   const Case cases[] = {
      {"exactly 8 rows tall", text("A", {0, 0, 99, 7}, UI_ALIGN_LEFT)},
      {"centred lines that do not fit", text("A\nB", {0, 0, 99, 15}, 0x12, 0, 1)},
      {"bottom-aligned lines that do not fit", text("A\nB", {0, 0, 99, 14}, UI_ALIGN_BOTTOM)},
      {"null string", text(nullptr, {0, 0, 99, 99}, 0x12)},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      _UI_PutText(&c.t);
      EXPECT_TRUE(pixel_calls().empty());
   }
   UI_Text no_font = text("A", {0, 0, 99, 99}, 0x12);
   no_font.font = nullptr;
   _UI_PutText(&no_font);
   _UI_PutText(nullptr);
   EXPECT_TRUE(pixel_calls().empty());
}

TEST_F(PutTextTest, TopAlignedTextRunsPastTheBottom)
{
   // Ten rows pass the height check for one line, and top-aligned text has no check on the total,
   // so lines at 9 and 18 are drawn beyond the rectangle. Centred or bottom-aligned text that does
   // not fit draws nothing instead.
   const UI_Text t = text("A\nB\nC", {0, 0, 99, 9}, UI_ALIGN_LEFT, 0, 1);
   _UI_PutText(&t);
   EXPECT_THAT(glyph_origins(), ElementsAreArray({std::pair{0, 0}, {0, 9}, {0, 18}}));
}

} // namespace
} // namespace gui_test
