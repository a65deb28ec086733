#ifndef DISCARA_TESTS_TEMP_DIR_H
#define DISCARA_TESTS_TEMP_DIR_H

// A fresh directory under /tmp for one test, removed with everything in it
// when the test ends, and whole-file helpers for what the tests put there.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

inline std::string slurp(const std::filesystem::path &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill(const std::filesystem::path &path, const std::string &content)
{
   std::ofstream(path, std::ios::binary) << content;
}

} // namespace discara_test

#endif
