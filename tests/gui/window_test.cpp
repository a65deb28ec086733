// Windows: creation, geometry, setters and getters, hiding, resizing and
// the repaints UI_Update makes, checked call by call.
#include "gui_test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

namespace gui_test {
namespace {

using ::testing::ElementsAreArray;

// Checks windows by building the list of expected pixel calls by hand and comparing it with the
// recorded one, so the order of plotting counts as well as the colour. The add_ functions append
// to such a list, and add_title combines them for the status window's bar. Setters and
// UI_WindowShow mark a window and UI_Update paints it, but UI_WindowResize and UI_WindowHide can
// erase on the spot. Tests therefore clear pixel_calls() between steps to see which call painted
// what.
void ignore_messages(UI_Message *) {}

// Expected calls of straight lines and fills, in the order the toolkit
// plots them.
void add_line(std::vector<Call> &v, int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color c)
{
   // Walks one pixel at a time with both ends included, for horizontal, vertical and 45 degree
   // lines. At another slope x and y would never reach the end together and the loop would not
   // stop; equal points give a single call.
   const int32_t sx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
   const int32_t sy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
   for (int32_t x = x1, y = y1;; x += sx, y += sy)
   {
      v.push_back({x, y, c});
      if (x == x2 && y == y2)
         break;
   }
}

void add_fill(std::vector<Call> &v, int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color c)
{
   for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x)
         v.push_back({x, y, c});
}

void add_glyph(std::vector<Call> &v, uint8_t code, int32_t x, int32_t y, UI_Color fc, UI_Color bc)
{
   // The lowest bit of a row byte is the leftmost pixel, and the table is indexed from code 0, so
   // 'A' (65) starts at byte 520. Clear bits are plotted too, in the back colour, which makes 64
   // calls per glyph.
   for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 8; ++c)
         v.push_back({x + c, y + r, ((font_8x8[code * 8 + r] >> c) & 1) ? fc : bc});
}

void add_title(std::vector<Call> &v, UI_Color bar, UI_Color text)
{
   // The bar is 15 rows high, 3 to 17, with the separator on row 18. Letters start 10 pixels
   // apart, 8 for the glyph and 2 for the default gap, so the twelfth is at 102 + 110 = 212. Their
   // top row is 3 + (15 - 8) / 2 = 6, rounded down.
   add_fill(v, 3, 3, 316, 17, bar);
   const char *title = "Audio Player";
   for (size_t i = 0; i < std::strlen(title); ++i)
      add_glyph(v, uint8_t(title[i]), int32_t(102 + 10 * i), 6, text, bar);
   add_line(v, 3, 18, 316, 18, 0xA0A0A0);
}

class WindowTest : public ToolkitTest
{
protected:
   void SetUp() override
   {
      ToolkitTest::SetUp();
      ASSERT_EQ(UI_WindowCreate(&wnd, objects, 3, ignore_messages), UI_OK);
   }

   // The status screen's window without its text boxes.
   void make_status_window()
   {
      UI_WindowSetForeColor(&wnd, 0xC5C8C6);
      UI_WindowSetBackColor(&wnd, 0x1D1F21);
      UI_WindowSetTitleColor(&wnd, 0x5F819D);
      UI_WindowSetTitleText(&wnd, "Audio Player");
      UI_WindowSetTitleTextAlignment(&wnd, 0x12);
      UI_WindowShow(&wnd);
   }

   UI_Object objects[3]{};
   UI_Window wnd{};
};

TEST_F(WindowTest, CreateRefusesBadArgumentsAndFreesEverySlot)
{
   UI_Object table[2]{};
   UI_Window w{};
   EXPECT_EQ(UI_WindowCreate(&w, table, 0, ignore_messages), UI_FAIL);
   EXPECT_EQ(UI_WindowCreate(&w, nullptr, 2, ignore_messages), UI_FAIL);
   EXPECT_EQ(UI_WindowCreate(nullptr, table, 2, ignore_messages), UI_FAIL);
   EXPECT_EQ(w.state, 0);

   for (const UI_Object &o : objects)
   {
      EXPECT_EQ(o.state, UI_OBJ_FREE | UI_OBJ_INITIALISED);
      EXPECT_EQ(o.widget, nullptr);
   }
   EXPECT_EQ(wnd.object_count, 3);
   EXPECT_EQ(wnd.objects, objects);
}

