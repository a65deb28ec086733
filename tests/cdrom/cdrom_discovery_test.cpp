#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cdrom_fixture.h"
#include "string_list.h"

namespace {

using namespace cdrom_test;

// Lets a unique_ptr release the list through the library's own function, also when an assertion
// leaves the test early.
struct ListFree
{
   void operator()(string_list *list) const { string_list_free(list); }
};
using List = std::unique_ptr<string_list, ListFree>;

class CdromDiscovery : public VdriveTest
{
protected:
   void SetUp() override
   {
      VdriveTest::SetUp();
      cue_ = make_disc("disc", {"audio:2:silence"});
   }

   std::string cue_;
};

TEST_F(CdromDiscovery, ListsOnlyCdDrives)
{
   attach("0=disk,1=" + cue_, {{"VDRIVE_INQUIRY", "ABCD|CD DRIVE|1.00"}});
   List drives(cdrom_get_available_drives());
   ASSERT_TRUE(drives);
   ASSERT_EQ(drives->count, 1u);
   // The label joins fixed-width fields with spaces: vendor padded to 8 characters, product to 16,
   // then the revision.
   EXPECT_STREQ(drives->items[0].text, "ABCD     CD DRIVE         1.00");
   // The attribute is the digit as a character, '1', not the number 1.
   EXPECT_EQ(drives->items[0].attribute, '1');
   /* One INQUIRY per device, each opened and closed again. */
   EXPECT_EQ(log().with_opcode("12").size(), 2u);
}

TEST_F(CdromDiscovery, DriveNumbersAndLabels)
{
   struct Case
   {
      const char *name;
      std::string drives;
      const char *reply;
      std::vector<std::pair<std::string, int32_t>> expected;
   };
   /* INQUIRY data of a CD drive whose vendor field starts with a zero. */
   const std::string nameless = "05" + std::string(62, '0');
   const Case cases[] = {
      {"no drives", "", nullptr, {}},
      {"empty drive", "3=empty", nullptr, {{"VIRTUAL  CD-ROM           1.00", '3'}}},
      {"nameless", "2=" + cue_, nameless.c_str(), {{"Unknown Drive", '2'}}},
      {"two drives",
       "4=empty,0=" + cue_,
       nullptr,
       {{"VIRTUAL  CD-ROM           1.00", '0'}, {"VIRTUAL  CD-ROM           1.00", '4'}}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::map<std::string, std::string> more;
      if (c.reply)
         more["VDRIVE_REPLY"] = std::string("12:") + c.reply;
      attach(c.drives, more);
      List drives(cdrom_get_available_drives());
      ASSERT_TRUE(drives);
      std::vector<std::pair<std::string, int32_t>> got;
      for (uint32_t i = 0; i < drives->count; ++i)
         got.emplace_back(drives->items[i].text, drives->items[i].attribute);
      /* Directory order is the file system's; compare as sets. */
      std::sort(got.begin(), got.end(), [](auto &a, auto &b) { return a.second < b.second; });
      EXPECT_EQ(got, c.expected);
   }
}

TEST(CdromFillpath, WritesCueAndTrackPaths)
{
   struct Case
   {
      size_t len;
      char drive;
      uint8_t track;
      bool is_cue;
      const char *expected;
   };
   // The length includes the terminator: 20 bytes hold 19 characters of the path, and 1 byte holds
   // just the empty string.
   const Case cases[] = {
      {256, '2', 0, true, "cdrom://drive2.cue"},
      {256, '0', 1, false, "cdrom://drive0-track01.bin"},
      {256, '2', 5, false, "cdrom://drive2-track05.bin"},
      {256, '2', 12, false, "cdrom://drive2-track12.bin"},
      {256, '2', 100, false, "cdrom://drive2-track100.bin"},
      {20, '2', 5, false, "cdrom://drive2-trac"},
      {15, '2', 5, false, "cdrom://drive2"},
      {16, '2', 5, true, "cdrom://drive2."},
      {14, '2', 5, false, "cdrom://drive"},
      {14, '2', 5, true, "cdrom://drive"},
      {5, '2', 5, false, "cdro"},
      {1, '2', 5, true, ""},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.expected) + " in " + std::to_string(c.len));
      // Eight marker bytes past the stated length show any write beyond it.
      std::vector<char> path(c.len + 8, '#');
      cdrom_device_fillpath(path.data(), c.len, c.drive, c.track, c.is_cue);
      EXPECT_STREQ(path.data(), c.expected);
      for (size_t i = c.len; i < path.size(); ++i)
         ASSERT_EQ(path[i], '#') << "byte " << i << " lies outside the buffer";
   }

   // With length 0 not even a terminator may be written.
   char untouched[4] = "abc";
   cdrom_device_fillpath(untouched, 0, '1', 1, true);
   EXPECT_STREQ(untouched, "abc");
   // Passes by returning: a null buffer must be ignored.
   cdrom_device_fillpath(nullptr, 10, '1', 1, true);
}

TEST_F(CdromDiscovery, HasMediaOnlyForAReadyDisc)
{
   struct Case
   {
      const char *name;
      std::string drives;
      char drive;
      bool media;
      size_t commands;
   };
   // Drive 5 has no device, so the answer is no without any command being sent; the empty drive
   // has to be asked once.
   const Case cases[] = {
      {"disc", "1=" + cue_, '1', true, 1},
      {"empty drive", "1=empty", '1', false, 1},
      {"no device", "1=" + cue_, '5', false, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      attach(c.drives);
      StdoutCapture quiet;
      EXPECT_EQ(cdrom_drive_has_media(c.drive), c.media);
      const DriveLog sent = log();
      ASSERT_EQ(sent.commands.size(), c.commands);
      if (c.commands)
      {
         EXPECT_EQ(sent.commands[0].cdb, "000000000000");
      }
   }
}

} // namespace
