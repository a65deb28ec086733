// The table of contents the virtual drive reports: full TOC (format 2) as
// libcdio sees the same image, cue sheets in the shapes rips come in, the
// other TOC formats and READ TRACK INFORMATION.

#include "vdrive_support.h"

#include <cdio/cdio.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <filesystem>

namespace vdrive_test {
namespace {

// One track as the full TOC tells it. The address is kept as an LBA, so a track at the very start
// of the program area has 0; full_toc_bytes adds the 150 frames of lead-in offset when it turns
// the address into minutes, seconds and frames.
struct TocTrack
{
   std::uint8_t number;
   // The low four bits of a descriptor's second byte: 4 for a data track, 2 for copying permitted,
   // 1 for pre-emphasis. The cue sheet with FLAGS DCP PRE therefore expects 2 + 1 = 3.
   std::uint8_t control;
   std::uint32_t lba;
};

// The common form both sides of a comparison are brought to: libcdio_toc fills one from an image,
// the tables below write one by hand, and full_toc_bytes turns either into the bytes the drive
// must return. In the braced lists the order is tracks, lead-out, disc type, so {{{1, 0, 0}, {2,
// 0, 450}}, 750, 0} is two audio tracks with the lead-out at LBA 750.
struct Toc
{
   std::vector<TocTrack> tracks;
   std::uint32_t leadout = 0;
   // Goes into the seconds byte of the A0h descriptor: 0 for a plain audio or data disc, 0x20 for
   // one with a mode 2 (XA) track.
   std::uint8_t disc_type = 0;
};

// The full TOC response a drive gives for `toc`: A0h, A1h, A2h, then the tracks.
Bytes full_toc_bytes(const Toc &toc)
{
   // The first two bytes hold the place of the length, known only once every descriptor is in; the
   // two ones are the first and last session.
   Bytes b;
   // push_back rather than insert: g++ 12 at -O3 sees a false array bound in the latter.
   for (std::uint8_t v : {0, 0, 1, 1})
      b.push_back(v);
   // Appends one 11-byte descriptor: session 1, ADR 1 in the high nibble with the control bits in
   // the low one, a zero track number, the point, four zero bytes, then the three bytes whose
   // meaning depends on the point. With the 4-byte header, a disc of n tracks takes 4 + 11 * (3 +
   // n) bytes.
   const auto descriptor = [&](std::uint8_t control, std::uint8_t point, std::uint8_t m, std::uint8_t s,
                               std::uint8_t f) {
      for (std::uint8_t v :
           {std::uint8_t{1}, static_cast<std::uint8_t>(0x10 | control), std::uint8_t{0}, point,
            std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}, m, s, f})
         b.push_back(v);
   };
   const auto msf = [&](std::uint8_t control, std::uint8_t point, std::uint32_t lba) {
      // Absolute disc time starts two seconds before LBA 0. LBA 225 becomes frame 375, which is
      // 00:05:00: 375 / 4500 = 0 minutes, 375 / 75 = 5 seconds, remainder 0.
      const std::uint32_t f = lba + 150;
      descriptor(control, point, static_cast<std::uint8_t>(f / 4500), static_cast<std::uint8_t>(f / 75 % 60),
                 static_cast<std::uint8_t>(f % 75));
   };
   // A0h and A1h carry track numbers where the other points carry a time, so they bypass msf.
   // front() and back() need at least one track, and the tracks must be in ascending order for
   // these to be the first and last.
   descriptor(toc.tracks.front().control, 0xA0, toc.tracks.front().number, toc.disc_type, 0);
   descriptor(toc.tracks.back().control, 0xA1, toc.tracks.back().number, 0, 0);
   msf(toc.tracks.back().control, 0xA2, toc.leadout);
   for (const TocTrack &t : toc.tracks)
      msf(t.control, t.number, t.lba);
   // The length field does not count its own two bytes. For two tracks the response has 59 bytes
   // and the field says 57 (0x39).
   b[0] = static_cast<std::uint8_t>((b.size() - 2) >> 8);
   b[1] = static_cast<std::uint8_t>(b.size() - 2);
   return b;
}

// libcdio's reading of a single-bin image, as a TOC.
Toc libcdio_toc(const std::string &cue)
{
   Toc toc;
   CdIo_t *cdio = cdio_open_cue(cue.c_str());
   EXPECT_NE(cdio, nullptr);
   if (!cdio)
      return toc;
   // The numbers come from the image rather than from a count starting at 1, so the loop runs over
   // first up to first + count - 1.
   const track_t first = cdio_get_first_track_num(cdio);
   for (track_t t = first; t < first + cdio_get_num_tracks(cdio); ++t)
   {
      const track_format_t format = cdio_get_track_format(cdio, t);
      std::uint8_t control = format == TRACK_FORMAT_AUDIO ? 0 : 4;
      if (cdio_get_track_copy_permit(cdio, t) == CDIO_TRACK_FLAG_TRUE)
         control |= 2;
      // One XA track is enough to set the type for the whole disc, and no later track sets it
      // back.
      if (format == TRACK_FORMAT_XA || cdio_get_track_green(cdio, t))
         toc.disc_type = 0x20;
      // An LSN counts from the first sector after the initial two seconds, so it can serve as the
      // LBA unchanged; adding 150 here as well would shift every time by two seconds.
      toc.tracks.push_back({t, control, static_cast<std::uint32_t>(cdio_get_track_lsn(cdio, t))});
   }
   // The lead-out is asked for as a track number of its own and is not part of the loop's count.
   toc.leadout = static_cast<std::uint32_t>(cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK));
   cdio_destroy(cdio);
   return toc;
}