TEST_F(WindowTest, NewWindowDefaults)
{
   EXPECT_EQ(wnd.state, UI_WND_CREATED);
   EXPECT_EQ(UI_WindowGetXStart(&wnd), 0);
   EXPECT_EQ(UI_WindowGetYStart(&wnd), 0);
   EXPECT_EQ(UI_WindowGetXEnd(&wnd), 319);
   EXPECT_EQ(UI_WindowGetYEnd(&wnd), 239);
   EXPECT_EQ(UI_WindowGetStyle(&wnd), UI_WND_FRAME_3D | UI_WND_HAS_TITLE);
   EXPECT_EQ(UI_WindowGetForeColor(&wnd), 0x000000u);
   EXPECT_EQ(UI_WindowGetBackColor(&wnd), 0xF0F0F0u);
   EXPECT_EQ(UI_WindowGetTitleText(&wnd), nullptr);
   EXPECT_EQ(UI_WindowGetTitleTextFont(&wnd), &ctx.font);
   EXPECT_EQ(UI_WindowGetTitleTextHSpace(&wnd), 2);
   EXPECT_EQ(UI_WindowGetTitleTextVSpace(&wnd), 2);
   EXPECT_EQ(UI_WindowGetTitleTextAlignment(&wnd), 0x11);
   EXPECT_EQ(UI_WindowGetTitleTextColor(&wnd), 0xFFFFFFu);
   EXPECT_EQ(UI_WindowGetTitleColor(&wnd), 0x0000FFu);
   EXPECT_EQ(UI_WindowGetTitleInactiveTextColor(&wnd), 0xFFFFFFu);
   EXPECT_EQ(UI_WindowGetTitleInactiveColor(&wnd), 0x808080u);
   EXPECT_EQ(UI_WindowGetTitleHeight(&wnd), 15);
   EXPECT_EQ(wnd.callback, &ignore_messages);
}

TEST_F(WindowTest, RefusedWindowsGiveFailZeroOrMinusOne)
{
   UI_Window never{}; // not created
   UI_Area area{};
   // A zeroed window must be refused just like a null one. Coordinates fall back to -1 because 0
   // is a valid position, whereas sizes and colours fall back to 0 and the title text to a null
   // pointer.
   for (UI_Window *w : {static_cast<UI_Window *>(nullptr), &never})
   {
      SCOPED_TRACE(w == nullptr ? "null" : "not created");
      EXPECT_EQ(UI_WindowSetForeColor(w, 1), UI_FAIL);
      EXPECT_EQ(UI_WindowSetTitleText(w, "x"), UI_FAIL);
      EXPECT_EQ(UI_WindowSetTitleTextFont(w, &FONT_8X8), UI_FAIL);
      EXPECT_EQ(UI_WindowSetTitleHeight(w, 3), UI_FAIL);
      EXPECT_EQ(UI_WindowSetStyle(w, 0), UI_FAIL);
      EXPECT_EQ(UI_WindowSetXStart(w, 1), UI_FAIL);
      EXPECT_EQ(UI_WindowResize(w, 0, 0, 50, 50), UI_FAIL);
      EXPECT_EQ(UI_WindowGetArea(w, &area), UI_FAIL);
      EXPECT_EQ(UI_WindowDelete(w), UI_FAIL);
      EXPECT_EQ(UI_WindowAlert(w), UI_FAIL);
      EXPECT_EQ(_UI_WindowDrawTitle(w), UI_FAIL);
      EXPECT_EQ(UI_WindowGetForeColor(w), 0u);
      EXPECT_EQ(UI_WindowGetTitleText(w), nullptr);
      EXPECT_EQ(UI_WindowGetTitleHeight(w), 0);
      EXPECT_EQ(UI_WindowGetXStart(w), -1);
      EXPECT_EQ(UI_WindowGetYEnd(w), -1);
      EXPECT_EQ(UI_WindowGetInnerWidth(w), 0);
      EXPECT_EQ(UI_WindowGetOuterHeight(w), 0);
   }
   EXPECT_EQ(UI_WindowShow(nullptr), UI_FAIL);
   EXPECT_EQ(UI_WindowHide(nullptr), UI_FAIL);
   EXPECT_EQ(UI_WindowGetArea(&wnd, nullptr), UI_FAIL);
   EXPECT_EQ(never.state, 0);
   EXPECT_TRUE(pixel_calls().empty());
}

