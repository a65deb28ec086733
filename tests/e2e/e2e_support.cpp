#include "e2e_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

extern char **environ;

namespace discara_e2e {

namespace {

std::string build_dir()
{
   const char *dir = std::getenv("DISCARA_BUILD_DIR");
   return dir ? dir : DISCARA_BUILD_DIR_DEFAULT;
}

std::string slurp(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
}

} // namespace

std::string host_path()
{
   return build_dir() + "/bin/kovra-host";
}
std::string plugin_path()
{
   return build_dir() + "/lib/discara.so";
}
std::string mkdisc_path()
{
   return build_dir() + "/bin/mkdisc";
}

run_result run(const std::string &program, const std::vector<std::string> &args, int interrupt_after_ms)
{
   static int serial = 0;
   const auto base = std::filesystem::temp_directory_path() /
                     ("discara-e2e-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
   const std::string out_path = base.string() + ".out", err_path = base.string() + ".err";

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

   std::vector<char *> argv;
   argv.push_back(const_cast<char *>(program.c_str()));
   for (const auto &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
   argv.push_back(nullptr);

   run_result result;
   pid_t pid = 0;
   const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
   posix_spawn_file_actions_destroy(&actions);
   if (spawned != 0)
   {
      result.err = std::string("cannot start ") + program + ": " + std::strerror(spawned);
      return result;
   }
   if (interrupt_after_ms > 0)
   {
      usleep(useconds_t(interrupt_after_ms) * 1000);
      kill(pid, SIGINT);
   }
   int status = 0;
   while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
   {}
   if (WIFEXITED(status))
      result.status = WEXITSTATUS(status);
   result.out = slurp(out_path);
   result.err = slurp(err_path);
   std::filesystem::remove(out_path);
   std::filesystem::remove(err_path);
   return result;
}

void E2E::SetUp()
{
   const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
   dir = std::filesystem::temp_directory_path() / (std::string("discara-") + info->test_suite_name() + "-" +
                                                   info->name() + "-" + std::to_string(getpid()));
   std::filesystem::create_directories(dir);
}

void E2E::TearDown()
{
   if (!HasFailure())
      std::filesystem::remove_all(dir);
   else
      std::cerr << "kept " << dir << " for a look\n";
}

std::string E2E::make_disc(const std::string &name, const std::vector<std::string> &tracks)
{
   const std::string cue = path(name + ".cue");
   std::vector<std::string> args = {cue};
   args.insert(args.end(), tracks.begin(), tracks.end());
   const run_result r = run(mkdisc_path(), args);
   EXPECT_EQ(r.status, 0) << "mkdisc: " << r.err;
   return cue;
}

run_result E2E::play(const std::string &image, const std::vector<std::string> &args)
{
   std::vector<std::string> all = {"--quiet", "--drive", "0=" + image};
   all.insert(all.end(), args.begin(), args.end());
   all.push_back(plugin_path());
   all.push_back("cdrom://drive0.cue");
   return run(host_path(), all);
}

std::vector<std::string> read_lines(const std::string &path)
{
   std::ifstream in(path);
   std::vector<std::string> lines;
   for (std::string line; std::getline(in, line);)
      lines.push_back(line);
   return lines;
}

std::vector<std::vector<std::string>> trace_frames(const std::string &trace_path)
{
   std::vector<std::vector<std::string>> frames;
   bool in_frame = false;
   for (const std::string &line : read_lines(trace_path))
   {
      if (line.rfind("call ", 0) == 0)
      {
         in_frame = line == "call kovra_run";
         if (in_frame)
            frames.emplace_back();
         continue;
      }
      if (in_frame)
         frames.back().push_back(line);
   }
   return frames;
}

namespace {

// The body of the first chunk called id in a RIFF WAVE file.
std::string wav_chunk(const std::string &path, const char *id)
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
      if (file.compare(at, 4, id) == 0)
         return file.substr(at + 8, size);
      at += 8 + size_t(size) + (size & 1);
   }
   return {};
}

} // namespace

std::vector<unsigned char> wav_data(const std::string &path)
{
   const std::string data = wav_chunk(path, "data");
   return std::vector<unsigned char>(data.begin(), data.end());
}

wav_format read_wav_format(const std::string &path)
{
   const std::string fmt = wav_chunk(path, "fmt ");
   wav_format f;
   if (fmt.size() < 16)
      return f;
   auto u16 = [&](size_t at) { return unsigned(uint8_t(fmt[at])) | unsigned(uint8_t(fmt[at + 1])) << 8; };
   f.tag = u16(0);
   f.channels = u16(2);
   f.rate = u16(4) | u16(6) << 16;
   f.bits = u16(14);
   return f;
}

} // namespace discara_e2e
