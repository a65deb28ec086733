// Buttons, checkboxes and images: creation, accessors, touch and painting.

#include "toolkit.h"
#include "toolkit_private.h"

#include <algorithm>
#include <type_traits>

using ui_detail::clear;
using ui_detail::gui;

// Raised when released, sunken while pressed.
extern "C" const UI_Color pal_button_pressed[12] = {
   0x646464, 0x646464, 0x646464, 0x646464, // outer ring
   0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, // middle ring
   0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, // inner ring
};
// Four colours per ring, outermost ring first. _UI_DrawObjectFrame reads each group as top, left,
// bottom, right, so the middle ring here is 0xFFFFFF on top and left and 0x696969 on bottom and
// right, which gives the raised look.
extern "C" const UI_Color pal_button_released[12] = {
   0x646464, 0x646464, 0x646464, 0x646464, 0xFFFFFF, 0xFFFFFF,
   0x696969, 0x696969, 0xE3E3E3, 0xE3E3E3, 0xA0A0A0, 0xA0A0A0,
};
// Same ring order as the button palettes, and the same values as pal_button_pressed. It stays a
// separate table, so the checkbox box can be recoloured without touching buttons.
extern "C" const UI_Color pal_checkbox_pressed[12] = {
   0x646464, 0x646464, 0x646464, 0x646464, 0xA0A0A0, 0xA0A0A0,
   0xA0A0A0, 0xA0A0A0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0,
};
extern "C" const UI_Color pal_checkbox_released[12] = {
   0x646464, 0x646464, 0x646464, 0x646464, 0xFFFFFF, 0xFFFFFF,
   0x696969, 0x696969, 0xE3E3E3, 0xE3E3E3, 0xA0A0A0, 0xA0A0A0,
};