TEST_F(WindowTest, SizesAndBody)
{
   // Sizes are end minus start, one less than the pixel count. The inner ones take off 3 for the
   // frame on each side and 15 for the title: 319 - 6 = 313 and 239 - 6 - 15 = 218. The body also
   // skips the separator row and starts at 3 + 15 + 1 = 19, so its own span, 236 - 19 = 217, is
   // one less than the inner height.
   EXPECT_EQ(UI_WindowGetOuterWidth(&wnd), 319);
   EXPECT_EQ(UI_WindowGetOuterHeight(&wnd), 239);
   EXPECT_EQ(UI_WindowGetInnerWidth(&wnd), 313);
   EXPECT_EQ(UI_WindowGetInnerHeight(&wnd), 218);
   UI_Area body{};
   ASSERT_EQ(UI_WindowGetArea(&wnd, &body), UI_OK);
   EXPECT_EQ(body.x_start, 3);
   EXPECT_EQ(body.y_start, 19);
   EXPECT_EQ(body.x_end, 316);
   EXPECT_EQ(body.y_end, 236);

   ASSERT_EQ(UI_WindowResize(&wnd, 0, 0, 99, 49), UI_OK);
   ASSERT_EQ(UI_WindowSetStyle(&wnd, 0), UI_OK);
   EXPECT_EQ(UI_WindowGetInnerHeight(&wnd), 49);
   EXPECT_EQ(UI_WindowGetInnerWidth(&wnd), 99);
   ASSERT_EQ(UI_WindowGetArea(&wnd, &body), UI_OK);
   EXPECT_EQ(body.y_start, 0);
   EXPECT_EQ(body.x_end, 99);

   // Inner sizes never go below zero.
   ASSERT_EQ(UI_WindowSetStyle(&wnd, 0x03), UI_OK);
   ASSERT_EQ(UI_WindowResize(&wnd, 0, 0, 10, 10), UI_OK);
   // 10 - 6 leaves 4 for the width, but 10 - 6 - 15 would be -11 and is held at 0.
   EXPECT_EQ(UI_WindowGetInnerWidth(&wnd), 4);
   EXPECT_EQ(UI_WindowGetInnerHeight(&wnd), 0);
}

TEST_F(WindowTest, SetStyleKeepsUnknownBits)
{
   // The two low bits follow the argument. 0x83 with 0xFE becomes 0x82: bit 0x01 is cleared, 0x02
   // and the old 0x80 remain, and bits 0x04 to 0x40 of the argument are ignored.
   wnd.style = 0x83;
   ASSERT_EQ(UI_WindowSetStyle(&wnd, 0xFE), UI_OK);
   EXPECT_EQ(wnd.style, 0x82);
}

