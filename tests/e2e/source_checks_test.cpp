// The format and include checks of scripts/test on a tree as a source
// tarball unpacks it (no .git), in a git work tree, and on a machine
// without git: scripts/format --check and scripts/check-includes over a
// small tree of the test's own, with the real scripts and .clang-format.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

using namespace discara_e2e;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// Runs the project's format and include scripts as child processes over a small planted tree, and
// compares their exit status and output with what that tree must give. Before each test the
// fixture copies in the real scripts and their configuration, then writes one well-formatted
// source, one badly formatted one, one with a refused include, and decoys that must go unreported.
// The tests start everything through script(), optionally with a PATH that lacks git, so the same
// tree shows how the list of sources depends on git.
constexpr const char *kFormatted = "int main()\n{\n   return 0;\n}\n";
constexpr const char *kUnformatted = "int  f( ) ;\n";
constexpr const char *kFolderInclude = "#include \"support/temp_dir.h\"\n";

class SourceChecks : public E2E
{
protected:
   void SetUp() override
   {
      E2E::SetUp();
      // A skip in SetUp also keeps the test body from running, so tree is set whenever a test uses
      // it.
      if (!fs::exists("/usr/bin/clang-format"))
         GTEST_SKIP() << "no clang-format (scripts/setup --test installs it)";
      tree = dir / "tree";
      for (const char *file :
           {"scripts/format", "scripts/sources", "scripts/check-includes", ".clang-format"})
      {
         fs::create_directories((tree / file).parent_path());
         fs::copy_file(discara_test::source_dir() / file, tree / file);
      }
      write("host/good.cpp", kFormatted);
      write("gui/bad.h", kUnformatted);
      write("tests/unit/folder_include.cpp", kFolderInclude);
      // Never looked at: build trees and hidden folders.
      write("build-debug/generated.cpp", std::string(kUnformatted) + kFolderInclude);
      // Like the generated file before it, this one breaks both rules, so either script would give
      // itself away by looking here.
      write(".cache/stale.cpp", std::string(kUnformatted) + kFolderInclude);
      write("notes.txt", kUnformatted);
   }

   void write(const std::string &name, const std::string &text)
   {
      fs::create_directories((tree / name).parent_path());
      std::ofstream(tree / name) << text;
   }

   ProgramResult script(const std::string &name, const std::vector<std::string> &args = {},
                        const std::map<std::string, std::string> &environment = {})
   {
      discara_test::RunOptions options;
      options.directory = tree;
      options.environment = environment;
      return run_program(
         "/bin/bash",
         [&] {
            // Bash is the program, so the script's path comes first and its own arguments follow.
            std::vector<std::string> all = {(tree / "scripts" / name).string()};
            all.insert(all.end(), args.begin(), args.end());
            return all;
         }(),
         options);
   }

   // A folder of the programs the scripts use, without git, for PATH.
   std::string path_without_git()
   {
      const fs::path bin = dir / "bin";
      fs::create_directories(bin);
      // This folder becomes the whole PATH, so a tool the scripts start by name has to be linked
      // here.
      for (const char *tool : {"bash", "env", "dirname", "find", "sort", "xargs", "grep", "clang-format"})
         fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
      return bin.string();
   }

   fs::path tree;
};

TEST_F(SourceChecks, FindEveryOffenceInATreeWithoutGit)
{
   const ProgramResult sources = script("sources");
   ASSERT_EQ(sources.status, 0) << sources.err;
   // The names are separated by null bytes, so the length is given: 10 + 14 + 30 = 54. Without it
   // the string would end after the first name.
   EXPECT_EQ(sources.out, std::string("gui/bad.h\0host/good.cpp\0tests/unit/folder_include.cpp\0", 54));

   const ProgramResult format = script("format", {"--check"});
   EXPECT_NE(format.status, 0);
   EXPECT_THAT(format.err, HasSubstr("gui/bad.h:1:"));
   EXPECT_THAT(format.err, Not(HasSubstr("good.cpp")));
   EXPECT_THAT(format.err, Not(HasSubstr("generated.cpp")));
   EXPECT_THAT(format.err, Not(HasSubstr("stale.cpp")));

   const ProgramResult includes = script("check-includes");
   EXPECT_EQ(includes.status, 1);
   EXPECT_EQ(includes.out, std::string("tests/unit/folder_include.cpp:1:") + kFolderInclude);
   EXPECT_THAT(includes.err, HasSubstr("include the header by its bare name"));
}

TEST_F(SourceChecks, AGitTreeChecksWhatItTracksUnlessGitIsMissing)
{
   if (!fs::exists("/usr/bin/git"))
      GTEST_SKIP() << "no git";
   discara_test::RunOptions in_tree;
   in_tree.directory = tree;
   ASSERT_EQ(run_program("/usr/bin/git", {"init", "-q"}, in_tree).status, 0);
   // Only the well-formatted file is tracked, so with git the badly formatted header drops out and
   // the format check passes.
   ASSERT_EQ(run_program("/usr/bin/git", {"add", "host/good.cpp"}, in_tree).status, 0);

   const struct
   {
      const char *name;
      std::map<std::string, std::string> environment;
      std::string sources;
      int format_status;
   } cases[] = {
      {"git lists the tracked file", {}, std::string("host/good.cpp\0", 14), 0},
      {"no git on the machine",
       {{"PATH", path_without_git()}},
       std::string("gui/bad.h\0host/good.cpp\0tests/unit/folder_include.cpp\0", 54),
       1},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const ProgramResult sources = script("sources", {}, c.environment);
      EXPECT_EQ(sources.status, 0) << sources.err;
      EXPECT_EQ(sources.out, c.sources);
      // Only success against failure is compared, since the exact failing status does not matter
      // here.
      EXPECT_EQ(script("format", {"--check"}, c.environment).status != 0, c.format_status != 0);
   }
}

} // namespace
