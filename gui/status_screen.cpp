// The player's status screen: a thin layer over the toolkit that owns the
// frame buffer and every record the toolkit draws from.

#include "status_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr UI_Color kTextColor = 0xC5C8C6;
constexpr UI_Color kBodyColor = 0x1D1F21;
constexpr UI_Color kTitleColor = 0x5F819D;
constexpr uint8_t kCentred = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;
constexpr uint8_t kMessageId = 0;
constexpr uint8_t kFooterId = 1;
constexpr size_t kTextCapacity = 4096;

std::unique_ptr<uint32_t[]> frame_buf;
int width = 0;
int height = 0;

UI_Gui gui;
UI_Object gui_objbuf_wnd[3];
UI_Window gui_window;
UI_Textbox gui_textbox;
UI_Textbox gui_textbox_footer;
char gui_message[kTextCapacity];
char gui_footer[kTextCapacity];
// The length of each text: every byte behind it is zero.
size_t gui_message_length = 0;
size_t gui_footer_length = 0;

// The buffer ends up as clearing all of it and printing the text into it
// would leave it, at the cost of the bytes that change.
void set_text(char (&buffer)[kTextCapacity], size_t &length, uint8_t id, const char *text)
{
   const size_t n = text != nullptr ? strnlen(text, kTextCapacity - 1) : 0;
   if (n != 0)
      std::memmove(buffer, text, n); // the text may be the buffer itself
   if (length > n)
      std::memset(buffer + n, 0, length - n);
   buffer[n] = '\0';
   length = n;
   UI_TextboxSetText(&gui_window, id, buffer);
}

// Eight pixels in one store where the machine has them.
using PixelOctet = uint32_t __attribute__((vector_size(32)));

void store_octet(uint32_t *at, const PixelOctet &octet)
{
   std::memcpy(at, &octet, sizeof octet);
}

// 64 pixels as eight stores back to back. Written out rather than left to
// the loop optimizer: gcc unrolls a loop of eight octets at -O3 but not at
// -O2, where each store then costs a compare and a branch besides.
inline void store_block(uint32_t *at, const PixelOctet &octet)
{
   store_octet(at, octet);
   store_octet(at + 8, octet);
   store_octet(at + 16, octet);
   store_octet(at + 24, octet);
   store_octet(at + 32, octet);
   store_octet(at + 40, octet);
   store_octet(at + 48, octet);
   store_octet(at + 56, octet);
}

// A row of 8 to 63 pixels.
inline void fill_narrow_row(uint32_t *row, size_t count, const PixelOctet &octet)
{
   for (size_t i = 0; i + 8 < count; i += 8)
      store_octet(row + i, octet);
   store_octet(row + count - 8, octet); // over pixels already stored
}

// A row of 64 pixels or more.
inline void fill_wide_row(uint32_t *row, size_t count, const PixelOctet &octet)
{
   size_t i = 0;
   for (; i + 64 <= count; i += 64)
      store_block(row + i, octet);
   // The rest as one more block of 64 that ends on the row's end, over
   // pixels already stored.
   if (i < count)
      store_block(row + count - 64, octet);
}

// Rows of count pixels, stride pixels apart. Built for the wide stores the
// machine has.
//
// Every row has the same width, so the way to store one is chosen once and
// the octet built once, outside the row loop: gcc moves both out of the
// loop itself at -O3 (unswitching), not at -O2, and there a frame's upright
// lines, a pixel wide and hundreds of rows tall, paid for the choice on
// every row.
__attribute__((target_clones("avx2", "default"))) void fill_rows(uint32_t *first, size_t stride, size_t rows,
                                                                 size_t count, uint32_t colour)
{
   if (count < 8)
   {
      for (size_t r = 0; r < rows; ++r, first += stride)
         for (size_t i = 0; i < count; ++i)
            first[i] = colour;
      return;
   }
   const PixelOctet octet = PixelOctet{} + colour;
   if (count < 64)
      for (size_t r = 0; r < rows; ++r, first += stride)
         fill_narrow_row(first, count, octet);
   else
      for (size_t r = 0; r < rows; ++r, first += stride)
         fill_wide_row(first, count, octet);
}

// The part of [a, b] (either order) inside [0, limit - 1]; false if none.
[[nodiscard]] bool clip(int32_t a, int32_t b, int limit, size_t &lo, size_t &hi)
{
   const int64_t first = std::max<int64_t>(std::min(a, b), 0);
   const int64_t last = std::min<int64_t>(std::max(a, b), int64_t{limit} - 1);
   if (first > last)
      return false;
   lo = static_cast<size_t>(first);
   hi = static_cast<size_t>(last);
   return true;
}

} // namespace