TEST_F(WindowTest, ResizeLimits)
{
   struct Case
   {
      const char *name;
      int32_t xs, ys, xe, ye;
      UI_Result result;
   };
   // Both corners are inclusive: 0 to 9 is 10 pixels and refused, 0 to 10 is 11 and accepted.
   const Case cases[] = {
      {"10 wide is too small", 0, 0, 9, 100, UI_FAIL},   {"11 wide is enough", 0, 0, 10, 100, UI_OK},
      {"10 high is too small", 0, 0, 100, 9, UI_FAIL},   {"past the right edge", 0, 0, 320, 100, UI_FAIL},
      {"past the bottom edge", 0, 0, 100, 240, UI_FAIL}, {"negative x", -1, 0, 100, 100, UI_FAIL},
      {"negative y", 0, -1, 100, 100, UI_FAIL},          {"whole screen", 0, 0, 319, 239, UI_OK},
      {"reversed corners", 100, 100, 0, 0, UI_FAIL},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Puts a known rectangle back before each case, so a refused resize can be seen to leave it
      // untouched.
      UI_WindowResize(&wnd, 5, 6, 50, 60);
      EXPECT_EQ(UI_WindowResize(&wnd, c.xs, c.ys, c.xe, c.ye), c.result);
      const bool ok = c.result == UI_OK;
      EXPECT_EQ(UI_WindowGetXStart(&wnd), ok ? c.xs : 5);
      EXPECT_EQ(UI_WindowGetYEnd(&wnd), ok ? c.ye : 60);
   }
   EXPECT_TRUE(pixel_calls().empty()); // a hidden window is never painted
}

TEST_F(WindowTest, RefusedCoordinateSetterKeepsItsValue)
{
   // 319 - 315 leaves the window too narrow, so the call fails, yet 315 is stored. UI_WindowResize
   // differs: a refused call there changes nothing.
   EXPECT_EQ(UI_WindowSetXStart(&wnd, 315), UI_FAIL);
   EXPECT_EQ(UI_WindowGetXStart(&wnd), 315);
   EXPECT_EQ(UI_WindowSetXStart(&wnd, 20), UI_OK);
   EXPECT_EQ(UI_WindowSetYEnd(&wnd, 100), UI_OK);
   EXPECT_EQ(UI_WindowGetYEnd(&wnd), 100);
}

TEST_F(WindowTest, SizesOfRefusedExtremeCoordinatesSaturate)
{
   // The refused values stay stored, so the sizes are taken from them.
   EXPECT_EQ(UI_WindowSetXStart(&wnd, INT32_MIN), UI_FAIL);
   // 319 - INT32_MIN does not fit in 32 bits. Even with the frame's 6 taken off, the true width is
   // above INT32_MAX, so both sizes stop there.
   EXPECT_EQ(UI_WindowGetOuterWidth(&wnd), INT32_MAX);
   EXPECT_EQ(UI_WindowGetInnerWidth(&wnd), INT32_MAX);
   EXPECT_EQ(UI_WindowSetXStart(&wnd, 0), UI_OK);

   EXPECT_EQ(UI_WindowSetYStart(&wnd, INT32_MAX), UI_FAIL);
   // The start now lies beyond the end, so the sizes are 0 and not negative. Adding the offset of
   // 19 to INT32_MAX must not wrap either, hence the body's y_start stays at INT32_MAX, past its
   // y_end.
   EXPECT_EQ(UI_WindowGetOuterHeight(&wnd), 0);
   EXPECT_EQ(UI_WindowGetInnerHeight(&wnd), 0);
   UI_Area body{};
   ASSERT_EQ(UI_WindowGetArea(&wnd, &body), UI_OK);
   EXPECT_EQ(body.y_start, INT32_MAX);
   EXPECT_EQ(body.x_start, 3);
   EXPECT_EQ(body.y_end, 236);
}

TEST_F(WindowTest, NothingIsPaintedBeforeUpdate)
{
   make_status_window();
   UI_WindowSetStyle(&wnd, 0x03);
   UI_WindowSetTitleInactiveColor(&wnd, 0x111111);
   UI_WindowSetYEnd(&wnd, 200);
   UI_WindowSetYEnd(&wnd, 239);
   EXPECT_TRUE(pixel_calls().empty());
}

