// Object tables, the three object passes, callback messages and text boxes.
#include "gui_test_support.h"

#include <gmock/gmock.h>

namespace gui_test {
namespace {

using ::testing::ElementsAreArray;

// A window with three object slots is driven through creation, painting, touch and events, while
// its callback copies every message into a static list. The usual course is to create a box, show
// the window, run one update so that the box gets its screen position, clear both recorders, and
// then compare what the next action draws or sends. Tests of a single pass skip that course: they
// write state, touch or event straight into a slot and call the pass itself.
struct Seen
{
   uint8_t kind, object_kind, object_id, event;
   const void *source;
   const UI_Object *object; // the event pass's source, followed once
   bool operator==(const Seen &) const = default;
};

std::vector<Seen> &messages()
{
   // The toolkit takes a plain function as callback, which cannot carry a fixture pointer, so the
   // list is static and SetUp has to empty it.
   static std::vector<Seen> seen;
   return seen;
}

void record_message(UI_Message *m)
{
   const UI_Object *obj = nullptr;
   // Draw messages carry the object itself as source, the others the address of a pointer to it.
   // Following a draw message's source would read the object's own bytes as a pointer.
   if (m->event != UI_EVENT_BEFORE_DRAW && m->event != UI_EVENT_AFTER_DRAW)
      obj = *static_cast<UI_Object *const *>(m->source);
   messages().push_back({m->kind, m->object_kind, m->object_id, m->event, m->source, obj});
}

class ObjectTest : public ToolkitTest
{
protected:
   void SetUp() override
   {
      ToolkitTest::SetUp();
      messages().clear();
      ASSERT_EQ(UI_WindowCreate(&wnd, objects, 3, record_message), UI_OK);
      // Set before any box exists, because a new box starts with its window's colours.
      UI_WindowSetBackColor(&wnd, 0x101010);
      UI_WindowSetForeColor(&wnd, 0xE0E0E0);
   }

   // Shows the window and paints it once, so that every box is placed.
   void paint()
   {
      UI_WindowShow(&wnd);
      // Showing alone places nothing: the update computes the screen areas and paints. Both
      // recorders are emptied only afterwards, so that a test sees just what it causes itself.
      UI_Update();
      pixel_calls().clear();
      messages().clear();
   }

   UI_Object objects[3]{};
   UI_Window wnd{};
   // One more than the table has slots, so that a create can fail for want of a slot and not of a
   // box.
   UI_Textbox boxes[4]{};
};

TEST_F(ObjectTest, TextboxCreationFillsRecordAndSlot)
{
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 7, 1, 2, 30, 40), UI_OK);
   const UI_Object &o = objects[0];
   EXPECT_EQ(o.state, 0x4A);
   EXPECT_EQ(o.touch, 0);
   EXPECT_EQ(o.update, &_UI_TextboxUpdate);
   EXPECT_EQ(o.event, UI_EVENT_NONE);
   EXPECT_EQ(o.kind, UI_KIND_TEXTBOX);
   EXPECT_EQ(o.id, 7);
   EXPECT_EQ(o.widget, &boxes[0]);
   EXPECT_EQ(o.rel_area.x_start, 1);
   EXPECT_EQ(o.rel_area.y_end, 40);
   // Until its first paint a box has no screen position, and -1 in the corners stands for that.
   EXPECT_EQ(o.abs_area.x_start, -1);
   EXPECT_EQ(o.abs_area.y_end, -1);
   EXPECT_EQ(UI_TextboxGetText(&wnd, 7), nullptr);
   // The box points at the context's own font record, not at the FONT_8X8 that was selected.
   EXPECT_EQ(UI_TextboxGetFont(&wnd, 7), &ctx.font);
   EXPECT_EQ(UI_TextboxGetForeColor(&wnd, 7), 0xE0E0E0u);
   EXPECT_EQ(UI_TextboxGetBackColor(&wnd, 7), 0x101010u);
   EXPECT_EQ(UI_TextboxGetAlignment(&wnd, 7), 0x12);
   EXPECT_EQ(UI_TextboxGetHSpace(&wnd, 7), 0);
   EXPECT_EQ(boxes[0].style, 0);
}

