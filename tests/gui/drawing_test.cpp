// Context defaults, the current-context rule, accelerator slots, the basic
// primitives and UI_WaitForUpdate against UI_Update on another thread.
#include "gui_test_support.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace gui_test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

constexpr UI_Color kInk = 0x123456;

// The storage is filled with known values before UI_Init so that the test can tell fields the call
// resets from fields it leaves alone. A context zeroed beforehand could not show the difference.
TEST(ToolkitContext, InitSetsDefaultsAndKeepsTouchAndFlags)
{
   UI_Gui g{};
   g.touch = {1, 7, 8};
   g.flags = UI_GUI_WAITING;
   g.font.kind = UI_FONT_8BPP;
   g.console.forecolor = 0x111111;
   // A non-null function and flags of 3 go into one slot, so the loop over g.accel below fails if
   // UI_Init leaves an old registration behind.
   g.accel[1] = {reinterpret_cast<UI_DriverFunction>(&record_pixel), 3};

   EXPECT_EQ(UI_Init(&g, record_pixel, 320, 240), 1);
   EXPECT_EQ(g.set_pixel, &record_pixel);
   EXPECT_EQ(UI_GetXDim(), 320);
   EXPECT_EQ(UI_GetYDim(), 240);
   // The console area is inset from the screen: 320 - 5 = 315 and 240 - 5 = 235. The cursor starts
   // on its bottom-right corner, the same point as x_end and y_end.
   EXPECT_EQ(g.console.cursor_x, 315);
   EXPECT_EQ(g.console.cursor_y, 235);
   EXPECT_EQ(g.console.x_start, 4);
   EXPECT_EQ(g.console.y_start, 4);
   EXPECT_EQ(g.console.x_end, 315);
   EXPECT_EQ(g.console.y_end, 235);
   EXPECT_EQ(g.font.glyphs, nullptr);
   EXPECT_EQ(g.font.char_width, 0);
   EXPECT_EQ(g.font.char_height, 0);
   EXPECT_EQ(g.font.widths, nullptr);
   EXPECT_EQ(g.h_space, 1);
   EXPECT_EQ(g.v_space, 1);
   EXPECT_EQ(g.forecolor, 0xFFFFFFu);
   EXPECT_EQ(g.backcolor, 0x000000u);
   EXPECT_EQ(g.screen_color, 0x5E8BEFu);
   EXPECT_EQ(g.requested_window, nullptr);
   EXPECT_EQ(g.active_window, nullptr);
   EXPECT_EQ(g.previous_window, nullptr);
   for (const UI_Driver &d : g.accel)
   {
      EXPECT_EQ(d.fn, nullptr);
      EXPECT_EQ(d.flags, 0);
   }
   // What the storage held stays.
   EXPECT_EQ(g.touch.pressed, 1);
   EXPECT_EQ(g.touch.x, 7);
   EXPECT_EQ(g.flags, UI_GUI_WAITING);
   EXPECT_EQ(g.font.kind, UI_FONT_8BPP);
   EXPECT_EQ(g.console.forecolor, 0x111111u);
}

TEST(ToolkitContext, SelectGuiRoutesCallsWithoutTouchingEitherContext)
{
   UI_Gui a{}, b{};
   UI_Init(&a, record_pixel, 100, 50);
   UI_Init(&b, record_pixel, 200, 80);
   // UI_Init also makes its context the current one, so after two calls the width is that of b,
   // the later one.
   EXPECT_EQ(UI_GetXDim(), 200);
   EXPECT_EQ(UI_SelectGUI(&a), 1);
   EXPECT_EQ(UI_GetXDim(), 100);
   UI_SetForecolor(0xABCDEF);
   UI_SetBackcolor(0x010203);
   EXPECT_EQ(a.forecolor, 0xABCDEFu);
   EXPECT_EQ(a.backcolor, 0x010203u);
   // The setters wrote through the current context only, so b still holds the defaults from
   // UI_Init.
   EXPECT_EQ(b.forecolor, 0xFFFFFFu);
   EXPECT_EQ(b.backcolor, 0x000000u);
}

