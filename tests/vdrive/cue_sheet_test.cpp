// Cue sheets in the shapes real rips come in, read by the drive and by
// libcdio's cd-info: a first track other than 1, a hidden track in track
// 1's INDEX 00, CATALOG, ISRC and CD-TEXT lines, FILE names in another case.

#include "vdrive_support.h"

#include "run_program.h"

#include <cdio/cdtext.h>
#include <gmock/gmock.h>

#include <regex>
#include <sstream>

namespace vdrive_test {
namespace {

using ::testing::HasSubstr;

// One track list entry, the common form to which the drive's TOC and cd-info's printed list are
// both brought, so that one expected list checks the two. The lead-out is an entry too, with 170
// as its number.
struct Entry
{
   int number;
   // Frames from the start of the program area, 75 to the second. cd-info's 00:03:00 is therefore
   // 75 here, as MSF addresses run two seconds ahead.
   std::uint32_t lba;
   friend bool operator==(const Entry &, const Entry &) = default;
};

// Lets GoogleTest print a mismatch as "5@150" instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const Entry &e)
{
   return out << e.number << "@" << e.lba;
}

// Track list lines of cd-info: "  4: 00:03:00  000075 audio ...", the
// lead-out as 170.
std::vector<Entry> cd_info_tracks(const std::string &output)
{
   std::vector<Entry> entries;
   // The first group is the track number and the second the LBA after the MSF time. Both must be
   // there, so headings and other output of cd-info match nothing and are passed over.
   const std::regex line(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) )");
   std::istringstream in(output);
   std::string text;
   while (std::getline(in, text))
   {
      std::smatch m;
      // stoi and stoul read base 10 by default, so the zero-padded "000075" is 75 and not an octal
      // number.
      if (std::regex_search(text, m, line))
         entries.push_back({std::stoi(m[1]), static_cast<std::uint32_t>(std::stoul(m[2]))});
   }
   return entries;
}

// Reads the TOC in format 0 with the MSF bit clear, so that addresses come as LBAs. The allocation
// length 0x0324 is 804: the 4-byte header and 100 descriptors of 8 bytes, enough for 99 tracks and
// the lead-out.
std::vector<Entry> drive_tracks(Device &device)
{
   const Result toc = device.in({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
   // EXPECT and not ASSERT, as GoogleTest's ASSERT macros return without a value and can't stand
   // in a function that returns one.
   EXPECT_TRUE(toc.good());
   std::vector<Entry> entries;
   // Takes whole descriptors among the bytes that really arrived. In each, byte 2 is the track
   // number and bytes 4 to 7 are the big-endian address.
   for (std::size_t at = 4; at + 8 <= toc.transferred(); at += 8)
      entries.push_back({toc.data[at + 2] == 0xAA ? 170 : toc.data[at + 2], be32(toc.data, at + 4)});
   return entries;
}

// Puts one bin file in the test's directory and lets each test lay its own sheet over it. The
// drive and cd-info are given the same rip.cue, so a difference between their answers comes from
// how they read it, not from the input.
class CueSheetTest : public VdriveTest
{
protected:
   // rip.bin: three seconds of the ramp, 225 frames, named like the sheet as
   // cd-info wants it.
   void SetUp() override { make_disc(dir_.path(), "rip", {"audio:3:ramp"}); }
   // Writes the text as rip.cue and returns the path, ready to go into the VDRIVE setting. A
   // second call replaces the first sheet, and cd_info() reads whichever was written last.
   std::string sheet(const std::string &text)
   {
      spill(dir_.at("rip.cue"), text);
      return dir_.at("rip.cue");
   }
   std::string cd_info()
   {
      discara_test::RunOptions options;
      options.merge_output = true;
      const discara_test::ProgramResult r = discara_test::run_program(
         "cd-info", {"--no-header", "--no-device-info", "--cue-file", dir_.at("rip.cue")}, options);
      EXPECT_EQ(r.status, 0) << r.out;
      return r.out;
   }
};

// Each sheet must give the same list from both readers. INDEX times count from the start of the
// file: 00:02:00 is 2 * 75 = 150, and the lead-out stands at 225, the length of rip.bin.
TEST_F(CueSheetTest, TracksAsCdInfoReadsThem)
{
   const struct
   {
      const char *name;
      std::string text;
      std::vector<Entry> expected;
   } cases[] = {
      {"first track 4",
       "FILE \"rip.bin\" BINARY\n  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 05 AUDIO\n    INDEX 01 00:02:00\n",
       {{4, 0}, {5, 150}, {170, 225}}},
      {"INDEX 00 before track 1",
       "FILE \"rip.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
       "  TRACK 02 AUDIO\n    INDEX 00 00:01:50\n    INDEX 01 00:02:00\n",
       {{1, 75}, {2, 150}, {170, 225}}},
      {"upper-case FILE name",
       "FILE \"RIP.BIN\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{1, 0}, {170, 225}}},
      {"codes and CD-TEXT",
       "CATALOG 0724384260927\nPERFORMER \"The Band\"\nTITLE \"An Album\"\nFILE \"Rip.Bin\" BINARY\n"
       "  TRACK 02 AUDIO\n    TITLE \"First\"\n    ISRC GBAYE6800011\n    INDEX 01 00:00:00\n"
       "  TRACK 03 AUDIO\n    TITLE \"Second\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:01:00\n",
       {{2, 0}, {3, 75}, {170, 225}}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      configure({{"VDRIVE", "1=" + sheet(c.text)}});
      Device device(1);
      ASSERT_TRUE(device.is_open());
      EXPECT_EQ(drive_tracks(device), c.expected);
      EXPECT_EQ(cd_info_tracks(cd_info()), c.expected);
   }
}

// Frames 0 to 74 lie between INDEX 00 and INDEX 01 of track 1. Frame 10 is read there by three
// commands, for its audio, its track information and its Q sub-channel, which must agree that it
// is part of track 1.
TEST_F(CueSheetTest, AHiddenTrackIsReadableAndBelongsToTrack1)
{
   configure({{"VDRIVE", "1=" + sheet("FILE \"rip.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
                                      "    INDEX 01 00:01:00\n")}});
   Device device(1);
   const Result frame = device.in(read_cd_msf_cdb(10, 11), 2352);
   ASSERT_TRUE(frame.good());
   // The first two bytes are the left sample, low byte first.
   EXPECT_EQ(frame.data[0] | frame.data[1] << 8, 10); // the ramp: the file's frame 10
   // READ TRACK INFORMATION by address: type 0 in byte 1 makes bytes 2 to 5 an LBA, here 10,
   // inside the hidden part.
   const Result info = device.in({0x52, 0x00, 0, 0, 0, 10, 0, 0x00, 36, 0}, 36);
   ASSERT_TRUE(info.good());
   EXPECT_EQ(info.data[2], 1);         // track 1
   EXPECT_EQ(be32(info.data, 8), 75u); // starting at its INDEX 01
   // READ CD with no main channel data (byte 9 is 0) and the formatted Q sub-channel (byte 10 is
   // 2), so the answer is just the 16 bytes of Q.
   const Result q = device.in({0xBE, 0, 0, 0, 0, 10, 0, 0, 1, 0x00, 0x02, 0}, 16);
   ASSERT_TRUE(q.good());
   EXPECT_EQ(q.data[1], 0x01); // track 1
   EXPECT_EQ(q.data[2], 0x00); // index 0
}

TEST_F(CueSheetTest, CodesAndTextReachTheSubChannelAndTheLeadIn)
{
   // Every keyword for the disc and each track: libcdio's pack decoder skips
   // empty strings, so a field missing for one of them would shift the rest.
   const struct
   {
      cdtext_field_t field;
      const char *keyword;
   } fields[] = {
      {CDTEXT_FIELD_TITLE, "TITLE"},           {CDTEXT_FIELD_PERFORMER, "PERFORMER"},
      {CDTEXT_FIELD_SONGWRITER, "SONGWRITER"}, {CDTEXT_FIELD_COMPOSER, "COMPOSER"},
      {CDTEXT_FIELD_ARRANGER, "ARRANGER"},     {CDTEXT_FIELD_MESSAGE, "MESSAGE"},
   };
   // Builds one line per field, such as TITLE "TITLE of one". The value names both its field and
   // its owner, so a string that slipped to another field or track can be told from the right one.
   const auto lines = [&](const std::string &who, const char *indent) {
      std::string text;
      for (const auto &f : fields)
         text += std::string(indent) + f.keyword + " \"" + f.keyword[0] + std::string(f.keyword + 1) +
                 " of " + who + "\"\n";
      return text;
   };
   configure({{"VDRIVE", "1=" + sheet("CATALOG 0724384260927\n" + lines("the disc", "") +
                                      "FILE \"RIP.BIN\" BINARY\n  TRACK 01 AUDIO\n" + lines("one", "    ") +
                                      "    ISRC GBAYE6800011\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n" +
                                      lines("two", "    ") + "    INDEX 01 00:01:00\n")}});
   Device device(1);
   const std::string info = cd_info();
   // READ SUB-CHANNEL format 2, the media catalog number. Byte 8 carries the valid flag, and the
   // 13 digits follow in bytes 9 to 21.
   Result mcn = device.in({0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0}, 24);
   ASSERT_TRUE(mcn.good());
   const std::string catalog(mcn.data.begin() + 9, mcn.data.begin() + 22);
   EXPECT_EQ(catalog, "0724384260927");
   EXPECT_THAT(info, HasSubstr("Media Catalog Number (MCN): " + catalog));
   // Format 3 is the ISRC, asked for the track in byte 6. Its 12 characters start at byte 9 as
   // well.
   Result isrc = device.in({0x42, 0, 0x40, 0x03, 0, 0, 1, 0, 24, 0}, 24);
   EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "GBAYE6800011");

   const Result toc = device.in({0x43, 0, 0x05, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
   ASSERT_TRUE(toc.good());
   cdtext_t *text = cdtext_init();
   // libcdio wants the bare packs, so the 4-byte TOC header is left out of both pointer and
   // length. The cast is there because the function takes a pointer to non-const data. It returns
   // 0 on success.
   ASSERT_EQ(cdtext_data_init(text, const_cast<std::uint8_t *>(toc.data.data()) + 4, toc.transferred() - 4),
             0);
   // Every field the drive sends is what cd-info found in the sheet.
   for (track_t track = 0; track <= 2; ++track)
      for (const auto &f : fields)
      {
         SCOPED_TRACE(std::string(f.keyword) + " " + std::to_string(track));
         const char *value = cdtext_get_const(text, f.field, track);
         ASSERT_NE(value, nullptr);
         EXPECT_THAT(value, HasSubstr(track == 0 ? "the disc" : track == 1 ? "one" : "two"));
         const std::string heading =
            track == 0 ? "CD-TEXT for Disc:" : "CD-TEXT for Track  " + std::to_string(track) + ":";
         const auto at = info.find(heading);
         ASSERT_NE(at, std::string::npos) << info;
         // The search runs from the heading to the end of the output, past the track's own
         // section. The owner's name within the value keeps a later track's line from matching.
         EXPECT_THAT(info.substr(at), HasSubstr(std::string("\t") + f.keyword + ": " + value + "\n"));
      }
   // The CATALOG and ISRC lines have to arrive as CD-TEXT fields too, besides the sub-channel
   // answers checked above.
   EXPECT_STREQ(cdtext_get_const(text, CDTEXT_FIELD_UPC_EAN, 0), "0724384260927");
   EXPECT_STREQ(cdtext_get_const(text, CDTEXT_FIELD_ISRC, 1), "GBAYE6800011");
   cdtext_destroy(text);
}

TEST_F(CueSheetTest, CdTextPacksCountFromTheFirstTrackNumber)
{
   // After the disc's string comes track 4's; a pack names the track its
   // first character belongs to.
   configure({{"VDRIVE", "1=" + sheet("TITLE \"An Album\"\nFILE \"rip.bin\" BINARY\n  TRACK 04 AUDIO\n"
                                      "    TITLE \"First\"\n    INDEX 01 00:00:00\n  TRACK 05 AUDIO\n"
                                      "    TITLE \"Second\"\n    INDEX 01 00:01:00\n")}});
   const Result toc = Device(1).in({0x43, 0, 0x05, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
   ASSERT_TRUE(toc.good());
   // Five packs of 18 bytes after the header: two of titles and three of size information.
   ASSERT_EQ(toc.transferred(), 4u + 5 * 18);
   // Returns the 4 header bytes and 12 data bytes of pack i and leaves off its two CRC bytes. Pack
   // 1 is bytes 22 to 37 of the answer.
   const auto pack = [&](std::size_t i) {
      return Bytes(toc.data.begin() + 4 + 18 * static_cast<std::ptrdiff_t>(i),
                   toc.data.begin() + 4 + 18 * static_cast<std::ptrdiff_t>(i) + 16);
   };
   // Type 0x80 is a title, followed by track 0, sequence number 0 and character position 0. "An
   // Album" and its NUL take 9 of the 12 bytes, which leaves room for "Fir".
   EXPECT_EQ(pack(0), (Bytes{0x80, 0, 0, 0, 'A', 'n', ' ', 'A', 'l', 'b', 'u', 'm', 0, 'F', 'i', 'r'}));
   // Opens in the middle of track 4's title, so it names track 4 and position 3, for the three
   // characters already sent. "Second" ends with its NUL after 10 bytes and two zeros fill the
   // pack.
   EXPECT_EQ(pack(1), (Bytes{0x80, 4, 1, 3, 's', 't', 0, 'S', 'e', 'c', 'o', 'n', 'd', 0, 0, 0}));
   EXPECT_EQ(pack(2)[0], 0x8F);
   // The size information is 36 bytes spread over packs 2 to 4, 12 in each. Its byte n is
   // therefore at 4 + n % 12 of pack 2 + n / 12: byte 19, the count of size packs, is pack(3)[4 +
   // 7].
   const Bytes size = pack(2);
   EXPECT_EQ(size[4 + 1], 4);       // first track
   EXPECT_EQ(size[4 + 2], 5);       // last track
   EXPECT_EQ(size[4 + 4], 2);       // two title packs
   EXPECT_EQ(pack(3)[4 + 7], 3);    // three size packs
   EXPECT_EQ(pack(3)[4 + 8], 4);    // the last sequence number of block 0
   EXPECT_EQ(pack(4)[4 + 4], 0x09); // block 0 is in English
}

TEST_F(CueSheetTest, ALongTextLineContinuesOverThePacks)
{
   // 1500 characters fill exactly 125 packs, so the title's NUL falls at the start of the next
   // one.
   const std::string title(1500, 't');
   configure({{"VDRIVE", "1=" + sheet("TITLE \"" + title +
                                      "\"\nFILE \"rip.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                      "    TITLE \"One\"\n    INDEX 01 00:00:00\n")}});
   const Result toc = Device(1).in({0x43, 0, 0x05, 0, 0, 0, 0, 0x30, 0, 0}, 0x3000);
   ASSERT_TRUE(toc.good());
   std::string text;
   std::size_t packs = 0;
   for (std::size_t at = 4; at + 18 <= toc.transferred(); at += 18)
      if (toc.data[at] == 0x80)
      {
         text.append(toc.data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     toc.data.begin() + static_cast<std::ptrdiff_t>(at + 16));
         // The position field has four bits and stays at 15 once the count passes it: 0 for the
         // first pack, 12 for the second, 15 from the third on.
         EXPECT_EQ(toc.data[at + 3] & 0x0F,
                   std::min<std::size_t>(12 * packs, 15)); // characters before the pack
         ++packs;
      }
   // Title, its NUL and "One" with its NUL are 1505 bytes. Adding 11 rounds the division up, to
   // 126 packs.
   EXPECT_EQ(packs, (1500 + 1 + 4 + 11) / 12);
   EXPECT_EQ(text.substr(0, text.find('\0')), title);
   EXPECT_EQ(std::string(text.c_str() + title.size() + 1), "One");
}

// Goes the whole way round: the tool writes a sheet, its text is compared exactly, and then
// cd-info and the drive both read it back.
TEST_F(CueSheetTest, MkdiscWritesCodesTextAndAFirstTrackNumber)
{
   // A value such as "5=Second" is for that track, and one without a number is for the disc. This
   // call replaces the rip.bin of SetUp.
   make_disc(dir_.path(), "rip", {"audio:2:ramp", "audio:2:ramp"},
             {"--first-track", "4", "--catalog", "0724384260927", "--isrc", "5=GBAYE6800011", "--title",
              "An Album", "--performer", "The Band", "--title", "4=First", "--title", "5=Second",
              "--performer", "4=Guest", "--pregap", "5=1"});
   EXPECT_EQ(slurp(dir_.at("rip.cue")),
             "CATALOG 0724384260927\nTITLE \"An Album\"\nPERFORMER \"The Band\"\nFILE \"rip.bin\" BINARY\n"
             "  TRACK 04 AUDIO\n    TITLE \"First\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:00:00\n"
             "  TRACK 05 AUDIO\n    TITLE \"Second\"\n    ISRC GBAYE6800011\n    INDEX 00 00:02:00\n"
             "    INDEX 01 00:03:00\n");
   const std::string info = cd_info();
   // Track 4 has 150 frames, the pregap of track 5 has 75 and its audio 150. INDEX 01 of track 5
   // is thus at 225 and the lead-out at 375.
   const std::vector<Entry> expected{{4, 0}, {5, 225}, {170, 375}};
   EXPECT_EQ(cd_info_tracks(info), expected);
   EXPECT_THAT(info, HasSubstr("Media Catalog Number (MCN): 0724384260927"));
   EXPECT_THAT(info, HasSubstr("CD-TEXT for Track  4:\n\tTITLE: First\n\tPERFORMER: Guest\n"));

   configure({{"VDRIVE", "1=" + dir_.at("rip.cue")}});
   Device device(1);
   EXPECT_EQ(drive_tracks(device), expected);
   const Result isrc = device.in({0x42, 0, 0x40, 0x03, 0, 0, 5, 0, 24, 0}, 24);
   ASSERT_TRUE(isrc.good());
   EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "GBAYE6800011");
   // The ramp's right word tells the track number as the disc has it.
   const Result frame = device.in(read_cd_msf_cdb(230, 231), 2352);
   // Frame 230 is five frames into track 5. The right sample carries the track number from bit 10
   // up, so the shift drops the bits below it.
   EXPECT_EQ((frame.data[2] | frame.data[3] << 8) >> 10, 5);
}

TEST_F(CueSheetTest, TrackNumbersThatDoNotCountUpAreRefused)
{
   ::testing::internal::CaptureStderr();
   configure({{"VDRIVE", "1=" + sheet("FILE \"rip.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"
                                      "  TRACK 05 AUDIO\n    INDEX 01 00:01:00\n")}});
   // Taken before any Device is opened, so the refusal has to be printed while configure() runs.
   EXPECT_THAT(::testing::internal::GetCapturedStderr(),
               HasSubstr("its track numbers do not count up one by one within 1 to 99; no drive /dev/sg1"));
   EXPECT_FALSE(Device(1).is_open());
}

TEST_F(CueSheetTest, LinesLibcueWouldMisreadAreRefusedByNumber)
{
   const std::string file = "FILE \"rip.bin\" BINARY\n";
   const std::string track = "  TRACK 01 AUDIO\n";
   const struct
   {
      const char *name;
      std::string text;
      const char *message;
   } cases[] = {
      // libcue would open "rip.bin" and play it.
      {"a NUL in the FILE name",
       "FILE \"rip.bin" + std::string(1, '\0') + ".iso\" BINARY\n" + track + "    INDEX 01 00:00:00\n",
       "line 1 holds a NUL byte"},
      // 00:00:75 would be 00:01:00.
      {"INDEX frame 75", file + track + "    INDEX 01 00:00:75\n",
       "line 3: 'INDEX 01 00:00:75': frames run from 0 to 74"},
      {"INDEX second 60", file + track + "    INDEX 00 00:00:00\n    INDEX 01 00:60:00\n",
       "line 4: 'INDEX 01 00:60:00': seconds run from 0 to 59"},
      {"INDEX minute 100", file + track + "    INDEX 01 100:00:00\n",
       "line 3: 'INDEX 01 100:00:00': minutes run from 0 to 99"},
      {"a minute no number holds", file + track + "    INDEX 01 99999999999999999999:00:00\n",
       "line 3: 'INDEX 01 99999999999999999999:00:00': minutes run from 0 to 99"},
      {"PREGAP frame 75", file + track + "    PREGAP 00:01:75\n    INDEX 01 00:00:00\n",
       "line 3: 'PREGAP 00:01:75': frames run from 0 to 74"},
      {"POSTGAP second 99 in lower case", file + track + "    INDEX 01 00:00:00\n    postgap 00:99:00\n",
       "line 4: 'postgap 00:99:00': seconds run from 0 to 59"},
      {"CRLF line ends", "FILE \"rip.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:80\r\n",
       "line 3: 'INDEX 01 00:00:80': frames run from 0 to 74"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      ::testing::internal::CaptureStderr();
      configure({{"VDRIVE", "1=" + sheet(c.text)}});
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_THAT(err, HasSubstr("cannot read disc image '" + dir_.at("rip.cue") + "': " + c.message +
                                 "; no drive /dev/sg1\n"));
      // A refused sheet costs the user a single line: nothing else may be printed beside the
      // message.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_FALSE(Device(1).is_open());
   }

   // The last frame of a second, the last second of a minute: a disc.
   configure({{"VDRIVE", "1=" + sheet(file + track +
                                      "    PREGAP 00:00:74\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n    INDEX 01 00:01:74\n"
                                      "    POSTGAP 00:59:00\n")}});
   Device device(1);
   ASSERT_TRUE(device.is_open());
   // Track 2 is at 75 + 74 = 149. The POSTGAP adds 59 * 75 = 4425 frames after the file's 225, so
   // the lead-out is at 4650, while the PREGAP of track 1 moves no address.
   EXPECT_EQ(drive_tracks(device), (std::vector<Entry>{{1, 0}, {2, 149}, {170, 225 + 59 * 75}}));
}

TEST_F(CueSheetTest, AFileThatIsNotThereIsTheBinNamedLikeTheSheet)
{
   const std::string track1 = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
   const struct
   {
      const char *name;
      std::string text;
      std::vector<Entry> expected;
   } cases[] = {
      {"a renamed rip", "FILE \"Album (Remaster).wav\" WAVE\n" + track1, {{1, 0}, {170, 225}}},
      // Said once for the name, however many tracks it holds.
      {"two tracks in it",
       "FILE \"gone.bin\" BINARY\n" + track1 + "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
       {{1, 0}, {2, 75}, {170, 225}}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = sheet(c.text);
      ::testing::internal::CaptureStderr();
      configure({{"VDRIVE", "1=" + path}});
      const std::string err = ::testing::internal::GetCapturedStderr();
      // The name starts after the six characters of FILE, space and quote, and ends at the next
      // quote. For "gone.bin" that quote is at 14, which gives a length of 8.
      const std::string named = c.text.substr(6, c.text.find('"', 6) - 6);
      const std::string message = "vdrive: cue sheet '" + path + "': its FILE '" + named +
                                  "' is not there; reading '" + dir_.at("rip.bin") +
                                  "', named like the sheet, in its place\n";
      EXPECT_THAT(err, HasSubstr(message));
      // First and last occurrence are the same when there is just one. They would also be equal
      // with none, which the check above rules out.
      EXPECT_EQ(err.find("is not there"), err.rfind("is not there")) << err; // once
      Device device(1);
      ASSERT_TRUE(device.is_open());
      EXPECT_EQ(drive_tracks(device), c.expected);
      EXPECT_EQ(cd_info_tracks(cd_info()), c.expected);
      const Result frame = device.in(read_cd_msf_cdb(10, 11), 2352);
      ASSERT_TRUE(frame.good());
      EXPECT_EQ(frame.data[0] | frame.data[1] << 8, 10); // rip.bin's frame 10
   }

   // No bin of that name either: the FILE line's file is what is missing.
   spill(dir_.at("lone.cue"), "FILE \"gone.bin\" BINARY\n" + track1);
   ::testing::internal::CaptureStderr();
   // There is no lone.bin to fall back on, since the bin in this directory is named rip. The drive
   // must then be refused, with the file named in the sheet in the message.
   configure({{"VDRIVE", "1=" + dir_.at("lone.cue")}});
   const std::string err = ::testing::internal::GetCapturedStderr();
   EXPECT_THAT(err, HasSubstr("cannot read disc image '" + dir_.at("lone.cue") + "': "));
   EXPECT_THAT(err, HasSubstr(dir_.at("gone.bin")));
   EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
   EXPECT_FALSE(Device(1).is_open());
}

} // namespace
} // namespace vdrive_test
