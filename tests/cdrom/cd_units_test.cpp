// The CD units and "cdrom://" names the backend and the player share.

#include "cd_units.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "cdrom.h"
#include "vfs_implementation_cdrom.h"

namespace {

using cd_units::Msf;

// Unlike disc block addresses, these counts have no 150-frame offset: frame 150 is 0:02:00. The
// cd_units functions and the cdrom_ functions must agree on each row, and the last row is the
// highest address an eight-bit minute can hold.
TEST(CdUnits, FrameCountsAndAddressesRoundTrip)
{
   struct Case
   {
      uint32_t frames;
      Msf msf;
   };
   const Case cases[] = {
      {0, {0, 0, 0}},      {74, {0, 0, 74}},  {75, {0, 1, 0}},      {150, {0, 2, 0}},
      {4499, {0, 59, 74}}, {4500, {1, 0, 0}}, {333000, {74, 0, 0}}, {255 * 4500 + 4499, {255, 59, 74}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.frames);
      EXPECT_EQ(cd_units::frames_to_msf(c.frames), c.msf);
      EXPECT_EQ(cd_units::msf_to_frames(c.msf), c.frames);
      EXPECT_EQ(cdrom_msf_to_lba(c.msf.min, c.msf.sec, c.msf.frame), c.frames);
      Msf out{};
      cdrom_lba_to_msf(c.frames, &out.min, &out.sec, &out.frame);
      EXPECT_EQ(out, c.msf);
   }
   // The minute keeps its low eight bits.
   EXPECT_EQ(cd_units::frames_to_msf(256 * 4500 + 76), (Msf{0, 1, 1}));
}

TEST(CdUnits, OneFrameStepCarriesAndWraps)
{
   struct Case
   {
      Msf from;
      Msf to;
   };
   // The last four rows pin the wrap and addresses that are out of range. Frame 80 goes to 0
   // without a carry, second 70 carries into the minute only when the frame does, and 3:70:10 just
   // steps its frame.
   const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}},     {{0, 0, 74}, {0, 1, 0}},   {{0, 59, 74}, {1, 0, 0}},
      {{255, 59, 74}, {0, 0, 0}}, {{3, 10, 80}, {3, 10, 0}}, {{3, 70, 74}, {4, 0, 0}},
      {{3, 70, 10}, {3, 70, 11}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(testing::Message()
                   << int(c.from.min) << ':' << int(c.from.sec) << ':' << int(c.from.frame));
      EXPECT_EQ(cd_units::next_msf(c.from), c.to);
      Msf step = c.from;
      increment_msf(&step.min, &step.sec, &step.frame);
      EXPECT_EQ(step, c.to);
   }
}

// Takes sscanf with a width of two as the reference instead of listing results. Leading blanks do
// not count towards the width but a sign does, so "123" reads 12 and "-12" reads only "-1", which
// wraps to the largest unsigned value.
TEST(CdUnits, TrackNumberReadsAsScanfDoes)
{
   const char *inputs[] = {"07.bin", "7.bin", "99", "123", "+5.bin", "-1.bin", "-12", " 3.bin",
                           "\t\n42", "+",     "-",  "x1",  "",       "  ",     "0",   "-0"};
   for (const char *input : inputs)
   {
      SCOPED_TRACE(std::string("\"") + input + "\"");
      // Both start from the same marker, so the last check also proves that a failed scan leaves
      // the output alone.
      unsigned expected = 0xDEAD;
      const bool scanned = std::sscanf(input, "%02u", &expected) == 1;
      unsigned actual = 0xDEAD;
      EXPECT_EQ(cd_units::scan_track_number(input, actual), scanned);
      EXPECT_EQ(actual, expected);
   }
}

TEST(CdUnits, NamesParseByTheirLength)
{
   struct Case
   {
      std::string_view name;
      char drive;
      bool has_track;
      unsigned track;
   };
   // Drive and track are judged separately: "drivex-track12.bin" has a track but no drive, while
   // "drive3-track7.bin" is one character too short for a track and keeps its drive.
   const Case cases[] = {
      {"drive3.cue", '3', false, 0},         {"drive3-track07.bin", '3', true, 7},
      {"drive3-track7.bin", '3', false, 0},  {"drivex-track12.bin", 0, true, 12},
      {"drive9-track99.wav", '9', true, 99}, {"drive.cue", 0, false, 0},
      {"disk3-track07.bin", 0, false, 0},    {"drive4xtrack07.bin", '4', false, 0},
      {"drive5-trackab.bin", '5', false, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      const cd_units::CdPath parsed = cd_units::parse_cd_path(c.name);
      EXPECT_EQ(parsed.drive, c.drive);
      EXPECT_EQ(parsed.has_track, c.has_track);
      EXPECT_EQ(parsed.track, c.track);
   }
}

// The result is the full length the path needs, as with snprintf, even when the text is cut: 26 is
// returned although a 16-byte buffer holds only 15 characters and the terminator.
TEST(CdUnits, PathsAreFormattedAndCutToTheBuffer)
{
   std::array<char, 64> path{};
   EXPECT_EQ(cd_units::format_cue_path(path, '2'), 18);
   EXPECT_STREQ(path.data(), "cdrom://drive2.cue");
   EXPECT_EQ(cd_units::format_track_path(path, '2', 5), 26);
   EXPECT_STREQ(path.data(), "cdrom://drive2-track05.bin");
   EXPECT_EQ(cd_units::format_track_path(path, '0', 123), 27);
   EXPECT_STREQ(path.data(), "cdrom://drive0-track123.bin");

   std::array<char, 16> small{};
   EXPECT_EQ(cd_units::format_track_path(small, '2', 5), 26);
   EXPECT_STREQ(small.data(), "cdrom://drive2-");
   EXPECT_EQ(cd_units::format_cue_path(std::span<char>(small).first(10), '2'), 18);
   EXPECT_STREQ(small.data(), "cdrom://d");

   // A formatted name parses back to what it was made from.
   (void)cd_units::format_track_path(path, '6', 42);
   // The parser takes the name without its scheme, so the prefix is cut off first.
   const cd_units::CdPath parsed =
      cd_units::parse_cd_path(std::string_view(path.data()).substr(cd_units::kScheme.size()));
   EXPECT_EQ(parsed.drive, '6');
   EXPECT_TRUE(parsed.has_track);
   EXPECT_EQ(parsed.track, 42u);
}

} // namespace
