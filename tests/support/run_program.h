#ifndef DISCARA_TESTS_RUN_PROGRAM_H
#define DISCARA_TESTS_RUN_PROGRAM_H

// Runs a program of the build (or one found on PATH) with its standard
// output and error captured, and waits for it.

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace discara_test {

struct ProgramResult
{
   int status = -1; // exit status, or -1 when the program did not exit (or did not start)
   int signal = 0;  // the signal that ended it, if one did
   std::string out;
   std::string err; // empty with merge_output
};

struct RunOptions
{
   std::filesystem::path directory;                // where it runs; empty: here
   std::map<std::string, std::string> environment; // set on top of this program's
   bool merge_output = false;                      // standard error into out, in order
   int interrupt_after_ms = 0;                     // SIGINT that long after the start
};

ProgramResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const RunOptions &options = {});

// A command line split at blanks: the program, then its arguments.
struct CommandLine
{
   std::string program;
   std::vector<std::string> args;
};

inline CommandLine split_command(const std::string &command)
{
   std::istringstream words(command);
   CommandLine line;
   words >> line.program;
   for (std::string word; words >> word;)
      line.args.push_back(word);
   return line;
}

} // namespace discara_test

#endif
