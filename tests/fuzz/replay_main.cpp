// Runs a fuzz target on files, without libFuzzer: each argument is an input
// file or a folder of them. The ordinary test builds link every target with
// this main, so that every kept input is tried again by every test run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path &file)
{
   std::ifstream in(file, std::ios::binary);
   if (!in)
   {
      std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
      return false;
   }
   const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
   std::printf("replay: %s (%zu bytes)\n", file.c_str(), data.size());
   std::fflush(stdout);
   LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
   return true;
}

} // namespace

int main(int argc, char **argv)
{
   if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
   {
      std::printf("Usage: %s INPUT...\n"
                  "Runs the fuzz target once on every INPUT file, and on every file in an INPUT folder\n"
                  "(in name order). A finding ends the program as the sanitizers report it.\n",
                  argv[0]);
      return argc < 2 ? 2 : 0;
   }
   if (LLVMFuzzerInitialize)
      LLVMFuzzerInitialize(&argc, &argv);

   bool ok = true;
   for (int i = 1; i < argc; ++i)
   {
      const fs::path arg = argv[i];
      if (!fs::is_directory(arg))
      {
         ok = replay(arg) && ok;
         continue;
      }
      std::vector<fs::path> files;
      for (const fs::directory_entry &entry : fs::directory_iterator(arg))
         if (entry.is_regular_file())
            files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const fs::path &file : files)
         ok = replay(file) && ok;
   }
   return ok ? 0 : 1;
}
