#ifndef KOVRA_HOST_OVERLAY_H
#define KOVRA_HOST_OVERLAY_H

// The window's own note over the plug-in's picture: what the drive is
// doing while no frame comes ("Reading the disc…"), or why nothing plays.
// Only the window shows it; what the host records never holds it.

#include <cstdint>
#include <span>
#include <string_view>

namespace kovra_host {

// Draws text over an XRGB8888 picture of width by height pixels, packed
// rows, in place: the picture dimmed to a quarter of its brightness and a
// framed box in its middle holding the text in the 8x8 font, broken into
// lines at blanks to fit the width. text is UTF-8; printable ASCII and
// the ellipsis "…" are drawn, any other character as '?'. Whatever does
// not fit a small picture is cut off.
void draw_overlay(std::span<uint32_t> pixels, unsigned width, unsigned height, std::string_view text);

} // namespace kovra_host

#endif
