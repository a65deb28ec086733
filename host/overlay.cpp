// The window's note, drawn in the toolkit's 8x8 font straight into a copy
// of the picture.

#include "overlay.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "toolkit.h"

namespace kovra_host {

namespace {

constexpr int kGlyph = 8;   // a glyph is 8 by 8 pixels
constexpr int kLineGap = 3; // pixels between lines
constexpr int kPadding = 6; // between the box's frame and its text
constexpr int kMargin = 4;  // the least picture left around the box
constexpr uint32_t kTextColor = 0x00FFFFFF;
constexpr uint32_t kBoxColor = 0x00182030;
constexpr uint32_t kFrameColor = 0x00CCCCCC;

// One glyph: the font's byte rows, bit 0 the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyph>;

// The font is code page 437, which has no ellipsis: three dots on the
// baseline row, as wide as a letter.
constexpr Glyph kEllipsis = {0, 0, 0, 0, 0, 0, 0x2A, 0};
constexpr char32_t kEllipsisCode = 0x2026;

Glyph glyph_of(char32_t c)
{
   if (c == kEllipsisCode)
      return kEllipsis;
   const unsigned index = c >= 0x20 && c < 0x7F ? unsigned(c) : unsigned('?');
   Glyph g;
   std::copy_n(font_8x8 + index * kGlyph, kGlyph, g.begin());
   return g;
}

// UTF-8 to code points. A broken sequence (a stray byte, a sequence cut
// short) is one character of its own, drawn as '?'.
std::u32string decode(std::string_view text)
{
   std::u32string out;
   for (size_t i = 0; i < text.size();)
   {
      const auto b = static_cast<unsigned char>(text[i]);
      const size_t length = b < 0x80           ? 1
                            : (b >> 5) == 0x6  ? 2
                            : (b >> 4) == 0xE  ? 3
                            : (b >> 3) == 0x1E ? 4
                                               : 0;
      char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
      size_t taken = 1;
      while (taken < length && i + taken < text.size() &&
             (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80)
         c = (c << 6) | (static_cast<unsigned char>(text[i + taken++]) & 0x3F);
      out.push_back(length > 0 && taken == length ? c : U'?');
      i += taken;
   }
   return out;
}

// Breaks the text at blanks into lines of at most width characters; a word
// longer than a line is split.
std::vector<std::u32string> lines_of(const std::u32string &text, size_t width)
{
   std::vector<std::u32string> lines;
   std::u32string line;
   size_t at = 0;
   while (at < text.size())
   {
      while (at < text.size() && text[at] == U' ')
         at++;
      size_t end = at;
      while (end < text.size() && text[end] != U' ')
         end++;
      std::u32string word = text.substr(at, end - at);
      at = end;
      if (word.empty())
         break;
      if (!line.empty() && line.size() + 1 + word.size() > width)
      {
         lines.push_back(line);
         line.clear();
      }
      while (word.size() > width)
      {
         lines.push_back(word.substr(0, width));
         word.erase(0, width);
      }
      line += (line.empty() ? U"" : U" ") + word;
   }
   if (!line.empty())
      lines.push_back(line);
   return lines;
}

class Canvas
{
public:
   Canvas(std::span<uint32_t> pixels, int width, int height) : pixels_(pixels), width_(width), height_(height)
   {}

   void put(int x, int y, uint32_t color)
   {
      if (x >= 0 && y >= 0 && x < width_ && y < height_)
         pixels_[size_t(y) * size_t(width_) + size_t(x)] = color;
   }

   void fill(int x0, int y0, int x1, int y1, uint32_t color)
   {
      for (int y = std::max(y0, 0); y <= std::min(y1, height_ - 1); y++)
         for (int x = std::max(x0, 0); x <= std::min(x1, width_ - 1); x++)
            pixels_[size_t(y) * size_t(width_) + size_t(x)] = color;
   }

   void text(int x, int y, const std::u32string &line)
   {
      for (char32_t c : line)
      {
         const Glyph g = glyph_of(c);
         for (int row = 0; row < kGlyph; row++)
            for (int col = 0; col < kGlyph; col++)
               if (g[size_t(row)] & (1u << col))
                  put(x + col, y + row, kTextColor);
         x += kGlyph;
      }
   }

private:
   std::span<uint32_t> pixels_;
   int width_;
   int height_;
};

} // namespace

void draw_overlay(std::span<uint32_t> pixels, unsigned width, unsigned height, std::string_view text)
{
   if (width == 0 || height == 0 || pixels.size() < size_t(width) * height || width > 1u << 15 ||
       height > 1u << 15)
      return;
   // Each channel a quarter; the top byte, which carries nothing, cleared.
   for (uint32_t &p : pixels.first(size_t(width) * height))
      p = p >> 2 & 0x003F3F3F;

   const int w = int(width);
   const int h = int(height);
   const int room = std::max(1, (w - 2 * (kMargin + 1 + kPadding)) / kGlyph);
   const auto lines = lines_of(decode(text), size_t(room));
   if (lines.empty())
      return;
   size_t longest = 0;
   for (const auto &line : lines)
      longest = std::max(longest, line.size());
   const int text_width = int(longest) * kGlyph;
   const int text_height = int(lines.size()) * (kGlyph + kLineGap) - kLineGap;
   const int x = (w - text_width) / 2;
   const int y = (h - text_height) / 2;

   Canvas canvas(pixels, w, h);
   const int edge = kPadding + 1;
   canvas.fill(x - edge, y - edge, x + text_width - 1 + edge, y + text_height - 1 + edge, kFrameColor);
   canvas.fill(x - kPadding, y - kPadding, x + text_width - 1 + kPadding, y + text_height - 1 + kPadding,
               kBoxColor);
   for (size_t i = 0; i < lines.size(); i++)
   {
      const auto &line = lines[i];
      // Each line centred in the box.
      const int line_x = x + (text_width - int(line.size()) * kGlyph) / 2;
      canvas.text(line_x, y + int(i) * (kGlyph + kLineGap), line);
   }
}

} // namespace kovra_host