extern "C" {

UI_Result gui_accel_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour)
{
   // Only the part inside the frame lands, as with the pixel writer.
   size_t left = 0, right = 0, top = 0, bottom = 0;
   if (!clip(x1, x2, width, left, right) || !clip(y1, y2, height, top, bottom))
      return UI_OK;
   const size_t stride = static_cast<size_t>(width);
   fill_rows(frame_buf.get() + top * stride + left, stride, bottom - top + 1, right - left + 1, colour);
   return UI_OK;
}

UI_Result gui_accel_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour)
{
   // A level or upright line is a rectangle one pixel thick; slanted lines
   // are the toolkit's.
   if (x1 != x2 && y1 != y2)
      return UI_FAIL;
   return gui_accel_fill(x1, y1, x2, y2, colour);
}

} // extern "C"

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
   // An array new of more elements than any object can hold throws even
   // in its nothrow form, so such a size gets no buffer without asking.
   const size_t pixels = std::max<size_t>(bytes / 4, 1);
   const bool allocatable = representable && pixels <= size_t(PTRDIFF_MAX) / sizeof(uint32_t);
   frame_buf.reset(allocatable ? new (std::nothrow) uint32_t[pixels]() : nullptr);
   // Without a buffer the toolkit gets an empty screen: the few pixels it
   // still sends fall outside it, and no fill runs over the asked-for size.
   width = frame_buf ? w : 0;
   height = frame_buf ? h : 0;

   // A second init starts over, with both texts empty as at load.
   std::memset(gui_message, 0, sizeof gui_message);
   std::memset(gui_footer, 0, sizeof gui_footer);
   gui_message_length = 0;
   gui_footer_length = 0;

   UI_Init(&gui, UserPixelSetFunction, width, height);
   // Lines, fills and glyphs go straight into the frame buffer, exactly
   // where the pixel writer would put them.
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(gui_accel_line));
   UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(gui_accel_fill));
   UI_SurfaceSet(frame_buf.get(), width, height, width);
   UI_FontSelect(&FONT_8X8);
   UI_ConsoleSetBackcolor(kBodyColor);

   UI_WindowCreate(&gui_window, gui_objbuf_wnd, 3, gui_window_callback);
   UI_WindowSetForeColor(&gui_window, kTextColor);
   UI_WindowSetBackColor(&gui_window, kBodyColor);
   UI_WindowSetTitleColor(&gui_window, kTitleColor);
   UI_WindowSetXStart(&gui_window, 0);
   UI_WindowSetYStart(&gui_window, 0);
   UI_WindowSetXEnd(&gui_window, width - 1);
   UI_WindowSetYEnd(&gui_window, height - 1);

   const int32_t inner_w = UI_WindowGetInnerWidth(&gui_window);
   const int32_t inner_h = UI_WindowGetInnerHeight(&gui_window);
   UI_TextboxCreate(&gui_window, &gui_textbox, kMessageId, 0, 0, inner_w - 1, inner_h - 1);
   UI_TextboxSetAlignment(&gui_window, kMessageId, kCentred);
   // Two text rows along the bottom of the body.
   UI_TextboxCreate(&gui_window, &gui_textbox_footer, kFooterId, 0, inner_h - 2 * gui.font.char_height,
                    inner_w - 1, inner_h - 1);
   UI_TextboxSetAlignment(&gui_window, kFooterId, kCentred);

   UI_WindowShow(&gui_window);
}

void gui_set_window_title(const char *title)
{
   UI_WindowSetTitleText(&gui_window, title);
   UI_WindowSetTitleTextAlignment(&gui_window, kCentred);
}

void gui_set_message(const char *text)
{
   set_text(gui_message, gui_message_length, kMessageId, text);
}

void gui_set_footer(const char *text)
{
   set_text(gui_footer, gui_footer_length, kFooterId, text);
}

void gui_draw(void)
{
   // Setting a text again marks its box, so both boxes repaint every frame.
   if (gui_message[0] != '\0')
      UI_TextboxSetText(&gui_window, kMessageId, gui_message);
   if (gui_footer[0] != '\0')
      UI_TextboxSetText(&gui_window, kFooterId, gui_footer);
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
