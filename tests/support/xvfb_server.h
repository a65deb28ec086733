#ifndef DISCARA_TESTS_XVFB_SERVER_H
#define DISCARA_TESTS_XVFB_SERVER_H

// A virtual X server (Xvfb) for one test, on a display number the server
// picks itself among the free ones (-displayfd), stopped with the test.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "child_process.h"

namespace discara_test {

class XvfbServer
{
public:
   // Starts Xvfb with one screen of width x height at 24 bits. On failure
   // display() is empty and why() says what went wrong.
   XvfbServer(unsigned width = 1280, unsigned height = 1024)
   {
      int ready[2];
      if (pipe(ready) != 0)
      {
         why_ = "no pipe";
         return;
      }
      const std::string fd = std::to_string(ready[1]);
      server_ = std::make_unique<ChildProcess>(
         "/usr/bin/Xvfb",
         std::vector<std::string>{"-displayfd", fd, "-screen", "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                  "tcp", "-noreset"},
         std::map<std::string, std::string>{}, "", "");
      close(ready[1]);
      if (!server_->started())
      {
         why_ = "cannot start /usr/bin/Xvfb: " + server_->error();
         close(ready[0]);
         return;
      }
      // The server writes its display number once it accepts clients.
      const std::string number = read_announcement(ready[0]);
      if (number.empty())
      {
         why_ = "Xvfb did not report a display";
         server_.reset();
         return;
      }
      display_ = ":" + number;
   }

   const std::string &display() const { return display_; }
   const std::string &why() const { return why_; }

private:
   std::unique_ptr<ChildProcess> server_;
   std::string display_;
   std::string why_;
};

} // namespace discara_test

#endif
