// File streams over the native backend (and over a host interface built
// from it), with real files in a fresh temporary directory per test.

#include "file_stream.h"
#include "vfs_implementation.h"

#include "files.h"
#include "temp_dir.h"
#include "working_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks the file stream functions by comparing what they return, the flags and position they
// leave, and the bytes that end up on disk. Most tests plant a file with spill, work on it through
// a stream, and read it back with slurp, which goes round the stream layer. Several run once
// buffered and once unbuffered, because both must behave alike. The last group puts a host
// interface in front of the native operations to count calls and force failures; that interface is
// global state, so its fixture removes it after each test, once the streams are closed.
constexpr unsigned kUnbuffered = KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED;

using discara_test::slurp;
using discara_test::spill;

class FileStreamTest : public ::testing::Test
{
protected:
   // Streams still open are closed before the directory goes.
   void TearDown() override
   {
      // A stream in this list must not be closed by the test as well, or it would be closed twice.
      // Tests that close their own stream call filestream_open directly or empty the list
      // afterwards.
      for (filestream *stream : open_streams)
         filestream_close(stream);
   }

   std::string at(const std::string &name) const { return temp.at(name); }

   // A stream closed by the fixture.
   filestream *open(const std::string &name, unsigned mode, unsigned hints = 0)
   {
      filestream *stream = filestream_open(at(name).c_str(), mode, hints);
      // A failed open is handed back but not recorded, so the test can assert on it and TearDown
      // never meets a null.
      if (stream)
         open_streams.push_back(stream);
      return stream;
   }

   filestream *open_text(const std::string &content)
   {
      // Each call rewrites the same file. In the table tests the streams of earlier cases stay
      // open on it until TearDown, which does no harm because they are not read again.
      spill(at("text"), content);
      return open("text", KOVRA_VFS_FILE_ACCESS_READ);
   }

   discara_test::TempDir temp{"discara-stream"};
   std::vector<filestream *> open_streams;
};

TEST_F(FileStreamTest, ShortReadSetsEndOfFileUntilTheNextSeek)
{
   spill(at("f"), std::string(100, 'a'));
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_READ);
   ASSERT_NE(stream, nullptr);
   EXPECT_EQ(filestream_get_size(stream), 100);

   // The buffer is far larger than the 100-byte file, so the first read comes up short and sets
   // end of file. The second finds nothing left and returns 0, which is still no error.
   std::vector<char> frame(2940);
   EXPECT_EQ(filestream_read(stream, frame.data(), 2940), 100);
   EXPECT_TRUE(filestream_eof(stream));
   EXPECT_EQ(filestream_read(stream, frame.data(), 2940), 0);
   EXPECT_TRUE(filestream_eof(stream));
   EXPECT_FALSE(filestream_error(stream));

   EXPECT_EQ(filestream_seek(stream, 10, KOVRA_VFS_SEEK_POSITION_START), 0);
   EXPECT_FALSE(filestream_eof(stream));
   // Reading 90 bytes from position 10 ends exactly at 100. The read got all it asked for, so end
   // of file stays clear although no byte is left; only a read that comes up short sets it.
   EXPECT_EQ(filestream_read(stream, frame.data(), 90), 90);
   EXPECT_FALSE(filestream_eof(stream));
   EXPECT_EQ(filestream_tell(stream), 100);
}

TEST_F(FileStreamTest, FailuresStickUntilRewind)
{
   spill(at("f"), "0123456789");
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_READ);
   ASSERT_NE(stream, nullptr);
   char data[32];
   ASSERT_EQ(filestream_read(stream, data, 20), 10);
   // 7 is no seek origin, so the call fails and sets the error flag. The short read before it had
   // set end of file, which lets the test see what a failed seek does to that flag.
   EXPECT_EQ(filestream_seek(stream, 0, 7), -1);
   EXPECT_TRUE(filestream_error(stream));
   // A failed seek still clears end of file.
   EXPECT_FALSE(filestream_eof(stream));

   // A successful seek moves the position but does not forgive the earlier error. The next read
   // gets 10 - 3 = 7 of 20 bytes and sets end of file again, so rewind has both flags to clear.
   EXPECT_EQ(filestream_seek(stream, 3, KOVRA_VFS_SEEK_POSITION_START), 0);
   EXPECT_TRUE(filestream_error(stream));
   ASSERT_EQ(filestream_read(stream, data, 20), 7);

   filestream_rewind(stream);
   EXPECT_FALSE(filestream_error(stream));
   EXPECT_FALSE(filestream_eof(stream));
   EXPECT_EQ(filestream_tell(stream), 0);

   filestream_rewind(nullptr);
   EXPECT_EQ(filestream_error(nullptr), 0);
}

TEST_F(FileStreamTest, NegativeLengthsAreRefused)
{
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_READ_WRITE);
   ASSERT_NE(stream, nullptr);
   char data[4] = {};
   EXPECT_EQ(filestream_write(stream, data, -1), -1);
   EXPECT_EQ(filestream_read(stream, data, -1), -1);
   EXPECT_TRUE(filestream_error(stream));
   // The refused write must not have reached the file, which the open had just created empty.
   EXPECT_EQ(filestream_get_size(stream), 0);
}