namespace {

// put_label passes this for both the horizontal and the vertical gap.
constexpr uint8_t kLabelSpace = 2; // labels are always laid out with gaps of 2

// Maps the widget struct to the kind stored in its slot. Whatever is not a UI_Button comes out as
// a checkbox, so a further widget type needs its own branch here; otherwise find would search
// under the checkbox kind and cast the result to the wrong struct.
template <typename W>
constexpr uint8_t kind_of()
{
   return std::is_same_v<W, UI_Button> ? uint8_t{UI_KIND_BUTTON} : uint8_t{UI_KIND_CHECKBOX};
}

// Fills a slot for a new widget, as every creation does.
UI_Object *take_slot(UI_Window *wnd, void *widget, uint8_t kind, uint8_t id, uint8_t state,
                     UI_ObjectUpdate update, const UI_Area &rel)
{
   // Checked before a slot is requested, so a failed creation does not use one up. The gui test
   // also covers create, which reads gui->font afterwards.
   if (gui == nullptr || widget == nullptr)
      return nullptr;
   UI_Object *obj = _UI_GetFreeObject(wnd);
   if (obj == nullptr)
      return nullptr;
   obj->touch = 0;
   obj->update = update;
   // Assigned rather than or-ed in: this drops the UI_OBJ_FREE mark that UI_WindowCreate puts on
   // each slot. The states passed in contain UI_OBJ_REPAINT but not UI_OBJ_DIRTY, and the update
   // functions paint nothing until DIRTY is set as well, for example by the object loop in
   // _UI_WindowUpdate.
   obj->state = state;
   obj->event = UI_EVENT_NONE;
   obj->rel_area = rel;
   // Placeholder until the first update works out the real position; the window may still be moved
   // or restyled before then.
   obj->abs_area = {-1, -1, -1, -1};
   obj->id = id;
   // The slot keeps a pointer to the caller's struct, so that struct has to outlive the slot's use
   // of it.
   obj->widget = widget;
   obj->kind = kind;
   return obj;
}

// Shared by buttons and checkboxes. The slot is claimed first, so on failure the widget struct is
// left untouched; the defaults are written once the slot is known to exist.
template <typename W>
UI_Result create(UI_Window *wnd, W *w, uint8_t id, const UI_Area &rel, uint8_t alignment,
                 UI_ObjectUpdate update)
{
   constexpr uint8_t kState = UI_OBJ_INITIALISED | UI_OBJ_SHOWN | UI_OBJ_REPAINT | UI_OBJ_TOUCHABLE;
   if (take_slot(wnd, w, kind_of<W>(), id, kState, update, rel) == nullptr)
      return UI_FAIL;
   w->state = 0;
   w->style = UI_BTN_3D;
   // The colours are copied from the window at this moment. A later UI_WindowSetForeColor or
   // UI_WindowSetBackColor does not reach existing widgets. Normal and alternate pairs start out
   // equal, so UI_BTN_ALT_COLORS shows no difference until an alternate colour is set.
   w->forecolor = w->alternate_forecolor = wnd->forecolor;
   w->backcolor = w->alternate_backcolor = wnd->backcolor;
   // Points at the gui's font object instead of copying it.
   w->font = &gui->font;
   w->alignment = alignment;
   w->text = "-";
   return UI_OK;
}

// Looks a widget up by kind and id and hands back its typed struct. The cast is valid because the
// kind searched for is derived from W, the same way create recorded it.
template <typename W>
W *find(UI_Window *wnd, uint8_t id, UI_Object **slot = nullptr)
{
   UI_Object *obj = _UI_SearchObject(wnd, kind_of<W>(), id);
   // Written even when the search failed, so the caller's pointer is then null instead of stale.
   if (slot != nullptr)
      *slot = obj;
   return obj != nullptr ? static_cast<W *>(obj->widget) : nullptr;
}

template <typename W, typename Store>
[[nodiscard]] UI_Result set(UI_Window *wnd, uint8_t id, Store store)
{
   UI_Object *obj = nullptr;
   W *w = find<W>(wnd, id, &obj);
   if (w == nullptr)
      return UI_FAIL;
   store(*w);
   obj->state |= UI_OBJ_DIRTY | UI_OBJ_REPAINT;
   return UI_OK;
}

// Common path of the widget getters. A missing widget yields T{}, that is 0 or a null pointer,
// which the caller cannot tell apart from a stored zero.
template <typename W, typename T, typename Read>
T get(UI_Window *wnd, uint8_t id, Read read)
{
   const W *w = find<W>(wnd, id);
   return w != nullptr ? read(*w) : T{};
}

[[nodiscard]] UI_Result show(UI_Window *wnd, uint8_t kind, uint8_t id)
{
   UI_Object *obj = _UI_SearchObject(wnd, kind, id);
   if (obj == nullptr)
      return UI_FAIL;
   obj->state |= UI_OBJ_SHOWN | UI_OBJ_DIRTY | UI_OBJ_REPAINT;
   return UI_OK;
}

// A hidden widget is released and forgets its touch history.
template <typename W>
[[nodiscard]] UI_Result hide(UI_Window *wnd, uint8_t id)
{
   UI_Object *obj = nullptr;
   W *w = find<W>(wnd, id, &obj);
   if (w == nullptr)
      return UI_FAIL;
   clear(w->state, UI_BTN_PRESSED);
   obj->touch = 0;
   obj->event = UI_EVENT_NONE;
   clear(obj->state, UI_OBJ_SHOWN);
   obj->state |= UI_OBJ_DIRTY;
   return UI_OK;
}

// Translates a requested style into style and state bits. Bits of s outside the five handled here
// are ignored. For example, s = SWAP_COLORS | ALT_COLORS stores just SWAP_COLORS, and the getter
// then returns that reduced value.
template <typename W>
void apply_style(W &w, uint8_t s)
{
   clear(w.style, UI_BTN_SWAP_COLORS | UI_BTN_ALT_COLORS | UI_BTN_NO_FRAME | UI_BTN_NO_FILL);
   // Set up front and taken back in the last branch below. It is needed when the pressed colours
   // differ from the normal ones: the fill and label must then be redrawn on each press and
   // release, not the frame alone.
   w.state |= UI_BTN_ALWAYS_REPAINT;
   w.style |= s & (UI_BTN_NO_FRAME | UI_BTN_NO_FILL);
   // Swapping wins over the alternate colours; without either the content
   // need not follow every press.
   if (s & UI_BTN_SWAP_COLORS)
      w.style |= UI_BTN_SWAP_COLORS;
   else if (s & UI_BTN_ALT_COLORS)
      w.style |= UI_BTN_ALT_COLORS;
   else
      clear(w.state, UI_BTN_ALWAYS_REPAINT);
   // The 3D bit follows s exactly, so a style given without UI_BTN_3D turns the widget flat.
   w.style = static_cast<uint8_t>((w.style & ~UI_BTN_3D) | (s & UI_BTN_3D));
}

// The first half of a button or checkbox update: turns a new touch
// transition into the pressed state and an event.
template <typename W>
void handle_touch(UI_Object &obj, W &w)
{
   // UI_TOUCH_NEW marks a transition not yet handled. A finger resting on the widget therefore
   // produces no further events or redraws.
   if (!(obj.touch & UI_TOUCH_NEW))
      return;
   if (obj.touch & UI_TOUCH_CLICK)
   {
      obj.event = UI_EVENT_CLICK;
      obj.state |= UI_OBJ_DIRTY;
   }
   if (obj.touch & UI_TOUCH_DOWN_INSIDE)
   {
      // Setting PRESSED is what lets a later transition be recognised as a release: the branch
      // below fires when the touch is no longer down inside and this bit is still set.
      w.state |= UI_BTN_PRESSED;
      obj.event = UI_EVENT_DOWN;
      obj.state |= UI_OBJ_DIRTY;
   }
   else if (w.state & UI_BTN_PRESSED)
   {
      clear(w.state, UI_BTN_PRESSED);
      obj.event = UI_EVENT_UP;
      obj.state |= UI_OBJ_DIRTY;
      if constexpr (std::is_same_v<W, UI_Checkbox>)
         w.checked = w.checked == 0 ? 1 : 0; // wherever the press ended
   }
   // Consumes the transition. If it stayed set, the next update would handle the same touch again.
   clear(obj.touch, UI_TOUCH_NEW);
}

// The colour pair in effect for one paint, already resolved for pressed state and style.
struct Colours
{
   UI_Color fore;
   UI_Color back;
};

// Picks the label and fill colours. With forecolor 1 and backcolor 2, a pressed widget gives {2,
// 1} under SWAP_COLORS and the alternate pair under ALT_COLORS; pressed without either style, or
// released, it gives {1, 2}.
template <typename W>
Colours colours_of(const W &w)
{
   if (w.state & UI_BTN_PRESSED)
   {
      if (w.style & UI_BTN_SWAP_COLORS)
         return {w.backcolor, w.forecolor};
      if (w.style & UI_BTN_ALT_COLORS)
         return {w.alternate_forecolor, w.alternate_backcolor};
   }
   return {w.forecolor, w.backcolor};
}

// Thickness of the frame, used as the inset of the content: three rings for the 3D frame, one line
// for the flat one. The inset stays the same when UI_BTN_NO_FRAME suppresses the drawing.
template <typename W>
int32_t depth_of(const W &w)
{
   return (w.style & UI_BTN_3D) ? 3 : 1;
}

// Places the object from the window body; false when it does not fit. A
// widget may end on the window's last row or column.
[[nodiscard]] bool place(UI_Window *wnd, UI_Object &obj)
{
   UI_Area body;
   if (UI_WindowGetArea(wnd, &body) == UI_FAIL)
      return false;
   const ui_detail::Placement at = ui_detail::placement(body, obj.rel_area);
   obj.abs_area = at.area();
   return !(at.y_end > wnd->y_end || at.x_end > wnd->x_end);
}

// Draws the border for the current press state. The flat variant takes its colours from the
// alternate pair, forecolor when released and backcolor when pressed, so those two setters matter
// even for a widget without UI_BTN_ALT_COLORS.
template <typename W>
void draw_frame(const W &w, int32_t xs, int32_t ys, int32_t xe, int32_t ye, const UI_Color *pressed,
                const UI_Color *released)
{
   if (w.style & UI_BTN_NO_FRAME)
      return;
   const bool down = w.state & UI_BTN_PRESSED;
   if (w.style & UI_BTN_3D)
      _UI_DrawObjectFrame(xs, ys, xe, ye, down ? pressed : released);
   else
      UI_DrawFrame(xs, ys, xe, ye, down ? w.alternate_backcolor : w.alternate_forecolor);
}

template <typename W>
void put_label(const W &w, const UI_Area &area, const Colours &c)
{
   const UI_Text label = {w.text, w.font, area, c.fore, c.back, w.alignment, kLabelSpace, kLabelSpace};
   _UI_PutText(&label);
}

} // namespace

