// Buttons, checkboxes and images: defaults, styles, touch handling, the
// messages they send and what they paint.
#include "gui_test_support.h"

#include <gmock/gmock.h>

#include <array>

namespace gui_test {
namespace {

using ::testing::ElementsAreArray;

// Drives widgets in one window with touch samples and UI_Update, then compares the pixels plotted,
// the events sent and the flags left behind. Two logs carry the results: pixel_calls() from the
// test support and the vector here, which record_event fills as the window's callback. The vector
// is static and outlives a test, so SetUp empties it, and paint() empties both logs so that a test
// sees only what its own later steps cause. Expected pixels come from running the toolkit's own
// primitives.
std::vector<uint8_t> &events()
{
   static std::vector<uint8_t> seen;
   return seen;
}

// Draw notifications come straight from the painter; the rest from the
// event pass. Both are recorded, in order.
void record_event(UI_Message *m)
{
   events().push_back(m->event);
}

// Gives a test a window with three object slots. Slots are filled in creation order whatever the
// id, so the first widget made is read through objects[0] even when its id is 1, 2 or 4.
class WidgetTest : public ToolkitTest
{
protected:
   void SetUp() override
   {
      ToolkitTest::SetUp();
      events().clear();
      ASSERT_EQ(UI_WindowCreate(&wnd, objects, 3, record_event), UI_OK);
      UI_WindowSetForeColor(&wnd, 0x202020);
      UI_WindowSetBackColor(&wnd, 0xD0D0D0);
   }

   void paint()
   {
      UI_WindowShow(&wnd);
      UI_Update();
      pixel_calls().clear();
      events().clear();
   }

   // One touch sample followed by one update.
   void touch(int32_t x, int32_t y, bool pressed)
   {
      UI_TouchUpdate(x, y, pressed ? 1 : 0);
      UI_Update();
   }

   // The calls a sequence of primitives makes, to compare a widget with.
   template <typename Draw>
   std::vector<Call> primitives(Draw draw)
   {
      // The primitives plot into the same log as the widgets, so it is set aside and put back.
      // When a test compares pixel_calls() with the result, the log holds the widget's pixels
      // again.
      const std::vector<Call> saved = pixel_calls();
      pixel_calls().clear();
      draw();
      std::vector<Call> out = pixel_calls();
      pixel_calls() = saved;
      return out;
   }

   UI_Object objects[3]{};
   UI_Window wnd{};
};

TEST_F(WidgetTest, ButtonDefaultsAndFirstPaint)
{
   UI_Button btn{};
   btn.h_space = 5; // creation leaves the gaps alone
   ASSERT_EQ(UI_ButtonCreate(&wnd, &btn, 1, 10, 10, 49, 29), UI_OK);
   EXPECT_EQ(objects[0].state, 0xCA);
   EXPECT_EQ(objects[0].kind, UI_KIND_BUTTON);
   EXPECT_EQ(btn.state, 0);
   EXPECT_EQ(btn.style, UI_BTN_3D);
   EXPECT_EQ(btn.forecolor, 0x202020u);
   EXPECT_EQ(btn.alternate_forecolor, 0x202020u);
   EXPECT_EQ(btn.backcolor, 0xD0D0D0u);
   EXPECT_EQ(btn.alternate_backcolor, 0xD0D0D0u);
   EXPECT_EQ(btn.font, &ctx.font);
   EXPECT_EQ(btn.alignment, 0x12);
   EXPECT_STREQ(btn.text, "-");
   EXPECT_EQ(UI_ButtonGetHSpace(&wnd, 1), 5);

   UI_WindowShow(&wnd);
   UI_Update();
   // Placed at (13, 29)-(52, 48) in the body that starts at (3, 19).
   const std::vector<Call> expected = primitives([] {
      // The fill stays 3 pixels inside the frame on every side: 13 + 3 = 16, 29 + 3 = 32, 52 - 3 =
      // 49 and 48 - 3 = 45. The glyph offsets centre it: (34 - 8) / 2 = 13 and (14 - 8) / 2 = 3.
      UI_FillFrame(16, 32, 49, 45, 0xD0D0D0);
      UI_PutChar('-', 16 + 13, 32 + 3, 0x202020, 0xD0D0D0); // 34 x 14 inset, 8 x 8 glyph
      _UI_DrawObjectFrame(13, 29, 52, 48, pal_button_released);
   });
   // The log begins with the window's own pixels, so only its tail is compared. Without the size
   // check, end() minus a larger count would point before the start.
   ASSERT_GE(pixel_calls().size(), expected.size());
   EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixel_calls().end() - expected.size()));
   EXPECT_THAT(events(), ElementsAreArray({UI_EVENT_BEFORE_DRAW, UI_EVENT_AFTER_DRAW}));
   EXPECT_EQ(objects[0].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), 0);
}