// Reading nothing is not a short read, and writing nothing (with or
// without data) is not a failure: neither flag is set and the position
// stays, at the start, inside and at the end of the file.
TEST_F(FileStreamTest, EmptyReadsAndWritesSetNoFlag)
{
   struct Case
   {
      const char *name;
      int64_t at;
      bool write;
      bool without_data;
   };
   const Case cases[] = {
      {"read at the start", 0, false, false},
      {"read inside", 5, false, false},
      {"read at the end", 10, false, false},
      {"write at the start", 0, true, false},
      {"write at the end", 10, true, false},
      {"write without data", 5, true, true},
      {"write without data at the end", 10, true, true},
   };
   // The update flag keeps the ten bytes that are already there. Opening for reading and writing
   // without it would empty the file, and the positions 5 and 10 would mean nothing.
   constexpr unsigned kUpdate = KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING;
   for (unsigned hints : {0u, kUnbuffered})
   {
      for (const Case &c : cases)
      {
         SCOPED_TRACE(std::string(c.name) + (hints ? " unbuffered" : " buffered"));
         spill(at("f"), "0123456789");
         filestream *stream = filestream_open(at("f").c_str(), kUpdate, hints);
         ASSERT_NE(stream, nullptr);
         ASSERT_EQ(filestream_seek(stream, c.at, KOVRA_VFS_SEEK_POSITION_START), 0);
         // The bytes differ from everything in the file, so a write that ignored the zero length
         // would show up in the final comparison.
         char data[2] = {'X', 'X'};
         if (c.write)
            EXPECT_EQ(filestream_write(stream, c.without_data ? nullptr : data, 0), 0);
         else
            EXPECT_EQ(filestream_read(stream, data, 0), 0);
         EXPECT_FALSE(filestream_eof(stream));
         EXPECT_FALSE(filestream_error(stream));
         EXPECT_EQ(filestream_tell(stream), c.at);
         EXPECT_EQ(filestream_close(stream), 0);
         EXPECT_EQ(slurp(at("f")), "0123456789");
      }
   }
}

// Every seek origin, from a position of 4 in a file of 10 bytes after a
// read that came up short; one that is no origin fails, sets the error flag
// and leaves the position.
TEST_F(FileStreamTest, SeekOriginsAndOnesOutOfRange)
{
   struct Case
   {
      const char *name;
      int64_t offset;
      int origin;
      int64_t result;
      int64_t tell;
   };
   // Each seek starts from position 4 of 10 bytes: current + 3 gives 7, end - 3 gives 7 as well,
   // and the refused origins leave 4.
   const Case cases[] = {
      {"start", 3, KOVRA_VFS_SEEK_POSITION_START, 0, 3},
      {"current", 3, KOVRA_VFS_SEEK_POSITION_CURRENT, 0, 7},
      {"end", -3, KOVRA_VFS_SEEK_POSITION_END, 0, 7},
      {"end, exactly", 0, KOVRA_VFS_SEEK_POSITION_END, 0, 10},
      {"one past the last origin", 0, 3, -1, 4},
      {"below the first origin", 0, -1, -1, 4},
      {"far beyond", 0, INT_MAX, -1, 4},
   };
   spill(at("f"), "0123456789");
   for (unsigned hints : {0u, kUnbuffered})
   {
      for (const Case &c : cases)
      {
         SCOPED_TRACE(std::string(c.name) + (hints ? " unbuffered" : " buffered"));
         filestream *stream = filestream_open(at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ, hints);
         ASSERT_NE(stream, nullptr);
         char data[16];
         // Asking for 16 bytes and getting 10 sets end of file, so the check after the seeks
         // proves that they cleared it.
         ASSERT_EQ(filestream_read(stream, data, sizeof data), 10);
         ASSERT_EQ(filestream_seek(stream, 4, KOVRA_VFS_SEEK_POSITION_START), 0);
         EXPECT_EQ(filestream_seek(stream, c.offset, c.origin), c.result);
         EXPECT_EQ(filestream_tell(stream), c.tell);
         EXPECT_EQ(bool(filestream_error(stream)), c.result != 0);
         EXPECT_FALSE(filestream_eof(stream));
         // One more read shows that the real position agrees with the reported one. At 7 it must
         // deliver the digit '7'; at 10 there is nothing left and it returns 0.
         EXPECT_EQ(filestream_read(stream, data, 1), c.tell < 10 ? 1 : 0);
         if (c.tell < 10)
         {
            EXPECT_EQ(data[0], char('0' + c.tell));
         }
         EXPECT_EQ(filestream_close(stream), 0);
      }
   }
}

