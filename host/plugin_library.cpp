// Loading a plug-in: dlopen, then every entry point by its exported name.

#include "plugin_library.h"

#include <dlfcn.h>

namespace kovra_host {

bool load_plugin(const std::string &path, PluginLibrary &plugin, std::vector<std::string> &errors)
{
   // A path without a slash would make dlopen search the library path; the
   // user means the file they named.
   const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
   plugin.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
   if (!plugin.handle)
   {
      const char *why = dlerror();
      errors.push_back(std::string("cannot load ") + path + ": " + (why ? why : "unknown error"));
      return false;
   }

#define KOVRA_HOST_LOOKUP(name)                                                                              \
   plugin.api.name = reinterpret_cast<decltype(plugin.api.name)>(dlsym(plugin.handle, "kovra_" #name));      \
   if (!plugin.api.name)                                                                                     \
      errors.push_back(path + " lacks the entry point kovra_" #name);
   KOVRA_HOST_ENTRY_POINTS(KOVRA_HOST_LOOKUP)
#undef KOVRA_HOST_LOOKUP

   if (!errors.empty())
   {
      dlclose(plugin.handle);
      plugin = {};
      return false;
   }
   return true;
}

} // namespace kovra_host