TEST(ToolkitContext, MissingPixelCallbackDrawsNothing)
{
   // A context with a callback first: the one without must not draw through
   // the callback it replaced.
   UI_Gui recorded{};
   UI_Init(&recorded, record_pixel, 10, 10);
   pixel_calls().clear();
   UI_DrawLine(0, 0, 9, 9, kInk);
   // One pixel per column, 0 to 9, shows that the recorder is being reached. Without this check
   // the empty list at the end could just mean that nothing was recorded at all.
   ASSERT_EQ(pixel_calls().size(), 10u);
   pixel_calls().clear();

   UI_Gui g{};
   UI_Init(&g, nullptr, 10, 10);
   UI_FillScreen(kInk); // must not jump to address zero
   UI_DrawLine(0, 0, 9, 9, kInk);
   UI_DrawPixel(5, 5, kInk);
   EXPECT_THAT(pixel_calls(), ::testing::IsEmpty());
}

using DrawingTest = ToolkitTest;

TEST_F(DrawingTest, PixelPassesValuesUnchanged)
{
   // A negative x, a y below the screen and a colour with its top byte set must all reach the
   // callback as they are: no clipping and no masking.
   UI_DrawPixel(-5, 1000, 0xFF000001);
   EXPECT_THAT(pixel_calls(), ElementsAreArray({Call{-5, 1000, 0xFF000001}}));
}

struct LineCase
{
   const char *name;
   int32_t x1, y1, x2, y2;
   std::vector<std::pair<int32_t, int32_t>> points;
};