TEST_F(FileStreamTest, OddSizedReadsAndRandomRangesMatchTheFile)
{
   // A fixed seed gives the same content and ranges on every run, so a failure can be repeated.
   std::mt19937 random(2352);
   std::string content(200000, '\0');
   for (char &c : content)
      c = static_cast<char>(random());
   spill(at("f"), content);

   for (unsigned hints : {0u, kUnbuffered})
   {
      SCOPED_TRACE(hints ? "unbuffered" : "buffered");
      filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_READ, hints);
      ASSERT_NE(stream, nullptr);
      ASSERT_EQ(filestream_get_size(stream), static_cast<int64_t>(content.size()));

      // Sizes around the 16 KiB stdio buffer and the 2940-byte frame read.
      const size_t sizes[] = {1, 3, 7, 2940, 4093, 16383, 16384, 16385, 40001};
      std::string copy;
      // 40001 is the largest of the sizes and also exceeds the random lengths below, which stay
      // under 20000, so one buffer serves both loops.
      std::vector<char> chunk(40001);
      for (size_t i = 0; copy.size() < content.size(); ++i)
      {
         const size_t want = sizes[i % std::size(sizes)];
         const int64_t got = filestream_read(stream, chunk.data(), static_cast<int64_t>(want));
         ASSERT_GE(got, 0);
         // Each read must be complete except the last, which is cut to what remains. A zero-byte
         // result before the end would fail here instead of looping for ever.
         ASSERT_EQ(static_cast<size_t>(got), std::min(want, content.size() - copy.size()));
         copy.append(chunk.data(), static_cast<size_t>(got));
      }
      EXPECT_TRUE(copy == content);

      for (int i = 0; i < 200; ++i)
      {
         const size_t begin = random() % content.size();
         const size_t length = random() % 20000;
         // The start is always inside the file, but the range may run past its end, and its length
         // may be 0. A range of 500 bytes that begins 200 before the end must give 200.
         const size_t expected = std::min(length, content.size() - begin);
         ASSERT_EQ(filestream_seek(stream, static_cast<int64_t>(begin), KOVRA_VFS_SEEK_POSITION_START), 0);
         ASSERT_EQ(filestream_read(stream, chunk.data(), static_cast<int64_t>(length)),
                   static_cast<int64_t>(expected));
         ASSERT_EQ(std::string(chunk.data(), expected), content.substr(begin, expected)) << "at " << begin;
         ASSERT_EQ(filestream_tell(stream), static_cast<int64_t>(begin + expected));
      }
   }
}

TEST_F(FileStreamTest, OddSizedWritesAndOverwritesLandInPlace)
{
   std::mt19937 random(75);
   std::string expected;
   for (unsigned hints : {0u, kUnbuffered})
   {
      SCOPED_TRACE(hints ? "unbuffered" : "buffered");
      // Opening without the update flag empties the file, so the unbuffered pass does not build on
      // what the buffered pass left. The expected string is cleared to match.
      filestream *stream = filestream_open(at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ_WRITE, hints);
      ASSERT_NE(stream, nullptr);
      expected.clear();
      // The sizes mix tiny pieces with 16385, one byte more than the 16 KiB buffer, and 33000,
      // which is more than two buffers.
      for (size_t size : {1, 5, 16385, 2940, 9, 33000})
      {
         std::string piece(size, '\0');
         for (char &c : piece)
            c = static_cast<char>('a' + random() % 26);
         ASSERT_EQ(filestream_write(stream, piece.data(), static_cast<int64_t>(size)),
                   static_cast<int64_t>(size));
         expected += piece;
      }
      for (int i = 0; i < 50; ++i)
      {
         const size_t begin = random() % expected.size();
         // The piece is cut at the end of the file, so overwriting never makes it longer. Its
         // capital letters stand out from the lower-case content, which makes a misplaced
         // overwrite visible.
         const std::string piece(std::min<size_t>(random() % 3000, expected.size() - begin), 'Z' - i % 3);
         ASSERT_EQ(filestream_seek(stream, static_cast<int64_t>(begin), KOVRA_VFS_SEEK_POSITION_START), 0);
         ASSERT_EQ(filestream_write(stream, piece.data(), static_cast<int64_t>(piece.size())),
                   static_cast<int64_t>(piece.size()));
         expected.replace(begin, piece.size(), piece);
      }
      // The content is compared only after the flush and close, when no written byte can still be
      // waiting in a buffer.
      EXPECT_EQ(filestream_flush(stream), 0);
      EXPECT_EQ(filestream_close(stream), 0);
      EXPECT_TRUE(slurp(at("f")) == expected);
   }
}

TEST_F(FileStreamTest, MissingFileOpensNoStream)
{
   // The failing open sets errno; clearing it first keeps an older value from passing for the
   // expected one.
   errno = 0;
   EXPECT_EQ(filestream_open(at("missing").c_str(), KOVRA_VFS_FILE_ACCESS_READ, 0), nullptr);
   EXPECT_EQ(errno, ENOENT);
   EXPECT_EQ(filestream_open(at("x").c_str(), 4, 0), nullptr);
   // A refused mode must fail before anything is created on disk.
   EXPECT_FALSE(fs::exists(at("x")));
}

TEST_F(FileStreamTest, PathAndHandleComeFromTheBackend)
{
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_WRITE);
   ASSERT_NE(stream, nullptr);
   EXPECT_STREQ(filestream_get_path(stream), at("f").c_str());
   kovra_vfs_file *handle = filestream_get_vfs_handle(stream);
   ASSERT_NE(handle, nullptr);
   EXPECT_STREQ(handle->orig_path, at("f").c_str());
}

