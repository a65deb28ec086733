/*
 * Checks the drive queries: inquiry, request sense and the GET CONFIGURATION reports. Each test
 * attaches the virtual drive with a canned reply, a fault or its own answers, opens the device
 * directly, since these commands need no table of contents, and compares the printed text, the
 * returned values and the logged command bytes. The reports return nothing, so their output is
 * captured from standard output and matched by its wording, down to trailing spaces; a change of
 * wording in them has to be made here too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cdrom_fixture.h"

namespace {

using namespace cdrom_test;

class CdromQueries : public VdriveTest
{
protected:
   void SetUp() override
   {
      VdriveTest::SetUp();
      cue_ = make_disc("disc", {"audio:2:silence"});
   }

   /* Runs one configuration report against a drive answering GET
    * CONFIGURATION with reply, and gives what it printed. */
   std::string report(void (*query)(kovra_vfs_file *), const std::vector<uint8_t> &reply)
   {
      attach("1=" + cue_, {{"VDRIVE_REPLY", "46:" + hex(reply)}});
      Handle drive = open_device(1);
      // An ASSERT cannot be used in a function that returns a value, so a missing drive comes back
      // as text that matches no expected report.
      if (!drive)
         return "<no drive>";
      StdoutCapture out;
      query(drive.get());
      return out.text();
   }

   std::string cue_;
};