// Reads the whole TOC through a newly opened device, so each call sees the configuration set just
// before it. The default number matches the "1=" entries the tests configure.
Bytes read_full_toc(int number = 1)
{
   Device device(number);
   EXPECT_TRUE(device.is_open());
   Result r = device.in(full_toc_cdb(), 2352);
   EXPECT_TRUE(r.good());
   // The response must agree with itself: the length field plus its own two bytes has to equal the
   // bytes transferred. The buffer is then cut to that length, as the unused rest of the 2352
   // bytes would spoil a comparison with ==. The min keeps a wrong length field from growing the
   // data instead.
   const std::size_t length = be16(r.data, 0) + 2u;
   EXPECT_EQ(r.transferred(), length);
   r.data.resize(std::min(length, r.data.size()));
   return r.data;
}

class TocTest : public VdriveTest
{};

TEST_F(TocTest, FullTocMatchesLibcdioForMkdiscImages)
{
   // The expected TOC is not written down but taken from libcdio's reading of the same cue sheet,
   // so these cases cover layouts rather than byte values: a single track, pregaps before audio
   // and data, one of two and a half seconds, one before track 1, and a mode 2 track that changes
   // the disc type.
   const struct
   {
      const char *name;
      std::vector<std::string> tracks;
      std::vector<std::string> options;
   } cases[] = {
      {"audio", {"audio:3:ramp", "audio:2", "audio:1.5:silence"}, {}},
      {"single", {"audio:4"}, {}},
      {"data_and_pregaps",
       {"data:4", "audio:3", "audio:2:silence", "data:2:mode2"},
       {"--pregap", "2=2", "--pregap", "3=1"}},
      {"audio_then_data", {"audio:3", "data:3"}, {"--pregap", "2=2.5"}},
      {"hidden_first_pregap", {"audio:2", "audio:2"}, {"--pregap", "1=1"}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string cue = make_disc(dir_.path(), c.name, c.tracks, c.options);
      configure({{"VDRIVE", "1=" + cue}});
      EXPECT_EQ(read_full_toc(), full_toc_bytes(libcdio_toc(cue)));
   }
}

TEST_F(TocTest, FullTocOfAKnownDisc)
{
   // Two audio tracks of 3 s and 2 s: track 1 at 00:02:00, track 2 at 00:05:00, lead-out at 00:07:00.
   configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "known", {"audio:3", "audio:2"})}});
   // Written out by hand so that a mistake in full_toc_bytes cannot hide an equal one in the
   // drive. 0x39 is 57, five descriptors of 11 bytes plus the two session bytes.
   const Bytes expected{0x00, 0x39, 0x01, 0x01, 0x01, 0x10, 0x00, 0xA0, 0,    0,    0,    0,
                        0x01, 0x00, 0x00, 0x01, 0x10, 0x00, 0xA1, 0,    0,    0,    0,    0x02,
                        0x00, 0x00, 0x01, 0x10, 0x00, 0xA2, 0,    0,    0,    0,    0x00, 0x07,
                        0x00, 0x01, 0x10, 0x00, 0x01, 0,    0,    0,    0,    0x00, 0x02, 0x00,
                        0x01, 0x10, 0x00, 0x02, 0,    0,    0,    0,    0x00, 0x05, 0x00};
   EXPECT_EQ(read_full_toc(), expected);
}

