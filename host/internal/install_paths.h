#ifndef KOVRA_HOST_INSTALL_PATHS_H
#define KOVRA_HOST_INSTALL_PATHS_H

// Where kovra-host finds its own libraries (the plug-in it plays by
// default, the window module, the virtual drive): from the place of its
// own file, wherever it was installed. An installed program keeps them in
// lib/discara/ beside its bin/ folder, the build tree in lib/ beside bin/.

#include <string>
#include <string_view>

namespace kovra_host {

// This program's file, read through /proc/self/exe rather than taken from
// argv[0]: under valgrind the link reads as the program, while starting
// argv[0] again would start valgrind's own tool.
std::string own_path();

// The folder of this program's libraries: <bin>/../lib/discara when that
// folder exists (an installed program), else <bin>/../lib (the build
// tree), without the "..".
std::string library_directory();

// The library name in that folder.
std::string library_path(std::string_view name);

// The plug-in played when the command line names none.
constexpr std::string_view kDefaultPlugin = "discara.so";

} // namespace kovra_host

#endif
