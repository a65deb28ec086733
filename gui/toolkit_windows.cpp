// Windows: lifecycle, geometry, title bar, frame and the update cycle.

#include "toolkit.h"
#include "toolkit_private.h"

#include <algorithm>
#include <span>

using ui_detail::clear;
using ui_detail::created;
using ui_detail::gui;
using ui_detail::holds_object;

// Four colours a ring, outermost ring first, in the order _UI_DrawObjectFrame reads them: top,
// left, bottom, right.
extern "C" const UI_Color pal_window[12] = {
   0x646464, 0x646464, 0x646464, 0x646464, // outer ring
   0xFFFFFF, 0xFFFFFF, 0x696969, 0x696969, // middle ring: lit top-left
   0xE3E3E3, 0xE3E3E3, 0xA0A0A0, 0xA0A0A0, // inner ring
};

namespace {

constexpr UI_Color kSeparatorColor = 0xA0A0A0;
// Equals the three one-pixel rings _UI_DrawObjectFrame draws. Change one without the other and the
// title and body overlap the frame or leave a gap.
constexpr int32_t kFrameInset = 3;
constexpr int32_t kMinExtent = 10; // a window is at least 11 x 11 pixels

int32_t frame_of(const UI_Window &wnd)
{
   return (wnd.style & UI_WND_FRAME_3D) ? kFrameInset : 0;
}

[[nodiscard]] bool same_rect(const UI_Window &a, const UI_Window &b)
{
   return a.x_start == b.x_start && a.y_start == b.y_start && a.x_end == b.x_end && a.y_end == b.y_end;
}

void fill_window(const UI_Window &wnd, UI_Color colour)
{
   UI_FillFrame(wnd.x_start, wnd.y_start, wnd.x_end, wnd.y_end, colour);
}

// A change the body has to show: the pending repaint becomes a full one.
UI_Result mark_full(UI_Window *wnd)
{
   // Both flags matter: UI_WND_DIRTY gets the window painted at all, and a leftover
   // UI_WND_TITLE_ONLY would make _UI_WindowUpdate stop after the bar.
   wnd->state |= UI_WND_DIRTY;
   clear(wnd->state, UI_WND_TITLE_ONLY);
   return UI_OK;
}

// A change of the title alone. A full repaint already pending stays full,
// or the change that asked for it would never reach the screen.
[[nodiscard]] UI_Result mark_title(UI_Window *wnd)
{
   // Tested before UI_WND_DIRTY is set below; the other way round this would not set
   // UI_WND_TITLE_ONLY at all.
   if (!(wnd->state & UI_WND_DIRTY))
      wnd->state |= UI_WND_TITLE_ONLY;
   wnd->state |= UI_WND_DIRTY;
   return UI_OK;
}

using ui_detail::Placement;
constexpr auto saturate = Placement::saturate;

// end - start - less, at least 0. A refused coordinate setter may have left
// any pair of values behind, so the difference is taken in 64 bits.
int32_t size_of(int32_t start, int32_t end, int32_t less)
{
   return saturate(std::max<int64_t>(int64_t{end} - start - less, 0));
}

// For changes that show outside the title bar or move the body. A window that is not created stays
// untouched.
template <typename Store>
[[nodiscard]] UI_Result set_body(UI_Window *wnd, Store store)
{
   if (!created(wnd))
      return UI_FAIL;
   store(*wnd);
   return mark_full(wnd);
}

template <typename Store>
[[nodiscard]] UI_Result set_title(UI_Window *wnd, Store store)
{
   if (!created(wnd))
      return UI_FAIL;
   store(wnd->title);
   return mark_title(wnd);
}

// A window that is not created answers with the fallback, so a colour of 0 may also mean no
// window.
template <typename T, typename Read>
T get(const UI_Window *wnd, Read read, T fallback = T{})
{
   return created(wnd) ? read(*wnd) : fallback;
}

// Stores one coordinate, then lets the resize judge all four.
template <typename Store>
[[nodiscard]] UI_Result set_coordinate(UI_Window *wnd, Store store)
{
   if (!created(wnd))
      return UI_FAIL;
   // The value is stored before it is judged, and stays stored when the resize refuses it. That
   // lets two calls move a window from 0..100 to 200..300 on a wide enough screen: setting the
   // start to 200 fails, as 100 - 200 is below kMinExtent, then setting the end to 300 passes with
   // the stored 200.
   store(*wnd);
   return UI_WindowResize(wnd, wnd->x_start, wnd->y_start, wnd->x_end, wnd->y_end);
}

} // namespace

