#ifndef DISCARA_TESTS_CHILD_PROCESS_H
#define DISCARA_TESTS_CHILD_PROCESS_H

// A program running beside the test: started with extra environment,
// standard output and error going to files, waited for with a time limit
// and killed if it outlives the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace discara_test {

class ChildProcess
{
public:
   // Starts program with args; env entries are set (or replaced) in the
   // child's environment, an empty value removes the variable. Output goes
   // to out_path and err_path ("" for /dev/null).
   ChildProcess(const std::string &program, const std::vector<std::string> &args,
                const std::map<std::string, std::string> &env, const std::string &out_path,
                const std::string &err_path)
   {
      std::vector<std::string> entries;
      for (char **e = environ; *e; ++e)
      {
         const std::string entry(*e);
         if (!env.count(entry.substr(0, entry.find('='))))
            entries.push_back(entry);
      }
      for (const auto &[name, value] : env)
         if (!value.empty())
            entries.push_back(name + "=" + value);
      std::vector<char *> envp;
      for (std::string &e : entries)
         envp.push_back(e.data());
      envp.push_back(nullptr);

      std::vector<std::string> all = {program};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char *> argv;
      for (std::string &a : all)
         argv.push_back(a.data());
      argv.push_back(nullptr);

      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, out_path.empty() ? "/dev/null" : out_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_addopen(&actions, 2, err_path.empty() ? "/dev/null" : err_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawnattr_t attributes;
      posix_spawnattr_init(&attributes);
      // Its own process group, so that stop() reaches what it starts too.
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
      const int spawned =
         posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attributes);
      if (spawned != 0)
      {
         error_ = std::strerror(spawned);
         pid_ = -1;
      }
   }

   ~ChildProcess() { stop(); }
   ChildProcess(const ChildProcess &) = delete;
   ChildProcess &operator=(const ChildProcess &) = delete;

   bool started() const { return pid_ > 0; }
   const std::string &error() const { return error_; }
   pid_t pid() const { return pid_; }

   // True while the program runs.
   bool running()
   {
      if (pid_ <= 0 || status_)
         return false;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
      {
         status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
         return false;
      }
      return true;
   }

   // The exit status (128 + N for a signal N), or nothing when the program
   // still ran after timeout.
   std::optional<int> wait(std::chrono::milliseconds timeout)
   {
      const auto give_up = std::chrono::steady_clock::now() + timeout;
      while (running() && std::chrono::steady_clock::now() < give_up)
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return status_;
   }

   // Ends the program's process group (SIGTERM, then SIGKILL) if it runs.
   void stop()
   {
      if (!running())
         return;
      kill(-pid_, SIGTERM);
      if (!wait(std::chrono::milliseconds(3000)))
      {
         kill(-pid_, SIGKILL);
         wait(std::chrono::milliseconds(3000));
      }
   }

private:
   pid_t pid_ = -1;
   std::optional<int> status_;
   std::string error_;
};

// The first line a server started beside the test writes to the pipe it
// was handed (Xvfb's -displayfd, dbus-daemon's --print-address), without
// its newline; empty when none came within ten seconds. Closes fd.
inline std::string read_announcement(int fd)
{
   std::string line;
   pollfd p{fd, POLLIN, 0};
   while (poll(&p, 1, 10000) == 1)
   {
      char c;
      if (read(fd, &c, 1) != 1 || c == '\n')
         break;
      line += c;
   }
   close(fd);
   return line;
}

// A server beside the test that writes one line to a pipe once it takes
// clients (its display, its address), stopped with the test. `args` makes
// its arguments from the number of the pipe's descriptor.
class AnnouncingServer
{
public:
   // On failure announcement() is empty and why() says what went wrong;
   // `silent` when the server started but said nothing.
   AnnouncingServer(const std::string &program,
                    const std::function<std::vector<std::string>(const std::string &fd)> &args,
                    const std::string &silent)
   {
      int ready[2];
      if (pipe(ready) != 0)
      {
         why_ = "no pipe";
         return;
      }
      server_ = std::make_unique<ChildProcess>(program, args(std::to_string(ready[1])),
                                               std::map<std::string, std::string>{}, "", "");
      close(ready[1]);
      if (!server_->started())
      {
         why_ = "cannot start " + program + ": " + server_->error();
         close(ready[0]);
         return;
      }
      announcement_ = read_announcement(ready[0]);
      if (announcement_.empty())
      {
         why_ = silent;
         server_.reset();
      }
   }

   const std::string &announcement() const { return announcement_; }
   const std::string &why() const { return why_; }

private:
   std::unique_ptr<ChildProcess> server_;
   std::string announcement_;
   std::string why_;
};

} // namespace discara_test

#endif
