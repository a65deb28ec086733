// Toolkit text, windows and text boxes drawn into a small frame buffer:
// positions anywhere in the signed 32-bit range, spacings of either sign,
// fonts of odd shapes. Extents stay small, since the toolkit draws every
// pixel of an area through the callback and a wide area only takes long.

#include "fuzz_input.h"
#include "toolkit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using discara_fuzz::FuzzInput;

// Each input is played as a script of at most 24 toolkit calls on one window, four object slots
// and one current font, with pixels landing in a small static frame. A step reads an opcode byte
// and then its arguments from where the previous step stopped. Strings, boxes and the custom font
// live outside the loop, because later updates draw from them. Once a window exists, a last show
// and update always run, so changes left pending by the final steps still get their chance to be
// painted.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
std::array<UI_Color, kWidth * kHeight> g_frame;

void set_pixel(int32_t x, int32_t y, UI_Color colour)
{
   // The test comes before the index is formed, since the toolkit passes coordinates on unclipped.
   // (3, 2) lands at 2 * 64 + 3 = 131, while x = 64 would spill into the next row.
   if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
      g_frame[static_cast<std::size_t>(y) * kWidth + x] = colour;
}

void on_message(UI_Message *) {}

int32_t saturate(int64_t v)
{
   return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A start anywhere and an end a little way from it, either side.
std::pair<int32_t, int32_t> span(FuzzInput &in)
{
   const int32_t start = in.coordinate();
   // Added in 64 bits because a start near either limit would overflow int32_t. A draw of 0 puts
   // the end at start - 16, before the start; a draw of 160 puts it at start + 144.
   return {start, saturate(int64_t{start} + static_cast<int64_t>(in.below_or_at(160)) - 16)};
}

UI_Area area(FuzzInput &in)
{
   const auto [xs, xe] = span(in);
   const auto [ys, ye] = span(in);
   return {xs, ys, xe, ye};
}

// A font of fuzzed cell size, range and widths, its glyph table exactly as
// large as that shape needs.
struct FuzzFont
{
   std::vector<uint8_t> glyphs;
   std::vector<uint8_t> widths;
   UI_Font font{};

   void make(FuzzInput &in)
   {
      font.kind = in.byte() % 3 == 0 ? UI_FONT_8BPP : UI_FONT_1BPP;
      // Taking 2 off lets zero and negative cell sizes occur.
      font.char_width = static_cast<int32_t>(in.below_or_at(20)) - 2;
      font.char_height = static_cast<int32_t>(in.below_or_at(20)) - 2;
      font.first_char = in.byte();
      // Keeps the range from running backwards: 200 followed by 50 gives last_char 200 and one
      // code, where the subtraction below would otherwise become a huge size.
      font.last_char = std::max<uint32_t>(font.first_char, in.byte());
      const std::size_t codes = font.last_char - font.first_char + 1;
      // Bytes per glyph row: a width of 9 takes 2 bytes at one bit per pixel and 9 at eight.
      // Non-positive widths are caught before the cast, which would make them enormous.
      const std::size_t row = font.char_width <= 0 ? 0
                              : font.kind == UI_FONT_1BPP
                                 ? (static_cast<std::size_t>(font.char_width) + 7) / 8
                                 : static_cast<std::size_t>(font.char_width);
      const std::size_t rows = font.char_height <= 0 ? 0 : static_cast<std::size_t>(font.char_height);
      // The extra byte keeps the table non-empty when a row or column count is 0. Three codes of 9
      // x 10 at one bit per pixel give 3 * 10 * 2 + 1 = 61.
      glyphs.assign(codes * rows * row + 1, 0);
      for (uint8_t &g : glyphs)
         g = in.byte();
      font.glyphs = glyphs.data();
      // Cleared first, as an earlier call may have left a pointer to widths sized for another
      // range.
      font.widths = nullptr;
      if (in.flag())
      {
         widths.assign(codes, 0);
         for (uint8_t &w : widths)
            w = in.byte() % 24;
         font.widths = widths.data();
      }
   }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FuzzInput in(data, size);
   static UI_Gui gui;
   // UI_Init keeps touch, flags and some other fields, so the context is wiped here to make each
   // input start alike.
   gui = UI_Gui{};
   UI_Init(&gui, set_pixel, kWidth, kHeight);
   FuzzFont custom;
   const UI_Font *font = &FONT_8X8;
   UI_FontSelect(font);

   UI_Object objects[4]{};
   UI_Window wnd{};
   UI_Textbox boxes[4]{};
   std::string texts[4];
   std::string title;
   std::string scratch;
   if (UI_WindowCreate(&wnd, objects, 4, on_message) != UI_OK)
      return 0;

   for (int step = 0; step < 24 && !in.empty(); ++step)
   {
      switch (in.byte() % 14)
      {
      case 0:
         custom.make(in);
         font = &custom.font;
         UI_FontSelect(font);
         break;
      case 1:
         UI_FontSetHSpace(static_cast<int8_t>(in.byte()));
         UI_FontSetVSpace(static_cast<int8_t>(in.byte()));
         break;
      case 2:
      {
         const int32_t x = in.coordinate();
         const int32_t y = in.coordinate();
         UI_PutChar(in.byte(), x, y, in.integral<UI_Color>(), in.integral<UI_Color>());
         break;
      }
      case 3:
      {
         const int32_t x = in.coordinate();
         const int32_t y = in.coordinate();
         scratch = in.text(64);
         UI_PutString(x, y, scratch.c_str());
         break;
      }
      case 4:
      {
         const UI_Area a = area(in);
         UI_ConsoleSetArea(a.x_start, a.y_start, a.x_end, a.y_end);
         scratch = in.text(64);
         UI_ConsolePutString(scratch.c_str());
         break;
      }
      case 5:
      {
         scratch = in.text(64);
         UI_Text text{};
         text.str = scratch.c_str();
         text.font = font;
         text.area = area(in);
         text.forecolor = in.integral<UI_Color>();
         text.backcolor = in.integral<UI_Color>();
         text.alignment = in.byte();
         text.h_space = in.coordinate();
         text.v_space = in.coordinate();
         _UI_PutText(&text);
         break;
      }
      case 6:
      {
         const UI_Area a = area(in);
         UI_WindowResize(&wnd, a.x_start, a.y_start, a.x_end, a.y_end);
         break;
      }
      case 7:
         title = in.text(48);
         UI_WindowSetTitleText(&wnd, in.flag() ? nullptr : title.c_str());
         UI_WindowSetTitleHeight(&wnd, in.byte());
         UI_WindowSetTitleTextAlignment(&wnd, in.byte());
         UI_WindowSetTitleTextHSpace(&wnd, static_cast<int8_t>(in.byte()));
         UI_WindowSetTitleTextVSpace(&wnd, static_cast<int8_t>(in.byte()));
         UI_WindowSetTitleTextFont(&wnd, font);
         UI_WindowSetStyle(&wnd, in.byte());
         break;
      case 8:
      {
         const uint8_t id = in.byte() % 4;
         const UI_Area a = area(in);
         UI_TextboxCreate(&wnd, &boxes[id], id, a.x_start, a.y_start, a.x_end, a.y_end);
         UI_TextboxShow(&wnd, id);
         break;
      }
      case 9:
      {
         const uint8_t id = in.byte() % 4;
         // Assigning can move the characters, so the new pointer is handed over in this same step,
         // before an update could draw the old one.
         texts[id] = in.text(96);
         UI_TextboxSetText(&wnd, id, texts[id].c_str());
         UI_TextboxSetFont(&wnd, id, font);
         UI_TextboxSetAlignment(&wnd, id, in.byte());
         break;
      }
      case 10:
      {
         const uint8_t id = in.byte() % 4;
         UI_TextboxSetHSpace(&wnd, id, static_cast<int8_t>(in.byte()));
         UI_TextboxSetVSpace(&wnd, id, static_cast<int8_t>(in.byte()));
         break;
      }
      case 11:
      {
         const uint8_t id = in.byte() % 4;
         // A delete is refused while the box is shown or still waiting to be erased, so it takes a
         // hide and an update in earlier steps to succeed.
         if (in.flag())
            UI_TextboxHide(&wnd, id);
         else
            UI_TextboxDelete(&wnd, id);
         break;
      }
      case 12:
         if (in.flag())
            UI_WindowShow(&wnd);
         else
            UI_WindowAlert(&wnd);
         break;
      default:
         UI_Update();
         break;
      }
   }
   UI_WindowShow(&wnd);
   UI_Update();
   return 0;
}
