#ifndef DISCARA_TESTS_TEMP_DIR_H
#define DISCARA_TESTS_TEMP_DIR_H

// A fresh directory under /tmp for one test, removed with everything in it
// when the test ends.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace discara_test {

class TempDir
{
public:
   // prefix names the directory after the suite that made it.
   explicit TempDir(const std::string &prefix)
   {
      std::string name = "/tmp/" + prefix + "-XXXXXX";
      if (!mkdtemp(name.data()))
         throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
      path_ = name;
   }
   ~TempDir()
   {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
   }
   TempDir(const TempDir &) = delete;
   TempDir &operator=(const TempDir &) = delete;

   const std::filesystem::path &path() const { return path_; }
   std::string at(const std::string &name) const { return (path_ / name).string(); }

private:
   std::filesystem::path path_;
};

} // namespace discara_test

#endif
