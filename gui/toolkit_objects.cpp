// Object tables, the touch, update and event passes, and text boxes.

#include "toolkit.h"
#include "toolkit_private.h"

#include <span>

using ui_detail::clear;
using ui_detail::created;
using ui_detail::gui;
using ui_detail::holds_object;

namespace {

// The event pass hands every message out of this one record.
UI_Message msg;

// An invalid window or one without a table yields an empty span, so every loop over this simply
// runs zero times and the passes below need no null checks of their own.
std::span<UI_Object> slots(UI_Window *wnd)
{
   if (!created(wnd) || wnd->objects == nullptr)
      return {};
   return {wnd->objects, wnd->object_count};
}

[[nodiscard]] bool contains(const UI_Area &a, int32_t x, int32_t y)
{
   return x >= a.x_start && x <= a.x_end && y >= a.y_start && y <= a.y_end;
}

void send_draw_event(UI_Window *wnd, UI_Object *obj, uint8_t event)
{
   if (wnd == nullptr || obj == nullptr)
      return;
   // A separate record, not the shared msg, so a draw event leaves msg untouched. Here source is
   // the object pointer itself, whereas _UI_HandleEvents passes the address of such a pointer; a
   // receiver has to tell them apart by the event. The record lives only for the duration of the
   // call.
   UI_Message note = {UI_MSG_OBJECT, obj->kind, obj->id, event, obj};
   ui_detail::notify(wnd, &note);
}

UI_Textbox *find_textbox(UI_Window *wnd, uint8_t id, UI_Object **slot = nullptr)
{
   UI_Object *obj = _UI_SearchObject(wnd, UI_KIND_TEXTBOX, id);
   if (slot != nullptr)
      *slot = obj;
   return obj != nullptr ? static_cast<UI_Textbox *>(obj->widget) : nullptr;
}

template <typename Store>
[[nodiscard]] UI_Result set_textbox(UI_Window *wnd, uint8_t id, Store store)
{
   UI_Object *obj = nullptr;
   UI_Textbox *txb = find_textbox(wnd, id, &obj);
   if (txb == nullptr)
      return UI_FAIL;
   store(*txb);
   obj->state |= UI_OBJ_DIRTY | UI_OBJ_REPAINT;
   return UI_OK;
}

// A missing box gives T{}, that is null or 0, which a caller cannot tell from a stored null or 0.
template <typename T, typename Read>
T get_textbox(UI_Window *wnd, uint8_t id, Read read)
{
   const UI_Textbox *txb = find_textbox(wnd, id);
   return txb != nullptr ? read(*txb) : T{};
}

} // namespace

