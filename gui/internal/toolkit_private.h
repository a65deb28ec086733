#ifndef DISCARA_GUI_TOOLKIT_PRIVATE_H
#define DISCARA_GUI_TOOLKIT_PRIVATE_H

// Shared by the toolkit's sources only: the current context and small
// helpers about slots, windows and the waiting flag.

#include "toolkit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace ui_detail {

// The current context: null until the first UI_Init. Every toolkit
// operation works on the context this points to.
extern UI_Gui *gui;

// Calls an enabled accelerator of slot 0 or 1; false means the software
// path has to draw the shape.
[[nodiscard]] bool accelerated(uint8_t slot, int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);

// UI_GUI_WAITING is the one byte shared with a thread in UI_WaitForUpdate,
// so every access to it goes through an atomic view.
inline std::atomic_ref<uint8_t> flags_of(UI_Gui &ctx)
{
   static_assert(std::atomic_ref<uint8_t>::required_alignment == alignof(uint8_t));
   return std::atomic_ref<uint8_t>(ctx.flags);
}

// Clears state bits; the masks are int-typed enumerators.
inline void clear(uint8_t &bits, unsigned mask)
{
   bits &= static_cast<uint8_t>(~mask);
}

[[nodiscard]] inline bool created(const UI_Window *wnd)
{
   return wnd != nullptr && (wnd->state & UI_WND_CREATED);
}

// A slot holds an object when it is initialised and not free.
[[nodiscard]] inline bool holds_object(const UI_Object &obj)
{
   return (obj.state & (UI_OBJ_INITIALISED | UI_OBJ_FREE)) == UI_OBJ_INITIALISED;
}

// Where an object lands on the screen: the body's top-left corner plus the
// relative rectangle. Summed in 64 bits so that a rectangle far beyond the
// window is judged as lying there instead of wrapping back onto the screen.
struct Placement
{
   int64_t x_start, y_start, x_end, y_end;

   // The corners as stored in abs_area, saturated at the int32 range.
   UI_Area area() const { return {saturate(x_start), saturate(y_start), saturate(x_end), saturate(y_end)}; }

   static int32_t saturate(int64_t v)
   {
      return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
   }
};

inline Placement placement(const UI_Area &body, const UI_Area &rel)
{
   return {int64_t{body.x_start} + rel.x_start, int64_t{body.y_start} + rel.y_start,
           int64_t{body.x_start} + rel.x_end, int64_t{body.y_start} + rel.y_end};
}

// The callback is required, but a window set up without one must not
// jump to address zero.
inline void notify(const UI_Window *wnd, UI_Message *msg)
{
   if (wnd->callback != nullptr)
      wnd->callback(msg);
}

} // namespace ui_detail

#endif
