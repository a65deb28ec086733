#ifndef DISCARA_GUI_STATUS_SCREEN_H
#define DISCARA_GUI_STATUS_SCREEN_H

/* The player's status screen: one full-frame window titled by the player,
 * a message box centred in its body and a footer line along its bottom,
 * drawn by the toolkit into a frame buffer this module owns. All state is
 * static and lives as long as the library. */

#include <stdint.h>

#include "toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates the zero-filled frame buffer (width x height XRGB8888 pixels,
 * rows width pixels apart) and sets up the toolkit, the window and its two
 * text boxes. Nothing is painted until the first gui_draw. */
void gui_init(int width, int height, int bytes_per_pixel);

/* The title is referenced, not copied: it must outlive the window. */
void gui_set_window_title(const char *title);

/* Copy the text (at most 4095 bytes of it) and mark the box for repainting. */
void gui_set_message(const char *text);
void gui_set_footer(const char *text);

/* Repaints both non-empty boxes (and, the first time, the whole window). */
void gui_draw(void);

/* The frame buffer; owned by this module, never freed while the library is
 * loaded. Null when the allocation failed. */
uint32_t *gui_get_framebuffer(void);

void gui_window_resize(int x_start, int y_start, int x_end, int y_end);

/* The toolkit's pixel-set callback: pixels outside the frame are dropped. */
void UserPixelSetFunction(int32_t x, int32_t y, UI_Color colour);

/* The toolkit's line and fill accelerators (slots 0 and 1), registered by
 * gui_init: they store the part of the shape inside the frame straight
 * into the frame buffer, the same pixels the pixel writer would store.
 * The fill takes its corners in either order; the line draws level and
 * upright lines and answers UI_FAIL for any other, which the toolkit then
 * draws itself. */
UI_Result gui_accel_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);
UI_Result gui_accel_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);

/* The window's message callback; the status screen has nothing to react to. */
void gui_window_callback(UI_Message *msg);

#ifdef __cplusplus
}
#endif

#endif
