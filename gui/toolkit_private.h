#ifndef DISCARA_GUI_TOOLKIT_PRIVATE_H
#define DISCARA_GUI_TOOLKIT_PRIVATE_H

// Shared by the toolkit's sources only: the current context and the
// unchecked pixel path the drawing loops use once they have checked it.

#include "gui/toolkit.h"

namespace ui_detail {

// The current context: null until the first UI_Init. Every toolkit
// operation works on the context this points to.
extern UI_Gui *gui;

inline void plot(int32_t x, int32_t y, UI_Color colour) { gui->set_pixel(x, y, colour); }

// Calls an enabled accelerator of slot 0 or 1; false means the software
// path has to draw the shape.
bool accelerated(uint8_t slot, int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);

}  // namespace ui_detail

#endif