extern "C" {

// The coordinates are relative to the window body and are stored unchecked. Whether the button
// fits is decided at update time; one that does not fit is simply not painted, and this call still
// reports UI_OK.
UI_Result UI_ButtonCreate(UI_Window *wnd, UI_Button *btn, uint8_t id, int32_t x_start, int32_t y_start,
                          int32_t x_end, int32_t y_end)
{
   return create(wnd, btn, id, {x_start, y_start, x_end, y_end}, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER,
                 _UI_ButtonUpdate);
}

UI_Result UI_CheckboxCreate(UI_Window *wnd, UI_Checkbox *cb, uint8_t id, int32_t x_start, int32_t y_start,
                            int32_t x_end, int32_t y_end)
{
   // 0x09: left and top; bit 0x08 means nothing to the text layout.
   if (create(wnd, cb, id, {x_start, y_start, x_end, y_end}, 0x09, _UI_CheckboxUpdate) == UI_FAIL)
      return UI_FAIL;
   // Written after create has succeeded, because create is what rejects a null cb.
   cb->checked = 0;
   return UI_OK;
}

UI_Result UI_ImageCreate(UI_Window *wnd, UI_Image *img, uint8_t id, int32_t x_start, int32_t y_start,
                         int32_t x_end, int32_t y_end)
{
   // Images leave out UI_OBJ_TOUCHABLE, and _UI_ImageUpdate has no touch step.
   constexpr uint8_t kState = UI_OBJ_INITIALISED | UI_OBJ_SHOWN | UI_OBJ_REPAINT;
   if (take_slot(wnd, img, UI_KIND_IMAGE, id, kState, _UI_ImageUpdate, {x_start, y_start, x_end, y_end}) ==
       nullptr)
      return UI_FAIL;
   // No picture until UI_ImageSetBMP supplies one; the update accepts null here and paints
   // nothing.
   img->bmp = nullptr;
   img->kind = UI_IMG_BMP;
   return UI_OK;
}

UI_Result UI_ButtonDelete(UI_Window *wnd, uint8_t id)
{
   return _UI_DeleteObject(wnd, UI_KIND_BUTTON, id);
}

UI_Result UI_CheckboxDelete(UI_Window *wnd, uint8_t id)
{
   return _UI_DeleteObject(wnd, UI_KIND_CHECKBOX, id);
}

UI_Result UI_ImageDelete(UI_Window *wnd, uint8_t id)
{
   return _UI_DeleteObject(wnd, UI_KIND_IMAGE, id);
}

UI_Result UI_ButtonShow(UI_Window *wnd, uint8_t id)
{
   return show(wnd, UI_KIND_BUTTON, id);
}

UI_Result UI_CheckboxShow(UI_Window *wnd, uint8_t id)
{
   return show(wnd, UI_KIND_CHECKBOX, id);
}

UI_Result UI_ImageShow(UI_Window *wnd, uint8_t id)
{
   return show(wnd, UI_KIND_IMAGE, id);
}

UI_Result UI_ButtonHide(UI_Window *wnd, uint8_t id)
{
   // Goes through hide rather than a plain flag change because a button also has a pressed state
   // to reset.
   return hide<UI_Button>(wnd, id);
}

UI_Result UI_CheckboxHide(UI_Window *wnd, uint8_t id)
{
   return hide<UI_Checkbox>(wnd, id);
}

// Images have no pressed state, so clearing the shown flag and asking for an update is enough. The
// erase itself happens in _UI_ImageUpdate.
UI_Result UI_ImageHide(UI_Window *wnd, uint8_t id)
{
   UI_Object *obj = _UI_SearchObject(wnd, UI_KIND_IMAGE, id);
   if (obj == nullptr)
      return UI_FAIL;
   clear(obj->state, UI_OBJ_SHOWN);
   obj->state |= UI_OBJ_DIRTY;
   return UI_OK;
}

UI_Result UI_ImageSetBMP(UI_Window *wnd, uint8_t id, const UI_Bmp *bmp)
{
   UI_Object *obj = _UI_SearchObject(wnd, UI_KIND_IMAGE, id);
   if (obj == nullptr)
      return UI_FAIL;
   auto *img = static_cast<UI_Image *>(obj->widget);
   // The pointer is stored, not the pixels, so the bitmap must stay valid while the image may be
   // painted. Null is accepted: the next update then clears its flags and leaves the screen as it
   // is.
   img->bmp = bmp;
   img->kind = UI_IMG_BMP;
   obj->state |= UI_OBJ_DIRTY | UI_OBJ_REPAINT;
   return UI_OK;
}

// Button accessors.
UI_Result UI_ButtonSetForeColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set<UI_Button>(wnd, id, [c](UI_Button &b) { b.forecolor = c; });
}