TEST_F(WindowTest, FirstPaintOfTheStatusWindowCallByCall)
{
   make_status_window();
   UI_Update();

   // Three rings from the outside in, then title and body. In a ring the top line stops one short
   // of the right edge and the bottom line takes both lower corners, so no frame pixel is plotted
   // twice. The total is 320 * 240 = 76800 calls plus 12 * 64 = 768 for the letters drawn over the
   // bar.
   std::vector<Call> expected;
   // Outer ring.
   add_line(expected, 0, 0, 318, 0, 0x646464);
   add_line(expected, 0, 1, 0, 238, 0x646464);
   add_line(expected, 0, 239, 319, 239, 0x646464);
   add_line(expected, 319, 0, 319, 238, 0x646464);
   // Middle ring: lit top and left.
   add_line(expected, 1, 1, 317, 1, 0xFFFFFF);
   add_line(expected, 1, 2, 1, 237, 0xFFFFFF);
   add_line(expected, 1, 238, 318, 238, 0x696969);
   add_line(expected, 318, 1, 318, 237, 0x696969);
   // Inner ring.
   add_line(expected, 2, 2, 316, 2, 0xE3E3E3);
   add_line(expected, 2, 3, 2, 236, 0xE3E3E3);
   add_line(expected, 2, 237, 317, 237, 0xA0A0A0);
   add_line(expected, 317, 2, 317, 236, 0xA0A0A0);
   add_title(expected, 0x5F819D, 0xFFFFFF);
   add_fill(expected, 3, 19, 316, 236, 0x1D1F21);

   ASSERT_EQ(pixel_calls().size(), expected.size());
   EXPECT_TRUE(pixel_calls() == expected);
   EXPECT_EQ(wnd.state, UI_WND_CREATED | UI_WND_SHOWN);
   EXPECT_EQ(ctx.active_window, &wnd);

   // Nothing changed: nothing painted.
   pixel_calls().clear();
   UI_Update();
   EXPECT_TRUE(pixel_calls().empty());
}

TEST_F(WindowTest, TitleSetterRepaintsOnlyTheBar)
{
   make_status_window();
   UI_Update();
   pixel_calls().clear();

   // The text is the same as before; the setter marks the bar all the same. UI_WND_TITLE_ONLY
   // narrows the repaint to the bar, and the update has to clear it or a later full repaint would
   // be cut short.
   UI_WindowSetTitleText(&wnd, "Audio Player");
   EXPECT_EQ(wnd.state & (UI_WND_DIRTY | UI_WND_TITLE_ONLY), UI_WND_DIRTY | UI_WND_TITLE_ONLY);
   UI_Update();
   std::vector<Call> expected;
   add_title(expected, 0x5F819D, 0xFFFFFF);
   EXPECT_TRUE(pixel_calls() == expected);
   EXPECT_EQ(wnd.state & UI_WND_TITLE_ONLY, 0);
}

TEST_F(WindowTest, BodyChangeBeforeOrAfterATitleChangeStillRepaintsTheBody)
{
   make_status_window();
   UI_Update();
   // A pending full repaint must win over a title-only one in either order. The corner pixel (0,
   // 0) shows that the frame was redrawn as well as the body.
   for (bool title_first : {true, false})
   {
      SCOPED_TRACE(title_first ? "title, then back colour" : "back colour, then title");
      pixel_calls().clear();
      if (title_first)
         UI_WindowSetTitleText(&wnd, "Audio Player");
      UI_WindowSetBackColor(&wnd, 0x000080);
      if (!title_first)
         UI_WindowSetTitleText(&wnd, "Audio Player");
      UI_Update();
      EXPECT_THAT(colours_at(160, 120), ElementsAreArray({0x000080u}));
      EXPECT_THAT(colours_at(0, 0), ElementsAreArray({0x646464u}));
   }
}

TEST_F(WindowTest, TitleSetterOnAWindowWithoutTitlePaintsNothing)
{
   UI_WindowSetStyle(&wnd, UI_WND_FRAME_3D);
   UI_WindowShow(&wnd);
   UI_Update();
   pixel_calls().clear();
   UI_WindowSetTitleColor(&wnd, 0x00FF00);
   UI_Update();
   EXPECT_TRUE(pixel_calls().empty()); // the frame is not painted over
}

