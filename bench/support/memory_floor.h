#ifndef DISCARA_BENCH_MEMORY_FLOOR_H
#define DISCARA_BENCH_MEMORY_FLOOR_H

// What a player frame has to cost at least, measured beside it: one loop
// writing every pixel of a 320x240 XRGB8888 frame once, and one copy of a
// frame's 2940 bytes of audio.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace discara_bench {

class MemoryFloor
{
public:
   static constexpr size_t kPixels = 320 * 240;
   static constexpr size_t kAudioBytes = 2940;

   MemoryFloor() : frame_(kPixels), audio_in_(kAudioBytes, 0x5A), audio_out_(kAudioBytes) {}

   // One frame's worth; the colour changes so that no store is skipped.
   void run(uint32_t colour)
   {
      uint32_t *pixels = frame_.data();
      for (size_t i = 0; i < kPixels; ++i)
         pixels[i] = colour;
      std::memcpy(audio_out_.data(), audio_in_.data(), kAudioBytes);
      // The results are looked at, as a host would.
      asm volatile("" : : "r"(pixels), "r"(audio_out_.data()) : "memory");
   }

private:
   std::vector<uint32_t> frame_;
   std::vector<unsigned char> audio_in_;
   std::vector<unsigned char> audio_out_;
};

} // namespace discara_bench

#endif