extern "C" {

// Finding a slot does not reserve it: it stays free until the caller overwrites its state, so a
// second call before that returns the same slot.
UI_Object *_UI_GetFreeObject(UI_Window *wnd)
{
   for (UI_Object &obj : slots(wnd))
      if ((obj.state & (UI_OBJ_FREE | UI_OBJ_INITIALISED)) == (UI_OBJ_FREE | UI_OBJ_INITIALISED))
         return &obj;
   return nullptr;
}

// The first match in table order wins. Creation does not check for duplicates, so callers must
// keep ids unique per kind within a window.
UI_Object *_UI_SearchObject(UI_Window *wnd, uint8_t kind, uint8_t id)
{
   for (UI_Object &obj : slots(wnd))
      if (holds_object(obj) && obj.kind == kind && obj.id == id)
         return &obj;
   return nullptr;
}

// The order is hide, let an update pass erase, then delete. Hiding sets DIRTY, so a delete
// straight after it fails until that pass has run. The widget's memory is not freed, only
// unlinked.
UI_Result _UI_DeleteObject(UI_Window *wnd, uint8_t kind, uint8_t id)
{
   UI_Object *obj = _UI_SearchObject(wnd, kind, id);
   // Only once hidden and erased may its slot be taken by another.
   if (obj == nullptr || (obj->state & (UI_OBJ_SHOWN | UI_OBJ_DIRTY)))
      return UI_FAIL;
   obj->widget = nullptr;
   obj->event = UI_EVENT_NONE;
   obj->id = 0;
   obj->touch = 0;
   obj->kind = 0;
   obj->update = nullptr;
   // Both bits together are what _UI_GetFreeObject looks for, so this makes the slot available
   // again.
   obj->state = UI_OBJ_FREE | UI_OBJ_INITIALISED;
   return UI_OK;
}

// Keeps just the latest sample; a press and release that both arrive between two touch passes go
// unnoticed.
void UI_TouchUpdate(int32_t x, int32_t y, uint8_t pressed)
{
   if (gui == nullptr)
      return;
   gui->touch.x = x;
   gui->touch.y = y;
   gui->touch.pressed = pressed;
}

// Turns the latest sample into per-object touch bits, with HELD remembering whether the previous
// pass saw a press. A press inside gives NEW, DOWN_INSIDE, INSIDE and HELD; releasing there adds
// UP_INSIDE and CLICK and drops DOWN_INSIDE and HELD. A press that starts outside and slides in
// ends with UP_INSIDE but no CLICK.
void _UI_ProcessTouchData(UI_Window *wnd)
{
   if (gui == nullptr)
      return;
   const UI_Touch &sample = gui->touch;
   // An x of -1 counts as released whatever the pressed flag says.
   const bool pressed = sample.pressed != 0 && sample.x != -1;

   for (UI_Object &obj : slots(wnd))
   {
      const uint8_t s = obj.state;
      // Objects waiting for their first paint have no placement yet.
      if (!holds_object(obj) || !(s & UI_OBJ_SHOWN) || (s & UI_OBJ_REPAINT))
         continue;
      uint8_t t = obj.touch;
      if (pressed)
      {
         const bool first = !(t & UI_TOUCH_HELD);
         if (first)
         {
            clear(t, UI_TOUCH_UP_INSIDE | UI_TOUCH_UP_OUTSIDE | UI_TOUCH_CLICK);
            t |= UI_TOUCH_NEW | UI_TOUCH_DOWN_OUTSIDE;
         }
         clear(t, UI_TOUCH_INSIDE);
         if (contains(obj.abs_area, sample.x, sample.y))
         {
            if (first)
            {
               clear(t, UI_TOUCH_DOWN_OUTSIDE);
               t |= UI_TOUCH_DOWN_INSIDE;
            }
            t |= UI_TOUCH_INSIDE;
         }
         t |= UI_TOUCH_HELD;
      }
      else if (t & UI_TOUCH_HELD)
      {
         // The press has just ended; INSIDE keeps the last pressed sample.
         if (t & UI_TOUCH_INSIDE)
         {
            t |= UI_TOUCH_UP_INSIDE;
            if (t & UI_TOUCH_DOWN_INSIDE)
               t |= UI_TOUCH_CLICK;
         }
         else
         {
            t |= UI_TOUCH_UP_OUTSIDE;
         }
         t |= UI_TOUCH_NEW;
         clear(t, UI_TOUCH_DOWN_INSIDE | UI_TOUCH_DOWN_OUTSIDE | UI_TOUCH_HELD);
      }
      obj.touch = t;
   }
}

void _UI_UpdateObjects(UI_Window *wnd)
{
   for (UI_Object &obj : slots(wnd))
   {
      if (!holds_object(obj) || obj.update == nullptr)
         continue;
      // Both decisions are taken on the state before the first call.
      const uint8_t s = obj.state;
      const uint8_t t = obj.touch;
      if (s & UI_OBJ_DIRTY)
         obj.update(wnd, &obj);
      // An object that is both dirty and touched is updated twice in one pass, even if the first
      // call clears its flags. UI_TextboxCreate leaves TOUCHABLE clear.
      if ((s & UI_OBJ_SHOWN) && (s & UI_OBJ_TOUCHABLE) && (t & (UI_TOUCH_NEW | UI_TOUCH_HELD)))
         obj.update(wnd, &obj);
   }
}

void _UI_HandleEvents(UI_Window *wnd)
{
   msg.kind = UI_MSG_OBJECT;
   msg.source = nullptr;
   for (UI_Object &obj : slots(wnd))
   {
      if (!holds_object(obj) || obj.event == UI_EVENT_NONE)
         continue;
      UI_Object *source = &obj; // reached through one more indirection
      msg.event = obj.event;
      msg.object_kind = obj.kind;
      msg.object_id = obj.id;
      msg.source = &source;
      ui_detail::notify(wnd, &msg);
      // Cleared after the callback so each event is delivered once; one posted on this same object
      // during the callback is discarded too.
      obj.event = UI_EVENT_NONE;
   }
   // Nothing may keep the address of the pass's local variable.
   msg.source = nullptr;
}

void _UI_SendObjectPrerenderEvent(UI_Window *wnd, UI_Object *obj)
{
   send_draw_event(wnd, obj, UI_EVENT_BEFORE_DRAW);
}

void _UI_SendObjectPostrenderEvent(UI_Window *wnd, UI_Object *obj)
{
   send_draw_event(wnd, obj, UI_EVENT_AFTER_DRAW);
}

// The caller owns txb and must keep it alive while the slot refers to it. On failure nothing has
// been written to it.
UI_Result UI_TextboxCreate(UI_Window *wnd, UI_Textbox *txb, uint8_t id, int32_t x_start, int32_t y_start,
                           int32_t x_end, int32_t y_end)
{
   if (gui == nullptr || txb == nullptr)
      return UI_FAIL;
   UI_Object *obj = _UI_GetFreeObject(wnd);
   if (obj == nullptr)
      return UI_FAIL;

   txb->text = nullptr;
   // Points at the context's own font, so a later UI_FontSelect changes this box at its next
   // paint, though it does not request one.
   txb->font = &gui->font;
   txb->style = 0;
   // A slot was found, so wnd has already passed the check in slots().
   txb->forecolor = wnd->forecolor;
   txb->backcolor = wnd->backcolor;
   txb->h_space = 0;
   txb->v_space = 0;
   txb->alignment = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;

   obj->touch = 0;
   obj->update = _UI_TextboxUpdate;
   // Plain assignment drops FREE and so claims the slot. DIRTY stays clear, so _UI_TextboxUpdate
   // does nothing until something sets it.
   obj->state = UI_OBJ_INITIALISED | UI_OBJ_SHOWN | UI_OBJ_REPAINT;
   obj->event = UI_EVENT_NONE;
   obj->rel_area = {x_start, y_start, x_end, y_end};
   obj->id = id;
   obj->widget = txb;
   obj->kind = UI_KIND_TEXTBOX;
   // Placeholder until the first paint works out the real placement; REPAINT keeps the touch pass
   // away from it meanwhile.
   obj->abs_area = {-1, -1, -1, -1};
   return UI_OK;
}

UI_Result UI_TextboxDelete(UI_Window *wnd, uint8_t id)
{
   return _UI_DeleteObject(wnd, UI_KIND_TEXTBOX, id);
}

UI_Result UI_TextboxShow(UI_Window *wnd, uint8_t id)
{
   UI_Object *obj = _UI_SearchObject(wnd, UI_KIND_TEXTBOX, id);
   if (obj == nullptr)
      return UI_FAIL;
   obj->state |= UI_OBJ_SHOWN | UI_OBJ_DIRTY | UI_OBJ_REPAINT;
   return UI_OK;
}

UI_Result UI_TextboxHide(UI_Window *wnd, uint8_t id)
{
   UI_Object *obj = _UI_SearchObject(wnd, UI_KIND_TEXTBOX, id);
   if (obj == nullptr)
      return UI_FAIL;
   // Only marks the box; the erase happens in the next update pass, which takes the hidden branch
   // of _UI_TextboxUpdate.
   clear(obj->state, UI_OBJ_SHOWN);
   obj->state |= UI_OBJ_DIRTY;
   return UI_OK;
}

// Stores the pointer, not the characters: str must outlive its use by the box, and editing the
// buffer in place triggers no repaint.
UI_Result UI_TextboxSetText(UI_Window *wnd, uint8_t id, const char *str)
{
   return set_textbox(wnd, id, [str](UI_Textbox &t) { t.text = str; });
}

// The font is kept by pointer as well and must stay valid while the box uses it.
UI_Result UI_TextboxSetFont(UI_Window *wnd, uint8_t id, const UI_Font *font)
{
   return set_textbox(wnd, id, [font](UI_Textbox &t) { t.font = font; });
}

UI_Result UI_TextboxSetForeColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set_textbox(wnd, id, [c](UI_Textbox &t) { t.forecolor = c; });
}