TEST_F(WindowTest, TallerTitleFontGrowsTheBarAndRepaintsAll)
{
   static const uint8_t glyphs[16] = {};
   const UI_Font tall = {glyphs, UI_FONT_1BPP, 8, 16, 'A', 'A', nullptr};
   make_status_window();
   UI_Update();
   pixel_calls().clear();

   ASSERT_EQ(UI_WindowSetTitleTextFont(&wnd, &tall), UI_OK);
   // 16 rows of font plus the gap of 2 need 18 rows, more than the 15 there were. The body moves
   // down with the bar, so a title-only repaint would not be enough.
   EXPECT_EQ(UI_WindowGetTitleHeight(&wnd), 18);
   EXPECT_EQ(wnd.state & UI_WND_TITLE_ONLY, 0);
   UI_Update();
   EXPECT_EQ(pixel_calls().front(), (Call{0, 0, 0x646464}));
   EXPECT_THAT(colours_at(10, 20), ElementsAreArray({0x5F819Du})); // last bar row, 3 + 17
   EXPECT_THAT(colours_at(10, 21), ElementsAreArray({0xA0A0A0u})); // separator
   EXPECT_THAT(colours_at(10, 22), ElementsAreArray({0x1D1F21u})); // body

   // A font that fits keeps the bar as it is.
   ASSERT_EQ(UI_WindowSetTitleTextFont(&wnd, &FONT_8X8), UI_OK);
   // The bar grows but does not shrink: going back to an 8 row font keeps 18, and with the layout
   // unchanged the bar alone is marked.
   EXPECT_EQ(UI_WindowGetTitleHeight(&wnd), 18);
   EXPECT_NE(wnd.state & UI_WND_TITLE_ONLY, 0);
}

TEST_F(WindowTest, TitleHeightSetterRepaintsAll)
{
   make_status_window();
   UI_Update();
   // A new height moves the top of the body, so the mark must not be limited to the title.
   ASSERT_EQ(UI_WindowSetTitleHeight(&wnd, 20), UI_OK);
   EXPECT_EQ(wnd.state & (UI_WND_DIRTY | UI_WND_TITLE_ONLY), UI_WND_DIRTY);
}

TEST_F(WindowTest, ResizingTheShownActiveWindowErasesFourStrips)
{
   make_status_window();
   UI_Update();
   pixel_calls().clear();

   ASSERT_EQ(UI_WindowResize(&wnd, 10, 10, 100, 100), UI_OK);
   // Painted inside UI_WindowResize, before any update. The strips above and below span the
   // screen's width and the side strips fill only rows 10 to 100, so no pixel is erased twice.
   std::vector<Call> expected;
   add_fill(expected, 0, 0, 319, 9, 0x5E8BEF);
   add_fill(expected, 0, 101, 319, 239, 0x5E8BEF);
   add_fill(expected, 0, 10, 9, 100, 0x5E8BEF);
   add_fill(expected, 101, 10, 319, 100, 0x5E8BEF);
   EXPECT_TRUE(pixel_calls() == expected);
   EXPECT_EQ(wnd.state & (UI_WND_DIRTY | UI_WND_TITLE_ONLY), UI_WND_DIRTY);

   pixel_calls().clear();
   UI_Update();
   EXPECT_EQ(pixel_calls().front(), (Call{10, 10, 0x646464}));
   for (const Call &c : pixel_calls())
   {
      EXPECT_GE(c.x, 10);
      EXPECT_LE(c.x, 100);
      EXPECT_GE(c.y, 10);
      EXPECT_LE(c.y, 100);
   }

   // Touching edges leave no strip on that side.
   pixel_calls().clear();
   // The strips are what the new rectangle leaves uncovered of the whole screen, not of the old
   // rectangle: rows 101 to 239 are erased again although the window, at (10, 10)-(100, 100), did
   // not reach them.
   ASSERT_EQ(UI_WindowResize(&wnd, 0, 0, 319, 100), UI_OK);
   expected.clear();
   add_fill(expected, 0, 101, 319, 239, 0x5E8BEF);
   EXPECT_TRUE(pixel_calls() == expected);
}

TEST_F(WindowTest, ResizingAHiddenWindowPaintsNothing)
{
   ASSERT_EQ(UI_WindowResize(&wnd, 10, 10, 100, 100), UI_OK);
   EXPECT_TRUE(pixel_calls().empty());
   EXPECT_EQ(wnd.state & UI_WND_DIRTY, 0);
}

