// mkdisc: the cue sheet it writes, the bytes of each pattern and data mode,
// and its answers to bad command lines.

#include "vdrive_support.h"

#include "build_paths.h"
#include "golden.h"
#include "run_program.h"

#include <gmock/gmock.h>

#include <cmath>

namespace vdrive_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs mkdisc and checks what it leaves behind: exit status and messages for its command line, cue
// sheets against golden files, and the bin frame by frame. No drive is involved; the bytes are
// read straight from the file and compared with values worked out again here from the frame
// number. Lengths given in seconds become whole frames at 75 to the second, rounded up when a half
// is left over, and the expected sizes rest on that. Each test has a temporary folder of its own.
constexpr std::size_t kFrame = 2352;

class MkdiscTest : public ::testing::Test
{
protected:
   // mkdisc with args, run in the test's folder; its standard error follows
   // its output.
   discara_test::ProgramResult mkdisc(const std::vector<std::string> &args) const
   {
      // Running inside the temporary folder lets a test give a bare OUT.cue and look for OUT.bin
      // there.
      discara_test::RunOptions options;
      options.directory = dir_.path();
      options.merge_output = true;
      return discara_test::run_program(discara_test::program_path("mkdisc"), args, options);
   }
   discara_test::TempDir dir_{"vdrive"};
};

// The index counts 16-bit values, not stereo pairs: even ones are left, odd ones right. The low
// byte comes first, and the cast restores the sign, so 00 80 gives -32768. The caller keeps the
// index below half the size of the bin.
std::int16_t sample(const Bytes &bin, std::size_t index)
{
   return static_cast<std::int16_t>(bin[2 * index] | (bin[2 * index + 1] << 8));
}

TEST_F(MkdiscTest, HelpDescribesTracksOptionsAndTheRampPattern)
{
   const discara_test::ProgramResult help = mkdisc({"--help"});
   EXPECT_EQ(help.status, 0);
   EXPECT_THAT(help.out, StartsWith("usage: mkdisc [OPTIONS] OUT.cue TRACK..."));
   for (const char *text :
        {"audio:SECONDS[:PATTERN]", "data:SECONDS[:mode1|mode2]", "sine:HZ", "silence", "full", "ramp",
         "--pregap N=SECONDS", "--recordable", "left = L & 0xFFFF", "right = ((T & 0x3F) << 10) | i",
         "--first-track N", "--catalog DIGITS", "--isrc N=CODE", "--title [N=]TEXT", "--performer",
         "--songwriter", "--composer", "--arranger", "--message"})
      EXPECT_THAT(help.out, HasSubstr(text));
}

TEST_F(MkdiscTest, BadCommandLinesAreUsageErrors)
{
   // Each message is a fragment that tells which check refused the line. Several cases sit right
   // at a limit: 6001 seconds, a first track of 0, and two tracks from 99, which would end at 100.
   const struct
   {
      std::vector<std::string> args;
      const char *message;
   } cases[] = {
      {{}, "needs OUT.cue and at least one TRACK"},
      {{"OUT.cue"}, "needs OUT.cue and at least one TRACK"},
      {{"OUT.cue", "audio:0"}, "needs a length from 1/75 to 6000 seconds"},
      {{"OUT.cue", "audio:x"}, "needs a length from 1/75 to 6000 seconds"},
      {{"OUT.cue", "video:3"}, "must begin with audio: or data:"},
      {{"OUT.cue", "audio:2:noise"}, "unknown audio pattern"},
      {{"OUT.cue", "audio:2:sine:0"}, "sine frequency"},
      {{"OUT.cue", "data:2:mode3"}, "must be mode1 or mode2"},
      {{"--pregap", "3=1", "OUT.cue", "audio:2"}, "names track 3, which does not exist"},
      {{"--pregap", "x", "OUT.cue", "audio:2"}, "--pregap needs N=SECONDS"},
      {{"--bogus", "OUT.cue", "audio:2"}, "unknown option --bogus"},
      {{"--first-track", "0", "OUT.cue", "audio:2"}, "--first-track needs a track number from 1 to 99"},
      {{"--first-track", "99", "OUT.cue", "audio:2", "audio:2"}, "the last track would be number 100"},
      {{"--first-track", "4", "--pregap", "1=1", "OUT.cue", "audio:2"},
       "--pregap names track 1, which does not exist"},
      {{"--catalog", "123", "OUT.cue", "audio:2"}, "--catalog needs 13 digits"},
      {{"--catalog", "072438426092x", "OUT.cue", "audio:2"}, "--catalog needs 13 digits"},
      {{"--isrc", "1=GBAYE68000", "OUT.cue", "audio:2"}, "--isrc needs N=CODE"},
      {{"--isrc", "1=GBAYE68000AA", "OUT.cue", "audio:2"}, "--isrc needs N=CODE"},
      {{"--isrc", "GBAYE6800011", "OUT.cue", "audio:2"}, "--isrc needs N=CODE"},
      {{"--isrc", "2=GBAYE6800011", "OUT.cue", "audio:2"}, "--isrc names track 2, which does not exist"},
      {{"--title", "2=x", "OUT.cue", "audio:2"}, "--title names track 2, which does not exist"},
      {{"--performer", "a\"b", "OUT.cue", "audio:2"}, "without a double quote"},
      {{"--message", "", "OUT.cue", "audio:2"}, "CD-TEXT needs [N=]TEXT"},
      {{"--title"}, "--title needs a value"},
      {{"OUT.cue", "audio:6001"}, "needs a length from 1/75 to 6000 seconds"},
   };
   for (const auto &c : cases)
   {
      std::string line;
      for (const std::string &arg : c.args)
         line += " " + arg;
      SCOPED_TRACE("mkdisc" + line);
      const discara_test::ProgramResult r = mkdisc(c.args);
      EXPECT_EQ(r.status, 2);
      EXPECT_THAT(r.out, StartsWith("mkdisc: "));
      EXPECT_THAT(r.out, HasSubstr(c.message));
      // A refused command line must leave no bin, so the arguments have to be checked before
      // output starts. The cases share one folder, so a stray bin would fail the later ones too.
      EXPECT_FALSE(std::filesystem::exists(dir_.path() / "OUT.bin"));
   }
   // The command line is valid here and the folder is missing: a failure at run time gives 1, a
   // usage error 2.
   EXPECT_EQ(mkdisc({"/nonexistent/dir/x.cue", "audio:1"}).status, 1);
}