UI_Result UI_TextboxSetBackColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set_textbox(wnd, id, [c](UI_Textbox &t) { t.backcolor = c; });
}

UI_Result UI_TextboxSetHSpace(UI_Window *wnd, uint8_t id, int8_t space)
{
   return set_textbox(wnd, id, [space](UI_Textbox &t) { t.h_space = space; });
}

UI_Result UI_TextboxSetVSpace(UI_Window *wnd, uint8_t id, int8_t space)
{
   return set_textbox(wnd, id, [space](UI_Textbox &t) { t.v_space = space; });
}

UI_Result UI_TextboxSetAlignment(UI_Window *wnd, uint8_t id, uint8_t alignment)
{
   return set_textbox(wnd, id, [alignment](UI_Textbox &t) { t.alignment = alignment; });
}

const char *UI_TextboxGetText(UI_Window *wnd, uint8_t id)
{
   return get_textbox<const char *>(wnd, id, [](const UI_Textbox &t) { return t.text; });
}

const UI_Font *UI_TextboxGetFont(UI_Window *wnd, uint8_t id)
{
   return get_textbox<const UI_Font *>(wnd, id, [](const UI_Textbox &t) { return t.font; });
}

UI_Color UI_TextboxGetForeColor(UI_Window *wnd, uint8_t id)
{
   return get_textbox<UI_Color>(wnd, id, [](const UI_Textbox &t) { return t.forecolor; });
}