TEST_F(FileStreamTest, TruncateDeleteAndRename)
{
   spill(at("f"), "0123456789");
   filestream *stream = filestream_open(
      at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING, 0);
   ASSERT_NE(stream, nullptr);
   EXPECT_EQ(filestream_truncate(stream, 3), 0);
   EXPECT_EQ(filestream_close(stream), 0);
   EXPECT_EQ(slurp(at("f")), "012");

   EXPECT_EQ(filestream_rename(at("f").c_str(), at("g").c_str()), 0);
   // An empty target is refused and the source must survive it, which the following read of its
   // content confirms.
   EXPECT_EQ(filestream_rename(at("g").c_str(), ""), -1);
   EXPECT_EQ(slurp(at("g")), "012");
   EXPECT_EQ(filestream_delete(at("g").c_str()), 0);
   // The file is already gone, so a second delete reports failure rather than success.
   EXPECT_EQ(filestream_delete(at("g").c_str()), -1);
}

TEST_F(FileStreamTest, CharactersOnNullStreams)
{
   // The buffer itself is usable, so the null result of gets can only come from the null stream.
   char line[4] = "xyz";
   EXPECT_EQ(filestream_getc(nullptr), -1);
   EXPECT_EQ(filestream_putc(nullptr, 'a'), -1);
   EXPECT_EQ(filestream_gets(nullptr, line, sizeof line), nullptr);
   EXPECT_EQ(filestream_getline(nullptr), nullptr);
}

TEST_F(FileStreamTest, PutcWritesOneUnsignedByte)
{
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_READ_WRITE);
   ASSERT_NE(stream, nullptr);
   EXPECT_EQ(filestream_putc(stream, 'a'), 'a');
   // Only the low byte is written, and it is returned as an unsigned value. Thus -1 comes back as
   // 0xFF and cannot be mistaken for the -1 that means failure, and 0x141 becomes 0x41.
   EXPECT_EQ(filestream_putc(stream, -1), 0xFF);
   EXPECT_EQ(filestream_putc(stream, 0x141), 0x41);
   filestream_rewind(stream);
   EXPECT_EQ(filestream_getc(stream), 'a');
   EXPECT_EQ(filestream_getc(stream), 0xFF);
   EXPECT_EQ(filestream_getc(stream), 0x41);
   EXPECT_EQ(filestream_getc(stream), -1);
   EXPECT_TRUE(filestream_eof(stream));
}

TEST_F(FileStreamTest, GetsStopsAtCapacityOrAfterANewline)
{
   struct Case
   {
      const char *name;
      const char *text;
      size_t capacity;
      const char *line; // null: gets gives null
      int64_t next;     // stream position afterwards
   };
   // The capacity includes the terminator, so 4 allows three characters. "abc\n" fits whole in 5,
   // while with 4 the newline stays unread at position 3. A last line without a newline is still
   // returned. Capacity 1 has room for the terminator alone and succeeds with an empty string;
   // capacity 0 has no room even for that and gives null.
   const Case cases[] = {
      {"capacity 4", "abcdef", 4, "abc", 3},
      {"newline kept", "ab\ncd", 10, "ab\n", 3},
      {"newline at capacity", "abc\nd", 5, "abc\n", 4},
      {"newline beyond capacity", "abc\nd", 4, "abc", 3},
      {"end of file", "ab", 10, "ab", 2},
      {"empty file", "", 10, nullptr, 0},
      {"capacity 1 reads nothing", "abc", 1, "", 0},
      {"capacity 0", "abc", 0, nullptr, 0},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      filestream *stream = open_text(c.text);
      ASSERT_NE(stream, nullptr);
      char line[16];
      // The buffer starts without a null byte, so the terminator that the comparison relies on has
      // to come from gets.
      std::memset(line, 'x', sizeof line);
      char *result = filestream_gets(stream, line, c.capacity);
      if (c.line)
      {
         EXPECT_EQ(result, line);
         EXPECT_STREQ(line, c.line);
      }
      else
         EXPECT_EQ(result, nullptr);
      EXPECT_EQ(filestream_tell(stream), c.next);
   }
}

TEST_F(FileStreamTest, GetsAtEndOfFileLeavesAnEmptyString)
{
   filestream *stream = open_text("");
   ASSERT_NE(stream, nullptr);
   char line[4] = "xyz";
   // At end of file the result is null, but the old "xyz" is still replaced by an empty string, so
   // a caller that ignores the result does not see stale text.
   EXPECT_EQ(filestream_gets(stream, line, sizeof line), nullptr);
   EXPECT_STREQ(line, "");
}

TEST_F(FileStreamTest, GetlineReadsLinesOfAnyLength)
{
   const std::string longer(1000, 'q');
   filestream *stream = open_text("ab\n\n" + longer + "\nexactly8\nx\r\nlast");
   ASSERT_NE(stream, nullptr);
   // Getline drops the newline but keeps a carriage return before it. The last two entries are
   // read past the end: an open stream gives an empty string there, not null, so a caller must ask
   // for end of file to tell it from a blank line.
   for (const std::string expected : {"ab", "", longer.c_str(), "exactly8", "x\r", "last", "", ""})
   {
      SCOPED_TRACE(expected.substr(0, 10));
      char *line = filestream_getline(stream);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line, expected);
      // Each line is allocated for the caller, who has to free it, the empty ones included.
      free(line);
   }
}