UI_Result UI_ButtonSetBackColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set<UI_Button>(wnd, id, [c](UI_Button &b) { b.backcolor = c; });
}

UI_Result UI_ButtonSetAlternateForeColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   // Besides the pressed label under UI_BTN_ALT_COLORS, this is the colour of the flat frame while
   // the button is released.
   return set<UI_Button>(wnd, id, [c](UI_Button &b) { b.alternate_forecolor = c; });
}

UI_Result UI_ButtonSetAlternateBackColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set<UI_Button>(wnd, id, [c](UI_Button &b) { b.alternate_backcolor = c; });
}

UI_Result UI_ButtonSetText(UI_Window *wnd, uint8_t id, const char *s)
{
   // Keeps the caller's pointer. The text is read again at each repaint, so the buffer must stay
   // valid, and editing it in place does not trigger a repaint.
   return set<UI_Button>(wnd, id, [s](UI_Button &b) { b.text = s; });
}

UI_Result UI_ButtonSetFont(UI_Window *wnd, uint8_t id, const UI_Font *f)
{
   return set<UI_Button>(wnd, id, [f](UI_Button &b) { b.font = f; });
}

UI_Result UI_ButtonSetHSpace(UI_Window *wnd, uint8_t id, int8_t v)
{
   return set<UI_Button>(wnd, id, [v](UI_Button &b) { b.h_space = v; });
}

