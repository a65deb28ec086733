// The player's status screen: a thin layer over the toolkit that owns the
// frame buffer and every record the toolkit draws from.

#include "status_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr UI_Color text_color = 0xC5C8C6;
constexpr UI_Color body_color = 0x1D1F21;
constexpr UI_Color title_color = 0x5F819D;
constexpr uint8_t centred = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;
constexpr uint8_t message_id = 0;
constexpr uint8_t footer_id = 1;
constexpr size_t text_capacity = 4096;

std::unique_ptr<uint32_t[]> frame_buf;
int width = 0;
int height = 0;

UI_Gui gui;
UI_Object gui_objbuf_wnd[3];
UI_Window gui_window;
UI_Textbox gui_textbox;
UI_Textbox gui_textbox_footer;
char gui_message[text_capacity];
char gui_footer[text_capacity];

void set_text(char (&buffer)[text_capacity], uint8_t id, const char *text)
{
   std::memset(buffer, 0, sizeof buffer);
   std::snprintf(buffer, sizeof buffer, "%s", text != nullptr ? text : "");
   buffer[sizeof buffer - 1] = '\0';
   UI_TextboxSetText(&gui_window, id, buffer);
}

} // namespace

extern "C" {

void gui_init(int w, int h, int bytes_per_pixel)
{
   w = std::max(w, 0);
   h = std::max(h, 0);
   // The pixel writer stores 32-bit pixels, so an element is never
   // smaller than four bytes whatever the caller asks for.
   const size_t element = static_cast<size_t>(std::max(bytes_per_pixel, 4));
   size_t bytes = 0;
   const bool representable =
      !__builtin_mul_overflow(static_cast<size_t>(w), static_cast<size_t>(h), &bytes) &&
      !__builtin_mul_overflow(bytes, element, &bytes);
   frame_buf.reset(representable ? new (std::nothrow) uint32_t[std::max<size_t>(bytes / 4, 1)]() : nullptr);
   // Without a buffer the toolkit gets an empty screen: the few pixels it
   // still sends fall outside it, and no fill runs over the asked-for size.
   width = frame_buf ? w : 0;
   height = frame_buf ? h : 0;

   // A second init starts over, with both texts empty as at load.
   std::memset(gui_message, 0, sizeof gui_message);
   std::memset(gui_footer, 0, sizeof gui_footer);

   UI_Init(&gui, UserPixelSetFunction, width, height);
   UI_FontSelect(&FONT_8X8);
   UI_ConsoleSetBackcolor(body_color);

   UI_WindowCreate(&gui_window, gui_objbuf_wnd, 3, gui_window_callback);
   UI_WindowSetForeColor(&gui_window, text_color);
   UI_WindowSetBackColor(&gui_window, body_color);
   UI_WindowSetTitleColor(&gui_window, title_color);
   UI_WindowSetXStart(&gui_window, 0);
   UI_WindowSetYStart(&gui_window, 0);
   UI_WindowSetXEnd(&gui_window, width - 1);
   UI_WindowSetYEnd(&gui_window, height - 1);

   const int32_t inner_w = UI_WindowGetInnerWidth(&gui_window);
   const int32_t inner_h = UI_WindowGetInnerHeight(&gui_window);
   UI_TextboxCreate(&gui_window, &gui_textbox, message_id, 0, 0, inner_w - 1, inner_h - 1);
   UI_TextboxSetAlignment(&gui_window, message_id, centred);
   // Two text rows along the bottom of the body.
   UI_TextboxCreate(&gui_window, &gui_textbox_footer, footer_id, 0, inner_h - 2 * gui.font.char_height,
                    inner_w - 1, inner_h - 1);
   UI_TextboxSetAlignment(&gui_window, footer_id, centred);

   UI_WindowShow(&gui_window);
}

void gui_set_window_title(const char *title)
{
   UI_WindowSetTitleText(&gui_window, title);
   UI_WindowSetTitleTextAlignment(&gui_window, centred);
}

void gui_set_message(const char *text)
{
   set_text(gui_message, message_id, text);
}

void gui_set_footer(const char *text)
{
   set_text(gui_footer, footer_id, text);
}

void gui_draw(void)
{
   // Setting a text again marks its box, so both boxes repaint every frame.
   if (gui_message[0] != '\0')
      UI_TextboxSetText(&gui_window, message_id, gui_message);
   if (gui_footer[0] != '\0')
      UI_TextboxSetText(&gui_window, footer_id, gui_footer);
   UI_Update();
}

uint32_t *gui_get_framebuffer(void)
{
   return frame_buf.get();
}

void gui_window_resize(int x_start, int y_start, int x_end, int y_end)
{
   UI_WindowResize(&gui_window, x_start, y_start, x_end, y_end);
}

void UserPixelSetFunction(int32_t x, int32_t y, UI_Color colour)
{
   // The toolkit does not clip; this is where off-frame pixels stop.
   if (x < 0 || y < 0 || x >= width || y >= height)
      return;
   frame_buf[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = colour;
}

void gui_window_callback(UI_Message *) {}

} // extern "C"