TEST_F(FileStreamTest, PrintfWritesTheFormattedText)
{
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_WRITE);
   ASSERT_NE(stream, nullptr);
   EXPECT_EQ(filestream_printf(stream, "%s=%d;", "track", 12), 9);
   EXPECT_EQ(filestream_printf(stream, "%s", ""), 0);
   // The width of 5 counts the point and pads with zeros. 2.25 lies exactly halfway and is rounded
   // to the even digit, which gives "002.2".
   EXPECT_EQ(filestream_printf(stream, "%05.1f", 2.25), 5);
   // The stream stays open while the file is read back, so buffered text has to be flushed first.
   EXPECT_EQ(filestream_flush(stream), 0);
   EXPECT_EQ(slurp(at("f")), "track=12;002.2");
}

// The formatting buffer holds 8191 characters and the terminator; longer
// output is refused whole rather than written cut short.
TEST_F(FileStreamTest, PrintfRefusesOutputBeyondItsBuffer)
{
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_WRITE);
   ASSERT_NE(stream, nullptr);
   const std::string fits(8191, 'f');
   const std::string too_long(8192, 't');
   EXPECT_EQ(filestream_printf(stream, "%s", fits.c_str()), 8191);
   errno = 0;
   EXPECT_EQ(filestream_printf(stream, "%s", too_long.c_str()), -1);
   EXPECT_EQ(errno, EOVERFLOW);
   // The limit applies to the whole result and not to one conversion: 8191 characters and one
   // digit make 8192.
   EXPECT_EQ(filestream_printf(stream, "%s%d", fits.c_str(), 1), -1);
   EXPECT_EQ(filestream_printf(stream, "|"), 1);
   EXPECT_EQ(filestream_close(stream), 0);
   // The stream was closed above to get its data to disk, so it must leave the list before
   // TearDown closes what is in it.
   open_streams.clear();
   EXPECT_EQ(slurp(at("f")), fits + "|");
}

TEST_F(FileStreamTest, ScanfParsesConversionsAndStopsBehindThem)
{
   filestream *stream = open_text("12 34x");
   ASSERT_NE(stream, nullptr);
   int a = 0, b = 0;
   EXPECT_EQ(filestream_scanf(stream, "%d %d", &a, &b), 2);
   EXPECT_EQ(a, 12);
   EXPECT_EQ(b, 34);
   // The call looks ahead in the file but leaves the stream just behind the last number: "12 34"
   // takes five bytes, and the 'x' is still there for getc.
   EXPECT_EQ(filestream_tell(stream), 5);
   EXPECT_FALSE(filestream_eof(stream));
   EXPECT_EQ(filestream_getc(stream), 'x');

   // The getc took the last byte, so nothing is left to parse. That gives -1, unlike a mismatch
   // with text remaining, which gives the number of conversions done.
   EXPECT_EQ(filestream_scanf(stream, "%d", &a), -1);
}

TEST_F(FileStreamTest, ScanfTable)
{
   struct Case
   {
      const char *name;
      const char *text;
      const char *format;
      int count;
      int64_t next;
      const char *first; // first conversion as text ("" when not checked)
      const char *second;
   };
   // Both formats hold a conversion longer than the parser has room for. It must be refused
   // without reading input, not cut short and run as a different conversion.
   const std::string wide_set = "%[" + std::string(60, 'a') + "]";
   const std::string wide_width = "%" + std::string(70, '9') + "d";
   // A suppressed conversion is counted although it stores nothing, which differs from standard
   // scanf: "%*d %s" on "12 34" gives 2, and "34" lands in the first argument. A literal that does
   // not match ends the call with the position in front of it, as with "a-b" at 1. A bracket
   // directly after "%[" belongs to the set, so "%[]x" is never closed and converts nothing.
   const Case cases[] = {
      {"suppressed counts", "12 34", "%*d %s", 2, 5, "34", ""},
      {"suppressed that fails", "ab", "%*d%s", 0, 0, "", ""},
      {"width", "12345", "%3s%s", 2, 5, "123", "45"},
      {"scanset", "abc12", "%[a-c]%s", 2, 5, "abc", "12"},
      {"scanset with bracket first", "]]x", "%[]x", 0, 0, "", ""},
      {"negated scanset", "ab,cd", "%[^,],%s", 2, 5, "ab", "cd"},
      {"literal mismatch", "12;34", "%s,%s", 1, 5, "12;34", ""},
      {"literal stops the walk", "a-b", "%1s+%1s", 1, 1, "a", ""},
      {"whitespace in the format", "  \n x", " %s", 1, 5, "x", ""},
      {"percent literal", "50% off", "%2s%%%s", 2, 7, "50", "off"},
      {"format ends in a conversion", "12", "%s%", 1, 2, "12", ""},
      {"no conversion", "12", "", 0, 0, "", ""},
      {"scanset wider than its buffer", "aaa", wide_set.c_str(), 0, 0, "", ""},
      {"width wider than its buffer", "123", wide_width.c_str(), 0, 0, "", ""},
      {"unterminated scanset", "abc", "%[abc", 0, 0, "", ""},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      filestream *stream = open_text(c.text);
      ASSERT_NE(stream, nullptr);
      char first[128] = "", second[128] = "";
      // Both buffers are passed whatever the format uses; surplus arguments are ignored.
      EXPECT_EQ(filestream_scanf(stream, c.format, first, second), c.count);
      EXPECT_EQ(filestream_tell(stream), c.next);
      if (*c.first)
      {
         EXPECT_STREQ(first, c.first);
      }
      if (*c.second)
      {
         EXPECT_STREQ(second, c.second);
      }
   }
}