extern "C" {

// The palette must hold 12 colours, four for each of the three rings drawn inwards from the
// corners.
void _UI_DrawObjectFrame(int32_t xs, int32_t ys, int32_t xe, int32_t ye, const UI_Color *palette)
{
   if (palette == nullptr)
      return;
   for (int32_t k = 0; k < 3; ++k)
   {
      const UI_Color *ring = palette + 4 * k;
      // The sides share out the corners so that no pixel belongs to two lines. For the outer ring
      // of 0,0 to 99,49 the top runs from x 0 to 98, the left from y 1 to 48, the bottom from x 0
      // to 99 and the right from y 0 to 48.
      UI_DrawLine(xs + k, ys + k, xe - k - 1, ys + k, ring[0]);     // top
      UI_DrawLine(xs + k, ys + k + 1, xs + k, ye - k - 1, ring[1]); // left
      UI_DrawLine(xs + k, ye - k, xe - k, ye - k, ring[2]);         // bottom
      UI_DrawLine(xe - k, ys + k, xe - k, ye - k - 1, ring[3]);     // right
   }
}

// Sets up a window over the whole screen, with default colours, a frame and a title bar, but does
// not show it: that takes UI_WindowShow. The window keeps a pointer to the caller's object array,
// which has to outlive it; whatever the array held is reset. The toolkit must be set up first, as
// gui gives the screen size and font.
UI_Result UI_WindowCreate(UI_Window *wnd, UI_Object *objects, uint8_t count, UI_WindowCallback callback)
{
   if (gui == nullptr || wnd == nullptr || objects == nullptr || count == 0)
      return UI_FAIL;
   for (UI_Object &obj : std::span(objects, count))
   {
      obj.state = UI_OBJ_FREE | UI_OBJ_INITIALISED;
      obj.widget = nullptr;
   }
   wnd->object_count = count;
   wnd->objects = objects;
   wnd->state = UI_WND_CREATED;
   wnd->forecolor = 0x000000;
   wnd->backcolor = 0xF0F0F0;
   wnd->x_start = 0;
   wnd->y_start = 0;
   wnd->x_end = gui->x_dim - 1;
   wnd->y_end = gui->y_dim - 1;
   wnd->callback = callback;
   wnd->style = UI_WND_FRAME_3D | UI_WND_HAS_TITLE;

   UI_Title &title = wnd->title;
   title.text = nullptr;
   title.font = &gui->font;
   title.h_space = 2;
   title.v_space = 2;
   title.alignment = UI_ALIGN_LEFT | UI_ALIGN_VCENTER;
   title.text_color = 0xFFFFFF;
   title.color = 0x0000FF;
   title.inactive_text_color = 0xFFFFFF;
   title.inactive_color = 0x808080;
   title.height = 15;
   return UI_OK;
}

// Refuses the active window, which UI_Update goes on using. Nothing is erased here, so a window
// still on the screen has to be hidden first.
UI_Result UI_WindowDelete(UI_Window *wnd)
{
   if (gui == nullptr || !created(wnd) || wnd == gui->active_window)
      return UI_FAIL;
   wnd->state = 0;
   wnd->callback = nullptr;
   wnd->object_count = 0;
   wnd->objects = nullptr;
   wnd->x_start = wnd->y_start = wnd->x_end = wnd->y_end = 0;
   wnd->style = 0;
   return UI_OK;
}

// Files a request: the switch and the painting wait for the next UI_Update. Another call before
// then replaces the request.
UI_Result UI_WindowShow(UI_Window *wnd)
{
   if (gui == nullptr || wnd == nullptr)
      return UI_FAIL;
   // Needed here and not just in UI_Update: showing the active window again after a hide is no
   // switch, so UI_Update would not set these flags for it.
   wnd->state |= UI_WND_SHOWN;
   mark_full(wnd);
   gui->requested_window = wnd;
   return UI_OK;
}

UI_Result _UI_WindowClear(UI_Window *wnd)
{
   if (gui == nullptr || wnd == nullptr)
      return UI_FAIL;
   if (!(wnd->state & UI_WND_SHOWN))
      return UI_OK;
   clear(wnd->state, UI_WND_SHOWN);
   fill_window(*wnd, gui->screen_color);
   // The erased rectangle may have covered part of the window in front.
   UI_Window *active = gui->active_window;
   if (active != nullptr && active != wnd && (active->state & UI_WND_SHOWN))
      mark_full(active);
   return UI_OK;
}

// Three cases. A window that is not active is erased right away. The active window gives way to
// the previous one if that is still shown, through a request for the next UI_Update. Otherwise it
// stays the active window, but hidden.
UI_Result UI_WindowHide(UI_Window *wnd)
{
   if (gui == nullptr || wnd == nullptr)
      return UI_FAIL;
   if (wnd != gui->active_window)
   {
      _UI_WindowClear(wnd);
      return UI_OK;
   }
   UI_Window *prev = gui->previous_window;
   if (prev != nullptr && (prev->state & UI_WND_SHOWN))
   {
      // A previous window from 0,0 to 319,239 covers one from 10,10 to 100,100: its full repaint
      // at the switch replaces every pixel, so erasing first would be wasted.
      const bool covered = prev->x_start <= wnd->x_start && prev->y_start <= wnd->y_start &&
                           prev->x_end >= wnd->x_end && prev->y_end >= wnd->y_end;
      if (!covered)
         _UI_WindowClear(wnd);
      gui->requested_window = prev;
      return UI_OK;
   }
   // Nothing to come back: the next update paints it as hidden, which
   // erases it with the screen colour.
   clear(wnd->state, UI_WND_SHOWN);
   wnd->state |= UI_WND_DIRTY;
   return UI_OK;
}

UI_Result UI_WindowResize(UI_Window *wnd, int32_t xs, int32_t ys, int32_t xe, int32_t ye)
{
   if (gui == nullptr || !created(wnd))
      return UI_FAIL;
   const int32_t xmax = gui->x_dim - 1;
   const int32_t ymax = gui->y_dim - 1;
   if (xs < 0 || ys < 0 || xe > xmax || ye > ymax)
      return UI_FAIL;
   // An end below 0 is caught here too, as the starts are not negative by now. 5 to 15 passes, 5
   // to 14 does not. The 64-bit difference keeps an end near INT32_MIN from overflowing.
   if (int64_t{xe} - xs < kMinExtent || int64_t{ye} - ys < kMinExtent)
      return UI_FAIL;

   wnd->x_start = xs;
   wnd->y_start = ys;
   wnd->x_end = xe;
   wnd->y_end = ye;

   if ((wnd->state & UI_WND_SHOWN) && wnd == gui->active_window)
   {
      // Erases all that lies outside the new rectangle, so the old one is not needed;
      // set_coordinate may have overwritten it already. On a 320 x 240 screen a window from 10,20
      // to 100,80 clears rows 0 to 19 and 81 to 239, then columns 0 to 9 and 101 to 319 beside it.
      const UI_Color sc = gui->screen_color;
      if (ys > 0)
         UI_FillFrame(0, 0, xmax, ys - 1, sc);
      if (ye < ymax)
         UI_FillFrame(0, ye + 1, xmax, ymax, sc);
      if (xs > 0)
         UI_FillFrame(0, ys, xs - 1, ye, sc);
      if (xe < xmax)
         UI_FillFrame(xe + 1, ys, xmax, ye, sc);
      mark_full(wnd);
   }
   return UI_OK;
}

UI_Result UI_WindowSetXStart(UI_Window *wnd, int32_t v)
{
   return set_coordinate(wnd, [v](UI_Window &w) { w.x_start = v; });
}

UI_Result UI_WindowSetYStart(UI_Window *wnd, int32_t v)
{
   return set_coordinate(wnd, [v](UI_Window &w) { w.y_start = v; });
}

UI_Result UI_WindowSetXEnd(UI_Window *wnd, int32_t v)
{
   return set_coordinate(wnd, [v](UI_Window &w) { w.x_end = v; });
}

UI_Result UI_WindowSetYEnd(UI_Window *wnd, int32_t v)
{
   return set_coordinate(wnd, [v](UI_Window &w) { w.y_end = v; });
}

// The part inside frame, title bar and separator row; it has to match the body _UI_WindowUpdate
// fills. On a 320 x 240 screen a window fresh from UI_WindowCreate gives 3,19 to 316,236, where 19
// = 3 + 15 + 1. The sums are 64-bit because a refused coordinate setter may have left extreme
// values.
UI_Result UI_WindowGetArea(const UI_Window *wnd, UI_Area *area)
{
   if (!created(wnd) || area == nullptr)
      return UI_FAIL;
   const int32_t inset = frame_of(*wnd);
   int64_t y_start = int64_t{wnd->y_start} + inset;
   if (wnd->style & UI_WND_HAS_TITLE)
      y_start += wnd->title.height + 1;
   area->x_start = saturate(int64_t{wnd->x_start} + inset);
   area->y_start = saturate(y_start);
   area->x_end = saturate(int64_t{wnd->x_end} - inset);
   area->y_end = saturate(int64_t{wnd->y_end} - inset);
   return UI_OK;
}

int32_t UI_WindowGetOuterWidth(const UI_Window *wnd)
{
   return get<int32_t>(wnd, [](const UI_Window &w) { return size_of(w.x_start, w.x_end, 0); });
}

int32_t UI_WindowGetOuterHeight(const UI_Window *wnd)
{
   return get<int32_t>(wnd, [](const UI_Window &w) { return size_of(w.y_start, w.y_end, 0); });
}

int32_t UI_WindowGetInnerWidth(const UI_Window *wnd)
{
   return get<int32_t>(wnd, [](const UI_Window &w) { return size_of(w.x_start, w.x_end, 2 * frame_of(w)); });
}

// The separator row is not subtracted: these are the sizes the text boxes
// of a window are laid out with.
int32_t UI_WindowGetInnerHeight(const UI_Window *wnd)
{
   return get<int32_t>(wnd, [](const UI_Window &w) {
      // With the defaults on a screen 240 high: 239 - 0 - (2 * 3 + 15) = 218.
      const int32_t title = (w.style & UI_WND_HAS_TITLE) ? w.title.height : 0;
      return size_of(w.y_start, w.y_end, 2 * frame_of(w) + title);
   });
}

// Swaps the active text and bar colours, both read before either is written. A second call swaps
// them back. The inactive colours stay as they are.
UI_Result UI_WindowAlert(UI_Window *wnd)
{
   const UI_Color text = UI_WindowGetTitleTextColor(wnd);
   const UI_Color bar = UI_WindowGetTitleColor(wnd);
   if (UI_WindowSetTitleTextColor(wnd, bar) == UI_FAIL)
      return UI_FAIL;
   if (UI_WindowSetTitleColor(wnd, text) == UI_FAIL)
      return UI_FAIL;
   return UI_OK;
}

UI_Result UI_WindowSetForeColor(UI_Window *wnd, UI_Color c)
{
   return set_body(wnd, [c](UI_Window &w) { w.forecolor = c; });
}

UI_Result UI_WindowSetBackColor(UI_Window *wnd, UI_Color c)
{
   return set_body(wnd, [c](UI_Window &w) { w.backcolor = c; });
}

UI_Result UI_WindowSetStyle(UI_Window *wnd, uint8_t style)
{
   constexpr uint8_t kKnown = UI_WND_FRAME_3D | UI_WND_HAS_TITLE;
   // Takes over just the frame and title bits: other bits in the argument are dropped, and others
   // already in the window stay.
   return set_body(
      wnd, [style](UI_Window &w) { w.style = static_cast<uint8_t>((w.style & ~kKnown) | (style & kKnown)); });
}

UI_Result UI_WindowSetTitleTextColor(UI_Window *wnd, UI_Color c)
{
   return set_title(wnd, [c](UI_Title &t) { t.text_color = c; });
}

UI_Result UI_WindowSetTitleColor(UI_Window *wnd, UI_Color c)
{
   return set_title(wnd, [c](UI_Title &t) { t.color = c; });
}

UI_Result UI_WindowSetTitleInactiveTextColor(UI_Window *wnd, UI_Color c)
{
   return set_title(wnd, [c](UI_Title &t) { t.inactive_text_color = c; });
}

UI_Result UI_WindowSetTitleInactiveColor(UI_Window *wnd, UI_Color c)
{
   return set_title(wnd, [c](UI_Title &t) { t.inactive_color = c; });
}

// Stores the pointer, not the characters: the text has to stay valid for as long as the window may
// draw its title.
UI_Result UI_WindowSetTitleText(UI_Window *wnd, const char *text)
{
   return set_title(wnd, [text](UI_Title &t) { t.text = text; });
}

UI_Result UI_WindowSetTitleTextHSpace(UI_Window *wnd, int8_t space)
{
   return set_title(wnd, [space](UI_Title &t) { t.h_space = space; });
}

UI_Result UI_WindowSetTitleTextVSpace(UI_Window *wnd, int8_t space)
{
   return set_title(wnd, [space](UI_Title &t) { t.v_space = space; });
}

UI_Result UI_WindowSetTitleTextAlignment(UI_Window *wnd, uint8_t alignment)
{
   return set_title(wnd, [alignment](UI_Title &t) { t.alignment = alignment; });
}

UI_Result UI_WindowSetTitleTextFont(UI_Window *wnd, const UI_Font *font)
{
   if (set_title(wnd, [font](UI_Title &t) { t.font = font; }) == UI_FAIL)
      return UI_FAIL;
   // A font taller than the bar grows the bar, and the body moves with it.
   if (font != nullptr && wnd->title.height <= int64_t{font->char_height} + 1)
   {
      // The bar becomes two pixels taller than the font. At the default height of 15, a font of 13
      // leaves it alone, since 15 is above 14, and a font of 14 makes it 16.
      const int64_t grown = int64_t{font->char_height} + 2;
      // The height is a uint8_t: without the clamp a font of 254 would wrap it to 0.
      wnd->title.height = static_cast<uint8_t>(std::clamp<int64_t>(grown, 0, 255));
      mark_full(wnd);
   }
   return UI_OK;
}

UI_Result UI_WindowSetTitleHeight(UI_Window *wnd, uint8_t height)
{
   // A title field, yet stored through set_body, because a new height moves the top of the body.
   return set_body(wnd, [height](UI_Window &w) { w.title.height = height; });
}

UI_Color UI_WindowGetForeColor(const UI_Window *wnd)
{
   return get<UI_Color>(wnd, [](const UI_Window &w) { return w.forecolor; });
}

UI_Color UI_WindowGetBackColor(const UI_Window *wnd)
{
   return get<UI_Color>(wnd, [](const UI_Window &w) { return w.backcolor; });
}

UI_Color UI_WindowGetTitleTextColor(const UI_Window *wnd)
{
   return get<UI_Color>(wnd, [](const UI_Window &w) { return w.title.text_color; });
}

UI_Color UI_WindowGetTitleColor(const UI_Window *wnd)
{
   return get<UI_Color>(wnd, [](const UI_Window &w) { return w.title.color; });
}

UI_Color UI_WindowGetTitleInactiveTextColor(const UI_Window *wnd)
{
   return get<UI_Color>(wnd, [](const UI_Window &w) { return w.title.inactive_text_color; });
}

UI_Color UI_WindowGetTitleInactiveColor(const UI_Window *wnd)
{
   return get<UI_Color>(wnd, [](const UI_Window &w) { return w.title.inactive_color; });
}

const char *UI_WindowGetTitleText(const UI_Window *wnd)
{
   return get<const char *>(wnd, [](const UI_Window &w) { return w.title.text; });
}

const UI_Font *UI_WindowGetTitleTextFont(const UI_Window *wnd)
{
   return get<const UI_Font *>(wnd, [](const UI_Window &w) { return w.title.font; });
}

int8_t UI_WindowGetTitleTextHSpace(const UI_Window *wnd)
{
   return get<int8_t>(wnd, [](const UI_Window &w) { return w.title.h_space; });
}

int8_t UI_WindowGetTitleTextVSpace(const UI_Window *wnd)
{
   return get<int8_t>(wnd, [](const UI_Window &w) { return w.title.v_space; });
}

uint8_t UI_WindowGetTitleTextAlignment(const UI_Window *wnd)
{
   return get<uint8_t>(wnd, [](const UI_Window &w) { return w.title.alignment; });
}

uint8_t UI_WindowGetTitleHeight(const UI_Window *wnd)
{
   return get<uint8_t>(wnd, [](const UI_Window &w) { return w.title.height; });
}

uint8_t UI_WindowGetStyle(const UI_Window *wnd)
{
   return get<uint8_t>(wnd, [](const UI_Window &w) { return w.style; });
}

int32_t UI_WindowGetXStart(const UI_Window *wnd)
{
   // 0 is a valid coordinate, so the four coordinate getters answer -1 for a window that is not
   // created.
   return get<int32_t>(
      wnd, [](const UI_Window &w) { return w.x_start; }, -1);
}

int32_t UI_WindowGetYStart(const UI_Window *wnd)
{
   return get<int32_t>(
      wnd, [](const UI_Window &w) { return w.y_start; }, -1);
}

int32_t UI_WindowGetXEnd(const UI_Window *wnd)
{
   return get<int32_t>(
      wnd, [](const UI_Window &w) { return w.x_end; }, -1);
}

int32_t UI_WindowGetYEnd(const UI_Window *wnd)
{
   return get<int32_t>(
      wnd, [](const UI_Window &w) { return w.y_end; }, -1);
}

// Paints at once, whatever the dirty flags say. The bar takes title.height rows and the separator
// the one below: with a frame and a height of 15 at y 0, rows 3 to 17 and row 18.
UI_Result _UI_WindowDrawTitle(UI_Window *wnd)
{
   if (gui == nullptr || !created(wnd))
      return UI_FAIL;
   const int32_t inset = frame_of(*wnd);
   const int32_t xs = wnd->x_start + inset;
   const int32_t ys = wnd->y_start + inset;
   const int32_t xe = wnd->x_end - inset;
   const UI_Title &title = wnd->title;
   const int32_t h = title.height;

   const bool active = wnd == gui->active_window;
   const UI_Color bar = active ? title.color : title.inactive_color;
   const UI_Color text = active ? title.text_color : title.inactive_text_color;

   UI_FillFrame(xs, ys, xe, ys + h - 1, bar);
   // Three pixels of air on the left, none on the right.
   const UI_Text label = {
      title.text,    title.font,    {xs + 3, ys, xe, ys + h - 1}, text, bar, title.alignment,
      title.h_space, title.v_space,
   };
   _UI_PutText(&label);
   UI_DrawLine(xs, ys + h, xe, ys + h, kSeparatorColor);
   return UI_OK;
}

// Paints what the flags ask for: the erased rectangle of a hidden window, the bar alone, or frame,
// title and body.
void _UI_WindowUpdate(UI_Window *wnd)
{
   if (gui == nullptr || wnd == nullptr)
      return;
   clear(wnd->state, UI_WND_DIRTY);
   if (!(wnd->state & UI_WND_SHOWN))
   {
      fill_window(*wnd, gui->screen_color);
      return;
   }

   const bool title_only = wnd->state & UI_WND_TITLE_ONLY;
   if (title_only)
   {
      // Only the bar changed; a window without one has nothing to show.
      clear(wnd->state, UI_WND_TITLE_ONLY);
      if (wnd->style & UI_WND_HAS_TITLE)
         _UI_WindowDrawTitle(wnd);
      return;
   }

   UI_Area body = {wnd->x_start, wnd->y_start, wnd->x_end, wnd->y_end};
   if (wnd->style & UI_WND_FRAME_3D)
   {
      _UI_DrawObjectFrame(body.x_start, body.y_start, body.x_end, body.y_end, pal_window);
      body.x_start += kFrameInset;
      body.y_start += kFrameInset;
      body.x_end -= kFrameInset;
      body.y_end -= kFrameInset;
   }
   if (wnd->style & UI_WND_HAS_TITLE)
   {
      _UI_WindowDrawTitle(wnd);
      body.y_start += wnd->title.height + 1;
   }
   UI_FillFrame(body.x_start, body.y_start, body.x_end, body.y_end, wnd->backcolor);

   // The fresh body covered every object: the passes paint them again.
   if (wnd->objects == nullptr)
      return;
   for (UI_Object &obj : std::span(wnd->objects, wnd->object_count))
      if (holds_object(obj) && (obj.state & UI_OBJ_SHOWN))
         obj.state |= UI_OBJ_DIRTY | UI_OBJ_REPAINT;
}

// One turn of the toolkit, meant to be called repeatedly: it switches to a requested window,
// repaints the active one if dirty, then runs its touch, object and event passes.
void UI_Update(void)
{
   if (gui == nullptr)
      return;
   // Cleared before any work, so that the flag, if set again while this call runs, is still there
   // for the next.
   ui_detail::flags_of(*gui).fetch_and(static_cast<uint8_t>(~UI_GUI_WAITING));

   UI_Window *requested = gui->requested_window;
   if (requested != nullptr && requested != gui->active_window)
   {
      // The order matters: active_window changes before the old bar is drawn, which gives that bar
      // its inactive colours, and the new window is painted after it, over any overlap.
      UI_Window *old = gui->active_window;
      gui->previous_window = old;
      gui->active_window = requested;
      // The old window is no longer in front: its title turns inactive,
      // unless the new window lies exactly over it.
      if (old != nullptr && (old->style & UI_WND_HAS_TITLE) && (old->state & UI_WND_SHOWN) &&
          !same_rect(*old, *requested))
         _UI_WindowDrawTitle(old);
      requested->state |= UI_WND_SHOWN;
      mark_full(requested);
   }

   UI_Window *active = gui->active_window;
   if (active == nullptr)
      return;
   if (active->state & UI_WND_DIRTY)
      _UI_WindowUpdate(active);
   // An active window that UI_WindowHide left hidden is erased once by the update above and gets
   // no passes.
   if (active->state & UI_WND_SHOWN)
   {
      _UI_ProcessTouchData(active);
      _UI_UpdateObjects(active);
      _UI_HandleEvents(active);
   }
}

} // extern "C"
