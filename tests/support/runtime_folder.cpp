// Linked into every test program as an object of its own, so that none can
// leave it out: the program's runtime folder (XDG_RUNTIME_DIR) is a fresh
// one below the folder it was given, removed with everything in it when the
// program ends. The programs a test starts with the virtual drive preloaded
// keep their drives' state files there unless the test names another
// folder, so test programs running side by side share no tray or lock, and
// a program that ends normally leaves nothing behind; one that dies leaves
// its folder, which the suite's last test finds (tests/CMakeLists.txt).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class RuntimeFolder
{
public:
   RuntimeFolder()
   {
      std::string base = "/tmp";
      for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"})
      {
         const char *dir = std::getenv(name);
         if (dir && *dir == '/')
         {
            base = dir;
            break;
         }
      }
      std::string folder = base + "/test-XXXXXX";
      if (!mkdtemp(folder.data()))
      {
         std::perror(("test runtime folder: mkdtemp " + folder).c_str());
         return;
      }
      path_ = folder;
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
   }

   ~RuntimeFolder()
   {
      std::error_code ignored;
      if (!path_.empty())
         std::filesystem::remove_all(path_, ignored);
   }

   RuntimeFolder(const RuntimeFolder &) = delete;
   RuntimeFolder &operator=(const RuntimeFolder &) = delete;

private:
   std::filesystem::path path_;
};

const RuntimeFolder runtime_folder;

} // namespace