TEST_F(FileStreamTest, ScanfLengthModifiers)
{
   filestream *stream = open_text("300 -5 123456789012 7 2.5 ");
   ASSERT_NE(stream, nullptr);
   unsigned char byte = 0;
   short half = 0;
   long long big = 0;
   size_t size = 0;
   double real = 0;
   // Each modifier has to match the size of its variable, or the call would write too many or too
   // few bytes.
   EXPECT_EQ(filestream_scanf(stream, "%hhu %hd %lld %zu %lf", &byte, &half, &big, &size, &real), 5);
   // 300 does not fit an unsigned byte and wraps to 300 - 256 = 44.
   EXPECT_EQ(byte, 300 % 256);
   EXPECT_EQ(half, -5);
   EXPECT_EQ(big, 123456789012LL);
   EXPECT_EQ(size, 7u);
   EXPECT_EQ(real, 2.5);
   // The text has 26 bytes; the blank after the last number is not consumed.
   EXPECT_EQ(filestream_tell(stream), 25);
}

TEST_F(FileStreamTest, ScanfStartsAtTheCurrentPositionAndSeesOneWindow)
{
   const std::string text = "skip 77 " + std::string(5000, ' ') + "88";
   filestream *stream = open_text(text);
   ASSERT_NE(stream, nullptr);
   ASSERT_EQ(filestream_seek(stream, 5, KOVRA_VFS_SEEK_POSITION_START), 0);
   int a = 0, b = 0;
   // The second number lies beyond the 4095 bytes a call looks at.
   EXPECT_EQ(filestream_scanf(stream, "%d %d", &a, &b), 1);
   EXPECT_EQ(a, 77);
   // The blank in the format skips all the space in the window, and the second number then finds
   // none to parse. The skipped bytes count as consumed, so the next call starts at 4100, passes
   // the remaining 908 spaces and reaches "88".
   EXPECT_EQ(filestream_tell(stream), 5 + 4095);
   EXPECT_EQ(filestream_scanf(stream, "%d", &b), 1);
   EXPECT_EQ(b, 88);
}

TEST_F(FileStreamTest, Exists)
{
   spill(at("f"), "");
   EXPECT_TRUE(filestream_exists(at("f").c_str()));
   EXPECT_FALSE(filestream_exists(at("missing").c_str()));
   EXPECT_FALSE(filestream_exists(""));
   EXPECT_FALSE(filestream_exists(nullptr));
}

// Relative to the working directory, "cdrom://drive0.cue" would be the
// local file cdrom:/drive0.cue; the stream layer leaves it alone.
TEST_F(FileStreamTest, DeleteAndRenameRefuseCdromPaths)
{
   const fs::path folder = temp.path() / "cdrom:";
   fs::create_directory(folder);
   spill(folder / "drive0.cue", "cue");
   spill(at("local"), "local");
   // The tested paths are relative, so the stream layer would find the planted file from here if
   // it passed them on.
   discara_test::WorkingDirectory cwd(temp.path());

   errno = 0;
   EXPECT_EQ(filestream_delete("cdrom://drive0.cue"), -1);
   EXPECT_EQ(errno, EROFS);
   errno = 0;
   EXPECT_EQ(filestream_rename("cdrom://drive0.cue", "moved"), -1);
   EXPECT_EQ(errno, EROFS);
   errno = 0;
   // The refusal covers the target as well as the source of a rename.
   EXPECT_EQ(filestream_rename("local", "cdrom://drive0.cue"), -1);
   EXPECT_EQ(errno, EROFS);

   EXPECT_EQ(slurp(folder / "drive0.cue"), "cue");
   EXPECT_EQ(slurp(at("local")), "local");
   EXPECT_FALSE(fs::exists(at("moved")));

   // Local paths are still removed and renamed.
   EXPECT_EQ(filestream_rename("local", "moved"), 0);
   EXPECT_EQ(filestream_delete("moved"), 0);
   EXPECT_FALSE(fs::exists(at("moved")));
}

