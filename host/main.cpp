// kovra-host: a front end that loads any plug-in of the kovra interface.
//
// With --drive the host attaches the virtual CD drive to itself: it sets
// VDRIVE, preloads libvdrive.so from its own library folder and starts
// itself again once. The plug-in sees /dev/sgN as it would a real drive.
// Under valgrind the second start is checked too with --trace-children=yes.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "drive_list.h"
#include "exit_status.h"
#include "frontend.h"
#include "install_paths.h"
#include "options.h"
#include "version.h"

namespace {

// Set in the environment of the restarted host, so it restarts only once.
constexpr const char *kAttachedMark = "KOVRA_HOST_VDRIVE_ATTACHED";

void prepend_env(const char *name, const std::string &value, char separator)
{
   const char *old = std::getenv(name);
   const std::string joined = old && *old ? value + separator + old : value;
   setenv(name, joined.c_str(), 1);
}

// Only returns on failure, with the exit status.
int attach_virtual_drive(const kovra_host::Options &opts, char **argv)
{
   const std::string library = kovra_host::library_path("libvdrive.so");
   if (access(library.c_str(), R_OK) != 0)
   {
      std::fprintf(stderr, "kovra-host: --drive needs the virtual drive %s: %s\n", library.c_str(),
                   std::strerror(errno));
      return kovra_host::kExitFailed;
   }

   std::string setting;
   for (const auto &drive : opts.drives)
   {
      // Appended piece by piece: GCC 12 at -O3 warns of a bogus overlap
      // (-Wrestrict) in the temporaries of one "," + ... expression.
      if (!setting.empty())
         setting += ',';
      setting += std::to_string(drive.number);
      setting += '=';
      setting += drive.what;
   }
   setenv("VDRIVE", setting.c_str(), 1);
   prepend_env("LD_PRELOAD", library, ':');
#if defined(__SANITIZE_ADDRESS__)
   // The preloaded drive comes before the sanitizer runtime in the list of
   // libraries, which the runtime would otherwise refuse.
   prepend_env("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
#endif
   setenv(kAttachedMark, "1", 1);

   execv(kovra_host::own_path().c_str(), argv);
   std::fprintf(stderr, "kovra-host: cannot restart with the virtual drive: %s\n", std::strerror(errno));
   return kovra_host::kExitFailed;
}

} // namespace

int main(int argc, char **argv)
{
   kovra_host::Options opts;
   if (const auto status = kovra_host::parse_options(argc, argv, opts))
      return *status;

   if (opts.version)
      return kovra_host::print_version(opts.plugin, stdout);
   if (!opts.drives.empty() && !std::getenv(kAttachedMark))
      return attach_virtual_drive(opts, argv);
   if (opts.list_drives)
      return kovra_host::list_drives(stdout);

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