UI_Result UI_ButtonSetVSpace(UI_Window *wnd, uint8_t id, int8_t v)
{
   return set<UI_Button>(wnd, id, [v](UI_Button &b) { b.v_space = v; });
}

UI_Result UI_ButtonSetAlignment(UI_Window *wnd, uint8_t id, uint8_t a)
{
   return set<UI_Button>(wnd, id, [a](UI_Button &b) { b.alignment = a; });
}

UI_Result UI_ButtonSetStyle(UI_Window *wnd, uint8_t id, uint8_t s)
{
   // apply_style runs inside set, so the restyled button is also flagged for a full repaint.
   return set<UI_Button>(wnd, id, [s](UI_Button &b) { apply_style(b, s); });
}

UI_Color UI_ButtonGetForeColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, UI_Color>(wnd, id, [](const UI_Button &b) { return b.forecolor; });
}

UI_Color UI_ButtonGetBackColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, UI_Color>(wnd, id, [](const UI_Button &b) { return b.backcolor; });
}

UI_Color UI_ButtonGetAlternateForeColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, UI_Color>(wnd, id, [](const UI_Button &b) { return b.alternate_forecolor; });
}

UI_Color UI_ButtonGetAlternateBackColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, UI_Color>(wnd, id, [](const UI_Button &b) { return b.alternate_backcolor; });
}

const char *UI_ButtonGetText(UI_Window *wnd, uint8_t id)
{
   // Returns the stored pointer itself, "-" for a button whose text was never set, or null when
   // there is no such button.
   return get<UI_Button, const char *>(wnd, id, [](const UI_Button &b) { return b.text; });
}

const UI_Font *UI_ButtonGetFont(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, const UI_Font *>(wnd, id, [](const UI_Button &b) { return b.font; });
}

int8_t UI_ButtonGetHSpace(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, int8_t>(wnd, id, [](const UI_Button &b) { return b.h_space; });
}

int8_t UI_ButtonGetVSpace(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, int8_t>(wnd, id, [](const UI_Button &b) { return b.v_space; });
}

uint8_t UI_ButtonGetAlignment(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, uint8_t>(wnd, id, [](const UI_Button &b) { return b.alignment; });
}

uint8_t UI_ButtonGetStyle(UI_Window *wnd, uint8_t id)
{
   return get<UI_Button, uint8_t>(wnd, id, [](const UI_Button &b) { return b.style; });
}

// Checkbox accessors.
UI_Result UI_CheckboxSetForeColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set<UI_Checkbox>(wnd, id, [c](UI_Checkbox &b) { b.forecolor = c; });
}