TEST_F(FileStreamTest, ReadFileGivesTheContentTerminated)
{
   // The content has a null byte in the middle, so its length of 9 is given; the reader must not
   // treat the file as text that ends there.
   spill(at("f"), std::string("cue\0sheet", 9));
   void *buf = nullptr;
   int64_t len = 0;
   ::testing::internal::CaptureStderr();
   EXPECT_EQ(filestream_read_file(at("f").c_str(), &buf, &len), 1);
   EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
   ASSERT_NE(buf, nullptr);
   EXPECT_EQ(len, 9);
   // The tenth byte is a terminator that the length leaves out. The buffer belongs to the caller,
   // who frees it.
   EXPECT_EQ(std::string(static_cast<char *>(buf), 10), std::string("cue\0sheet\0", 10));
   free(buf);

   // The length is optional.
   EXPECT_EQ(filestream_read_file(at("f").c_str(), &buf, nullptr), 1);
   free(buf);
}

TEST_F(FileStreamTest, ReadFileOfAnEmptyFile)
{
   spill(at("empty"), "");
   void *buf = nullptr;
   // A starting value that no call returns shows that the length was really set to 0.
   int64_t len = -5;
   EXPECT_EQ(filestream_read_file(at("empty").c_str(), &buf, &len), 1);
   // An empty file is a success and still gives a buffer holding just the terminator, so null is
   // left to mean failure.
   ASSERT_NE(buf, nullptr);
   EXPECT_EQ(len, 0);
   EXPECT_EQ(static_cast<char *>(buf)[0], '\0');
   free(buf);
}

// A directory has no bytes to read: it reads as an empty file, whatever
// the file system says a seek to its end is.
TEST_F(FileStreamTest, ReadFileOfADirectoryIsEmpty)
{
   fs::create_directory(at("d"));
   for (int entry = 0; entry < 40; ++entry)
      spill(at("d/entry" + std::to_string(entry)), "x");
   void *buf = nullptr;
   int64_t len = -5;
   ::testing::internal::CaptureStderr();
   EXPECT_EQ(filestream_read_file(at("d").c_str(), &buf, &len), 1);
   EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
   ASSERT_NE(buf, nullptr);
   EXPECT_EQ(len, 0);
   EXPECT_EQ(static_cast<char *>(buf)[0], '\0');
   free(buf);
   EXPECT_TRUE(filestream_exists(at("d").c_str()));
}

// A sparse file larger than any memory: the whole-file read fails as a
// refused allocation does, quietly, instead of asking for the buffer.
TEST_F(FileStreamTest, ReadFileRefusesASizeNoMemoryHolds)
{
   constexpr off_t huge = off_t{1} << 43;
   spill(at("sparse"), "");
   // Growing the file with truncate stores no data, but some file systems refuse such a size, and
   // then there is nothing to test.
   if (truncate(at("sparse").c_str(), huge) != 0)
      GTEST_SKIP() << "no sparse file of 8 TiB here: " << std::strerror(errno);
   // Any address that is not null will do as a start: the null seen afterwards must have been
   // stored by the failing call.
   void *buf = &buf;
   int64_t len = 0;
   ::testing::internal::CaptureStderr();
   EXPECT_EQ(filestream_read_file(at("sparse").c_str(), &buf, &len), 0);
   EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
   EXPECT_EQ(buf, nullptr);
   // On failure the length is -1, which keeps it apart from the 0 of an empty file.
   EXPECT_EQ(len, -1);
}

TEST_F(FileStreamTest, ReadFileOfAMissingFilePrintsWhy)
{
   const std::string path = at("missing.cue");
   void *buf = &buf;
   int64_t len = 0;
   ::testing::internal::CaptureStderr();
   EXPECT_EQ(filestream_read_file(path.c_str(), &buf, &len), 0);
   EXPECT_EQ(::testing::internal::GetCapturedStderr(),
             "Failed to open " + path + ": No such file or directory\n");
   EXPECT_EQ(buf, nullptr);
   EXPECT_EQ(len, -1);

   // The previous call left a null here, so the pointer is set again before checking the variant
   // without a length.
   buf = &buf;
   ::testing::internal::CaptureStderr();
   EXPECT_EQ(filestream_read_file(path.c_str(), &buf, nullptr), 0);
   ::testing::internal::GetCapturedStderr();
   EXPECT_EQ(buf, nullptr);
}

TEST_F(FileStreamTest, WriteFileCreatesOrEmpties)
{
   spill(at("f"), "a much longer old content");
   EXPECT_TRUE(filestream_write_file(at("f").c_str(), "new", 3));
   // No tail of the longer old content may remain behind the three new bytes.
   EXPECT_EQ(slurp(at("f")), "new");
   EXPECT_TRUE(filestream_write_file(at("g").c_str(), "", 0));
   EXPECT_TRUE(fs::exists(at("g")));
   // Nothing to write needs no data.
   EXPECT_TRUE(filestream_write_file(at("f").c_str(), nullptr, 0));
   EXPECT_EQ(slurp(at("f")), "");
   // Missing parent folders are not created; the write just fails.
   EXPECT_FALSE(filestream_write_file(at("no/dir/f").c_str(), "x", 1));
}

// /dev/full takes buffered output and fails once it is flushed: the data
// never reached the file, so the write is not reported as done.
TEST_F(FileStreamTest, WriteFileReportsAFullDisk)
{
   if (!fs::exists("/dev/full"))
      GTEST_SKIP() << "no /dev/full";
   EXPECT_FALSE(filestream_write_file("/dev/full", "abc", 3));
}

