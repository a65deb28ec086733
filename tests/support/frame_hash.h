#ifndef DISCARA_TESTS_FRAME_HASH_H
#define DISCARA_TESTS_FRAME_HASH_H

// A 64-bit fingerprint of a delivered video frame, geometry included, and
// the run-length text that reference runs keep under tests/golden/.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace discara_test {

// FNV-1a over the geometry and then every pixel as one 32-bit unit: a
// changed byte anywhere, or a changed size or pitch, changes the hash.
inline uint64_t frame_hash(std::span<const uint32_t> pixels, unsigned width, unsigned height, size_t pitch)
{
   constexpr uint64_t kPrime = 0x100000001B3ull;
   uint64_t h = 0xCBF29CE484222325ull;
   for (const uint64_t v : {uint64_t{width}, uint64_t{height}, uint64_t{pitch}})
      h = (h ^ v) * kPrime;
   for (const uint32_t p : pixels)
      h = (h ^ p) * kPrime;
   return h;
}

// What one kovra_run handed to the video callback: a frame's hash and
// geometry, or nothing ("-").
inline std::string frame_entry(bool delivered, uint64_t hash, unsigned width, unsigned height, size_t pitch)
{
   if (!delivered)
      return "-";
   char text[64];
   std::snprintf(text, sizeof text, "%016llx %ux%u/%zu", static_cast<unsigned long long>(hash), width, height,
                 pitch);
   return text;
}

// One line per run of equal entries: "ENTRY" or "ENTRY xCOUNT".
inline std::string run_length_text(const std::vector<std::string> &entries)
{
   std::string out;
   for (size_t i = 0; i < entries.size();)
   {
      size_t j = i + 1;
      while (j < entries.size() && entries[j] == entries[i])
         ++j;
      out += entries[i];
      if (j - i > 1)
         out += " x" + std::to_string(j - i);
      out += '\n';
      i = j;
   }
   return out;
}

// The entries back from that text; lines starting with '#' are comments.
// False when a line does not parse.
inline bool parse_run_length_text(const std::string &text, std::vector<std::string> &entries)
{
   size_t pos = 0;
   while (pos < text.size())
   {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos)
         end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.empty() || line[0] == '#')
         continue;
      size_t count = 1;
      const size_t mark = line.rfind(" x");
      if (mark != std::string::npos)
      {
         const std::string digits = line.substr(mark + 2);
         if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
         count = std::stoul(digits);
         line.resize(mark);
      }
      entries.insert(entries.end(), count, line);
   }
   return true;
}

} // namespace discara_test

#endif