UI_Result UI_CheckboxSetBackColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set<UI_Checkbox>(wnd, id, [c](UI_Checkbox &b) { b.backcolor = c; });
}

UI_Result UI_CheckboxSetAlternateForeColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set<UI_Checkbox>(wnd, id, [c](UI_Checkbox &b) { b.alternate_forecolor = c; });
}

UI_Result UI_CheckboxSetAlternateBackColor(UI_Window *wnd, uint8_t id, UI_Color c)
{
   return set<UI_Checkbox>(wnd, id, [c](UI_Checkbox &b) { b.alternate_backcolor = c; });
}

UI_Result UI_CheckboxSetText(UI_Window *wnd, uint8_t id, const char *s)
{
   return set<UI_Checkbox>(wnd, id, [s](UI_Checkbox &b) { b.text = s; });
}

UI_Result UI_CheckboxSetFont(UI_Window *wnd, uint8_t id, const UI_Font *f)
{
   // The font also decides the size of the check box, so changing it moves the start of the label
   // as well.
   return set<UI_Checkbox>(wnd, id, [f](UI_Checkbox &b) { b.font = f; });
}

UI_Result UI_CheckboxSetHSpace(UI_Window *wnd, uint8_t id, int8_t v)
{
   return set<UI_Checkbox>(wnd, id, [v](UI_Checkbox &b) { b.h_space = v; });
}

UI_Result UI_CheckboxSetVSpace(UI_Window *wnd, uint8_t id, int8_t v)
{
   return set<UI_Checkbox>(wnd, id, [v](UI_Checkbox &b) { b.v_space = v; });
}

UI_Result UI_CheckboxSetAlignment(UI_Window *wnd, uint8_t id, uint8_t a)
{
   return set<UI_Checkbox>(wnd, id, [a](UI_Checkbox &b) { b.alignment = a; });
}

UI_Result UI_CheckboxSetStyle(UI_Window *wnd, uint8_t id, uint8_t s)
{
   return set<UI_Checkbox>(wnd, id, [s](UI_Checkbox &b) { apply_style(b, s); });
}

UI_Result UI_CheckboxSetChecked(UI_Window *wnd, uint8_t id, uint8_t v)
{
   // The value is stored as given. The painting treats whatever is not 0 as checked, and the next
   // toggle turns it into 0. No event is raised.
   return set<UI_Checkbox>(wnd, id, [v](UI_Checkbox &b) { b.checked = v; });
}

UI_Color UI_CheckboxGetForeColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, UI_Color>(wnd, id, [](const UI_Checkbox &b) { return b.forecolor; });
}

UI_Color UI_CheckboxGetBackColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, UI_Color>(wnd, id, [](const UI_Checkbox &b) { return b.backcolor; });
}

UI_Color UI_CheckboxGetAlternateForeColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, UI_Color>(wnd, id, [](const UI_Checkbox &b) { return b.alternate_forecolor; });
}

UI_Color UI_CheckboxGetAlternateBackColor(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, UI_Color>(wnd, id, [](const UI_Checkbox &b) { return b.alternate_backcolor; });
}

const char *UI_CheckboxGetText(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, const char *>(wnd, id, [](const UI_Checkbox &b) { return b.text; });
}

const UI_Font *UI_CheckboxGetFont(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, const UI_Font *>(wnd, id, [](const UI_Checkbox &b) { return b.font; });
}

int8_t UI_CheckboxGetHSpace(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, int8_t>(wnd, id, [](const UI_Checkbox &b) { return b.h_space; });
}

int8_t UI_CheckboxGetVSpace(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, int8_t>(wnd, id, [](const UI_Checkbox &b) { return b.v_space; });
}

uint8_t UI_CheckboxGetAlignment(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, uint8_t>(wnd, id, [](const UI_Checkbox &b) { return b.alignment; });
}

uint8_t UI_CheckboxGetStyle(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, uint8_t>(wnd, id, [](const UI_Checkbox &b) { return b.style; });
}

uint8_t UI_CheckboxGetChecked(UI_Window *wnd, uint8_t id)
{
   return get<UI_Checkbox, uint8_t>(wnd, id, [](const UI_Checkbox &b) { return b.checked; });
}