TEST_F(WidgetTest, PressAndReleaseInsideSendsDownThenUpAndNoClick)
{
   UI_Button btn{};
   ASSERT_EQ(UI_ButtonCreate(&wnd, &btn, 1, 10, 10, 49, 29), UI_OK);
   paint();

   touch(20, 35, true);
   EXPECT_THAT(events(), ElementsAreArray({UI_EVENT_DOWN}));
   EXPECT_EQ(btn.state & UI_BTN_PRESSED, UI_BTN_PRESSED);
   // Only the frame follows a press: sunken now.
   EXPECT_EQ(pixel_calls().size(),
             primitives([] { _UI_DrawObjectFrame(13, 29, 52, 48, pal_button_pressed); }).size());
   EXPECT_THAT(colours_at(15, 31), ElementsAreArray({0xF0F0F0u}));

   events().clear();
   touch(21, 36, true);
   EXPECT_TRUE(events().empty());

   // The release sample carries (0, 0), not a point on the button. The touch already belongs to
   // the button since the press, so it still gets its UI_EVENT_UP.
   touch(0, 0, false);
   EXPECT_THAT(events(), ElementsAreArray({UI_EVENT_UP}));
   EXPECT_EQ(btn.state & UI_BTN_PRESSED, 0);
}

// A touch belongs to where it began: the first sample lands on empty body, so sliding onto the
// button at (20, 35) and lifting there causes neither an event nor a repaint.
TEST_F(WidgetTest, PressThatBeginsOutsideLeavesTheButtonAlone)
{
   UI_Button btn{};
   ASSERT_EQ(UI_ButtonCreate(&wnd, &btn, 1, 10, 10, 49, 29), UI_OK);
   paint();
   touch(200, 200, true);
   touch(20, 35, true);
   touch(20, 35, false);
   EXPECT_TRUE(events().empty());
   EXPECT_TRUE(pixel_calls().empty());
}

TEST_F(WidgetTest, ButtonStyles)
{
   struct Case
   {
      const char *name;
      uint8_t before, style, expected;
      bool always_repaint;
   };
   // Each row gives the old style bits, the argument and the bits expected afterwards. 0x06 asks
   // for swapped and alternate colours together, and only UI_BTN_SWAP_COLORS survives, with the
   // old 3D bit gone.
   const Case cases[] = {
      {"0x06: swapping wins, 2D", UI_BTN_3D, 0x06, UI_BTN_SWAP_COLORS, true},
      {"alternate colours, 3D", 0, 0x05, UI_BTN_3D | UI_BTN_ALT_COLORS, true},
      {"0x00: plain 2D", UI_BTN_3D | UI_BTN_SWAP_COLORS, 0x00, 0, false},
      {"no frame and no fill", 0, 0x19, UI_BTN_3D | UI_BTN_NO_FRAME | UI_BTN_NO_FILL, false},
      {"bits above 0x10 stay", 0xE0 | UI_BTN_NO_FILL, 0x01, 0xE0 | UI_BTN_3D, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      UI_Button btn{};
      UI_Window w{};
      UI_Object slots[1]{};
      ASSERT_EQ(UI_WindowCreate(&w, slots, 1, record_event), UI_OK);
      ASSERT_EQ(UI_ButtonCreate(&w, &btn, 0, 0, 0, 20, 20), UI_OK);
      btn.style = c.before;
      // Set in advance, so the false rows prove that the setter removes the flag. Swapped colours
      // need it, since repainting only the frame on a press would leave the fill in the old
      // colour.
      btn.state = UI_BTN_ALWAYS_REPAINT;
      ASSERT_EQ(UI_ButtonSetStyle(&w, 0, c.style), UI_OK);
      EXPECT_EQ(UI_ButtonGetStyle(&w, 0), c.expected);
      EXPECT_EQ((btn.state & UI_BTN_ALWAYS_REPAINT) != 0, c.always_repaint);
      EXPECT_EQ(slots[0].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), UI_OBJ_DIRTY | UI_OBJ_REPAINT);
   }
}