TEST_F(ObjectTest, FullTableRefusesAFourthBox)
{
   for (uint8_t id = 0; id < 3; ++id)
      EXPECT_EQ(UI_TextboxCreate(&wnd, &boxes[id], id, 0, 0, 10, 10), UI_OK);
   EXPECT_EQ(UI_TextboxCreate(&wnd, &boxes[3], 3, 0, 0, 10, 10), UI_FAIL);
   // The refused create must not have freed or disturbed a slot.
   EXPECT_EQ(_UI_GetFreeObject(&wnd), nullptr);
}

TEST_F(ObjectTest, UnknownIdsAndWindowsFailOrGiveZero)
{
   // Zeroed storage that never went through UI_WindowCreate; it has to be refused just like a null
   // window.
   UI_Window never{};
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 1, 0, 0, 10, 10), UI_OK);
   EXPECT_EQ(UI_TextboxCreate(&never, &boxes[1], 1, 0, 0, 10, 10), UI_FAIL);
   EXPECT_EQ(UI_TextboxCreate(nullptr, &boxes[1], 1, 0, 0, 10, 10), UI_FAIL);
   EXPECT_EQ(UI_TextboxCreate(&wnd, nullptr, 1, 0, 0, 10, 10), UI_FAIL);
   for (UI_Window *w : {&wnd, &never, static_cast<UI_Window *>(nullptr)})
   {
      SCOPED_TRACE(w == &wnd ? "unknown id" : "bad window");
      EXPECT_EQ(UI_TextboxSetText(w, 9, "x"), UI_FAIL);
      EXPECT_EQ(UI_TextboxSetAlignment(w, 9, 1), UI_FAIL);
      EXPECT_EQ(UI_TextboxShow(w, 9), UI_FAIL);
      EXPECT_EQ(UI_TextboxHide(w, 9), UI_FAIL);
      EXPECT_EQ(UI_TextboxDelete(w, 9), UI_FAIL);
      // Getters have no separate error result, so a caller cannot tell an unknown id from a real
      // spacing of 0 or a black colour.
      EXPECT_EQ(UI_TextboxGetText(w, 9), nullptr);
      EXPECT_EQ(UI_TextboxGetForeColor(w, 9), 0u);
      EXPECT_EQ(UI_TextboxGetVSpace(w, 9), 0);
   }
   // Another kind with the same id is not a text box.
   EXPECT_EQ(_UI_SearchObject(&wnd, UI_KIND_BUTTON, 1), nullptr);
}

TEST_F(ObjectTest, SettersReachTheFirstBoxOfAnIdAndMarkIt)
{
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 5, 0, 0, 10, 10), UI_OK);
   // Duplicate ids are accepted, but a search stops at the first matching slot. The second box is
   // therefore out of reach for the setters and stays unmarked.
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[1], 5, 0, 0, 10, 10), UI_OK);
   ASSERT_EQ(UI_TextboxSetText(&wnd, 5, "hello"), UI_OK);
   ASSERT_EQ(UI_TextboxSetHSpace(&wnd, 5, -3), UI_OK);
   EXPECT_STREQ(boxes[0].text, "hello");
   EXPECT_EQ(boxes[1].text, nullptr);
   EXPECT_EQ(UI_TextboxGetHSpace(&wnd, 5), -3);
   EXPECT_EQ(objects[0].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), UI_OBJ_DIRTY | UI_OBJ_REPAINT);
   EXPECT_EQ(objects[1].state & UI_OBJ_DIRTY, 0);
}

