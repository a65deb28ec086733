/*
 * Starts a program with its output sent to temporary files, waits for it, then reads the files
 * into the result and removes them. The argument and environment strings are built first, and the
 * pointer arrays handed to the spawn call refer into them.
 */
#include "run_program.h"

#include "files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char **environ;

namespace discara_test {

namespace {

// This program's environment with the given names set or replaced.
std::vector<std::string> environment_with(const std::map<std::string, std::string> &changes)
{
   std::vector<std::string> entries;
   for (char **entry = environ; *entry != nullptr; ++entry)
   {
      const std::string text = *entry;
      // Inherited entries that are about to be replaced are left out, so that no name appears
      // twice.
      if (!changes.contains(text.substr(0, text.find('='))))
         entries.push_back(text);
   }
   for (const auto &[name, value] : changes)
      entries.push_back(name + "=" + value);
   return entries;
}

// The pointers refer to the strings in words, which must stay alive and unchanged while they are
// in use. The closing null marks the end of the array for posix_spawnp.
std::vector<char *> pointers(std::vector<std::string> &words)
{
   std::vector<char *> out;
   for (std::string &w : words)
      out.push_back(w.data());
   out.push_back(nullptr);
   return out;
}

} // namespace

ProgramResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const RunOptions &options)
{
   // The process id separates test programs running at once, and the counter separates calls
   // within one program, including calls from several threads.
   static std::atomic<int> serial{0};
   const std::string base = (std::filesystem::temp_directory_path() /
                             ("discara-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
                               .string();
   const std::string out_path = base + ".out", err_path = base + ".err";

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   // File actions run in the order they are added, so descriptor 1 is already the output file when
   // it is copied to 2. Sharing one open file keeps both streams in the order written.
   if (options.merge_output)
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
   else
      posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   // Added after the opens, so a relative temporary path still resolves against the caller's
   // folder.
   if (!options.directory.empty())
      posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());

   std::vector<std::string> words = {program};
   words.insert(words.end(), args.begin(), args.end());
   std::vector<std::string> environment = environment_with(options.environment);
   std::vector<char *> argv = pointers(words);
   std::vector<char *> envp = pointers(environment);

   ProgramResult result;
   pid_t pid = 0;
   const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   if (spawned != 0)
   {
      // posix_spawnp returns the error number instead of setting errno.
      result.err = "cannot start " + program + ": " + std::strerror(spawned);
      std::filesystem::remove(out_path);
      return result;
   }
   if (options.interrupt_after_ms > 0)
   {
      usleep(useconds_t(options.interrupt_after_ms) * 1000);
      // The child has not been waited for yet, so its pid still belongs to it even if it has
      // already ended.
      kill(pid, SIGINT);
   }
   int status = 0;
   // A signal caught by this program can interrupt the wait, which is then repeated.
   while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
   {}
   if (WIFEXITED(status))
      result.status = WEXITSTATUS(status);
   else if (WIFSIGNALED(status))
      result.signal = WTERMSIG(status);
   result.out = slurp(out_path);
   std::filesystem::remove(out_path);
   if (!options.merge_output)
   {
      result.err = slurp(err_path);
      std::filesystem::remove(err_path);
   }
   return result;
}

} // namespace discara_test
