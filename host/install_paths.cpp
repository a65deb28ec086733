// The library folder is told apart by what is there rather than compiled
// in: the same binary runs from the build tree and, copied by
// cmake --install or a package, from any prefix.

#include "install_paths.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kovra_host {
namespace {

namespace fs = std::filesystem;

// Both relative to the folder above the program's bin/: the installed one
// is DISCARA_LIBDIR of packaging/CMakeLists.txt.
constexpr std::string_view kInstalledLibraries = "lib/discara";
constexpr std::string_view kBuildLibraries = "lib";

} // namespace

std::string own_path()
{
   char self[4096];
   const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
   if (n <= 0)
      return "/proc/self/exe";
   return std::string(self, size_t(n));
}

std::string library_directory()
{
   // The link is absolute: bin/ and the prefix above it are its parents.
   const fs::path prefix = fs::path(own_path()).parent_path().parent_path();
   const fs::path installed = prefix / kInstalledLibraries;
   std::error_code ignored;
   return (fs::is_directory(installed, ignored) ? installed : prefix / kBuildLibraries).string();
}

std::string library_path(std::string_view name)
{
   return (fs::path(library_directory()) / name).string();
}

} // namespace kovra_host