TEST_F(ObjectTest, DeleteOnlyAfterHideAndOneUpdate)
{
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 2, 0, 0, 10, 10), UI_OK);
   paint();
   EXPECT_EQ(UI_TextboxDelete(&wnd, 2), UI_FAIL); // shown
   ASSERT_EQ(UI_TextboxHide(&wnd, 2), UI_OK);
   EXPECT_EQ(UI_TextboxDelete(&wnd, 2), UI_FAIL); // still to be erased
   // Hiding only marks the box; this update erases it. Deleting earlier would lose the area that
   // still has to be erased, so it is refused until now.
   UI_Update();
   ASSERT_EQ(UI_TextboxDelete(&wnd, 2), UI_OK);
   EXPECT_EQ(objects[0].state, UI_OBJ_FREE | UI_OBJ_INITIALISED);
   EXPECT_EQ(objects[0].widget, nullptr);
   EXPECT_EQ(objects[0].update, nullptr);
   EXPECT_EQ(objects[0].kind, 0);
   EXPECT_EQ(_UI_GetFreeObject(&wnd), &objects[0]);
}

TEST_F(ObjectTest, PaintedBoxFillsThenCentresItsText)
{
   // Body of the default window starts at (3, 19).
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 0, 10, 10, 49, 29), UI_OK);
   UI_TextboxSetText(&wnd, 0, "Hi");
   UI_TextboxSetBackColor(&wnd, 0, 0x0000AA);
   paint();
   // The same text again, only to mark the box: the first paint was cleared from the recorder, and
   // an unmarked box would not be drawn a second time.
   UI_TextboxSetText(&wnd, 0, "Hi");
   UI_Update();

   const UI_Area &a = objects[0].abs_area;
   // Body origin plus relative corner: 3 + 10 = 13 and 19 + 10 = 29, then 3 + 49 = 52 and 19 + 29
   // = 48.
   EXPECT_EQ(a.x_start, 13);
   EXPECT_EQ(a.y_start, 29);
   EXPECT_EQ(a.x_end, 52);
   EXPECT_EQ(a.y_end, 48);
   // Both ends are included, so 10 to 49 is 40 columns and 10 to 29 is 20 rows. After these 800
   // pixels each glyph sends all 64 of its cell, background pixels too.
   const size_t fill = 40 * 20;
   ASSERT_EQ(pixel_calls().size(), fill + 2 * 64);
   EXPECT_EQ(pixel_calls()[0], (Call{13, 29, 0x0000AA}));
   EXPECT_EQ(pixel_calls()[fill - 1], (Call{52, 48, 0x0000AA}));
   // 16 pixels of text in 40: 12 to the left; 8 rows in 20: 6 above.
   EXPECT_EQ(pixel_calls()[fill].x, 25);
   EXPECT_EQ(pixel_calls()[fill].y, 35);
   // One cell further on, 25 + 8 = 33: the box's own spacing of 0 applies, not the context's
   // default of 1.
   EXPECT_EQ(pixel_calls()[fill + 64].x, 33);
   EXPECT_EQ(objects[0].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT), 0);
}

TEST_F(ObjectTest, EachPaintSendsBeforeAndAfterDraw)
{
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 4, 0, 0, 10, 10), UI_OK);
   UI_WindowShow(&wnd);
   // The first round also paints the window for the first time, the second only the box. Both must
   // send the same single pair of messages.
   for (int round = 0; round < 2; ++round)
   {
      SCOPED_TRACE(round);
      messages().clear();
      UI_TextboxSetText(&wnd, 4, "x");
      UI_Update();
      EXPECT_THAT(messages(),
                  ElementsAreArray({
                     Seen{UI_MSG_OBJECT, UI_KIND_TEXTBOX, 4, UI_EVENT_BEFORE_DRAW, &objects[0], nullptr},
                     Seen{UI_MSG_OBJECT, UI_KIND_TEXTBOX, 4, UI_EVENT_AFTER_DRAW, &objects[0], nullptr},
                  }));
   }
   messages().clear();
   UI_Update();
   EXPECT_TRUE(messages().empty()); // nothing marked, nothing painted
}