// Without the 3D style the frame is a single line. Both comparisons cover the whole log, so a
// press or release must not redraw the fill or the text.
TEST_F(WidgetTest, FlatButtonFramesInItsAlternateColours)
{
   UI_Button btn{};
   ASSERT_EQ(UI_ButtonCreate(&wnd, &btn, 1, 10, 10, 49, 29), UI_OK);
   ASSERT_EQ(UI_ButtonSetStyle(&wnd, 1, 0x00), UI_OK);
   UI_ButtonSetAlternateForeColor(&wnd, 1, 0x00FF00);
   UI_ButtonSetAlternateBackColor(&wnd, 1, 0xFF0000);
   paint();
   EXPECT_EQ(btn.style, 0);

   touch(20, 35, true);
   EXPECT_TRUE(pixel_calls() == primitives([] { UI_DrawFrame(13, 29, 52, 48, 0xFF0000); }));
   pixel_calls().clear();
   touch(0, 0, false);
   EXPECT_TRUE(pixel_calls() == primitives([] { UI_DrawFrame(13, 29, 52, 48, 0x00FF00); }));
}

TEST_F(WidgetTest, SwappedColoursFollowThePress)
{
   UI_Button btn{};
   ASSERT_EQ(UI_ButtonCreate(&wnd, &btn, 1, 10, 10, 49, 29), UI_OK);
   ASSERT_EQ(UI_ButtonSetStyle(&wnd, 1, UI_BTN_3D | UI_BTN_SWAP_COLORS), UI_OK);
   paint();
   draw_to_canvas();
   touch(20, 35, true);
   EXPECT_EQ(canvas().at(17, 33), 0x202020u); // the fill takes the text colour
   touch(0, 0, false);
   EXPECT_EQ(canvas().at(17, 33), 0xD0D0D0u);
}

TEST_F(WidgetTest, HidingAButtonReleasesItAndErasesIt)
{
   UI_Button btn{};
   ASSERT_EQ(UI_ButtonCreate(&wnd, &btn, 1, 10, 10, 49, 29), UI_OK);
   paint();
   touch(20, 35, true);
   pixel_calls().clear();
   // Hiding in mid-press drops the pressed bit, the touch and the waiting event at once. The
   // pixels wait for the next update, which fills the whole area, frame included, with the
   // window's back colour.
   ASSERT_EQ(UI_ButtonHide(&wnd, 1), UI_OK);
   EXPECT_EQ(btn.state & UI_BTN_PRESSED, 0);
   EXPECT_EQ(objects[0].touch, 0);
   EXPECT_EQ(objects[0].event, UI_EVENT_NONE);
   UI_Update();
   EXPECT_TRUE(pixel_calls() == primitives([] { UI_FillFrame(13, 29, 52, 48, 0xD0D0D0); }));
}

