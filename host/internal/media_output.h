#ifndef KOVRA_HOST_MEDIA_OUTPUT_H
#define KOVRA_HOST_MEDIA_OUTPUT_H

// What the host records of a run: the audio as a WAV file and video frames
// as PNG pictures.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kovra_host {

// 16-bit stereo PCM WAV, written batch by batch.
class WavWriter
{
public:
   ~WavWriter();
   // False with why set when the file cannot be created.
   [[nodiscard]] bool open(const std::string &path, int sample_rate, std::string &why);
   // False when the file took fewer frames than given.
   [[nodiscard]] bool write(const int16_t *interleaved, size_t frames);
   // Completes the header; false when the file could not be finished.
   bool close();
   bool is_open() const { return file_ != nullptr; }

private:
   void *file_ = nullptr; // SNDFILE
};

// One XRGB8888 frame, packed to width pixels a row.
struct VideoFrame
{
   unsigned width = 0;
   unsigned height = 0;
   std::vector<uint32_t> pixels;

   void assign(const void *data, unsigned w, unsigned h, size_t pitch);
};

// Writes the frame as an 8-bit RGB PNG; false with why set on failure.
[[nodiscard]] bool write_png(const std::string &path, const VideoFrame &frame, std::string &why);

} // namespace kovra_host

#endif
