#ifndef DISCARA_TESTS_XVFB_SERVER_H
#define DISCARA_TESTS_XVFB_SERVER_H

// A virtual X server (Xvfb) for one test, on a display number the server
// picks itself among the free ones (-displayfd), stopped with the test.

#include <string>
#include <vector>

#include "child_process.h"

namespace discara_test {

class XvfbServer
{
public:
   // Starts Xvfb with one screen of width x height at 24 bits. On failure
   // display() is empty and why() says what went wrong.
   XvfbServer(unsigned width = 1280, unsigned height = 1024)
      : server_(
           "/usr/bin/Xvfb",
           [&](const std::string &fd) {
              return std::vector<std::string>{"-displayfd",
                                              fd,
                                              "-screen",
                                              "0",
                                              std::to_string(width) + "x" + std::to_string(height) + "x24",
                                              "-nolisten",
                                              "tcp",
                                              "-noreset"};
           },
           "Xvfb did not report a display")
   {
      // The server writes its display number once it accepts clients.
      if (!server_.announcement().empty())
         display_ = ":" + server_.announcement();
   }

   const std::string &display() const { return display_; }
   const std::string &why() const { return server_.why(); }

private:
   AnnouncingServer server_;
   std::string display_;
};

} // namespace discara_test

#endif
