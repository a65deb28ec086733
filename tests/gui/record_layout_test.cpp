// The toolkit's records keep their fields in the documented order and
// widths; code that fills them positionally (the tests, a caller's static
// initialisers) depends on it. Checked at compile time.
#include "toolkit.h"

#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace {

// Turns the declared layout of the toolkit's records into conditions the compiler evaluates, so a
// reordered field stops the build instead of shifting a positional initialiser. AT takes a field's
// byte offset, IN_ORDER hands the listed offsets to ascending(), and the assertions at the end pin
// sizes and signedness, which offsets alone don't show. ascending() wants each offset strictly
// above the one before: {0, 4, 8} passes, {0, 8, 4} and {0, 4, 4} fail, and an empty list passes.
constexpr bool ascending(std::initializer_list<size_t> offsets)
{
   size_t last = 0;
   // The first member of a standard-layout record sits at offset 0, equal to the starting value of
   // last, so without this flag the comparison below would refuse it.
   bool first = true;
   for (size_t o : offsets)
   {
      if (!first && o <= last)
         return false;
      last = o;
      first = false;
   }
   return true;
}

// offsetof is only sure to work on standard-layout types, hence the first half of the condition.
// Just the fields named in the list are compared, so a field added to a record goes unchecked
// until it is listed here. #T makes the record's name the error message.
#define IN_ORDER(T, ...) static_assert(std::is_standard_layout_v<T> && ascending({__VA_ARGS__}), #T)
#define AT(T, f)         offsetof(T, f)

IN_ORDER(UI_Area, AT(UI_Area, x_start), AT(UI_Area, y_start), AT(UI_Area, x_end), AT(UI_Area, y_end));
IN_ORDER(UI_Touch, AT(UI_Touch, pressed), AT(UI_Touch, x), AT(UI_Touch, y));
IN_ORDER(UI_Driver, AT(UI_Driver, fn), AT(UI_Driver, flags));
IN_ORDER(UI_Console, AT(UI_Console, cursor_x), AT(UI_Console, cursor_y), AT(UI_Console, x_start),
         AT(UI_Console, y_start), AT(UI_Console, x_end), AT(UI_Console, y_end), AT(UI_Console, forecolor),
         AT(UI_Console, backcolor));
IN_ORDER(UI_Font, AT(UI_Font, glyphs), AT(UI_Font, kind), AT(UI_Font, char_width), AT(UI_Font, char_height),
         AT(UI_Font, first_char), AT(UI_Font, last_char), AT(UI_Font, widths));
IN_ORDER(UI_Gui, AT(UI_Gui, set_pixel), AT(UI_Gui, x_dim), AT(UI_Gui, y_dim), AT(UI_Gui, touch),
         AT(UI_Gui, requested_window), AT(UI_Gui, active_window), AT(UI_Gui, previous_window),
         AT(UI_Gui, console), AT(UI_Gui, font), AT(UI_Gui, h_space), AT(UI_Gui, v_space),
         AT(UI_Gui, forecolor), AT(UI_Gui, backcolor), AT(UI_Gui, screen_color), AT(UI_Gui, flags),
         AT(UI_Gui, accel));
IN_ORDER(UI_Text, AT(UI_Text, str), AT(UI_Text, font), AT(UI_Text, area), AT(UI_Text, forecolor),
         AT(UI_Text, backcolor), AT(UI_Text, alignment), AT(UI_Text, h_space), AT(UI_Text, v_space));
IN_ORDER(UI_Title, AT(UI_Title, text), AT(UI_Title, font), AT(UI_Title, h_space), AT(UI_Title, v_space),
         AT(UI_Title, alignment), AT(UI_Title, text_color), AT(UI_Title, color),
         AT(UI_Title, inactive_text_color), AT(UI_Title, inactive_color), AT(UI_Title, height));
IN_ORDER(UI_Window, AT(UI_Window, object_count), AT(UI_Window, objects), AT(UI_Window, state),
         AT(UI_Window, forecolor), AT(UI_Window, backcolor), AT(UI_Window, x_start), AT(UI_Window, y_start),
         AT(UI_Window, x_end), AT(UI_Window, y_end), AT(UI_Window, style), AT(UI_Window, title),
         AT(UI_Window, callback));
IN_ORDER(UI_Object, AT(UI_Object, state), AT(UI_Object, touch), AT(UI_Object, update),
         AT(UI_Object, abs_area), AT(UI_Object, rel_area), AT(UI_Object, kind), AT(UI_Object, id),
         AT(UI_Object, event), AT(UI_Object, widget));
IN_ORDER(UI_Message, AT(UI_Message, kind), AT(UI_Message, object_kind), AT(UI_Message, object_id),
         AT(UI_Message, event), AT(UI_Message, source));
IN_ORDER(UI_Textbox, AT(UI_Textbox, text), AT(UI_Textbox, font), AT(UI_Textbox, style),
         AT(UI_Textbox, forecolor), AT(UI_Textbox, backcolor), AT(UI_Textbox, alignment),
         AT(UI_Textbox, h_space), AT(UI_Textbox, v_space));
IN_ORDER(UI_Button, AT(UI_Button, state), AT(UI_Button, style), AT(UI_Button, forecolor),
         AT(UI_Button, backcolor), AT(UI_Button, alternate_forecolor), AT(UI_Button, alternate_backcolor),
         AT(UI_Button, font), AT(UI_Button, alignment), AT(UI_Button, h_space), AT(UI_Button, v_space),
         AT(UI_Button, text));
IN_ORDER(UI_Checkbox, AT(UI_Checkbox, state), AT(UI_Checkbox, style), AT(UI_Checkbox, forecolor),
         AT(UI_Checkbox, backcolor), AT(UI_Checkbox, alternate_forecolor),
         AT(UI_Checkbox, alternate_backcolor), AT(UI_Checkbox, font), AT(UI_Checkbox, alignment),
         AT(UI_Checkbox, h_space), AT(UI_Checkbox, v_space), AT(UI_Checkbox, text), AT(UI_Checkbox, checked));
IN_ORDER(UI_Image, AT(UI_Image, bmp), AT(UI_Image, kind));
IN_ORDER(UI_Bmp, AT(UI_Bmp, pixels), AT(UI_Bmp, width), AT(UI_Bmp, height), AT(UI_Bmp, bpp));

// Widths that the flags, ids and gaps must keep.
static_assert(sizeof(UI_Color) == 4 && sizeof(UI_Result) == 4);
// A member can be named without an object because sizeof and decltype don't evaluate it. One
// signed byte holds gaps from -128 to 127.
static_assert(sizeof(UI_Gui::h_space) == 1 && std::is_signed_v<decltype(UI_Gui::h_space)>);
static_assert(sizeof(UI_Gui::flags) == 1 && sizeof(UI_Window::state) == 1 && sizeof(UI_Window::style) == 1);
static_assert(sizeof(UI_Object::state) == 1 && sizeof(UI_Object::touch) == 1 && sizeof(UI_Object::id) == 1);
// Unsigned, so one byte reaches 255; in a signed byte a height of 200 would read as -56.
static_assert(sizeof(UI_Title::height) == 1 && std::is_unsigned_v<decltype(UI_Title::height)>);
static_assert(sizeof(UI_Text::h_space) == 4 && sizeof(UI_Bmp::width) == 4 && sizeof(UI_Bmp::bpp) == 1);
// Array size over element size gives the element count, so accel must hold exactly UI_ACCEL_SLOTS
// drivers.
static_assert(sizeof(UI_Gui::accel) / sizeof(UI_Driver) == UI_ACCEL_SLOTS);

} // namespace