TEST_F(TocTest, ResponseIsCutToTheAllocationLength)
{
   configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "cut", {"audio:3", "audio:2"})}});
   Device device(1);
   // The full response is 59 bytes, so the values cover no data at all, a bare length field, a
   // bare header, a cut inside the second descriptor, an exact fit and more room than needed.
   for (std::uint16_t allocation : {0, 2, 4, 20, 59, 100})
   {
      SCOPED_TRACE(allocation);
      Result r = device.in(full_toc_cdb(allocation), 2352);
      ASSERT_TRUE(r.good());
      const std::size_t expected = std::min<std::size_t>(allocation, 59);
      EXPECT_EQ(r.transferred(), expected);
      // The residual is counted against the 2352-byte buffer, not the allocation length: an
      // allocation of 20 leaves 2332.
      EXPECT_EQ(r.header.resid, static_cast<int>(2352 - expected));
      if (allocation >= 2)
      {
         EXPECT_EQ(be16(r.data, 0), 57); // the length field tells the whole size
      }
      // The byte just past the expected end must still hold the buffer's fill value. The index
      // stays in range because expected is at most 59.
      EXPECT_EQ(r.data[expected], 0xEE) << "wrote past the allocation length";
   }
   // A buffer smaller than the allocation length takes what fits, no more.
   Result small = device.send(full_toc_cdb(2352), SG_DXFER_FROM_DEV, Bytes(10, 0xEE));
   ASSERT_TRUE(small.good());
   // Ten bytes were offered and the TOC has 59, so the buffer is filled completely and nothing is
   // left over.
   EXPECT_EQ(small.header.resid, 0);
}

// A cue sheet with the files it names and the TOC it must give. The files are written from the
// sizes here, so a change in a size moves the expected lead-out too.
struct CueShape
{
   const char *name;
   std::vector<std::pair<std::string, std::size_t>> files; // name and size in bytes
   std::string sheet;
   Toc toc;
};

constexpr std::size_t kFrame = 2352;

// Builds the 44-byte header of a PCM WAVE file, 16-bit stereo at 44100 Hz, which data_bytes of
// samples must follow.
std::string wave_header(std::uint32_t data_bytes)
{
   std::string h = "RIFF";
   // WAVE numbers are little-endian, so the low byte goes first whatever the host's byte order.
   const auto le32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i)
         h += static_cast<char>(v >> (8 * i));
   };
   // The RIFF size leaves out the first 8 bytes: 44 - 8 = 36 of header, plus the samples.
   le32(36 + data_bytes);
   h += "WAVEfmt ";
   le32(16);
   // The explicit length is needed because the literal contains zero bytes; without it the string
   // would end at the first one and the header would be three bytes short here.
   h += std::string("\x01\x00\x02\x00", 4);
   le32(44100);
   le32(44100 * 4);
   h += std::string("\x04\x00\x10\x00", 4);
   h += "data";
   le32(data_bytes);
   return h;
}