TEST_F(CdromQueries, InquiryLabel)
{
   attach("1=" + cue_, {{"VDRIVE_INQUIRY", "ABCD|CD DRIVE|1.00"}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);

   char model[40];
   // The x filling shows which bytes the call writes: all 40 here, none in the short buffer below.
   std::memset(model, 'x', sizeof(model));
   bool is_cdrom = false;
   EXPECT_EQ(cdrom_get_inquiry(drive.get(), model, sizeof(model), &is_cdrom), 0);
   EXPECT_TRUE(is_cdrom);
   // Vendor is padded to 8 characters and product to 16, each followed by a space, then 4 of
   // revision: 8 + 1 + 16 + 1 + 4 = 30, and the other 10 bytes are zeroed.
   EXPECT_EQ(std::string(model, sizeof(model)),
             std::string("ABCD     CD DRIVE         1.00") + std::string(10, '\0'));

   char short_model[31];
   std::memset(short_model, 'x', sizeof(short_model));
   // Reset so that true cannot be left over from the call before. With 31 bytes the call still
   // succeeds and reports the type but leaves the buffer alone.
   is_cdrom = false;
   EXPECT_EQ(cdrom_get_inquiry(drive.get(), short_model, sizeof(short_model), &is_cdrom), 0);
   EXPECT_TRUE(is_cdrom);
   EXPECT_EQ(std::string(short_model, sizeof(short_model)), std::string(31, 'x'));

   // Both outputs are optional; the command is sent all the same, hence three equal entries in the
   // log.
   EXPECT_EQ(cdrom_get_inquiry(drive.get(), nullptr, 0, nullptr), 0);
   EXPECT_EQ(log().cdbs(), std::vector<std::string>(3, "12000000FF00"));
   EXPECT_EQ(log().commands[0].length, 256u);
}

TEST_F(CdromQueries, InquiryDeviceType)
{
   struct Case
   {
      const char *name;
      std::string drive;
      const char *reply;
      const char *fault;
      int result;
      bool is_cdrom;
   };
   // 25h carries type 05h in its low five bits with a nonzero qualifier above them, and does not
   // count as a CD drive; so the type bits alone do not decide.
   const Case cases[] = {
      {"cd drive", cue_, nullptr, nullptr, 0, true}, {"disk", "disk", nullptr, nullptr, 0, false},
      {"type 05h", cue_, "05", nullptr, 0, true},    {"not connected", cue_, "25", nullptr, 0, false},
      {"type 00h", cue_, "00", nullptr, 0, false},   {"failed", cue_, nullptr, "12:05/24/00", 1, false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::map<std::string, std::string> more;
      if (c.reply)
         more["VDRIVE_REPLY"] = std::string("12:") + c.reply;
      if (c.fault)
         more["VDRIVE_FAULTS"] = c.fault;
      attach("1=" + c.drive, more);
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      char model[32];
      std::memset(model, 'x', sizeof(model));
      bool is_cdrom = false;
      StdoutCapture quiet;
      EXPECT_EQ(cdrom_get_inquiry(drive.get(), model, sizeof(model), &is_cdrom), c.result);
      EXPECT_EQ(is_cdrom, c.is_cdrom);
      if (c.result)
      {
         EXPECT_EQ(std::string(model, sizeof(model)), std::string(32, 'x')) << "nothing written";
      }
   }
}

TEST_F(CdromQueries, RequestSensePrintsTheBlock)
{
   // Seventeen bytes, of which 16 are printed: the EEh at the end must not show. The sense key
   // comes from byte 2, ASC and ASCQ from bytes 12 and 13.
   const std::vector<uint8_t> reply = {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A, 0x01, 0, 0, 0xEE};
   attach("1=" + cue_, {{"VDRIVE_REPLY", "03:" + hex(reply)}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   StdoutCapture out;
   EXPECT_EQ(cdrom_get_sense(drive.get()), 0);
   EXPECT_EQ(out.text(), "[CDROM] Sense Data: 70 00 02 00 00 00 00 0A 00 00 00 00 3A 01 00 00 \n"
                         "[CDROM] CURRENT ERROR:\n"
                         "[CDROM] Sense Key: 02 (NOT READY)\n"
                         "[CDROM] ASC: 3A\n"
                         "[CDROM] ASCQ: 01\n"
                         "[CDROM] Description: MEDIUM NOT PRESENT - TRAY CLOSED\n");
   EXPECT_EQ(log().cdbs(), (std::vector<std::string>{"03000000FC00"}));
   EXPECT_EQ(log().commands[0].length, 252u);

   attach("1=" + cue_, {{"VDRIVE_FAULTS", "03:05/20/00"}});
   Handle failing = open_device(1);
   ASSERT_TRUE(failing);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_get_sense(failing.get()), 1);
}

TEST_F(CdromQueries, ProfileListReport)
{
   // Eight header bytes, a four-byte descriptor, then four bytes per profile. The descriptor's
   // last byte, 8, gives 8 / 4 = 2 profiles, and bit 0 of a profile's third byte marks it current.
   std::vector<uint8_t> reply = {0,    0,    0,    0x10, 0,    0,    0x00, 0x08, 0x00, 0x00,
                                 0x03, 0x08, 0x00, 0x08, 0x01, 0x00, 0x00, 0x09, 0x00, 0x00};
   EXPECT_EQ(report(cdrom_get_current_config_profiles, reply),
             "[CDROM] get current config profiles status code 0\n"
             "[CDROM] Feature Header: 00 00 00 10 00 00 00 08 \n"
             "[CDROM] Profile List Descriptor: 00 00 03 08 \n"
             "[CDROM] Number of profiles: 2\n"
             "[CDROM] Profile Number: 0008 (CD-ROM) (current)\n"
             "[CDROM] Profile Number: 0009 (CD-R) \n");
   EXPECT_EQ(log().cdbs(), (std::vector<std::string>{"46020000000000FFFA00"}));
   EXPECT_EQ(log().commands[0].length, 65530u);

   /* The largest count byte 11 can give stays inside the reply buffer. */
   reply[11] = 0xFF;
   // FFh / 4 rounds down to 63 profiles, so the list runs to byte 12 + 63 * 4 = 264. Entries past
   // the 20 bytes of the reply print as profile 0000.
   const std::string printed = report(cdrom_get_current_config_profiles, reply);
   EXPECT_NE(printed.find("[CDROM] Number of profiles: 63\n"), std::string::npos);
   EXPECT_NE(printed.find("[CDROM] Profile Number: 0000 (Unknown) \n"), std::string::npos);
}

TEST_F(CdromQueries, ProfileNames)
{
   struct Case
   {
      uint16_t profile;
      const char *name;
   };
   const Case cases[] = {
      {0x0002, "Removable disk"},
      {0x000A, "CD-RW"},
      {0x0010, "DVD-ROM"},
      {0x0014, "DVD-RW Sequential recording"},
      {0x0015, "DVD-R Dual Layer Sequential Recording"},
      {0x002B, "DVD+R Dual Layer"},
      {0x0043, "BD-RE"},
      {0x005A, "HD DVD-RW Dual Layer"},
      {0x0018, "Unknown"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The header's length, 0Ch, leaves out its own four bytes of the 16. Length 4 in the
      // descriptor means a single profile, whose number is stored high byte first: 002Bh becomes
      // 00 2B.
      const std::vector<uint8_t> reply = {0,
                                          0,
                                          0,
                                          0x0C,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0x03,
                                          0x04,
                                          static_cast<uint8_t>(c.profile >> 8),
                                          static_cast<uint8_t>(c.profile),
                                          0,
                                          0};
      char line[96];
      std::snprintf(line, sizeof(line), "[CDROM] Profile Number: %04X (%s) \n", c.profile, c.name);
      EXPECT_NE(report(cdrom_get_current_config_profiles, reply).find(line), std::string::npos);
   }
}

TEST_F(CdromQueries, CoreReport)
{
   struct Case
   {
      const char *name;
      uint8_t profile_lo;
      uint8_t standard;
      const char *profile_line;
      const char *standard_line;
   };
   // Profile 0008 prints as a name but 0010 as bare digits, though the profile list report does
   // call it DVD-ROM. Interface 5 has no name, so it keeps its digit and adds Unknown.
   const Case cases[] = {
      {"cd-rom, atapi", 0x08, 2, "[CDROM] Current Profile: CD-ROM\n",
       "[CDROM] Physical Interface Standard: 2 (ATAPI)\n"},
      {"dvd, unknown", 0x10, 5, "[CDROM] Current Profile: 0010\n",
       "[CDROM] Physical Interface Standard: 5 (Unknown)\n"},
      {"usb", 0x08, 8, "[CDROM] Current Profile: CD-ROM\n", "[CDROM] Physical Interface Standard: 8 (USB)\n"},
      {"serial atapi", 0x08, 7, "[CDROM] Current Profile: CD-ROM\n",
       "[CDROM] Physical Interface Standard: 7 (Serial ATAPI)\n"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The current profile sits in header bytes 6 and 7; the descriptor starts at byte 8, and the
      // interface standard ends in byte 15.
      const std::vector<uint8_t> reply = {
         0, 0, 0, 0x10, 0, 0, 0x00, c.profile_lo, 0x00, 0x01, 0x0B, 0x08, 0, 0, 0, c.standard, 0x01, 0, 0, 0};
      char header[64];
      std::snprintf(header, sizeof(header), "[CDROM] Feature Header: 00 00 00 10 00 00 00 %02X \n",
                    c.profile_lo);
      char descriptor[96];
      std::snprintf(descriptor, sizeof(descriptor),
                    "[CDROM] Core Feature Descriptor: 00 01 0B 08 00 00 00 %02X 01 00 00 00 \n", c.standard);
      EXPECT_EQ(report(cdrom_get_current_config_core, reply),
                std::string("[CDROM] get current config core status code 0\n") + header + c.profile_line +
                   descriptor + c.standard_line);
   }
   // Each row attaches anew and so empties the log, which leaves the last row's command. 0014h
   // asks for 20 bytes: the 8-byte header and a 12-byte descriptor.
   EXPECT_EQ(log().cdbs(), (std::vector<std::string>{"46020001000000001400"}));
}

TEST_F(CdromQueries, FeatureReports)
{
   const std::vector<uint8_t> reply = {0,    0,    0,    0x10, 0,    0,    0,    0x08, 0x00, 0x1E,
                                       0x08, 0x04, 0x01, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
   std::vector<uint8_t> current = reply;
   // Bit 0 of the descriptor's third byte is the current flag: 08h becomes 09h, and the other bits
   // stay as they were.
   current[10] = 0x09;

   struct Case
   {
      const char *name;
      void (*query)(kovra_vfs_file *);
      std::vector<uint8_t> reply;
      const char *cdb;
      std::string printed;
   };
   const std::string header = "[CDROM] Feature Header: 00 00 00 10 00 00 00 08 \n";
   // One reply serves different reports, as its feature number, 001E, is printed as received even
   // where another was asked for. What differs is the amount read: allocation lengths 14h, 0Ch and
   // 10h leave 12, 4 and 8 descriptor bytes after the header, so AA to DD show only in the first
   // row.
   const Case cases[] = {
      {"random readable", cdrom_get_current_config_random_readable, reply, "46020010000000001400",
       "[CDROM] get current config random readable status code 0\n" + header +
          "[CDROM] Random Readable Feature Descriptor: 00 1E 08 04 01 00 00 00 AA BB CC DD \n"
          "[CDROM] Supported commands: READ CAPACITY, READ (10)\n"},
      {"multi-read", cdrom_get_current_config_multiread, reply, "4602001D000000000C00",
       "[CDROM] get current config multi-read status code 0\n" + header +
          "[CDROM] Multi-Read Feature Descriptor: 00 1E 08 04 \n"
          "[CDROM] Supported commands: READ (10), READ CD, READ DISC INFORMATION, READ TRACK "
          "INFORMATION\n"},
      {"cd read, not current", cdrom_get_current_config_cdread, reply, "4602001E000000001000",
       "[CDROM] get current config cd read status code 0\n" + header +
          "[CDROM] CD Read Feature Descriptor: 00 1E 08 04 01 00 00 00 \n"
          "[CDROM] Supported commands: READ CD, READ CD MSF, READ TOC/PMA/ATIP\n"},
      {"cd read, current", cdrom_get_current_config_cdread, current, "4602001E000000001000",
       "[CDROM] get current config cd read status code 0\n" + header +
          "[CDROM] CD Read Feature Descriptor: 00 1E 09 04 01 00 00 00 (current)\n"
          "[CDROM] Supported commands: READ CD, READ CD MSF, READ TOC/PMA/ATIP\n"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(report(c.query, c.reply), c.printed);
      EXPECT_EQ(log().cdbs(), (std::vector<std::string>{c.cdb}));
   }
}

TEST_F(CdromQueries, FailedReportPrintsOnlyItsStatus)
{
   attach("1=" + cue_, {{"VDRIVE_FAULTS", "46:05/24/00"}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   StdoutCapture out;
   cdrom_get_current_config_core(drive.get());
   const std::string printed = out.text();
   const std::string status = "[CDROM] get current config core status code 1\n";
   // Keeps the subtraction in the next check from wrapping below zero, which would make substr
   // throw.
   ASSERT_GE(printed.size(), status.size());
   EXPECT_EQ(printed.substr(printed.size() - status.size()), status);
   EXPECT_EQ(printed.rfind("[CDROM] Sense Data: ", 0), 0u) << "the transport's block comes first";
   EXPECT_EQ(printed.find("Feature Header"), std::string::npos);
}

TEST_F(CdromQueries, DriveAnswersItsOwnProfiles)
{
   attach("1=" + cue_);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   // One capture spans both reports. With no VDRIVE_REPLY set the answers are the drive's own, so
   // single lines are looked for instead of the whole text.
   StdoutCapture out;
   cdrom_get_current_config_profiles(drive.get());
   cdrom_get_current_config_core(drive.get());
   const std::string printed = out.text();
   EXPECT_NE(printed.find("[CDROM] Profile Number: 0008 (CD-ROM) (current)\n"), std::string::npos) << printed;
   EXPECT_NE(printed.find("[CDROM] Current Profile: CD-ROM\n"), std::string::npos) << printed;
}

} // namespace