// Update handler stored in the slot by UI_ButtonCreate. It takes in the touch first, so the
// colours and frame chosen below already reflect the new press state, then either erases, redraws
// everything, or redraws just the frame.
void _UI_ButtonUpdate(UI_Window *wnd, UI_Object *obj)
{
   if (wnd == nullptr || obj == nullptr || obj->widget == nullptr)
      return;
   UI_Button &btn = *static_cast<UI_Button *>(obj->widget);
   handle_touch(*obj, btn);
   if (!(obj->state & UI_OBJ_DIRTY))
      return;

   // A reference, so the coordinates that place writes into the object further down are seen
   // through it.
   UI_Area &a = obj->abs_area;
   if (!(obj->state & UI_OBJ_SHOWN))
   {
      // Erases the area the button was last placed at. With UI_BTN_NO_FILL nothing is erased, as
      // the button never painted a background of its own.
      if (!(btn.style & UI_BTN_NO_FILL))
         UI_FillFrame(a.x_start, a.y_start, a.x_end, a.y_end, wnd->backcolor);
      clear(obj->state, UI_OBJ_DIRTY);
      return;
   }

   const Colours c = colours_of(btn);
   const int32_t d = depth_of(btn);
   // A plain press arrives here without REPAINT and skips to the frame, leaving fill and label
   // alone. ALWAYS_REPAINT, set by apply_style for the two colour-changing styles, forces the full
   // path.
   if ((obj->state & UI_OBJ_REPAINT) || (btn.state & UI_BTN_ALWAYS_REPAINT))
   {
      if (!place(wnd, *obj))
         return; // stays pending until it fits
      // Sent after placing, so abs_area is already final when the event goes out, and before the
      // first pixel is drawn.
      _UI_SendObjectPrerenderEvent(wnd, obj);
      // Keeps the content off the frame: a 3D button spanning x 0 to 99 has its inside at 3 to 96,
      // a flat one at 1 to 98.
      const UI_Area inner = {a.x_start + d, a.y_start + d, a.x_end - d, a.y_end - d};
      if (!(btn.style & UI_BTN_NO_FILL))
         UI_FillFrame(inner.x_start, inner.y_start, inner.x_end, inner.y_end, c.back);
      put_label(btn, inner, c);
      clear(obj->state, UI_OBJ_REPAINT);
      _UI_SendObjectPostrenderEvent(wnd, obj);
   }
   draw_frame(btn, a.x_start, a.y_start, a.x_end, a.y_end, pal_button_pressed, pal_button_released);
   clear(obj->state, UI_OBJ_DIRTY);
}

