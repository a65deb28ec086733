// kovra-host: a front end that loads any plug-in of the kovra interface.
//
// With --drive the host attaches the virtual CD drive to itself: it sets
// VDRIVE, preloads libvdrive.so from the build's lib folder and starts
// itself again once. The plug-in sees /dev/sgN as it would a real drive.
// Under valgrind the second start is checked too with --trace-children=yes.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "exit_status.h"
#include "frontend.h"
#include "options.h"

namespace {

// Set in the environment of the restarted host, so it restarts only once.
constexpr const char *kAttachedMark = "KOVRA_HOST_VDRIVE_ATTACHED";

// This program's file. Read through /proc/self/exe rather than run as it:
// under valgrind the link reads as the program, while running it would
// start valgrind's own tool.
std::string own_path()
{
   char self[4096];
   const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
   if (n <= 0)
      return "/proc/self/exe";
   return std::string(self, size_t(n));
}

std::string own_directory()
{
   const std::string path = own_path();
   const auto slash = path.rfind('/');
   return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void prepend_env(const char *name, const std::string &value, char separator)
{
   const char *old = std::getenv(name);
   const std::string joined = old && *old ? value + separator + old : value;
   setenv(name, joined.c_str(), 1);
}

// Only returns on failure, with the exit status.
int attach_virtual_drive(const kovra_host::Options &opts, char **argv)
{
   const std::string library = own_directory() + "/../lib/libvdrive.so";
   if (access(library.c_str(), R_OK) != 0)
   {
      std::fprintf(stderr, "kovra-host: --drive needs the virtual drive %s: %s\n", library.c_str(),
                   std::strerror(errno));
      return kovra_host::kExitFailed;
   }

   std::string setting;
   for (const auto &drive : opts.drives)
      setting += (setting.empty() ? "" : ",") + std::to_string(drive.number) + "=" + drive.what;
   setenv("VDRIVE", setting.c_str(), 1);
   prepend_env("LD_PRELOAD", library, ':');
#if defined(__SANITIZE_ADDRESS__)
   // The preloaded drive comes before the sanitizer runtime in the list of
   // libraries, which the runtime would otherwise refuse.
   prepend_env("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
#endif
   setenv(kAttachedMark, "1", 1);

   execv(own_path().c_str(), argv);
   std::fprintf(stderr, "kovra-host: cannot restart with the virtual drive: %s\n", std::strerror(errno));
   return kovra_host::kExitFailed;
}

} // namespace

int main(int argc, char **argv)
{
   kovra_host::Options opts;
   if (const auto status = kovra_host::parse_options(argc, argv, opts))
      return *status;

   if (!opts.drives.empty() && !std::getenv(kAttachedMark))
      return attach_virtual_drive(opts, argv);

   try
   {
      return kovra_host::run_frontend(opts);
   }
   catch (const std::exception &e)
   {
      // Not inside a callback: the plug-in has been shut down on the way.
      std::fprintf(stderr, "kovra-host: internal error: %s\n", e.what());
      return kovra_host::kExitFailed;
   }
}