TEST_F(WindowTest, SwitchRepaintsTheOldTitleInactiveOnlyWhenRectanglesDiffer)
{
   for (bool same : {false, true})
   {
      SCOPED_TRACE(same ? "same rectangle" : "smaller second window");
      pixel_calls().clear();
      UI_Init(&ctx, record_pixel, kWidth, kHeight);
      UI_FontSelect(&FONT_8X8);
      ASSERT_EQ(UI_WindowCreate(&wnd, objects, 3, ignore_messages), UI_OK);
      make_status_window();
      UI_Update();

      UI_Object other_objects[1]{};
      UI_Window other{};
      ASSERT_EQ(UI_WindowCreate(&other, other_objects, 1, ignore_messages), UI_OK);
      // Left at its default size, the second window has the same rectangle as wnd and hides it
      // completely, so the old title needs no repaint.
      if (!same)
      {
         ASSERT_EQ(UI_WindowResize(&other, 50, 50, 200, 150), UI_OK);
      }
      pixel_calls().clear();
      UI_WindowShow(&other);
      UI_Update();

      EXPECT_EQ(ctx.active_window, &other);
      EXPECT_EQ(ctx.previous_window, &wnd);
      std::vector<Call> inactive;
      add_title(inactive, 0x808080, 0xFFFFFF);
      // The old window's bar must be the first thing painted. The size is tested first because
      // std::equal would read past the end of a shorter log.
      const bool repainted = pixel_calls().size() > inactive.size() &&
                             std::equal(inactive.begin(), inactive.end(), pixel_calls().begin());
      EXPECT_EQ(repainted, !same);
      // Takes the second window off the screen while it still exists: it is local to the loop
      // body, and ctx points at it as the active window.
      UI_WindowHide(&other);
      UI_Update();
   }
}

TEST_F(WindowTest, HidingAWindowThatIsNotActiveErasesIt)
{
   make_status_window();
   UI_Update();
   UI_Object other_objects[1]{};
   UI_Window other{};
   ASSERT_EQ(UI_WindowCreate(&other, other_objects, 1, ignore_messages), UI_OK);
   ASSERT_EQ(UI_WindowResize(&other, 50, 50, 200, 150), UI_OK);
   UI_WindowShow(&other);
   UI_Update(); // other is active, wnd behind it

   pixel_calls().clear();
   // A window behind the active one is erased within this call, over its whole rectangle, without
   // waiting for an update.
   ASSERT_EQ(UI_WindowHide(&wnd), UI_OK);
   std::vector<Call> expected;
   add_fill(expected, 0, 0, 319, 239, 0x5E8BEF);
   EXPECT_TRUE(pixel_calls() == expected);
   // The erase may have covered the active window: it repaints in full.
   EXPECT_EQ(other.state & (UI_WND_DIRTY | UI_WND_TITLE_ONLY), UI_WND_DIRTY);
   EXPECT_EQ(wnd.state & UI_WND_SHOWN, 0);
}

TEST_F(WindowTest, HidingTheActiveWindowBringsThePreviousBack)
{
   make_status_window();
   UI_Update();
   UI_Object other_objects[1]{};
   UI_Window other{};
   ASSERT_EQ(UI_WindowCreate(&other, other_objects, 1, ignore_messages), UI_OK);
   ASSERT_EQ(UI_WindowResize(&other, 50, 50, 200, 150), UI_OK);
   UI_WindowShow(&other);
   UI_Update();

   pixel_calls().clear();
   ASSERT_EQ(UI_WindowHide(&other), UI_OK); // not covered by wnd? it is: wnd is full screen
   // Hiding the active window only requests wnd: the other window still has UI_WND_SHOWN
   // afterwards, and the update makes the switch. No erase is needed because wnd's full-screen
   // repaint covers (50, 50)-(200, 150).
   EXPECT_TRUE(pixel_calls().empty());
   EXPECT_NE(other.state & UI_WND_SHOWN, 0);
   EXPECT_EQ(ctx.requested_window, &wnd);
   UI_Update();
   EXPECT_EQ(ctx.active_window, &wnd);
   EXPECT_THAT(colours_at(100, 100), ElementsAreArray({0x1D1F21u}));
}