TEST_F(WidgetTest, WidgetsMayEndOnTheWindowsLastColumnButNotBeyond)
{
   // Body x 3..316 in a window ending at 319: rel x_end 316 ends on 319.
   UI_Button fits{}, beyond{};
   ASSERT_EQ(UI_ButtonCreate(&wnd, &fits, 1, 300, 0, 316, 20), UI_OK);
   ASSERT_EQ(UI_ButtonCreate(&wnd, &beyond, 2, 300, 30, 317, 50), UI_OK);
   // Far beyond the screen: 32-bit sums would wrap round onto it.
   UI_Checkbox far{};
   // Creation accepts an area that cannot be painted. INT32_MAX - 1 + 3 would wrap to a negative
   // number; the sum has to stop at INT32_MAX, as the abs_area check below confirms.
   ASSERT_EQ(UI_CheckboxCreate(&wnd, &far, 3, INT32_MAX - 1, 0, INT32_MAX, 10), UI_OK);
   UI_WindowShow(&wnd);
   UI_Update();
   EXPECT_EQ(objects[0].state & UI_OBJ_REPAINT, 0);
   // A widget that does not fit keeps both flags and stays pending.
   EXPECT_EQ(objects[1].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), UI_OBJ_DIRTY | UI_OBJ_REPAINT);
   EXPECT_EQ(objects[2].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), UI_OBJ_DIRTY | UI_OBJ_REPAINT);
   EXPECT_EQ(objects[2].abs_area.x_start, INT32_MAX);
   for (const Call &c : pixel_calls())
      EXPECT_GE(c.x, 0) << c;
}

TEST_F(WidgetTest, UnknownWidgetsAndFullTables)
{
   UI_Button b[4]{};
   for (uint8_t id = 0; id < 3; ++id)
      ASSERT_EQ(UI_ButtonCreate(&wnd, &b[id], id, 0, 0, 20, 20), UI_OK);
   EXPECT_EQ(UI_ButtonCreate(&wnd, &b[3], 3, 0, 0, 20, 20), UI_FAIL);
   UI_Checkbox cb{};
   UI_Image img{};
   EXPECT_EQ(UI_CheckboxCreate(&wnd, &cb, 0, 0, 0, 20, 20), UI_FAIL);
   EXPECT_EQ(UI_ImageCreate(&wnd, &img, 0, 0, 0, 20, 20), UI_FAIL);

   // A lookup needs the right kind as well as the right id. These setters report UI_FAIL, while
   // the getters fall back to 0 or a null pointer.
   EXPECT_EQ(UI_ButtonSetText(&wnd, 9, "x"), UI_FAIL);
   EXPECT_EQ(UI_ButtonGetText(&wnd, 9), nullptr);
   EXPECT_EQ(UI_CheckboxSetChecked(&wnd, 0, 1), UI_FAIL); // id 0 is a button
   EXPECT_EQ(UI_CheckboxGetChecked(&wnd, 0), 0);
   EXPECT_EQ(UI_ImageSetBMP(&wnd, 0, nullptr), UI_FAIL);
   EXPECT_EQ(UI_ImageShow(&wnd, 0), UI_FAIL);
   EXPECT_EQ(UI_ButtonDelete(&wnd, 0), UI_FAIL); // still shown
   EXPECT_EQ(UI_ButtonGetForeColor(nullptr, 0), 0u);
}

class CheckboxTest : public WidgetTest
{
protected:
   void SetUp() override
   {
      WidgetTest::SetUp();
      // No frame and no title: the body starts at (0, 0).
      UI_WindowSetStyle(&wnd, 0);
      ASSERT_EQ(UI_CheckboxCreate(&wnd, &cb, 4, 10, 10, 100, 30), UI_OK);
      UI_CheckboxSetText(&wnd, 4, "On");
   }

   UI_Checkbox cb{};
};

TEST_F(CheckboxTest, DefaultsAndGeometry)
{
   EXPECT_EQ(cb.alignment, 0x09);
   EXPECT_EQ(cb.checked, 0);
   EXPECT_EQ(cb.style, UI_BTN_3D);
   EXPECT_EQ(objects[0].state & UI_OBJ_TOUCHABLE, UI_OBJ_TOUCHABLE);
   UI_CheckboxSetChecked(&wnd, 4, 1);
   paint();
   // paint() has emptied the log, so setting the same text again is enough to have the checkbox
   // alone redrawn.
   UI_CheckboxSetText(&wnd, 4, "On");
   UI_Update();

   // Box interior (13..20, 13..20), frame (10, 10)-(23, 23), label from x 27.
   const std::vector<Call> expected = primitives([] {
      // Background, label, cross and frame must come in this order. The label advances by 10, an 8
      // pixel glyph plus a gap of 2. Each stroke of the cross is three lines: the full diagonal
      // and a neighbour on either side, cut short to stay inside 13..20.
      UI_FillFrame(13, 13, 97, 27, 0xD0D0D0);
      UI_PutChar('O', 27, 13, 0x202020, 0xD0D0D0);
      UI_PutChar('n', 37, 13, 0x202020, 0xD0D0D0);
      UI_DrawLine(14, 13, 20, 19, 0x202020);
      UI_DrawLine(13, 13, 20, 20, 0x202020);
      UI_DrawLine(13, 14, 19, 20, 0x202020);
      UI_DrawLine(20, 14, 14, 20, 0x202020);
      UI_DrawLine(20, 13, 13, 20, 0x202020);
      UI_DrawLine(19, 13, 13, 19, 0x202020);
      _UI_DrawObjectFrame(10, 10, 23, 23, pal_checkbox_released);
   });
   EXPECT_TRUE(pixel_calls() == expected);
   EXPECT_EQ(objects[0].abs_area.x_end, 100);
   EXPECT_EQ(objects[0].abs_area.y_end, 30);
}

