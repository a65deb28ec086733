#ifndef DISCARA_TESTS_E2E_SUPPORT_H
#define DISCARA_TESTS_E2E_SUPPORT_H

// Running the real front end on the real plug-in, with disc images written
// by mkdisc in the virtual drive, and reading back what it recorded.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace discara_e2e {

struct run_result
{
   int status = -1; // exit status, or -1 when the program did not exit
   std::string out;
   std::string err;
};

// Runs program with args, standard output and error captured. With
// interrupt_after_ms set, the program gets SIGINT that long after its start.
run_result run(const std::string &program, const std::vector<std::string> &args, int interrupt_after_ms = 0);

std::string host_path();   // <build>/bin/kovra-host
std::string plugin_path(); // <build>/lib/discara.so
std::string mkdisc_path(); // <build>/bin/mkdisc

// A scratch folder per test, removed afterwards.
class E2E : public ::testing::Test
{
protected:
   std::filesystem::path dir;

   void SetUp() override;
   void TearDown() override;

   // Writes NAME.cue / NAME.bin with mkdisc; returns the cue path.
   std::string make_disc(const std::string &name, const std::vector<std::string> &tracks);
   // kovra-host on discara.so playing drive 0 holding image, plus args.
   run_result play(const std::string &image, const std::vector<std::string> &args);
   std::string path(const std::string &name) const { return (dir / name).string(); }
};

// The lines a --trace file recorded during each kovra_run, frame by frame.
std::vector<std::vector<std::string>> trace_frames(const std::string &trace_path);
std::vector<std::string> read_lines(const std::string &path);

// The bytes of the data chunk of a WAV file; empty when there is none.
std::vector<unsigned char> wav_data(const std::string &path);

// The fmt chunk of a WAV file: format tag, channels, sample rate and bits
// per sample; all 0 when there is none.
struct wav_format
{
   unsigned tag = 0, channels = 0, rate = 0, bits = 0;
};
wav_format read_wav_format(const std::string &path);

} // namespace discara_e2e

#endif
