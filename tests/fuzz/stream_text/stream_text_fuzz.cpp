// The text functions of file streams on a fuzzed file: characters, lines,
// formatted input and output, mixed with seeks and rewinds.
//
// The formats are fuzzed too, but only as far as the call stays defined: a
// format taken straight from the input would make printf and scanf read
// arguments that were never passed. So a format is put together from a
// table of whole conversions and literal text, and every conversion of the
// table takes the same kind of argument (int for output, int * for
// assigned input conversions), of which the call always passes more than
// the format can use. Strings go through fixed formats of their own.

#include "file_stream.h"
#include "fuzz_input.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using discara_fuzz::FuzzInput;

std::string g_file;

// Output conversions: how many int arguments each takes, and how many of
// them come first as a width or precision ('*'). Those stay small: a width
// of two thousand million is no fault, only two thousand million pad bytes
// that vsnprintf counts before it can say the output does not fit.
struct OutPiece
{
   const char *text;
   int ints;
   int stars;
};
constexpr OutPiece kOutPieces[] = {
   {"%d", 1, 0},    {"%i", 1, 0},     {"%5d", 1, 0},    {"%-7d", 1, 0}, {"%+d", 1, 0}, {"% d", 1, 0},
   {"%05d", 1, 0},  {"%c", 1, 0},     {"%hhd", 1, 0},   {"%hd", 1, 0},  {"%*d", 2, 1}, {"%.*d", 2, 1},
   {"%*.*d", 3, 2}, {"%%", 0, 0},     {"abc", 0, 0},    {" ", 0, 0},    {"\n", 0, 0},  {"%-*d", 2, 1},
   {"%.0d", 1, 0},  {"%4000d", 1, 0}, {"%9000d", 1, 0},
};
constexpr int kWidthLimit = 12000;
constexpr int kOutArgs = 12;

// Input conversions: suppressed ones take nothing, assigned ones an int *.
struct InPiece
{
   const char *text;
   int ints;
};
constexpr InPiece kInPieces[] = {
   {"%d", 1},   {"%i", 1},      {"%3d", 1},    {"%*d", 0},        {"%*s", 0},   {"%*5s", 0},  {"%*c", 0},
   {"%*3c", 0}, {"%*[a-z]", 0}, {"%*[^,]", 0}, {"%*x", 0},        {"%*lld", 0}, {"%*hhd", 0}, {"%*f", 0},
   {"%*Lf", 0}, {" ", 0},       {",", 0},      {"a", 0},          {"%%", 1},    {"%*zd", 0},  {"%*jd", 0},
   {"%*td", 0}, {"%*ld", 0},    {"%*hd", 0},   {"%*[0-9a-f]", 0},
};
constexpr int kInArgs = 6;

// A format and the int arguments it takes, in order; unused ones are 0.
std::string out_format(FuzzInput &in, int (&args)[kOutArgs])
{
   std::string format;
   int used = 0;
   for (int i = 0, n = in.byte() % 8; i < n; ++i)
   {
      const OutPiece &piece = kOutPieces[in.byte() % std::size(kOutPieces)];
      if (used + piece.ints > kOutArgs)
         break;
      format += piece.text;
      for (int k = 0; k < piece.ints; ++k)
         args[used++] = k < piece.stars ? in.coordinate() % kWidthLimit : in.coordinate();
   }
   return format;
}

std::string in_format(FuzzInput &in)
{
   std::string format;
   int used = 0;
   for (int i = 0, n = in.byte() % 8; i < n; ++i)
   {
      const InPiece &piece = kInPieces[in.byte() % std::size(kInPieces)];
      if (used + piece.ints > kInArgs)
         break;
      format += piece.text;
      used += piece.ints;
   }
   return format;
}

void run_ops(FuzzInput &in, filestream *stream)
{
   for (int step = 0; step < 32 && !in.empty(); ++step)
   {
      switch (in.byte() % 12)
      {
      case 0:
         filestream_getc(stream);
         break;
      case 1:
      {
         const std::size_t capacity = 1 + in.below_or_at(64);
         auto line = std::make_unique<char[]>(capacity);
         if (filestream_gets(stream, line.get(), capacity) &&
             std::memchr(line.get(), '\0', capacity) == nullptr)
            __builtin_trap();
         break;
      }
      case 2:
         std::free(filestream_getline(stream));
         break;
      case 3:
      {
         int v[kInArgs] = {};
         const std::string format = in_format(in);
         filestream_scanf(stream, format.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
         break;
      }
      case 4:
      {
         char word[16] = {};
         char chars[4] = {};
         int number = 0;
         switch (in.byte() % 3)
         {
         case 0:
            filestream_scanf(stream, "%15s", word);
            break;
         case 1:
            filestream_scanf(stream, "%4c%d", chars, &number);
            break;
         default:
            filestream_scanf(stream, "%15[^\n]%n", word, &number);
            break;
         }
         break;
      }
      case 5:
      {
         int v[kOutArgs] = {};
         const std::string format = out_format(in, v);
         filestream_printf(stream, format.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                           v[10], v[11]);
         break;
      }
      case 6:
      {
         const std::string text = in.text();
         const int width = in.coordinate() % kWidthLimit;
         switch (in.byte() % 3)
         {
         case 0:
            filestream_printf(stream, "%s", text.c_str());
            break;
         case 1:
            filestream_printf(stream, "%.*s", width, text.c_str());
            break;
         default:
            filestream_printf(stream, "%*s|", width, text.c_str());
            break;
         }
         break;
      }
      case 7:
         filestream_putc(stream, in.coordinate());
         break;
      case 8:
         filestream_seek(stream, in.integral<int64_t>() % 8192, in.byte() % 4);
         break;
      case 9:
         filestream_rewind(stream);
         break;
      case 10:
         filestream_tell(stream);
         filestream_eof(stream);
         filestream_error(stream);
         break;
      case 11:
         filestream_flush(stream);
         break;
      }
   }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   char dir[] = "/tmp/discara-fuzz-stream-XXXXXX";
   if (!mkdtemp(dir))
      std::abort();
   g_file = std::string(dir) + "/text";
   std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(g_file).parent_path(), ignored);
   });
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FuzzInput in(data, size);
   const std::vector<std::uint8_t> content = in.bytes(6000);
   if (!filestream_write_file(g_file.c_str(), content.data(), static_cast<int64_t>(content.size())))
      return 0;
   // Reading alone, or reading and writing in the same file.
   const unsigned mode = in.flag() ? KOVRA_VFS_FILE_ACCESS_READ
                                   : KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING;
   const unsigned hints = in.flag() ? KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED : KOVRA_VFS_FILE_ACCESS_HINT_NONE;
   filestream *stream = filestream_open(g_file.c_str(), mode, hints);
   if (!stream)
      return 0;
   run_ops(in, stream);
   filestream_close(stream);
   return 0;
}
