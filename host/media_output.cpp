// WAV through libsndfile, PNG through libpng's simplified writer.

#include "media_output.h"

#include <cstring>

#include <png.h>
#include <sndfile.h>

namespace kovra_host {

WavWriter::~WavWriter()
{
   // The result of close() is lost here, so a caller that must know whether the file was finished
   // calls close() itself first; this second call then finds no file and does nothing.
   close();
}

bool WavWriter::open(const std::string &path, int sample_rate, std::string &why)
{
   SF_INFO info{};
   info.samplerate = sample_rate;
   info.channels = 2;
   info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
   SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
   if (!file)
   {
      // A failed sf_open leaves no handle to ask, and a null one gives the error of that last
      // open.
      why = sf_strerror(nullptr);
      return false;
   }
   file_ = file;
   return true;
}

bool WavWriter::write(const int16_t *interleaved, size_t frames)
{
   if (!file_)
      return false;
   // Counts are in frames of two samples: 441 frames read 882 values from interleaved.
   return sf_writef_short(static_cast<SNDFILE *>(file_), interleaved, sf_count_t(frames)) ==
          sf_count_t(frames);
}

bool WavWriter::close()
{
   if (!file_)
      return true;
   const bool ok = sf_close(static_cast<SNDFILE *>(file_)) == 0;
   // Cleared even when sf_close failed, so the handle is never closed twice.
   file_ = nullptr;
   return ok;
}

void VideoFrame::assign(const void *data, unsigned w, unsigned h, size_t pitch)
{
   // Sized first: a frame that cannot be held leaves the last one whole.
   pixels.resize(size_t(w) * h);
   width = w;
   height = h;
   const auto *rows = static_cast<const unsigned char *>(data);
   // pitch is in bytes and may exceed the row: with w 320 and pitch 2048, each row copies 1280
   // bytes and skips 768.
   for (unsigned y = 0; y < h; y++)
      std::memcpy(&pixels[size_t(y) * w], rows + y * pitch, size_t(w) * sizeof(uint32_t));
}

bool write_png(const std::string &path, const VideoFrame &frame, std::string &why)
{
   // XRGB8888: the top byte carries nothing, so it is dropped rather than
   // written as alpha.
   std::vector<png_byte> rgb(frame.pixels.size() * 3);
   for (size_t i = 0; i < frame.pixels.size(); i++)
   {
      const uint32_t p = frame.pixels[i];
      // 0x00FF8040 becomes the bytes FF, 80, 40; the cast keeps the low eight bits of each shift.
      rgb[3 * i] = png_byte(p >> 16);
      rgb[3 * i + 1] = png_byte(p >> 8);
      rgb[3 * i + 2] = png_byte(p);
   }

   png_image image{};
   image.version = PNG_IMAGE_VERSION;
   image.width = frame.width;
   image.height = frame.height;
   image.format = PNG_FORMAT_RGB;
   // The stride counts components, three to a pixel, with no padding between rows.
   if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), png_int_32(frame.width * 3), nullptr))
   {
      why = image.message;
      png_image_free(&image);
      return false;
   }
   return true;
}

} // namespace kovra_host