TEST_F(CheckboxTest, ReleasingOutsideStillToggles)
{
   paint();
   struct Press
   {
      int32_t x, y;
   };
   const std::pair<const char *, std::vector<Press>> cases[] = {
      {"press and release inside", {{15, 15}, {15, 15}}},
      {"press inside, release outside", {{15, 15}, {300, 200}}},
   };
   uint8_t expected = 0;
   for (const auto &[name, path] : cases)
   {
      SCOPED_TRACE(name);
      for (const Press &p : path)
         touch(p.x, p.y, true);
      touch(path.back().x, path.back().y, false);
      // The state carries over between the cases: the first toggle gives 1, the second brings it
      // back to 0. What counts is where the press began, not where it ended.
      expected ^= 1;
      EXPECT_EQ(UI_CheckboxGetChecked(&wnd, 4), expected);
   }
   // A press that begins elsewhere is not the checkbox's.
   touch(300, 200, true);
   touch(15, 15, true);
   touch(15, 15, false);
   EXPECT_EQ(UI_CheckboxGetChecked(&wnd, 4), expected);
}

TEST_F(CheckboxTest, ClearingTheCheckErasesTheCross)
{
   draw_to_canvas();
   UI_CheckboxSetChecked(&wnd, 4, 1);
   UI_WindowShow(&wnd);
   UI_Update();
   // The corners of the box interior, where the ends of both diagonals lie. (16, 13) is on the
   // same top row between the strokes, so it tells a cross from a solid fill.
   const std::array<std::pair<int32_t, int32_t>, 4> cross = {{{13, 13}, {20, 20}, {20, 13}, {13, 20}}};
   for (auto [x, y] : cross)
      EXPECT_EQ(canvas().at(x, y), 0x202020u) << x << "," << y;
   EXPECT_EQ(canvas().at(16, 13), 0xD0D0D0u);

   ASSERT_EQ(UI_CheckboxSetChecked(&wnd, 4, 0), UI_OK);
   UI_Update();
   for (auto [x, y] : cross)
      EXPECT_EQ(canvas().at(x, y), 0xD0D0D0u) << x << "," << y;
}

// Show and hide both come before the first update, so that one update paints the body and then the
// erase on top of it.
TEST_F(CheckboxTest, HiddenCheckboxIsErasedEvenIfNeverPainted)
{
   UI_WindowShow(&wnd);
   ASSERT_EQ(UI_CheckboxHide(&wnd, 4), UI_OK);
   UI_Update();
   EXPECT_THAT(colours_at(10, 10), ElementsAreArray({0xD0D0D0u, 0xD0D0D0u})); // body, then erase
   EXPECT_EQ(UI_CheckboxDelete(&wnd, 4), UI_OK);
}

// Holds one image in slot 0. The area given at creation is only a start: painting sets the end
// from the bitmap's size.
class ImageTest : public WidgetTest
{
protected:
   void SetUp() override
   {
      WidgetTest::SetUp();
      ASSERT_EQ(UI_ImageCreate(&wnd, &img, 2, 0, 0, 5, 5), UI_OK);
   }

   UI_Image img{};
};

