#ifndef DISCARA_TESTS_SESSION_BUS_H
#define DISCARA_TESTS_SESSION_BUS_H

// A D-Bus session bus of one test's own (dbus-daemon, as dbus-run-session
// starts it), stopped with the test.

#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "child_process.h"

namespace discara_test {

class SessionBus
{
public:
   // On failure address() is empty and why() says what went wrong.
   SessionBus()
   {
      int ready[2];
      if (pipe(ready) != 0)
      {
         why_ = "no pipe";
         return;
      }
      daemon_ = std::make_unique<ChildProcess>(
         "/usr/bin/dbus-daemon",
         std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                  "--print-address=" + std::to_string(ready[1])},
         std::map<std::string, std::string>{}, "", "");
      close(ready[1]);
      if (!daemon_->started())
      {
         why_ = "cannot start /usr/bin/dbus-daemon: " + daemon_->error();
         close(ready[0]);
         return;
      }
      // The daemon writes its address once it takes connections.
      const std::string address = read_announcement(ready[0]);
      if (address.empty())
      {
         why_ = "dbus-daemon did not say its address";
         daemon_.reset();
         return;
      }
      address_ = address;
   }

   // For DBUS_SESSION_BUS_ADDRESS.
   const std::string &address() const { return address_; }
   const std::string &why() const { return why_; }

private:
   std::unique_ptr<ChildProcess> daemon_;
   std::string address_;
   std::string why_;
};

} // namespace discara_test

#endif
