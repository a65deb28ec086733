// The program's version is the project's (KOVRA_HOST_VERSION, from the
// top CMakeLists.txt); the plug-in's is what its kovra_get_system_info
// says, which a host may ask before kovra_init.

#include "version.h"

#include "exit_status.h"
#include "plugin_library.h"

#include <vector>

namespace kovra_host {

int print_version(const std::string &plugin, std::FILE *out)
{
   std::fprintf(out, "kovra-host %s\n", KOVRA_HOST_VERSION);
   if (plugin.empty())
      return std::fflush(out) == 0 ? kExitOk : kExitFailed;

   PluginLibrary library;
   std::vector<std::string> errors;
   if (!load_plugin(plugin, library, errors))
   {
      std::fflush(out);
      for (const std::string &error : errors)
         std::fprintf(stderr, "kovra-host: %s\n", error.c_str());
      return kExitFailed;
   }
   kovra_system_info info{};
   library.api.get_system_info(&info);
   std::fprintf(out, "plug-in: %s %s (%s)\n", info.library_name ? info.library_name : "(no name)",
                info.library_version ? info.library_version : "(no version)", plugin.c_str());
   return std::fflush(out) == 0 ? kExitOk : kExitFailed;
}

} // namespace kovra_host
