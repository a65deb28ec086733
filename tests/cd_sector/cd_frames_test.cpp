/*
 * Checks the arithmetic between block addresses and minute:second:frame addresses at 75 frames a
 * second, where block 0 lies at 0:02:00, 150 frames in.
 */
#include "cd_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Turns an address into text so that it can be compared and shown when a check fails.
std::string text(cd::Msf m)
{
   return std::to_string(m.min) + ":" + std::to_string(m.sec) + ":" + std::to_string(m.frame);
}

TEST(CdFrames, LbaAndMsfConvertBothWays)
{
   struct Case
   {
      std::int64_t lba;
      cd::Msf msf;
   };
   // The rows sit on the carries: 4350 + 150 = 4500 frames is exactly one minute, and 449849 + 150
   // = 449999 is the last frame of minute 99.
   const Case cases[] = {
      {-150, {0, 0, 0}},      {-1, {0, 1, 74}},    {0, {0, 2, 0}},    {74, {0, 2, 74}},
      {75, {0, 3, 0}},        {4349, {0, 59, 74}}, {4350, {1, 0, 0}}, {333000 - 150, {74, 0, 0}},
      {449849, {99, 59, 74}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE("lba " + std::to_string(c.lba));
      EXPECT_EQ(text(cd::lba_to_msf(c.lba)), text(c.msf));
      EXPECT_EQ(cd::msf_to_lba(c.msf.min, c.msf.sec, c.msf.frame), c.lba);
      EXPECT_EQ(cd::msf_to_frames(c.msf), static_cast<std::uint32_t>(c.lba + 150));
   }
   EXPECT_EQ(cd::msf_to_frames(cd::kLastMsf), 449999u);
}

TEST(CdFrames, NextMsfCarriesIntoSecondsAndMinutes)
{
   struct Case
   {
      cd::Msf from;
      cd::Msf to;
   };
   const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}},       {{0, 1, 74}, {0, 2, 0}},    {{0, 59, 74}, {1, 0, 0}},
      {{12, 34, 56}, {12, 34, 57}}, {{98, 59, 74}, {99, 0, 0}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(text(c.from));
      EXPECT_EQ(text(cd::next_msf(c.from)), text(c.to));
      EXPECT_EQ(cd::msf_to_frames(cd::next_msf(c.from)), cd::msf_to_frames(c.from) + 1);
   }
}

TEST(CdFrames, ValidAddressesHaveSecondsBelow60AndFramesBelow75)
{
   EXPECT_TRUE(cd::is_valid({0, 0, 0}));
   // Minutes have no upper limit of their own here.
   EXPECT_TRUE(cd::is_valid({255, 59, 74}));
   EXPECT_FALSE(cd::is_valid({0, 60, 0}));
   EXPECT_FALSE(cd::is_valid({0, 0, 75}));
}

} // namespace