TEST_F(TocTest, CueSheetsInTheShapesOfRealRips)
{
   // Track 2 starts at the sum of what lies before its INDEX 01. In the first shape that is 300
   // frames of t1.bin plus 00:02:00 into t2.bin, 300 + 150 = 450, and the lead-out is 300 + 450 =
   // 750. PREGAP and POSTGAP add frames no file holds: the third shape has 600 frames in its file,
   // yet its lead-out is 600 + 150 = 750.
   const std::vector<CueShape> shapes = {
      {"one file per track, pregap at the start of the next file",
       {{"t1.bin", 300 * kFrame}, {"t2.bin", 450 * kFrame}},
       "FILE \"t1.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n",
       {{{1, 0, 0}, {2, 0, 450}}, 750, 0}},
      {"pregap at the end of the previous file",
       {{"t1.bin", 450 * kFrame}, {"t2.bin", 300 * kFrame}},
       "FILE \"t1.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 "
       "00:04:00\n"
       "FILE \"t2.bin\" BINARY\n    INDEX 01 00:00:00\n",
       {{{1, 0, 0}, {2, 0, 450}}, 750, 0}},
      {"PREGAP line: silence the file does not hold",
       {{"all.bin", 600 * kFrame}},
       "FILE \"all.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:04:00\n",
       {{{1, 0, 0}, {2, 0, 450}}, 750, 0}},
      {"data track first, then audio",
       {{"mixed.bin", 600 * kFrame}},
       "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n",
       {{{1, 4, 0}, {2, 0, 450}}, 600, 0}},
      {"data track last, mode 2",
       {{"enh.bin", 750 * kFrame}},
       "FILE \"enh.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 MODE2/2352\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n",
       {{{1, 0, 0}, {2, 4, 450}}, 750, 0x20}},
      {"2048-byte data file and an audio file",
       {{"data.iso", 300 * 2048}, {"audio.bin", 300 * kFrame}},
       "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n"
       "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       {{{1, 4, 0}, {2, 0, 450}}, 750, 0}},
      {"flags and a WAVE file",
       {{"song.wav", 0}},
       "FILE \"song.wav\" WAVE\n  TRACK 01 AUDIO\n    FLAGS DCP PRE\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n",
       {{{1, 3, 0}, {2, 0, 150}}, 300, 0}},
   };
   for (const CueShape &shape : shapes)
   {
      SCOPED_TRACE(shape.name);
      // A fresh folder for each shape, since t1.bin and t2.bin recur with other sizes. It must
      // outlive the TOC read at the end of the loop body.
      discara_test::TempDir dir("vdrive");
      for (const auto &[name, size] : shape.files)
      {
         if (name.ends_with(".wav"))
         {
            // The size in the table is not used for a WAVE file; it always gets 300 frames of
            // samples, which gives the expected lead-out of 300 only if the header is not counted
            // as audio.
            spill(dir.at(name), wave_header(300 * kFrame) + std::string(300 * kFrame, '\x01'));
         }
         else
         {
            spill(dir.at(name), std::string(size, '\x01'));
         }
      }
      spill(dir.at("disc.cue"), shape.sheet);
      configure({{"VDRIVE", "1=" + dir.at("disc.cue")}});
      EXPECT_EQ(read_full_toc(), full_toc_bytes(shape.toc));
   }
}

TEST_F(TocTest, PregapLinesAndSeveralFilesReadTheRightBytes)
{
   // Track 1 is t1.bin (300 frames); track 2 has a PREGAP of 1 s and is t2.bin.
   const std::string t1 = make_disc(dir_.path(), "t1", {"audio:4:ramp"});
   const std::string t2 = make_disc(dir_.path(), "t2", {"audio:2:ramp"});
   spill(dir_.at("multi.cue"),
         "FILE \"t1.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n");
   configure({{"VDRIVE", "1=" + dir_.at("multi.cue")}});
   const Bytes bin1 = slurp_bytes(dir_.at("t1.bin"));
   const Bytes bin2 = slurp_bytes(dir_.at("t2.bin"));
   Device device(1);
   // The frames on both sides of every seam: track 1 fills LBA 0 to 299, the 75 frames of PREGAP
   // 300 to 374, and the 150 frames of t2.bin 375 to 524. Reading LBA 375 from the start of t2.bin
   // shows that the silence does not advance the position in the file.
   const struct
   {
      std::uint32_t lba;
      Bytes expected;
   } frames[] = {
      {0, Bytes(bin1.begin(), bin1.begin() + kFrame)},
      {299, Bytes(bin1.begin() + 299 * kFrame, bin1.begin() + 300 * kFrame)},
      {300, Bytes(kFrame, 0)}, // the PREGAP: silence
      {374, Bytes(kFrame, 0)},
      {375, Bytes(bin2.begin(), bin2.begin() + kFrame)},
      {524, Bytes(bin2.end() - kFrame, bin2.end())},
   };
   for (const auto &f : frames)
   {
      SCOPED_TRACE(f.lba);
      Result r = device.in(read_cd_msf_cdb(f.lba, f.lba + 1), kFrame);
      ASSERT_TRUE(r.good());
      EXPECT_EQ(r.data, f.expected);
   }
   // 525 is the lead-out, the first address past the last frame: illegal request, logical block
   // address out of range.
   expect_check(device.in(read_cd_msf_cdb(525, 526), kFrame), 0x05, 0x21, 0x00);
}

TEST_F(TocTest, CdrdaoTocFiles)
{
   make_disc(dir_.path(), "audio", {"audio:3:ramp", "audio:2:ramp"});
   spill(dir_.at("disc.toc"), "CD_DA\n// RECORDABLE\nTRACK AUDIO\nFILE \"audio.bin\" 0 00:03:00\n"
                              "TRACK AUDIO\nCOPY\nFILE \"audio.bin\" 00:03:00 00:02:00\n");
   configure({{"VDRIVE", "1=" + dir_.at("disc.toc")}});
   // The second FILE line starts 00:03:00 into the file and runs for 00:02:00, so track 2 is at
   // LBA 225 and the lead-out at 375. COPY gives it control 2.
   EXPECT_EQ(read_full_toc(), full_toc_bytes({{{1, 0, 0}, {2, 2, 225}}, 375, 0}));
   Device device(1);
   Result frame = device.in(read_cd_msf_cdb(300, 301), kFrame);
   ASSERT_TRUE(frame.good());
   const Bytes bin = slurp_bytes(dir_.at("audio.bin"));
   // LBA 300 lies 75 frames into track 2. Both tracks are consecutive stretches of one file, so
   // the LBA is also the frame's index in it.
   EXPECT_TRUE(std::equal(frame.data.begin(), frame.data.end(), bin.begin() + 300 * kFrame));
   EXPECT_GT(be16(device.in({0x43, 0x02, 0x04, 0, 0, 0, 0, 0x09, 0x30, 0}, 32).data, 0),
             4); // marked recordable
}

// Files an image names that are no disc image files: FIFOs and devices,
// which could hold the drive at their open or first read, folders, files
// without a whole frame, a sheet too large for one. Each is refused at once in one message
// naming it, and that drive is absent. Another program loads them, so
// that a drive that waits fails the test instead of hanging it.
TEST_F(TocTest, FilesThatAreNoDiscImagesAreRefusedAtOnce)
{
   // Nobody opens these for writing, so a plain open for reading would block for good.
   for (const char *fifo : {"fifo.cue", "fifo.toc", "fifo.bin"})
      ASSERT_EQ(::mkfifo(dir_.at(fifo).c_str(), 0600), 0) << fifo;
   std::filesystem::create_directory(dir_.at("folder"));
   std::filesystem::create_directory(dir_.at("folder.cue"));
   spill(dir_.at("empty.bin"), "");
   spill(dir_.at("tiny.bin"), std::string(100, '\x01'));
   // The file itself is 144 bytes long; the expected message counts only the 100 bytes of samples.
   spill(dir_.at("tiny.wav"), wave_header(100) + std::string(100, '\x01'));
   spill(dir_.at("short.bin"), std::string(50 * kFrame, '\x01'));
   spill(dir_.at("huge.cue"), "");
   // Growing the empty file gives it 17 MiB without writing them.
   std::filesystem::resize_file(dir_.at("huge.cue"), 17 << 20);
   // Images of two tracks a second apart in `file`.
   const auto cue = [&](const std::string &file, const std::string &type = "BINARY") {
      // Only the last part of the path goes into the sheet's name, so that /dev/null gives
      // on-null.cue inside the test's folder.
      const std::string name = "on-" + std::filesystem::path(file).filename().string() + ".cue";
      spill(dir_.at(name),
            "FILE \"" + file + "\" " + type +
               "\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
      return dir_.at(name);
   };
   // Uses the name as given, so it takes plain file names only, with no folder in them.
   const auto toc = [&](const std::string &file) {
      const std::string name = "on-" + file + ".toc";
      spill(dir_.at(name), "CD_DA\nTRACK AUDIO\nFILE \"" + file + "\" 0 00:01:00\nTRACK AUDIO\nFILE \"" +
                              file + "\" 00:01:00 00:01:00\n");
      return dir_.at(name);
   };
   const auto is = [](const std::string &file, const std::string &what) {
      return "'" + file + "' is " + what;
   };
   const std::string short_of_a_frame = ", shorter than one frame (2352 bytes)";
   // message holds just the reason; the loop wraps it in the text common to all cases. For a sheet
   // that names a bad file, image is the sheet while the reason names the file behind it.
   const struct
   {
      const char *name;
      std::string image;
      std::string message;
   } cases[] = {
      {"a FIFO for the cue sheet", dir_.at("fifo.cue"),
       is(dir_.at("fifo.cue"), "a FIFO, not a disc image file")},
      {"a FIFO for the bin file", cue("fifo.bin"), is(dir_.at("fifo.bin"), "a FIFO, not a disc image file")},
      {"a FIFO for the toc file", dir_.at("fifo.toc"),
       is(dir_.at("fifo.toc"), "a FIFO, not a disc image file")},
      {"a FIFO for the toc file's data", toc("fifo.bin"),
       is(dir_.at("fifo.bin"), "a FIFO, not a disc image file")},
      {"a FIFO for the image", dir_.at("fifo.bin"), is(dir_.at("fifo.bin"), "a FIFO, not a disc image file")},
      {"a folder for the cue sheet", dir_.at("folder.cue"),
       is(dir_.at("folder.cue"), "a directory, not a disc image file")},
      {"a folder for the bin file", cue("folder"),
       is(dir_.at("folder"), "a directory, not a disc image file")},
      {"a folder for the toc file's data", toc("folder"),
       is(dir_.at("folder"), "a directory, not a disc image file")},
      {"a device for the bin file", cue("/dev/null"),
       is("/dev/null", "a character device, not a disc image file")},
      {"an empty bin file", cue("empty.bin"), is(dir_.at("empty.bin"), "0 bytes" + short_of_a_frame)},
      {"a bin file shorter than a frame", cue("tiny.bin"),
       is(dir_.at("tiny.bin"), "100 bytes" + short_of_a_frame)},
      {"a WAVE file shorter than a frame", cue("tiny.wav", "WAVE"),
       "'" + dir_.at("tiny.wav") + "' holds 100 bytes of samples" + short_of_a_frame},
      {"a cue sheet larger than any", dir_.at("huge.cue"),
       "cannot read '" + dir_.at("huge.cue") + "': File too large"},
      {"a bin file that ends before track 2", cue("short.bin"),
       "track 2 begins at 00:01:00 of '" + dir_.at("short.bin") + "', past its end at 00:00:50"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const LoadReport report = load_in_another_program("1=" + c.image, 1, dir_);
      EXPECT_TRUE(report.ended) << "the drive still waits on " << c.image;
      EXPECT_THAT(report.err, ::testing::HasSubstr("vdrive: VDRIVE: drive 1: cannot read disc image '" +
                                                   c.image + "': " + c.message + "; no drive /dev/sg1\n"));
      // Counts the prefix in lower case with its colon, so the variable name VDRIVE in the same
      // message is not counted. A second report of the same failure would make it 2.
      std::size_t messages = 0;
      for (auto at = report.err.find("vdrive:"); at != std::string::npos;
           at = report.err.find("vdrive:", at + 1))
         ++messages;
      EXPECT_EQ(messages, 1u) << report.err;
      EXPECT_FALSE(report.present);
   }
   // The same program finds a drive with a disc.
   const LoadReport healthy =
      load_in_another_program("1=" + make_disc(dir_.path(), "disc", {"audio:2"}), 1, dir_);
   // Shows that an absent drive above comes from the refusal and not from a helper program that
   // can never find one.
   EXPECT_TRUE(healthy.present) << healthy.err;
}

TEST_F(TocTest, TrackInformationByNumber)
{
   // Track 1 data (4 s), track 2 audio with a 2 s pregap (3 s), track 3 audio (2 s).
   configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "info", {"data:4", "audio:3", "audio:2"},
                                          {"--pregap", "2=2"})}});
   Device device(1);
   // Each size runs to the next track's INDEX 01. Track 1 has 300 frames of data plus the 150 of
   // track 2's pregap, so 450; track 2 then runs from 450 to 675 and track 3 to the lead-out at
   // 825.
   const struct
   {
      std::uint8_t track;
      std::uint8_t control;
      std::uint8_t data_mode;
      std::uint32_t start;
      std::uint32_t size;
   } cases[] = {
      {1, 4, 1, 0, 450}, // up to track 2's INDEX 01: includes its pregap
      {2, 0, 0x0F, 450, 225},
      {3, 0, 0x0F, 675, 150}, // up to the lead-out
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(int{c.track});
      // The 1 in the second byte says that the address field is a track number; with 0 there, as
      // further down, it is an LBA. 0x0180 is the allocation length, 384.
      Result r = device.in({0x52, 0x01, 0, 0, 0, c.track, 0, 0x01, 0x80, 0}, 384);
      ASSERT_TRUE(r.good());
      // The length field says 34 and leaves out its own two bytes.
      EXPECT_EQ(r.transferred(), 36u);
      EXPECT_EQ(be16(r.data, 0), 34);
      EXPECT_EQ(r.data[2], c.track);
      EXPECT_EQ(r.data[3], 1); // session
      EXPECT_EQ(r.data[5] & 0x0F, c.control);
      EXPECT_EQ(r.data[6] & 0x0F, c.data_mode);
      EXPECT_EQ(be32(r.data, 8), c.start);
      EXPECT_EQ(be32(r.data, 24), c.size);
   }
   // Below the first track, one past the last, and the largest number: each is an invalid field in
   // the command.
   for (std::uint8_t missing : {0, 4, 0xFF})
   {
      SCOPED_TRACE(int{missing});
      expect_check(device.in({0x52, 0x01, 0, 0, 0, missing, 0, 0x01, 0x80, 0}, 384), 0x05, 0x24, 0x00);
   }
   // By address: the track holding LBA 500 is track 2; the lead-out holds none.
   Result by_lba = device.in({0x52, 0x00, 0, 0, 0x01, 0xF4, 0, 0x01, 0x80, 0}, 384);
   ASSERT_TRUE(by_lba.good());
   EXPECT_EQ(by_lba.data[2], 2);
   // 0x0339 is 825, the lead-out's own address and the first one outside track 3. An address fails
   // as out of range (21h), where a bad track number above fails as an invalid field (24h).
   expect_check(device.in({0x52, 0x00, 0, 0, 0x03, 0x39, 0, 0x01, 0x80, 0}, 384), 0x05, 0x21, 0x00);
}

