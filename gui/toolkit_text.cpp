// Fonts, the glyph renderer, free text, the console and aligned text.

#include "toolkit.h"
#include "toolkit_private.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

using ui_detail::gui;

extern "C" const UI_Font FONT_8X8 = {
   font_8x8, UI_FONT_1BPP, 8, 8, 0, 255, nullptr,
};

namespace {

// Latin-1 letters and signs that code page 437 holds at other positions.
constexpr std::array<std::pair<uint8_t, uint8_t>, 8> kLatin1ToCp437 = {{
   {0xB0, 0xF8}, // degree
   {0xB5, 0xE6}, // micro
   {0xC4, 0x8E}, // A umlaut
   {0xD6, 0x99}, // O umlaut
   {0xDC, 0x9A}, // U umlaut
   {0xE4, 0x84}, // a umlaut
   {0xF6, 0x94}, // o umlaut
   {0xFC, 0x81}, // u umlaut
}};

// Every code to the one drawn for it: one look-up per character.
constexpr auto kRemap = [] {
   std::array<uint8_t, 256> codes{};
   for (size_t c = 0; c < codes.size(); ++c)
      codes[c] = static_cast<uint8_t>(c);
   for (const auto &[latin1, cp437] : kLatin1ToCp437)
      codes[latin1] = cp437;
   return codes;
}();

constexpr uint8_t remap(uint8_t c)
{
   return kRemap[c];
}

[[nodiscard]] bool in_range(const UI_Font &font, uint32_t c)
{
   return c >= font.first_char && c <= font.last_char;
}

// Drawn width of a code inside the font's range.
int32_t drawn_width(const UI_Font &font, uint32_t c)
{
   return font.widths != nullptr ? font.widths[c - font.first_char] : font.char_width;
}

// Advance of a code that may lie outside the range: the width table only
// covers the range, so such codes take the cell width.
int32_t advance_width(const UI_Font &font, uint32_t c)
{
   return in_range(font, c) ? drawn_width(font, c) : font.char_width;
}

// Positions are worked out in 64 bits; a pixel whose x or y no int32 can
// name is dropped, as the callback would drop a pixel off its surface.
[[nodiscard]] bool nameable(int64_t v)
{
   return v >= INT32_MIN && v <= INT32_MAX;
}

// Blend of an 8-bpp coverage byte: each channel (f * a + b * (256 - a)) / 256.
UI_Color blend(UI_Color fc, UI_Color bc, uint32_t a)
{
   UI_Color out = 0;
   for (int shift = 0; shift <= 16; shift += 8)
   {
      const uint32_t f = (fc >> shift) & 0xFF;
      const uint32_t b = (bc >> shift) & 0xFF;
      out |= ((f * a + b * (256 - a)) / 256) << shift;
   }
   return out;
}

// Paints every pixel of a glyph cell, row by row, through emit(x, y, colour).
template <typename Emit>
void render_glyph(const UI_Font &font, const uint8_t *glyph, int32_t w, int64_t x, int64_t y, UI_Color fc,
                  UI_Color bc, Emit emit)
{
   const int32_t h = font.char_height;
   if (font.kind == UI_FONT_1BPP)
   {
      const size_t bytes_per_row = (static_cast<size_t>(font.char_width) + 7) / 8;
      for (int32_t r = 0; r < h; ++r, glyph += bytes_per_row)
         for (int32_t col = 0; col < w; ++col)
         {
            const bool set = (glyph[col / 8] >> (col % 8)) & 1;
            emit(x + col, y + r, set ? fc : bc);
         }
      return;
   }
   // UI_FONT_8BPP: each byte is the coverage of the text colour.
   for (int32_t r = 0; r < h; ++r, glyph += font.char_width)
      for (int32_t i = 0; i < w; ++i)
         emit(x + i, y + r, blend(fc, bc, glyph[i]));
}

// For each byte of a 1-bpp glyph row, its eight pixels as all-ones masks
// where the bit is set: a row of eight is then two wide selects.
constexpr auto kBitMasks = [] {
   std::array<std::array<uint32_t, 8>, 256> masks{};
   for (size_t b = 0; b < masks.size(); ++b)
      for (size_t i = 0; i < 8; ++i)
         masks[b][i] = ((b >> i) & 1) ? 0xFFFFFFFFu : 0u;
   return masks;
}();

// Eight pixels of a glyph row, stored in one go.
using PixelOctet = uint32_t __attribute__((vector_size(32)));

// The usual case: a glyph of eight-pixel rows wholly inside the surface,
// one wide select and store per row. Built for the wide stores the machine
// has.
__attribute__((target_clones("avx2", "default"))) void
octet_rows(uint32_t *row, size_t stride, const uint8_t *glyph, int32_t h, UI_Color fc, UI_Color bc)
{
   const uint32_t d = fc ^ bc;
   const PixelOctet back = {bc, bc, bc, bc, bc, bc, bc, bc};
   const PixelOctet diff = {d, d, d, d, d, d, d, d};
   if (h == 8) // the built-in font's cell, laid out flat
   {
#pragma GCC unroll 8
      for (int32_t r = 0; r < 8; ++r, row += stride)
      {
         PixelOctet set;
         std::memcpy(&set, kBitMasks[glyph[r]].data(), sizeof set);
         const PixelOctet out = back ^ (diff & set);
         std::memcpy(row, &out, sizeof out);
      }
      return;
   }
   for (int32_t r = 0; r < h; ++r, row += stride)
   {
      PixelOctet set;
      std::memcpy(&set, kBitMasks[glyph[r]].data(), sizeof set);
      const PixelOctet out = back ^ (diff & set);
      std::memcpy(row, &out, sizeof out);
   }
}

// A glyph stored straight into the surface, with exactly the pixels the
// callback would store: those inside the surface.
void surface_glyph(const UI_Surface &surface, const UI_Font &font, const uint8_t *glyph, int32_t w, int64_t x,
                   int64_t y, UI_Color fc, UI_Color bc)
{
   const int32_t h = font.char_height;
   const size_t stride = static_cast<size_t>(surface.stride);
   const auto at = [&](int64_t px, int64_t py) {
      return surface.pixels + static_cast<size_t>(py) * stride + static_cast<size_t>(px);
   };
   if (font.kind == UI_FONT_1BPP && font.char_width == 8 && w == 8 && x >= 0 && y >= 0 &&
       x + 8 <= surface.width && y + h <= surface.height)
   {
      octet_rows(at(x, y), stride, glyph, h, fc, bc);
      return;
   }
   render_glyph(font, glyph, w, x, y, fc, bc, [&](int64_t px, int64_t py, UI_Color colour) {
      if (px >= 0 && py >= 0 && px < surface.width && py < surface.height)
         *at(px, py) = colour;
   });
}

// The glyph renderer behind every text path, at a 64-bit position.
void put_char(uint8_t c, int64_t x, int64_t y, UI_Color fc, UI_Color bc, const UI_Font *font)
{
   if (gui == nullptr || font == nullptr || font->glyphs == nullptr)
      return;
   const uint32_t code = remap(c);
   if (!in_range(*font, code) || font->char_width <= 0 || font->char_height <= 0)
      return;
   if (font->kind != UI_FONT_1BPP && font->kind != UI_FONT_8BPP)
      return;

   // A width table entry wider than the cell would read the next row.
   const int32_t w = std::min(drawn_width(*font, code), font->char_width);
   if (w <= 0)
      return;
   const size_t bytes_per_row = font->kind == UI_FONT_1BPP ? (static_cast<size_t>(font->char_width) + 7) / 8
                                                           : static_cast<size_t>(font->char_width);
   const uint8_t *glyph = font->glyphs + static_cast<size_t>(code - font->first_char) *
                                            static_cast<size_t>(font->char_height) * bytes_per_row;
   const int64_t x_end = x + w - 1;
   const int64_t y_end = y + font->char_height - 1;

   // The area slot takes the cell as one rectangle, so only a cell whose
   // corners an int32 can name goes there.
   const UI_Driver &area = gui->accel[UI_ACCEL_AREA];
   if ((area.flags & UI_ACCEL_ENABLED) && area.fn != nullptr && nameable(x) && nameable(y) &&
       nameable(x_end) && nameable(y_end))
   {
      auto open = reinterpret_cast<UI_AccelAreaFunction>(area.fn);
      UI_PixelPushFunction push = open(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                       static_cast<int32_t>(x_end), static_cast<int32_t>(y_end));
      if (push != nullptr)
      {
         render_glyph(*font, glyph, w, x, y, fc, bc,
                      [push](int64_t, int64_t, UI_Color colour) { push(colour); });
         return;
      }
   }
   if (gui->surface.pixels != nullptr)
   {
      surface_glyph(gui->surface, *font, glyph, w, x, y, fc, bc);
      return;
   }
   const UI_PixelSetFunction set_pixel = gui->set_pixel;
   render_glyph(*font, glyph, w, x, y, fc, bc, [set_pixel](int64_t px, int64_t py, UI_Color colour) {
      if (nameable(px) && nameable(py))
         set_pixel(static_cast<int32_t>(px), static_cast<int32_t>(py), colour);
   });
}

// A cursor or position that has run beyond the int32 range stays at its end.
int32_t saturate(int64_t v)
{
   return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

extern "C" {

void UI_FontSelect(const UI_Font *font)
{
   if (gui != nullptr && font != nullptr)
      gui->font = *font;
}

void UI_FontSetHSpace(int8_t space)
{
   if (gui != nullptr)
      gui->h_space = space;
}

void UI_FontSetVSpace(int8_t space)
{
   if (gui != nullptr)
      gui->v_space = space;
}

void _UI_PutChar(uint8_t c, int32_t x, int32_t y, UI_Color fc, UI_Color bc, const UI_Font *font)
{
   put_char(c, x, y, fc, bc, font);
}

void UI_PutChar(uint8_t c, int32_t x, int32_t y, UI_Color fc, UI_Color bc)
{
   if (gui != nullptr)
      _UI_PutChar(c, x, y, fc, bc, &gui->font);
}

void UI_PutString(int32_t x, int32_t y, const char *str)
{
   if (gui == nullptr || str == nullptr)
      return;
   const UI_Font &font = gui->font;
   int64_t xp = x;
   int64_t yp = y;
   for (const char *p = str; *p != '\0'; ++p)
   {
      const auto c = static_cast<uint8_t>(*p);
      if (!in_range(font, c))
         continue;
      if (c == '\n')
      {
         xp = gui->x_dim; // the next character opens a new line
         continue;
      }
      const int32_t cw = static_cast<uint8_t>(drawn_width(font, c));
      // A character that would end on the last column already wraps.
      if (xp + cw >= gui->x_dim)
      {
         xp = x;
         yp += int64_t{font.char_height} + gui->v_space;
      }
      put_char(c, xp, yp, gui->forecolor, gui->backcolor, &font);
      xp += cw + gui->h_space;
   }
}

void UI_ConsoleSetArea(int32_t x_start, int32_t y_start, int32_t x_end, int32_t y_end)
{
   if (gui == nullptr)
      return;
   gui->console.x_start = x_start;
   gui->console.y_start = y_start;
   gui->console.x_end = x_end;
   gui->console.y_end = y_end;
}

void UI_ConsoleSetForecolor(UI_Color colour)
{
   if (gui != nullptr)
      gui->console.forecolor = colour;
}

void UI_ConsoleSetBackcolor(UI_Color colour)
{
   if (gui != nullptr)
      gui->console.backcolor = colour;
}

void UI_ConsolePutString(const char *str)
{
   if (gui == nullptr || str == nullptr)
      return;
   UI_Console &con = gui->console;
   const UI_Font &font = gui->font;
   for (const char *p = str; *p != '\0'; ++p)
   {
      const auto c = static_cast<uint8_t>(*p);
      if (c == '\n')
      {
         con.cursor_x = gui->x_dim;
         continue;
      }
      const int64_t cw = advance_width(font, c);
      int64_t cursor_x = int64_t{con.cursor_x} + cw + gui->h_space;
      int64_t cursor_y = con.cursor_y;
      if (cursor_x + cw > con.x_end)
      {
         cursor_y += int64_t{font.char_height} + gui->v_space;
         cursor_x = con.x_start;
      }
      // No scrolling: a full console starts again on a cleared area.
      if (cursor_y + font.char_height > con.y_end)
      {
         cursor_x = con.x_start;
         cursor_y = con.y_start;
         UI_FillFrame(con.x_start, con.y_start, con.x_end, con.y_end, con.backcolor);
      }
      put_char(c, cursor_x, cursor_y, con.forecolor, con.backcolor, &font);
      con.cursor_x = saturate(cursor_x);
      con.cursor_y = saturate(cursor_y);
   }
}

void _UI_PutText(const UI_Text *text)
{
   if (gui == nullptr || text == nullptr || text->str == nullptr || text->font == nullptr ||
       text->font->glyphs == nullptr)
      return;
   const UI_Font &font = *text->font;
   const UI_Area &area = text->area;
   const int64_t h = font.char_height;
   // A rectangle exactly h rows tall is already too small.
   if (h > int64_t{area.y_end} - area.y_start)
      return;

   const std::string_view str(text->str);
   const int64_t lines = 1 + std::count(str.begin(), str.end(), '\n');

   int64_t yp = area.y_start;
   if (text->alignment & (UI_ALIGN_VCENTER | UI_ALIGN_BOTTOM))
   {
      const int64_t free = (int64_t{area.y_end} - area.y_start + 1) - lines * h - (lines - 1) * text->v_space;
      if (free < 0)
         return;
      yp += (text->alignment & UI_ALIGN_VCENTER) ? free / 2 : free;
   }

   size_t begin = 0;
   while (begin <= str.size())
   {
      size_t end = str.find('\n', begin);
      if (end == std::string_view::npos)
         end = str.size();
      const std::string_view line = str.substr(begin, end - begin);

      int64_t width = -int64_t{text->h_space};
      for (const char ch : line)
      {
         const auto c = static_cast<uint8_t>(ch);
         if (in_range(font, c))
            width += int64_t{drawn_width(font, c)} + text->h_space;
      }
      const int64_t free = (int64_t{area.x_end} - area.x_start + 1) - width;
      // Lines above stay drawn; this one and all below are cut.
      if (free < 0)
         return;

      int64_t xp = area.x_start;
      if (text->alignment & UI_ALIGN_LEFT)
         xp += 0;
      else if (text->alignment & UI_ALIGN_HCENTER)
         xp += free / 2;
      else
         xp += free;

      for (const char ch : line)
      {
         const auto c = static_cast<uint8_t>(ch);
         if (!in_range(font, c) && font.widths != nullptr)
            continue; // the width table cannot size it: no draw, no advance
         put_char(c, xp, yp, text->forecolor, text->backcolor, &font);
         xp += int64_t{advance_width(font, c)} + text->h_space;
      }
      yp += h + text->v_space;
      begin = end + 1;
   }
}

} // extern "C"