TEST_F(ObjectTest, NewBoxWaitsForSomethingToMarkIt)
{
   // The window is painted while still empty, so that its own first paint cannot draw the box
   // created next.
   UI_WindowShow(&wnd);
   UI_Update();
   pixel_calls().clear();
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 0, 0, 0, 10, 10), UI_OK);
   UI_Update();
   EXPECT_TRUE(pixel_calls().empty());
   UI_TextboxShow(&wnd, 0);
   UI_Update();
   // From 0 to 10 with both ends is 11 columns and 11 rows; with no text set, only the background
   // is drawn.
   EXPECT_EQ(pixel_calls().size(), size_t(11 * 11));
}

TEST_F(ObjectTest, HiddenBoxIsErasedWhereItWasLastPainted)
{
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 0, 0, 0, 4, 1), UI_OK);
   UI_TextboxSetBackColor(&wnd, 0, 0x00AA00);
   paint();
   UI_TextboxHide(&wnd, 0);
   // Hiding draws nothing by itself. The following update fills the 5 x 2 area with the window's
   // back colour, and sends no draw messages because this is not a paint of the box.
   EXPECT_TRUE(pixel_calls().empty());
   UI_Update();
   std::vector<Call> expected;
   for (int32_t y = 19; y <= 20; ++y)
      for (int32_t x = 3; x <= 7; ++x)
         expected.push_back({x, y, 0x101010});
   EXPECT_THAT(pixel_calls(), ElementsAreArray(expected));
   EXPECT_TRUE(messages().empty());
}

TEST_F(ObjectTest, HidingANeverPaintedBoxErasesOnlyTheOffScreenPlaceholder)
{
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 0, 0, 0, 4, 1), UI_OK);
   UI_WindowShow(&wnd);
   UI_TextboxHide(&wnd, 0);
   UI_Update();
   // The unplaced area runs from (-1, -1) to (-1, -1), which is a single pixel. It still reaches
   // the callback, as fills are not clipped.
   EXPECT_THAT(colours_at(-1, -1), ElementsAreArray({0x101010u}));
}

// The test is against the window's edges, not the body's, and touching the edge already counts as
// not fitting. An end of 316 becomes 3 + 316 = 319, the last column, and is refused; 315 becomes
// 318 and is painted. Likewise 220 becomes row 239 and fails, while 217 becomes 236 and passes.
TEST_F(ObjectTest, BoxesThatDoNotFitStrictlyInsideStayPending)
{
   struct Case
   {
      const char *name;
      int32_t xs, xe, ye;
      bool painted;
   };
   // Body (3, 19)-(316, 236) of the window (0, 0)-(319, 239).
   const Case cases[] = {
      {"ends on the window's last column", 0, 316, 10, false},
      {"ends on the window's last row", 0, 10, 220, false},
      {"ends one column inside", 0, 315, 10, true},
      {"ends on the last body row", 0, 10, 217, true},
      // Summed in 32 bits both corners would wrap round to fit.
      {"beyond the coordinate range", INT32_MAX - 1, INT32_MAX, 10, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      UI_Window w{};
      UI_Object slots[1]{};
      UI_Textbox box{};
      ASSERT_EQ(UI_WindowCreate(&w, slots, 1, record_message), UI_OK);
      ASSERT_EQ(UI_TextboxCreate(&w, &box, 0, c.xs, 0, c.xe, c.ye), UI_OK);
      UI_WindowShow(&w);
      UI_Update();
      messages().clear();
      UI_TextboxSetText(&w, 0, "x");
      UI_Update();
      EXPECT_EQ(messages().size(), c.painted ? 2u : 0u);
      // A box that does not fit keeps both marks, so it stays due for painting at later updates.
      EXPECT_EQ(slots[0].state & (UI_OBJ_DIRTY | UI_OBJ_REPAINT),
                c.painted ? 0 : UI_OBJ_DIRTY | UI_OBJ_REPAINT);
      // The sum stops at the largest coordinate instead of wrapping to a small value that would
      // seem to fit.
      EXPECT_EQ(slots[0].abs_area.x_end, c.xe == INT32_MAX ? INT32_MAX : 3 + c.xe);
      UI_WindowShow(&wnd); // leave w inactive so it can go out of scope
      UI_Update();
   }
}

class TouchTest : public ObjectTest
{
protected:
   void SetUp() override
   {
      ObjectTest::SetUp();
      // Placed at (13, 29)-(52, 48).
      ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 0, 10, 10, 49, 29), UI_OK);
      // Needed before any touch: the pass skips boxes that still wait for their paint, and the hit
      // test relies on the screen area.
      paint();
   }

   // Feeds one sample and returns the flags the box then holds. Nothing consumes them in between,
   // so UI_TOUCH_NEW stays set from one sample to the next.
   uint8_t pass(int32_t x, int32_t y, uint8_t pressed)
   {
      UI_TouchUpdate(x, y, pressed);
      _UI_ProcessTouchData(&wnd);
      return objects[0].touch;
   }
};