// Follows the button's order of touch, erase, content and frame, but draws a box with a mark at
// the left and the label beside it. The frame surrounds the box, not the whole widget.
void _UI_CheckboxUpdate(UI_Window *wnd, UI_Object *obj)
{
   if (wnd == nullptr || obj == nullptr || obj->widget == nullptr)
      return;
   UI_Checkbox &cb = *static_cast<UI_Checkbox *>(obj->widget);
   handle_touch(*obj, cb);
   if (!(obj->state & UI_OBJ_DIRTY))
      return;
   // Unlike the button, the checkbox is placed on each dirty update, before the hidden test,
   // because the box and mark are drawn from abs_area even when the content is not repainted. If
   // it does not fit, DIRTY stays set and the update is tried again.
   if (!place(wnd, *obj))
      return;

   const UI_Area &a = obj->abs_area;
   if (!(obj->state & UI_OBJ_SHOWN))
   {
      if (!(cb.style & UI_BTN_NO_FILL))
         UI_FillFrame(a.x_start, a.y_start, a.x_end, a.y_end, wnd->backcolor);
      clear(obj->state, UI_OBJ_DIRTY);
      return;
   }

   // The box is as large as the label font's cell.
   const int32_t s =
      cb.font != nullptr ? static_cast<uint8_t>(std::max(cb.font->char_width, cb.font->char_height)) : 0;
   // Distance from the box size to the label start: both frame sides plus a gap, 2 * 3 + 3 for 3D
   // and 2 * 1 + 1 for flat.
   const int32_t t = (cb.style & UI_BTN_3D) ? 9 : 3;
   const int32_t d = depth_of(cb);
   // Edges of the square that holds the mark, both ends included. With a font cell of 8, a 3D
   // checkbox at x 0 gets L = 3 and R = 10.
   const int32_t L = a.x_start + d, R = L + s - 1;
   const int32_t T = a.y_start + d, B = T + s - 1;
   const Colours c = colours_of(cb);

   if ((obj->state & UI_OBJ_REPAINT) || (cb.state & UI_BTN_ALWAYS_REPAINT))
   {
      _UI_SendObjectPrerenderEvent(wnd, obj);
      if (!(cb.style & UI_BTN_NO_FILL))
         UI_FillFrame(a.x_start + d, a.y_start + d, a.x_end - d, a.y_end - d, c.back);
      // The label starts past the box: with s = 8 and 3D it begins at x_start + 17, while the box
      // frame ends at x_start + 13, leaving three free columns.
      put_label(cb, {a.x_start + s + t, a.y_start + d, a.x_end, a.y_end}, c);
      clear(obj->state, UI_OBJ_REPAINT);
      _UI_SendObjectPostrenderEvent(wnd, obj);
   }

   // A cross three pixels thick; drawn in the back colour it erases itself.
   const UI_Color mark = cb.checked != 0 ? cb.forecolor : cb.backcolor;
   // The mark is drawn on each dirty update and not just on repaints, since a toggle usually sets
   // DIRTY alone. The first three lines form one diagonal and the last three the other. The
   // colours are the plain pair, so swapped or alternate colours do not affect the mark.
   UI_DrawLine(L + 1, T, R, B - 1, mark);
   UI_DrawLine(L, T, R, B, mark);
   UI_DrawLine(L, T + 1, R - 1, B, mark);
   UI_DrawLine(R, T + 1, L + 1, B, mark);
   UI_DrawLine(R, T, L, B, mark);
   UI_DrawLine(R - 1, T, L, B - 1, mark);

   // Last column and row of the box frame relative to its start: s = 8 and d = 3 give 13, a square
   // of 14 pixels.
   const int32_t box_end = s + 2 * d - 1;
   draw_frame(cb, a.x_start, a.y_start, a.x_start + box_end, a.y_start + box_end, pal_checkbox_pressed,
              pal_checkbox_released);
   clear(obj->state, UI_OBJ_DIRTY);
}

// Erases a hidden image or draws its bitmap at the placed position. The picture's size comes from
// the bitmap, not from the end coordinates given at creation.
void _UI_ImageUpdate(UI_Window *wnd, UI_Object *obj)
{
   if (wnd == nullptr || obj == nullptr || obj->widget == nullptr || !(obj->state & UI_OBJ_DIRTY))
      return;
   const UI_Image &img = *static_cast<const UI_Image *>(obj->widget);
   UI_Area &a = obj->abs_area;
   if (!(obj->state & UI_OBJ_SHOWN))
   {
      UI_FillFrame(a.x_start, a.y_start, a.x_end, a.y_end, wnd->backcolor);
      clear(obj->state, UI_OBJ_DIRTY);
      return;
   }
   // Without a bitmap there is nothing to paint: handled as painted.
   if (!(obj->state & UI_OBJ_REPAINT) || img.bmp == nullptr)
   {
      clear(obj->state, UI_OBJ_DIRTY | UI_OBJ_REPAINT);
      return;
   }

   UI_Area body;
   if (UI_WindowGetArea(wnd, &body) == UI_FAIL)
      return;
   // One column and one row beyond the picture; the relative ends are unused.
   ui_detail::Placement at = ui_detail::placement(body, obj->rel_area);
   // Here the end lies one past the last pixel: a bitmap 20 wide placed at x 10 covers 10 to 29
   // and gets x_end = 30.
   at.x_end = at.x_start + img.bmp->width;
   at.y_end = at.y_start + img.bmp->height;
   a = at.area();
   // Stricter than place, as equality is refused too: with x_end = 30 the window must reach at
   // least column 31. Both flags stay set on this return, so the image is tried again on a later
   // update.
   if (at.y_end >= wnd->y_end || at.x_end >= wnd->x_end)
      return;
   // Another kind draws nothing, yet its flags are still cleared below.
   if (img.kind == UI_IMG_BMP)
      UI_DrawBMP(a.x_start, a.y_start, img.bmp);
   clear(obj->state, UI_OBJ_DIRTY | UI_OBJ_REPAINT);
}

} // extern "C"