UI_Color UI_TextboxGetBackColor(UI_Window *wnd, uint8_t id)
{
   return get_textbox<UI_Color>(wnd, id, [](const UI_Textbox &t) { return t.backcolor; });
}

int8_t UI_TextboxGetHSpace(UI_Window *wnd, uint8_t id)
{
   return get_textbox<int8_t>(wnd, id, [](const UI_Textbox &t) { return t.h_space; });
}

int8_t UI_TextboxGetVSpace(UI_Window *wnd, uint8_t id)
{
   return get_textbox<int8_t>(wnd, id, [](const UI_Textbox &t) { return t.v_space; });
}

uint8_t UI_TextboxGetAlignment(UI_Window *wnd, uint8_t id)
{
   return get_textbox<uint8_t>(wnd, id, [](const UI_Textbox &t) { return t.alignment; });
}

// DIRTY asks for attention, SHOWN chooses between erasing and painting, and REPAINT says the
// content must be drawn.
void _UI_TextboxUpdate(UI_Window *wnd, UI_Object *obj)
{
   if (wnd == nullptr || obj == nullptr || !(obj->state & UI_OBJ_DIRTY))
      return;
   const auto *txb = static_cast<const UI_Textbox *>(obj->widget);
   if (!(obj->state & UI_OBJ_SHOWN))
   {
      // Erase where the box was last painted.
      const UI_Area &a = obj->abs_area;
      UI_FillFrame(a.x_start, a.y_start, a.x_end, a.y_end, wnd->backcolor);
      clear(obj->state, UI_OBJ_DIRTY);
      return;
   }
   if (!(obj->state & UI_OBJ_REPAINT) || txb == nullptr)
   {
      clear(obj->state, UI_OBJ_DIRTY);
      return;
   }

   UI_Area body;
   // Returning here leaves DIRTY and REPAINT set, so the next update pass tries again.
   if (UI_WindowGetArea(wnd, &body) == UI_FAIL)
      return;
   const ui_detail::Placement at = ui_detail::placement(body, obj->rel_area);
   UI_Area &a = obj->abs_area;
   a = at.area();
   // Not strictly inside the window: stays pending until it fits.
   if (at.y_end >= wnd->y_end || at.x_end >= wnd->x_end)
      return;

   // Sent only once the box fits, with abs_area already final for the callback to read.
   _UI_SendObjectPrerenderEvent(wnd, obj);
   // Text paints only its glyph cells, so the whole area is filled first. With a null text this
   // background is all that appears.
   UI_FillFrame(a.x_start, a.y_start, a.x_end, a.y_end, txb->backcolor);
   const UI_Text text = {txb->text,      txb->font,    a,           txb->forecolor, txb->backcolor,
                         txb->alignment, txb->h_space, txb->v_space};
   _UI_PutText(&text);
   // From here on the touch pass considers the box, as abs_area now matches what is on screen.
   clear(obj->state, UI_OBJ_REPAINT);
   _UI_SendObjectPostrenderEvent(wnd, obj);
   clear(obj->state, UI_OBJ_DIRTY);
}

} // extern "C"