TEST_F(MkdiscTest, CueSheetDescribesTheBin)
{
   const std::string cue = make_disc(dir_.path(), "options", {"data:2", "audio:1:silence", "data:1:mode2"},
                                     {"--recordable", "--pregap", "2=1", "--pregap", "3=0.5"});
   EXPECT_TRUE(discara_test::matches_golden_text("options.cue", slurp(cue)));
   // In disc order: two seconds of data, the one-second pregap of track 2, its second of silence,
   // the pregap of track 3, where 0.5 seconds is 37.5 frames and becomes 38, and a second of mode
   // 2.
   EXPECT_EQ(slurp_bytes(dir_.at("options.bin")).size(), (150 + 75 + 75 + 38 + 75) * kFrame);
}

TEST_F(MkdiscTest, CueSheetsOfTheTestDiscsMatchTheirGoldenFiles)
{
   // The discs the suites play, named as their golden files are.
   const struct
   {
      const char *name;
      std::vector<std::string> tracks;
      std::vector<std::string> options;
   } discs[] = {
      {"tones", {"audio:1:sine:440", "audio:1:sine:550", "audio:1:sine:660"}, {}},
      {"ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"}, {}},
      {"mixed", {"data:1", "audio:1:ramp"}, {}},
      {"data", {"data:2"}, {}},
      {"quiet", {"audio:2:silence"}, {}},
      {"pregaps", {"audio:3:ramp", "data:2", "audio:2:ramp"}, {"--pregap", "2=1"}},
      {"recordable", {"audio:2"}, {"--recordable"}},
   };
   // The name serves both as the stem of the disc's files and as that of the golden file, so the
   // two have to change together.
   for (const auto &disc : discs)
   {
      SCOPED_TRACE(disc.name);
      const std::string cue = make_disc(dir_.path(), disc.name, disc.tracks, disc.options);
      EXPECT_TRUE(discara_test::matches_golden_text(std::string(disc.name) + ".cue", slurp(cue)));
   }
}

TEST_F(MkdiscTest, AudioPatterns)
{
   make_disc(dir_.path(), "full", {"audio:0.1:full"});
   const Bytes full = slurp_bytes(dir_.at("full.bin"));
   // 0.1 seconds is 7.5 frames, written as 8.
   ASSERT_EQ(full.size(), 8 * kFrame);
   for (std::size_t i = 0; i < full.size() / 2; ++i)
      ASSERT_EQ(sample(full, i), -32768) << i;

   make_disc(dir_.path(), "quiet", {"audio:0.1:silence"});
   EXPECT_EQ(slurp_bytes(dir_.at("quiet.bin")), Bytes(8 * kFrame, 0));

   // A 1000 Hz tone crosses zero about 2000 times a second, in both channels alike.
   make_disc(dir_.path(), "tone", {"audio:1:sine:1000"});
   const Bytes tone = slurp_bytes(dir_.at("tone.bin"));
   int crossings = 0;
   int peak = 0;
   // Four bytes make a stereo pair. The loop stops one pair early because each step also looks at
   // the next one.
   for (std::size_t i = 0; i + 1 < tone.size() / 4; ++i)
   {
      ASSERT_EQ(sample(tone, 2 * i), sample(tone, 2 * i + 1));
      // Counts a change of sign between neighbouring left samples. Zero counts as positive, so a
      // sample of exactly zero on the way through does not add a crossing.
      crossings += (sample(tone, 2 * i) < 0) != (sample(tone, 2 * i + 2) < 0);
      peak = std::max(peak, std::abs(int{sample(tone, 2 * i)}));
   }
   EXPECT_NEAR(crossings, 2000, 2);
   // The tone has to be clearly audible yet stay below half of full scale, which is 32768.
   EXPECT_GT(peak, 4000);
   EXPECT_LT(peak, 16384);

   // The default is a sine too: audible, never silent.
   make_disc(dir_.path(), "default", {"audio:0.2"});
   const Bytes fallback = slurp_bytes(dir_.at("default.bin"));
   EXPECT_TRUE(std::any_of(fallback.begin(), fallback.end(), [](std::uint8_t b) { return b != 0; }));
}