TEST_F(TocTest, TocAndSessionFormats)
{
   configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "formats", {"data:4", "audio:3"})}});
   Device device(1);
   // Format 0 with MSF: one 8-byte descriptor per track and the lead-out.
   Result msf = device.in({0x43, 0x02, 0x00, 0, 0, 0, 0x01, 0x03, 0x24, 0}, 804);
   ASSERT_TRUE(msf.good());
   // A 4-byte header and three descriptors of 8 bytes. Track 2 at LBA 300 shows as 00:06:00 and
   // the lead-out at 525 as 00:09:00, both with the 150 frames added.
   EXPECT_EQ(msf.transferred(), 28u);
   EXPECT_EQ(Bytes(msf.data.begin(), msf.data.begin() + 28),
             (Bytes{0x00, 0x1A, 0x01, 0x02, 0,    0x14, 0x01, 0,    0,    0x00, 0x02, 0x00, 0,    0x10,
                    0x02, 0,    0,    0x00, 0x06, 0x00, 0,    0x10, 0xAA, 0,    0,    0x00, 0x09, 0x00}));
   // Format 0 by LBA, from track 2 on.
   Result lba = device.in({0x43, 0x00, 0x00, 0, 0, 0, 0x02, 0x03, 0x24, 0}, 804);
   ASSERT_TRUE(lba.good());
   // Track 1 is left out: two session bytes and two descriptors make 2 + 16 = 18. The addresses
   // are then at bytes 8 and 16, here as plain LBAs without the 150 frames.
   EXPECT_EQ(be16(lba.data, 0), 18);
   EXPECT_EQ(be32(lba.data, 8), 300u);
   EXPECT_EQ(lba.data[14], 0xAA);
   EXPECT_EQ(be32(lba.data, 16), 525u);
   // Format 1: the one session starts with track 1.
   Result session = device.in({0x43, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x0C, 0}, 12);
   ASSERT_TRUE(session.good());
   // One descriptor after the header, with the first track's control, number and LBA 0.
   EXPECT_EQ(session.data, (Bytes{0x00, 0x0A, 0x01, 0x01, 0, 0x14, 0x01, 0, 0, 0, 0, 0}));
   // No second session, no track 3, no PMA or CD-TEXT.
   expect_check(device.in({0x43, 0x02, 0x02, 0, 0, 0, 0x02, 0x09, 0x30, 0}, 2352), 0x05, 0x24, 0x00);
   // Byte 6 is the first track wanted. 2 was answered above; 3 is past the last track and is
   // refused, not answered with the lead-out alone.
   expect_check(device.in({0x43, 0x02, 0x00, 0, 0, 0, 0x03, 0x03, 0x24, 0}, 804), 0x05, 0x24, 0x00);
   expect_check(device.in({0x43, 0x02, 0x06, 0, 0, 0, 0, 0x09, 0x30, 0}, 2352), 0x05, 0x24, 0x00);
   expect_check(device.in({0x43, 0x02, 0x0F, 0, 0, 0, 0, 0x09, 0x30, 0}, 2352), 0x05, 0x24, 0x00);
}

