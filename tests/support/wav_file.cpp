/*
 * Loads a whole RIFF WAVE file into memory and walks its chunks by id, so the samples and the
 * format are found whatever order the chunks come in. A missing chunk, or a file with another
 * header, gives an empty or all-zero result and no error.
 */
#include "wav_file.h"

#include "files.h"

#include <cstdint>
#include <string>

namespace discara_test {

namespace {

// The body of the first chunk called id.
std::string wav_chunk(const std::filesystem::path &path, const char *id)
{
   const std::string file = slurp(path);
   auto u32 = [&](size_t at) {
      return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
             uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
   };
   if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
      return {};
   for (size_t at = 12; at + 8 <= file.size();)
   {
      const uint32_t size = u32(at + 4);
      // substr stops at the end of the file, so a chunk cut short gives the bytes that are there.
      if (file.compare(at, 4, id) == 0)
         return file.substr(at + 8, size);
      // The size leaves out the pad byte after an odd body: size 5 moves on by 8 + 5 + 1 = 14.
      at += 8 + size_t(size) + (size & 1);
   }
   return {};
}

} // namespace

std::vector<unsigned char> wav_data(const std::filesystem::path &path)
{
   const std::string data = wav_chunk(path, "data");
   return std::vector<unsigned char>(data.begin(), data.end());
}

WavFormat read_wav_format(const std::filesystem::path &path)
{
   const std::string fmt = wav_chunk(path, "fmt ");
   WavFormat f;
   if (fmt.size() < 16)
      return f;
   auto u16 = [&](size_t at) { return unsigned(uint8_t(fmt[at])) | unsigned(uint8_t(fmt[at + 1])) << 8; };
   f.tag = u16(0);
   f.channels = u16(2);
   f.rate = u16(4) | u16(6) << 16;
   f.bits = u16(14);
   return f;
}

} // namespace discara_test