// A host interface made of the native operations, with a close that can be
// made to fail and a read that can be made to report an error.
struct HostBackend
{
   // The interface table holds plain function pointers without a context argument, so counters and
   // switches have to be static. They outlive a test, and the fixture resets them.
   static inline int closes = 0;
   static inline int sizes = 0;
   static inline bool fail_close = false;
   static inline bool fail_read = false;

   static int close(kovra_vfs_file *file)
   {
      // The count goes up before the forced failure, so failed attempts are included.
      ++closes;
      // The native close is not reached here, so the file stays open and a later close can still
      // succeed.
      if (fail_close)
         return -1;
      return kovra_vfs_file_close_impl(file);
   }
   static int64_t size(kovra_vfs_file *file)
   {
      ++sizes;
      return kovra_vfs_file_size_impl(file);
   }
   static int64_t read(kovra_vfs_file *file, void *s, uint64_t len)
   {
      if (fail_read)
      {
         // The caller turns errno into the printed reason, so the fake failure has to set it too.
         errno = EIO;
         return -1;
      }
      return kovra_vfs_file_read_impl(file, s, len);
   }

   static kovra_vfs_interface table()
   {
      // Entries that are not assigned below stay null.
      kovra_vfs_interface vfs{};
      vfs.get_path = kovra_vfs_file_get_path_impl;
      vfs.open = kovra_vfs_file_open_impl;
      vfs.close = close;
      vfs.size = size;
      vfs.tell = kovra_vfs_file_tell_impl;
      vfs.seek = kovra_vfs_file_seek_impl;
      vfs.read = read;
      vfs.write = kovra_vfs_file_write_impl;
      vfs.flush = kovra_vfs_file_flush_impl;
      vfs.remove = kovra_vfs_file_remove_impl;
      vfs.rename = kovra_vfs_file_rename_impl;
      vfs.truncate = kovra_vfs_file_truncate_impl;
      return vfs;
   }
};

class HostInterfaceTest : public FileStreamTest
{
protected:
   void SetUp() override
   {
      HostBackend::closes = HostBackend::sizes = 0;
      HostBackend::fail_close = HostBackend::fail_read = false;
      vfs = HostBackend::table();
   }

   void TearDown() override
   {
      // The order matters: closing must work again before the base class closes the open streams,
      // and the host interface is removed only after that, while the table it was installed from
      // still exists.
      HostBackend::fail_close = false;
      FileStreamTest::TearDown();
      filestream_vfs_init(nullptr);
   }

   void install(uint32_t version)
   {
      kovra_vfs_interface_request request{version, &vfs};
      filestream_vfs_init(&request);
   }

   kovra_vfs_interface vfs{};
};

TEST_F(HostInterfaceTest, VersionTwoServesStreamsAndOlderOnesAreIgnored)
{
   spill(at("f"), "abc");
   install(1);
   filestream *stream = open("f", KOVRA_VFS_FILE_ACCESS_READ);
   ASSERT_NE(stream, nullptr);
   EXPECT_EQ(filestream_get_size(stream), 3);
   EXPECT_EQ(HostBackend::sizes, 0);

   install(2);
   // The stream was opened by the native backend, yet the size call now goes to the host. The
   // backend is looked up at each call, and this works because the host forwards the same kind of
   // handle to the native functions.
   EXPECT_EQ(filestream_get_size(stream), 3);
   EXPECT_EQ(HostBackend::sizes, 1);

   filestream_vfs_init(nullptr);
   EXPECT_EQ(filestream_get_size(stream), 3);
   EXPECT_EQ(HostBackend::sizes, 1);
}

TEST_F(HostInterfaceTest, AFailedCloseKeepsTheStream)
{
   spill(at("f"), "abc");
   install(2);
   // Opened directly because the test closes it itself, the first time without success.
   filestream *stream = filestream_open(at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ, 0);
   ASSERT_NE(stream, nullptr);
   HostBackend::fail_close = true;
   EXPECT_EQ(filestream_close(stream), -1);
   // Still usable, then closed for good.
   EXPECT_EQ(filestream_getc(stream), 'a');
   HostBackend::fail_close = false;
   EXPECT_EQ(filestream_close(stream), 0);
   // One failed attempt and one successful close.
   EXPECT_EQ(HostBackend::closes, 2);
}

TEST_F(HostInterfaceTest, ReadFilePrintsAFailedRead)
{
   spill(at("f"), "abc");
   install(2);
   HostBackend::fail_read = true;
   void *buf = &buf;
   int64_t len = 0;
   ::testing::internal::CaptureStderr();
   EXPECT_EQ(filestream_read_file(at("f").c_str(), &buf, &len), 0);
   EXPECT_EQ(::testing::internal::GetCapturedStderr(),
             "Failed to read " + at("f") + ": Input/output error\n");
   EXPECT_EQ(buf, nullptr);
   EXPECT_EQ(len, -1);
   // The file is closed once even though reading it failed, so the error path leaks no handle.
   EXPECT_EQ(HostBackend::closes, 1);
}

} // namespace