TEST_F(DrawingTest, LinesPlotExactPixelsInOrder)
{
   // A line takes one step per pixel along its longer axis and rounds the other coordinate to the
   // nearest. For (0,0)-(5,2) y grows by 0.4 a column: 0, 0.4, 0.8, 1.2, 1.6, 2 gives rows 0, 0,
   // 1, 1, 2, 2. Points run from the first end to the second, so the order of the ends matters.
   const LineCase cases[] = {
      {"shallow (0,0)-(5,2)", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {"reversed horizontal", 10, 7, 5, 7, {{10, 7}, {9, 7}, {8, 7}, {7, 7}, {6, 7}, {5, 7}}},
      {"single point", 4, 4, 4, 4, {{4, 4}}},
      {"steep down", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"steep up-left", 2, 3, 0, 0, {{2, 3}, {1, 2}, {1, 1}, {0, 0}}},
      {"diagonal", 3, 3, 0, 6, {{3, 3}, {2, 4}, {1, 5}, {0, 6}}},
      {"vertical up", 1, 2, 1, -1, {{1, 2}, {1, 1}, {1, 0}, {1, -1}}},
   };
   for (const LineCase &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      UI_DrawLine(c.x1, c.y1, c.x2, c.y2, kInk);
      std::vector<Call> expected;
      for (auto [x, y] : c.points)
         expected.push_back({x, y, kInk});
      EXPECT_THAT(pixel_calls(), ElementsAreArray(expected));
   }
}

TEST_F(DrawingTest, FrameDrawsTopBottomLeftRight)
{
   // The four sides are drawn as whole lines, so each corner is plotted twice: 3 + 3 + 2 + 2 = 10
   // calls for a shape of 6 pixels.
   UI_DrawFrame(0, 0, 2, 1, kInk);
   EXPECT_THAT(pixel_calls(), ElementsAreArray({
                                 Call{0, 0, kInk},
                                 {1, 0, kInk},
                                 {2, 0, kInk}, // top
                                 {0, 1, kInk},
                                 {1, 1, kInk},
                                 {2, 1, kInk}, // bottom
                                 {0, 0, kInk},
                                 {0, 1, kInk}, // left
                                 {2, 0, kInk},
                                 {2, 1, kInk}, // right
                              }));
}

TEST_F(DrawingTest, FillOrdersCornersAndPaintsRowByRow)
{
   // The corners arrive as bottom-right, then top-left. They must be sorted to x 2..5 and y 3..5,
   // giving 4 x 3 = 12 calls, the same sequence as for the sorted corners further down.
   UI_FillFrame(5, 5, 2, 3, kInk);
   std::vector<Call> expected;
   for (int32_t y = 3; y <= 5; ++y)
      for (int32_t x = 2; x <= 5; ++x)
         expected.push_back({x, y, kInk});
   EXPECT_THAT(pixel_calls(), ElementsAreArray(expected));

   pixel_calls().clear();
   UI_FillFrame(2, 3, 5, 5, kInk);
   EXPECT_THAT(pixel_calls(), ElementsAreArray(expected));
}

TEST_F(DrawingTest, FillScreenCoversEveryPixelOnce)
{
   // SetUp has filled the canvas with another colour, so every kInk pixel counted below, 320 x 240
   // = 76800, comes from this one fill.
   draw_to_canvas();
   UI_FillScreen(kInk);
   EXPECT_EQ(std::count(canvas().pixels.begin(), canvas().pixels.end(), kInk), kWidth * kHeight);
   EXPECT_EQ(canvas().offscreen, 0);
}

TEST_F(DrawingTest, MeshPlotsEverySecondPixelOfEverySecondRow)
{
   // The corners are reversed here too; plotting still starts at the smaller one and steps by two,
   // giving 3 x 3 = 9 points.
   UI_DrawMesh(4, 4, 0, 0, kInk);
   std::vector<Call> expected;
   for (int32_t y : {0, 2, 4})
      for (int32_t x : {0, 2, 4})
         expected.push_back({x, y, kInk});
   EXPECT_THAT(pixel_calls(), ElementsAreArray(expected));
}

TEST_F(DrawingTest, PrimitivesDoNotClip)
{
   // The last pixel of the frame is (319, 239), so three of the four filled pixels lie outside it,
   // as do two of the line's. Bounds are left to the pixel callback.
   UI_DrawLine(-2, 0, 0, 0, kInk);
   UI_FillFrame(319, 239, 320, 240, kInk);
   EXPECT_THAT(pixel_calls(), ElementsAreArray({
                                 Call{-2, 0, kInk},
                                 {-1, 0, kInk},
                                 {0, 0, kInk},
                                 {319, 239, kInk},
                                 {320, 239, kInk},
                                 {319, 240, kInk},
                                 {320, 240, kInk},
                              }));
}

// Accelerators report their calls here.
struct AccelCall
{
   int slot;
   int32_t x1, y1, x2, y2;
   UI_Color colour;
   bool operator==(const AccelCall &) const = default;
};
// These are globals because the accelerators are plain functions and cannot carry state of their
// own. Each test must therefore start with them reset, which the fixture does.
std::vector<AccelCall> accel_calls;
UI_Result accel_result = UI_OK;

UI_Result line_accel(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color c)
{
   accel_calls.push_back({0, x1, y1, x2, y2, c});
   return accel_result;
}

UI_Result fill_accel(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color c)
{
   accel_calls.push_back({1, x1, y1, x2, y2, c});
   return accel_result;
}

class AcceleratorTest : public ToolkitTest
{
protected:
   void SetUp() override
   {
      // This override replaces the base one, so the base must be called here, or the test would
      // have no initialised context, no font and a recorder still holding earlier calls.
      ToolkitTest::SetUp();
      accel_calls.clear();
      accel_result = UI_OK;
   }
};

TEST_F(AcceleratorTest, RegisteredAcceleratorsReplaceSoftware)
{
   // The cast only stores the pointer under a common type. Calling it is defined only through its
   // real signature, so a function must match the slot it is registered in.
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(line_accel));
   UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(fill_accel));
   EXPECT_EQ(ctx.accel[UI_ACCEL_LINE].flags, UI_ACCEL_REGISTERED | UI_ACCEL_ENABLED);

   UI_DrawLine(9, 8, 1, 2, kInk);  // end points handed on as given
   UI_FillFrame(5, 6, 1, 2, kInk); // corners ordered first
   EXPECT_TRUE(pixel_calls().empty());
   EXPECT_THAT(accel_calls,
               ElementsAreArray({AccelCall{0, 9, 8, 1, 2, kInk}, AccelCall{1, 1, 2, 5, 6, kInk}}));
}

