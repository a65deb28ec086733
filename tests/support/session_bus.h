#ifndef DISCARA_TESTS_SESSION_BUS_H
#define DISCARA_TESTS_SESSION_BUS_H

// A D-Bus session bus of one test's own (dbus-daemon, as dbus-run-session
// starts it), stopped with the test.

#include <string>
#include <vector>

#include "child_process.h"

namespace discara_test {

class SessionBus
{
public:
   // On failure address() is empty and why() says what went wrong.
   SessionBus()
      : daemon_(
           "/usr/bin/dbus-daemon",
           [](const std::string &fd) {
              return std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                              "--print-address=" + fd};
           },
           "dbus-daemon did not say its address")
   {}

   // For DBUS_SESSION_BUS_ADDRESS; the daemon says it once it takes
   // connections.
   const std::string &address() const { return daemon_.announcement(); }
   const std::string &why() const { return daemon_.why(); }

private:
   AnnouncingServer daemon_;
};

} // namespace discara_test

#endif
