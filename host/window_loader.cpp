// The window mode lives in a module of its own, kovra-host-window.so,
// loaded only when a run asks for a window: SDL and the fifty libraries it
// pulls in (X11, Wayland, the sound servers) would otherwise be mapped into
// every headless run, which is most of them.

#include "window_output.h"

#include <dlfcn.h>

#include <string>

#include "install_paths.h"

namespace kovra_host {
namespace {

constexpr const char *kModuleName = "kovra-host-window.so";
constexpr const char *kEntryPoint = "kovra_host_window_open";

using OpenFunction = WindowOutput *(*)(const WindowSettings *, std::string *);

} // namespace

// The module sits in the program's own library folder, with the plug-in.
std::unique_ptr<WindowOutput> WindowOutput::open(const WindowSettings &settings, std::string &why)
{
   const std::string path = library_path(kModuleName);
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
