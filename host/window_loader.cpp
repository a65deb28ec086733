// The window mode lives in a module of its own, kovra-host-window.so,
// loaded only when a run asks for a window: SDL and the fifty libraries it
// pulls in (X11, Wayland, the sound servers) would otherwise be mapped into
// every headless run, which is most of them.

#include "window_output.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace kovra_host {
namespace {

constexpr const char *kModuleName = "kovra-host-window.so";
constexpr const char *kEntryPoint = "kovra_host_window_open";

using OpenFunction = WindowOutput *(*)(const WindowSettings *, std::string *);

// The module sits in the build's lib folder, beside the bin folder that
// holds this program.
std::string module_path()
{
   char exe[PATH_MAX];
   const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
   if (n <= 0)
      return kModuleName;
   std::string dir(exe, static_cast<size_t>(n));
   dir.resize(dir.find_last_of('/') + 1);
   return dir + "../lib/" + kModuleName;
}

} // namespace

std::unique_ptr<WindowOutput> WindowOutput::open(const WindowSettings &settings, std::string &why)
{
   const std::string path = module_path();
   // Never closed: SDL keeps threads and handlers of its own until exit.
   void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
   if (!module)
   {
      const char *error = ::dlerror();
      why = "the window module " + path + " could not be loaded: " + (error ? error : "unknown error");
      return nullptr;
   }
   const auto open = reinterpret_cast<OpenFunction>(::dlsym(module, kEntryPoint));
   if (!open)
   {
      why = "the window module " + path + " has no " + kEntryPoint;
      return nullptr;
   }
   return std::unique_ptr<WindowOutput>(open(&settings, &why));
}

} // namespace kovra_host