TEST_F(WindowTest, HidingTheActiveWindowAloneErasesItAtTheNextUpdate)
{
   make_status_window();
   UI_Update();
   pixel_calls().clear();
   ASSERT_EQ(UI_WindowHide(&wnd), UI_OK);
   EXPECT_TRUE(pixel_calls().empty());
   // With no earlier window to bring back, the erase is left to the update, and ctx keeps the
   // hidden window as its active one.
   UI_Update();
   std::vector<Call> expected;
   add_fill(expected, 0, 0, 319, 239, 0x5E8BEF);
   EXPECT_TRUE(pixel_calls() == expected);
   EXPECT_EQ(ctx.active_window, &wnd);
}

TEST_F(WindowTest, AlertSwapsTitleColoursAndTwiceRestoresThem)
{
   ASSERT_EQ(UI_WindowAlert(&wnd), UI_OK);
   EXPECT_EQ(UI_WindowGetTitleTextColor(&wnd), 0x0000FFu);
   EXPECT_EQ(UI_WindowGetTitleColor(&wnd), 0xFFFFFFu);
   ASSERT_EQ(UI_WindowAlert(&wnd), UI_OK);
   EXPECT_EQ(UI_WindowGetTitleTextColor(&wnd), 0xFFFFFFu);
   EXPECT_EQ(UI_WindowGetTitleColor(&wnd), 0x0000FFu);
}

TEST_F(WindowTest, DeleteRefusesTheActiveWindow)
{
   UI_WindowShow(&wnd);
   UI_Update();
   EXPECT_EQ(UI_WindowDelete(&wnd), UI_FAIL);

   UI_Object other_objects[1]{};
   UI_Window other{};
   ASSERT_EQ(UI_WindowCreate(&other, other_objects, 1, ignore_messages), UI_OK);
   // This window was never shown, so it can go. Deleting clears the state, the table and the
   // callback; from then on it is refused like a window that was not created, and a second delete
   // fails.
   EXPECT_EQ(UI_WindowDelete(&other), UI_OK);
   EXPECT_EQ(other.state, 0);
   EXPECT_EQ(other.objects, nullptr);
   EXPECT_EQ(other.object_count, 0);
   EXPECT_EQ(other.callback, nullptr);
   EXPECT_EQ(UI_WindowGetXEnd(&other), -1);
   EXPECT_EQ(UI_WindowDelete(&other), UI_FAIL);
}

TEST_F(WindowTest, DrawObjectFrameRingOwnership)
{
   UI_Color pal[12];
   // Entry i holds i + 1, so a recorded colour tells which palette entry drew the pixel. The
   // entries run four per ring, from the outside in, as top, left, bottom and right.
   for (int i = 0; i < 12; ++i)
      pal[i] = UI_Color(i + 1);
   _UI_DrawObjectFrame(0, 0, 6, 6, pal);
   // Corners: top-left to the top line, bottom corners to the bottom
   // line, top-right to the right line.
   EXPECT_THAT(colours_at(0, 0), ElementsAreArray({1u}));
   EXPECT_THAT(colours_at(0, 6), ElementsAreArray({3u}));
   EXPECT_THAT(colours_at(6, 6), ElementsAreArray({3u}));
   EXPECT_THAT(colours_at(6, 0), ElementsAreArray({4u}));
   EXPECT_THAT(colours_at(2, 2), ElementsAreArray({9u}));
   EXPECT_THAT(colours_at(4, 2), ElementsAreArray({12u}));
   EXPECT_THAT(colours_at(3, 3), ElementsAreArray(std::vector<UI_Color>{}));
   // The rings of a 7 by 7 square have 4 * 6 = 24, 4 * 4 = 16 and 4 * 2 = 8 pixels, each plotted
   // once, with the centre left alone.
   EXPECT_EQ(pixel_calls().size(), size_t(24 + 16 + 8));
}

} // namespace
} // namespace gui_test
