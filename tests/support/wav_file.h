#ifndef DISCARA_TESTS_WAV_FILE_H
#define DISCARA_TESTS_WAV_FILE_H

// What a RIFF WAVE file holds: its samples and its format.

#include <filesystem>
#include <vector>

namespace discara_test {

// The bytes of the data chunk; empty when there is none.
std::vector<unsigned char> wav_data(const std::filesystem::path &path);

// The fmt chunk: format tag, channels, sample rate and bits per sample;
// all 0 when there is none.
struct WavFormat
{
   unsigned tag = 0, channels = 0, rate = 0, bits = 0;
};
WavFormat read_wav_format(const std::filesystem::path &path);

} // namespace discara_test

#endif
