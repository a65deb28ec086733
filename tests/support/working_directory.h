#ifndef DISCARA_TESTS_WORKING_DIRECTORY_H
#define DISCARA_TESTS_WORKING_DIRECTORY_H

// The process's working directory moved for one scope and put back when
// the scope ends, for tests of what relative paths would name.

#include <filesystem>

namespace discara_test {

class WorkingDirectory
{
public:
   explicit WorkingDirectory(const std::filesystem::path &dir) : saved_(std::filesystem::current_path())
   {
      std::filesystem::current_path(dir);
   }
   ~WorkingDirectory() { std::filesystem::current_path(saved_); }
   WorkingDirectory(const WorkingDirectory &) = delete;
   WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
   std::filesystem::path saved_;
};

} // namespace discara_test

#endif