TEST_F(ImageTest, TwoByOneBitmap)
{
   // One pixel per word, with five bits of red at the top and five of blue at the bottom. A full
   // channel of 31 is shifted left by 3, giving 0xF8 and not 0xFF.
   static const uint32_t words[2] = {0xF800, 0x001F};
   static const UI_Bmp bmp = {words, 2, 1, 16};
   EXPECT_EQ(objects[0].state, 0x4A);
   EXPECT_EQ(img.kind, UI_IMG_BMP);
   ASSERT_EQ(UI_ImageSetBMP(&wnd, 2, &bmp), UI_OK);
   paint();
   UI_ImageShow(&wnd, 2);
   UI_Update();
   EXPECT_THAT(pixel_calls(), ElementsAreArray({Call{3, 19, 0xF80000}, {4, 19, 0x0000F8}}));
   EXPECT_TRUE(events().empty()); // images send no draw notifications
}

TEST_F(ImageTest, PlacementCoversOneBeyondThePicture)
{
   static const std::array<uint32_t, 200> words{};
   static const UI_Bmp bmp = {words.data(), 20, 10, 16};
   UI_ImageSetBMP(&wnd, 2, &bmp);
   UI_WindowShow(&wnd);
   UI_Update();
   const UI_Area &a = objects[0].abs_area;
   EXPECT_EQ(a.x_start, 3);
   EXPECT_EQ(a.y_start, 19);
   // The end is start plus size, 3 + 20 = 23 and 19 + 10 = 29, while the last picture pixel is at
   // (22, 28).
   EXPECT_EQ(a.x_end, 23);
   EXPECT_EQ(a.y_end, 29);
}

TEST_F(ImageTest, BitmapsThatCannotBeDrawnAreHandledAsPainted)
{
   static const uint32_t words[2] = {0xFFFF, 0xFFFF};
   static const UI_Bmp eight_bit = {words, 2, 1, 8};
   static const UI_Bmp no_pixels = {nullptr, 2, 1, 16};
   const std::pair<const char *, const UI_Bmp *> cases[] = {
      {"no bitmap", nullptr}, {"8 bits per pixel", &eight_bit}, {"no pixel data", &no_pixels}};
   UI_WindowShow(&wnd);
   UI_Update();
   for (auto [name, bmp] : cases)
   {
      SCOPED_TRACE(name);
      pixel_calls().clear();
      UI_ImageSetBMP(&wnd, 2, bmp);
      UI_Update();
      EXPECT_TRUE(pixel_calls().empty());
      // A bitmap that cannot be drawn still has its flags cleared, so it does not stay pending for
      // later updates.
      EXPECT_EQ(objects[0].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), 0);
   }
}

// The image would end at 3 + 320 = 323, past the window's last column 319. Unlike an undrawable
// bitmap, this one keeps its flags set.
TEST_F(ImageTest, ImageTooLargeForTheWindowStaysPending)
{
   static const std::array<uint32_t, 320> words{};
   static const UI_Bmp wide = {words.data(), 320, 1, 16};
   UI_ImageSetBMP(&wnd, 2, &wide);
   UI_WindowShow(&wnd);
   UI_Update();
   EXPECT_EQ(objects[0].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), UI_OBJ_DIRTY | UI_OBJ_REPAINT);
   // Only the window itself was painted.
   EXPECT_THAT(colours_at(3, 19), ElementsAreArray({0xD0D0D0u}));
}

TEST_F(ImageTest, HiddenImageIsErasedWithTheWindowColour)
{
   static const uint32_t words[1] = {0xFFFF};
   static const UI_Bmp bmp = {words, 1, 1, 16};
   UI_ImageSetBMP(&wnd, 2, &bmp);
   paint();
   ASSERT_EQ(UI_ImageHide(&wnd, 2), UI_OK);
   UI_Update();
   // A 1 by 1 picture is erased as a 2 by 2 fill, because the stored area runs one past the
   // picture in both directions.
   EXPECT_TRUE(pixel_calls() == primitives([] { UI_FillFrame(3, 19, 4, 20, 0xD0D0D0); }));
   EXPECT_EQ(UI_ImageDelete(&wnd, 2), UI_OK);
}

} // namespace
} // namespace gui_test