TEST_F(TocTest, AtipOnlyForRecordableImages)
{
   // Both discs hold the same audio, so the option given to the second is the only difference
   // between them. They are loaded together as drives 1 and 2.
   const std::string pressed = make_disc(dir_.path(), "pressed", {"audio:2"});
   const std::string recordable = make_disc(dir_.path(), "cdr", {"audio:2"}, {"--recordable"});
   configure({{"VDRIVE", "1=" + pressed + ",2=" + recordable}});
   const Bytes atip{0x43, 0x02, 0x04, 0, 0, 0, 0, 0x09, 0x30, 0};
   Result header_only = Device(1).in(atip, 32);
   ASSERT_TRUE(header_only.good());
   // For the pressed disc the command still succeeds, but returns a bare header whose length of 2
   // covers just its last two bytes.
   EXPECT_EQ(header_only.transferred(), 4u);
   EXPECT_EQ(be16(header_only.data, 0), 2);
   Result data = Device(2).in(atip, 32);
   ASSERT_TRUE(data.good());
   // The command allows 2352 bytes and the buffer takes 32; it comes back full, so the ATIP answer
   // is at least that long.
   EXPECT_EQ(data.transferred(), 32u);
   EXPECT_GT(be16(data.data, 0), 4);
   EXPECT_EQ(data.data[8], 97); // lead-in start minute of a CD-R
}

} // namespace
} // namespace vdrive_test