TEST_F(MkdiscTest, RampPatternAsDocumented)
{
   make_disc(dir_.path(), "ramp", {"audio:0.5:ramp", "audio:0.5:ramp"}, {"--pregap", "2=0.2"});
   const Bytes bin = slurp_bytes(dir_.at("ramp.bin"));
   // Track 1: frames 0-37; track 2: pregap frames 38-52 (silence), then 53-90.
   ASSERT_EQ(bin.size(), 91 * kFrame);
   // 0.5 seconds is rounded up to 38 frames and 0.2 is exactly 15, so the bin has 38 + 15 + 38 =
   // 91.
   for (std::size_t lba = 0; lba < 91; ++lba)
   {
      SCOPED_TRACE(lba);
      const bool pregap = lba >= 38 && lba < 53;
      const unsigned track = lba < 38 ? 1 : 2;
      // A frame has 2352 / 4 = 588 stereo pairs, so the index i fits in the low ten bits of the
      // right word.
      for (std::size_t i = 0; i < kFrame / 4; ++i)
      {
         const std::size_t at = lba * kFrame + 4 * i;
         const unsigned left = bin[at] | (bin[at + 1] << 8);
         const unsigned right = bin[at + 2] | (bin[at + 3] << 8);
         // The left word counts frames from the start of the disc and does not begin again with a
         // track: the first frame of track 2 after the pregap holds 53.
         ASSERT_EQ(left, pregap ? 0 : lba & 0xFFFF);
         // For track 2 and the last pair this is 2 * 1024 + 587 = 2635.
         ASSERT_EQ(right, pregap ? 0 : (track << 10) | i);
      }
   }
}

// EDC as the Yellow Book defines it, bit by bit.
std::uint32_t edc(const std::uint8_t *data, std::size_t n)
{
   // Starts from zero, takes the lowest bit of each byte first and does not invert the result, so
   // no input at all gives 0.
   std::uint32_t crc = 0;
   for (std::size_t i = 0; i < n; ++i)
   {
      crc ^= data[i];
      for (int bit = 0; bit < 8; ++bit)
         crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
   }
   return crc;
}

TEST_F(MkdiscTest, DataFramesCarrySyncHeaderAndEdc)
{
   make_disc(dir_.path(), "data", {"data:1", "data:1:mode2"});
   const Bytes bin = slurp_bytes(dir_.at("data.bin"));
   ASSERT_EQ(bin.size(), 150 * kFrame);
   const Bytes sync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
   // The first two frames and the last of the mode 1 track, then the first and last of the mode 2
   // track, which shows that the address runs on across the border.
   for (std::size_t lba : {0u, 1u, 74u, 75u, 149u})
   {
      SCOPED_TRACE(lba);
      const std::uint8_t *frame = bin.data() + lba * kFrame;
      EXPECT_TRUE(std::equal(sync.begin(), sync.end(), frame));
      // Header addresses count from two seconds before LBA 0. LBA 75 is frame 225, or 00:03:00;
      // LBA 74 is 224, or 00:02:74, with 74 stored as 0x74.
      const std::size_t f = lba + 150;
      const auto bcd = [](std::size_t v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); };
      EXPECT_EQ(frame[12], bcd(f / 4500));
      EXPECT_EQ(frame[13], bcd(f / 75 % 60));
      EXPECT_EQ(frame[14], bcd(f % 75));
      const bool mode1 = lba < 75;
      EXPECT_EQ(frame[15], mode1 ? 1 : 2);
      // Mode 2 has user data in all that follows the 16 bytes of sync and header, so there is no
      // EDC to check.
      const std::size_t user = mode1 ? 2048 : 2336;
      // Looks at every 131st byte. The pattern is frame number plus offset, cut to eight bits: in
      // frame 1 at offset 262 it is 263 - 256 = 7.
      for (std::size_t k = 0; k < user; k += 131)
         EXPECT_EQ(frame[16 + k], static_cast<std::uint8_t>(lba + k));
      if (mode1)
      {
         // Stored low byte first. The top byte is widened before the shift so that it cannot run
         // into the sign bit of an int.
         const std::uint32_t stored =
            frame[2064] | (frame[2065] << 8) | (frame[2066] << 16) | (std::uint32_t{frame[2067]} << 24);
         // The EDC covers everything before it: 12 bytes of sync, 4 of header and 2048 of data
         // make 2064. Eight zero bytes follow it.
         EXPECT_EQ(stored, edc(frame, 2064));
         EXPECT_TRUE(std::all_of(frame + 2068, frame + 2076, [](std::uint8_t b) { return b == 0; }));
      }
   }
}

} // namespace
} // namespace vdrive_test