TEST_F(TouchTest, PassSequences)
{
   struct Sample
   {
      int32_t x, y;
      uint8_t pressed;
      uint8_t touch;
   };
   struct Case
   {
      const char *name;
      std::vector<Sample> samples;
   };
   constexpr uint8_t N = UI_TOUCH_NEW, DI = UI_TOUCH_DOWN_INSIDE, DO = UI_TOUCH_DOWN_OUTSIDE,
                     UI = UI_TOUCH_UP_INSIDE, UO = UI_TOUCH_UP_OUTSIDE, IN = UI_TOUCH_INSIDE,
                     H = UI_TOUCH_HELD, C = UI_TOUCH_CLICK;
   // A release is judged by the last pressed position, not its own: the samples at (0, 0) lie
   // outside the box, yet count as inside when the finger was last there. A click needs both the
   // press and the release inside, so entering from outside and letting go gives UI without C.
   const Case cases[] = {
      {"press inside, hold, release inside",
       {{20, 30, 1, N | H | DI | IN}, {21, 31, 1, N | H | DI | IN}, {0, 0, 0, N | UI | C | IN}}},
      {"press inside, leave, release outside",
       {{20, 30, 1, N | H | DI | IN}, {200, 200, 1, N | H | DI}, {0, 0, 0, N | UO}}},
      {"press outside, enter, release inside",
       {{0, 0, 1, N | H | DO}, {52, 48, 1, N | H | DO | IN}, {0, 0, 0, N | UI | IN}}},
      {"corners count as inside", {{13, 29, 1, N | H | DI | IN}, {0, 0, 0, N | UI | C | IN}}},
      {"x of -1 counts as released", {{-1, 30, 1, 0}, {-1, 30, 0, 0}}},
      {"release without a press changes nothing", {{20, 30, 0, 0}}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Flags of the previous case would otherwise remain and spoil the exact comparison. Each
      // case also ends released, so the next one begins with a fresh press.
      objects[0].touch = 0;
      for (size_t i = 0; i < c.samples.size(); ++i)
      {
         SCOPED_TRACE(i);
         const Sample &s = c.samples[i];
         EXPECT_EQ(pass(s.x, s.y, s.pressed), s.touch);
      }
   }
}

TEST_F(TouchTest, NextPressForgetsTheLastRelease)
{
   pass(20, 30, 1);
   pass(0, 0, 0);
   objects[0].touch &= static_cast<uint8_t>(~UI_TOUCH_NEW); // as a widget consumes it
   // The up, click and inside flags of the earlier release must all be gone; only the new press,
   // this time outside, may remain.
   EXPECT_EQ(pass(200, 200, 1), UI_TOUCH_NEW | UI_TOUCH_HELD | UI_TOUCH_DOWN_OUTSIDE);
}

TEST_F(TouchTest, ObjectsWaitingForTheirPaintOrHiddenAreSkipped)
{
   objects[0].state |= UI_OBJ_REPAINT;
   EXPECT_EQ(pass(20, 30, 1), 0);
   // The repaint mark is removed as well, so that being hidden is the only reason left for the
   // skip.
   objects[0].state &= static_cast<uint8_t>(~(UI_OBJ_REPAINT | UI_OBJ_SHOWN));
   EXPECT_EQ(pass(20, 30, 1), 0);
}

// Counts update calls and clears what an update would clear.
int update_calls;
void counting_update(UI_Window *, UI_Object *obj)
{
   ++update_calls;
   // With both reasons for a call cleared here, a second call can only happen if the pass settled
   // on it beforehand. That is what the case expecting two calls proves.
   obj->state &= static_cast<uint8_t>(~UI_OBJ_DIRTY);
   obj->touch &= static_cast<uint8_t>(~UI_TOUCH_NEW);
}

TEST_F(ObjectTest, UpdatePassDecidesOnTheStateReadBeforeTheFirstCall)
{
   struct Case
   {
      const char *name;
      uint8_t state, touch;
      int calls;
   };
   // A slot in use: initialised and without the free bit. It has nothing to do with UI_TOUCH_HELD.
   constexpr uint8_t kHeld = UI_OBJ_INITIALISED;
   const Case cases[] = {
      {"dirty", kHeld | UI_OBJ_DIRTY, 0, 1},
      {"touchable with a new touch", kHeld | UI_OBJ_SHOWN | UI_OBJ_TOUCHABLE, UI_TOUCH_NEW, 1},
      {"touchable while held", kHeld | UI_OBJ_SHOWN | UI_OBJ_TOUCHABLE, UI_TOUCH_HELD, 1},
      {"dirty and touched: twice", kHeld | UI_OBJ_SHOWN | UI_OBJ_TOUCHABLE | UI_OBJ_DIRTY, UI_TOUCH_NEW, 2},
      {"not touchable", kHeld | UI_OBJ_SHOWN, UI_TOUCH_NEW, 0},
      {"touchable but hidden", kHeld | UI_OBJ_TOUCHABLE, UI_TOUCH_NEW, 0},
      {"free slot", UI_OBJ_FREE | UI_OBJ_INITIALISED | UI_OBJ_DIRTY, 0, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // No box is created; slot 0 is filled in by hand and the other two remain free, so every
      // counted call comes from this slot.
      objects[0].state = c.state;
      objects[0].touch = c.touch;
      objects[0].update = counting_update;
      update_calls = 0;
      _UI_UpdateObjects(&wnd);
      EXPECT_EQ(update_calls, c.calls);
   }
}

TEST_F(ObjectTest, EventPassSendsPendingEventsInTableOrder)
{
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[0], 10, 0, 0, 5, 5), UI_OK);
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[1], 11, 0, 0, 5, 5), UI_OK);
   ASSERT_EQ(UI_TextboxCreate(&wnd, &boxes[2], 12, 0, 0, 5, 5), UI_OK);
   // Slot 1 keeps UI_EVENT_NONE and must be passed over, leaving two messages from three boxes.
   objects[0].event = UI_EVENT_UP;
   objects[2].event = UI_EVENT_CLICK;
   _UI_HandleEvents(&wnd);
   ASSERT_EQ(messages().size(), 2u);
   EXPECT_EQ(messages()[0].event, UI_EVENT_UP);
   EXPECT_EQ(messages()[0].object_id, 10);
   EXPECT_EQ(messages()[0].object, &objects[0]);
   EXPECT_EQ(messages()[1].event, UI_EVENT_CLICK);
   EXPECT_EQ(messages()[1].object_kind, UI_KIND_TEXTBOX);
   EXPECT_EQ(messages()[1].object, &objects[2]);
   EXPECT_EQ(messages()[1].kind, UI_MSG_OBJECT);
   // Sending an event also clears it, so another pass would not deliver it twice.
   EXPECT_EQ(objects[0].event, UI_EVENT_NONE);
   EXPECT_EQ(objects[2].event, UI_EVENT_NONE);
}

} // namespace
} // namespace gui_test