TEST_F(AcceleratorTest, FailingAcceleratorFallsBackToFullSoftwareShape)
{
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(line_accel));
   UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(fill_accel));
   // A result other than UI_OK means the shape was not drawn, and the software path then draws all
   // of it: 3 x 2 = 6 pixels for the fill, and 6 columns for the line below.
   accel_result = UI_FAIL;
   UI_FillFrame(0, 0, 2, 1, kInk);
   EXPECT_EQ(pixel_calls().size(), 6u);
   pixel_calls().clear();
   accel_result = 7; // anything but UI_OK
   UI_DrawLine(0, 0, 5, 2, kInk);
   EXPECT_EQ(pixel_calls().size(), 6u);
   // Each accelerator was asked once, before its fallback, and was not tried again.
   EXPECT_EQ(accel_calls.size(), 2u);
}

TEST_F(AcceleratorTest, SlotRules)
{
   struct Step
   {
      const char *name;
      void (*act)();
      bool accelerated;
   };
   // The steps share one context and build on each other, so their order matters: the last one
   // expects acceleration only because the step before it enabled the slot again.
   const Step steps[] = {
      {"slot 3 is ignored", [] { UI_DriverRegister(3, reinterpret_cast<UI_DriverFunction>(fill_accel)); },
       false},
      {"enable of a never registered slot", [] { UI_DriverEnable(UI_ACCEL_FILL); }, false},
      {"register enables",
       [] { UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(fill_accel)); }, true},
      {"disable keeps the function but draws in software", [] { UI_DriverDisable(UI_ACCEL_FILL); }, false},
      {"enable again", [] { UI_DriverEnable(UI_ACCEL_FILL); }, true},
      {"disable of slot 200 is ignored", [] { UI_DriverDisable(200); }, true},
   };
   for (const Step &s : steps)
   {
      SCOPED_TRACE(s.name);
      s.act();
      pixel_calls().clear();
      accel_calls.clear();
      // A 2 x 2 fill shows which path ran: one accelerator call and no pixels, or four pixels and
      // no accelerator call.
      UI_FillFrame(0, 0, 1, 1, kInk);
      EXPECT_EQ(accel_calls.size(), s.accelerated ? 1u : 0u);
      EXPECT_EQ(pixel_calls().size(), s.accelerated ? 0u : 4u);
   }
   EXPECT_EQ(ctx.accel[UI_ACCEL_FILL].fn, reinterpret_cast<UI_DriverFunction>(fill_accel));
}

TEST_F(AcceleratorTest, NullFunctionInASlotFallsBackToSoftware)
{
   UI_DriverRegister(UI_ACCEL_LINE, nullptr);
   UI_DrawLine(0, 0, 3, 0, kInk);
   EXPECT_EQ(pixel_calls().size(), 4u);
}

TEST(ToolkitWait, WaitForUpdateReturnsOnceUpdateRanOnAnotherThread)
{
   UI_Gui g{};
   UI_Init(&g, record_pixel, 320, 240);
   std::atomic<bool> returned{false};
   std::thread waiter([&] {
      UI_WaitForUpdate();
      returned = true;
   });
   // Wait until the waiter has raised its flag, then check it stays put
   // while nobody updates.
   while (!(std::atomic_ref<uint8_t>(g.flags).load() & UI_GUI_WAITING))
      std::this_thread::yield();
   // The pause gives a wait that ends too early time to show itself. A slow machine cannot make
   // the check fail, since nothing has called UI_Update yet.
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_FALSE(returned.load());

   UI_Update();
   // Joining first ensures that the waiter has stored its result and no longer uses g.flags, which
   // is read below without atomics.
   waiter.join();
   EXPECT_TRUE(returned.load());
   EXPECT_EQ(g.flags & UI_GUI_WAITING, 0);
}

TEST(ToolkitWait, UpdateRepeatedlyReleasesEveryWait)
{
   UI_Gui g{};
   UI_Init(&g, record_pixel, 320, 240);
   constexpr int kRounds = 200;
   std::atomic<int> done{0};
   std::thread waiter([&] {
      for (int i = 0; i < kRounds; ++i)
      {
         UI_WaitForUpdate();
         ++done;
      }
   });
   // Updates are sent until all rounds are counted, not one per round, because an update may run
   // before the waiter has raised its flag again and then releases nothing. A lost wake-up would
   // show as a hang here.
   while (done.load() < kRounds)
   {
      UI_Update();
      std::this_thread::yield();
   }
   waiter.join();
   EXPECT_EQ(done.load(), kRounds);
}

} // namespace
} // namespace gui_test
