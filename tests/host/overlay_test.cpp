// The window's note over a picture: its pixels, its lines, and pictures
// too small to hold it.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "golden.h"
#include "overlay.h"
#include "png_file.h"

namespace {

using discara_test::Picture;

Picture filled(unsigned width, unsigned height, uint32_t color)
{
   return {width, height, std::vector<uint32_t>(size_t(width) * height, color)};
}

Picture with_note(Picture picture, const std::string &note)
{
   kovra_host::draw_overlay(picture.pixels, picture.width, picture.height, note);
   return picture;
}

// The rows that hold the note's white text.
unsigned text_rows(const Picture &p)
{
   unsigned rows = 0;
   for (unsigned y = 0; y < p.height; y++)
      for (unsigned x = 0; x < p.width; x++)
         if (p.pixels[size_t(y) * p.width + x] == 0xFFFFFF)
         {
            rows++;
            break;
         }
   return rows;
}

// The columns between the leftmost and the rightmost white pixel.
unsigned text_width(const Picture &p)
{
   unsigned left = p.width, right = 0;
   for (unsigned y = 0; y < p.height; y++)
      for (unsigned x = 0; x < p.width; x++)
         if (p.pixels[size_t(y) * p.width + x] == 0xFFFFFF)
         {
            left = std::min(left, x);
            right = std::max(right, x);
         }
   return left > right ? 0 : right - left + 1;
}

TEST(Overlay, NotesLookAsReviewed)
{
   struct Case
   {
      const char *golden;
      const char *note;
   };
   const Case cases[] = {
      {"overlay-reading.png", "Reading the disc\u2026"},
      {"overlay-wrapped.png", "every read of the disc in drive 0 failed, though the disc has audio tracks"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.golden);
      EXPECT_TRUE(
         discara_test::matches_golden_picture(c.golden, with_note(filled(320, 240, 0x808080), c.note)));
   }
}

TEST(Overlay, DimsThePictureAroundTheBox)
{
   const Picture p = with_note(filled(320, 240, 0xFFFFFF), "No disc in drive 0 (/dev/sg0)");
   EXPECT_EQ(p.pixels[0], 0x3F3F3Fu);
   EXPECT_EQ(p.pixels.back(), 0x3F3F3Fu);
   // One line of the 8x8 font.
   EXPECT_EQ(text_rows(p), 8u);
}

TEST(Overlay, LongNotesBreakAtBlanksToFitThePicture)
{
   struct Case
   {
      const char *note;
      unsigned width;
      unsigned lines;
   };
   const Case cases[] = {
      {"The disc has no audio tracks", 320, 1},
      {"The disc has no audio tracks", 160, 2},
      {"The disc has no audio tracks", 100, 4},
      {"averyveryverylongwordthatfitsnowhere", 160, 3}, // split where no blank is: 17, 17 and 2
      // 160 pixels hold 17 characters: two words with a blank fill a line
      // exactly; a character more breaks it.
      {"abcdefgh abcdefgh", 160, 1},
      {"abcdefgh abcdefghi", 160, 2},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.note) + " in " + std::to_string(c.width));
      const Picture p = with_note(filled(c.width, 120, 0), c.note);
      // Lines are 8 rows and 3 apart; lower-case letters leave a row or two
      // of their glyph empty.
      const unsigned rows = text_rows(p);
      EXPECT_GE(rows, 5 * c.lines);
      EXPECT_LE(rows, 8 * c.lines);
      EXPECT_LE(text_width(p), c.width - 2 * 11);
   }
}

TEST(Overlay, CharactersTheFontLacksAreQuestionMarks)
{
   const Picture question = with_note(filled(64, 32, 0), "a?b");
   for (const char *odd : {"a\xff"
                           "b",
                           "a\xc3\xa9"
                           "b",
                           "a\xe2\x82"
                           "b"})
   {
      SCOPED_TRACE(odd);
      EXPECT_TRUE(discara_test::same_picture(with_note(filled(64, 32, 0), odd), question));
   }
}

TEST(Overlay, SmallPicturesAreDrawnWithinTheirBounds)
{
   for (const auto &[w, h] : std::vector<std::pair<unsigned, unsigned>>{{1, 1}, {7, 3}, {40, 8}, {320, 1}})
   {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      Picture p = filled(w, h, 0x123456);
      p.pixels.push_back(0xABCDEF); // one pixel past the picture, untouched
      kovra_host::draw_overlay(p.pixels, w, h, "Reading the disc\u2026");
      EXPECT_EQ(p.pixels.back(), 0xABCDEFu);
   }
   // A picture larger than its pixels is left alone.
   std::vector<uint32_t> short_of(10, 0x123456);
   kovra_host::draw_overlay(short_of, 4, 4, "x");
   EXPECT_EQ(short_of, std::vector<uint32_t>(10, 0x123456));
}

} // namespace
