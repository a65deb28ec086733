// The drive's state folder against other local users and against damage:
// a folder someone else may write in is refused and no link in the folder
// is followed; a lock file cut short, a lock held elsewhere, a change that
// cannot be written and the leftovers of killed writers cost no process
// its life, its time or its word.

#include "child_process.h"
#include "run_program.h"
#include "vdrive_preload.h"
#include "vdrive_support.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace vdrive_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kThesis = "My thesis\n";

long lines_of(const std::string &text)
{
   return std::count(text.begin(), text.end(), '\n');
}

// Runs `command` (split at blanks) as the user nobody: another local user.
void as_nobody(const std::string &command)
{
   const discara_test::CommandLine line = discara_test::split_command(command);
   std::vector<std::string> args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", line.program};
   args.insert(args.end(), line.args.begin(), line.args.end());
   discara_test::RunOptions options;
   options.merge_output = true;
   const discara_test::ProgramResult r = discara_test::run_program("setpriv", args, options);
   ASSERT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
}

// Sets a file's (or a link's own) times `seconds` back.
void age(const std::string &path, int seconds)
{
   timespec then{};
   clock_gettime(CLOCK_REALTIME, &then);
   then.tv_sec -= seconds;
   const timespec times[2] = {then, then};
   ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Standard error into a pipe while it lives: gtest's capture writes to a
// file, which a file size limit would cut short.
class StderrPipe
{
public:
   StderrPipe()
   {
      if (pipe2(fds_, O_CLOEXEC) == 0)
      {
         saved_ = dup(2);
         dup2(fds_[1], 2);
      }
   }
   ~StderrPipe() { take(); }
   StderrPipe(const StderrPipe &) = delete;
   StderrPipe &operator=(const StderrPipe &) = delete;
   // Standard error back where it was; what came meanwhile.
   std::string take()
   {
      if (saved_ < 0)
         return text_;
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
      close(fds_[1]);
      char buffer[4096];
      for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
         text_.append(buffer, static_cast<std::size_t>(n));
      close(fds_[0]);
      return text_;
   }

private:
   int fds_[2] = {-1, -1};
   int saved_ = -1;
   std::string text_;
};

class StateFolderTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      disc_ = make_disc(dir_.path(), "disc", {"audio:2"});
      // The drive's file names, from a run in a folder of its own.
      use(scratch_.path().string());
      Device device(1);
      ASSERT_TRUE(device.none(kTestUnitReady).good());
      for (const auto &e : fs::directory_iterator(scratch_.path() / "vdrive"))
         if (e.path().extension() == ".state")
            name_ = e.path().filename().string();
      ASSERT_FALSE(name_.empty());
      victim_ = dir_.at("thesis.txt");
      spill(victim_, kThesis);
   }
   // The drive in this process, its state under `base`.
   void use(const std::string &base) { configure({{"VDRIVE", "1=" + disc_}, {"XDG_RUNTIME_DIR", base}}); }
   // `command` on /dev/sg1 in a program of its own with the same drive.
   discara_test::ProgramResult elsewhere(const std::string &command, const std::string &base) const
   {
      return discara_test::run_with_drive(command + " /dev/sg1", "1=" + disc_, base);
   }
   std::string base() const { return base_.path().string(); }
   std::string folder() const { return base() + "/vdrive"; }
   std::string state_path() const { return folder() + "/" + name_; }
   std::string lock_path() const { return state_path() + ".lock"; }
   // The drive comes up with its state under `base`, says `message` on
   // standard error as its one line, and keeps the state in this process:
   // its own eject opens its tray.
   void expect_state_in_process(const std::string &base, const std::string &message)
   {
      ::testing::internal::CaptureStderr();
      use(base);
      Device device(1);
      EXPECT_TRUE(device.none(kEject).good());
      expect_check(device.none(kTestUnitReady), 0x02, 0x3A, 0x02);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_THAT(err, HasSubstr(message));
      EXPECT_EQ(lines_of(err), 1) << err;
   }
   // With writes failing from `stop_writes` to `allow_writes`: an eject
   // fails as a drive fails a command its mechanism could not carry out,
   // is said once (`why`), and is the state for no process.
   void expect_changes_fail_while(const std::function<void()> &stop_writes,
                                  const std::function<void()> &allow_writes, const std::string &why);

   std::string disc_;
   std::string name_;   // of the drive's state file
   std::string victim_; // a file of the user's that the drive must leave alone
   discara_test::TempDir scratch_{"vdrive-scratch"};
   discara_test::TempDir base_{"vdrive-base"};
};

// Another local user (nobody) makes the folder where the drive of the
// user running the tests (root) keeps its files, or may write in it, and
// puts links there to a file of root's. The drive refuses the folder,
// follows nothing in it, puts nothing into it, and keeps its state in the
// process.
TEST_F(StateFolderTest, AFolderAnotherUserMayWriteInIsRefused)
{
   if (geteuid() != 0)
      GTEST_SKIP() << "needs root, to plant the files as another user";
   struct Place
   {
      std::string base, folder, lock_name, victim;
   };
   const struct
   {
      const char *name;
      std::function<void(const Place &)> plant;
      const char *why;
   } cases[] = {
      {"a folder of another user's",
       [](const Place &p) {
          as_nobody("mkdir -m 777 " + p.folder);
          as_nobody("ln -s " + p.victim + " " + p.folder + "/" + p.lock_name);
       },
       "is not yours (its owner is uid 65534)"},
      {"a folder of one's own that others may write to",
       [](const Place &p) {
          fs::create_directory(p.folder);
          fs::permissions(p.folder, fs::perms::all);
          as_nobody("ln -s " + p.victim + " " + p.folder + "/" + p.lock_name);
       },
       "can be written by others (mode 0777)"},
      {"a link in the folder's place",
       [](const Place &p) {
          as_nobody("mkdir -m 777 " + p.base + "/trap");
          as_nobody("ln -s " + p.victim + " " + p.base + "/trap/" + p.lock_name);
          as_nobody("ln -s " + p.base + "/trap " + p.folder);
       },
       "is a symbolic link"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // A shared temporary folder, as /tmp is.
      discara_test::TempDir shared{"vdrive-shared"};
      fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
      const Place place{shared.path().string(), shared.at("vdrive"), name_ + ".lock", victim_};
      c.plant(place);
      ASSERT_FALSE(HasFailure());

      expect_state_in_process(place.base, "vdrive: state folder " + place.folder + " " + c.why);
      EXPECT_EQ(slurp(victim_), kThesis);
      for (const auto &e : fs::directory_iterator(place.folder))
         EXPECT_TRUE(e.is_symlink()) << e.path() << " is not what was planted";
   }
}

// In the user's own folder a link can only be the user's, but the drive
// opens its files there without following one all the same.
TEST_F(StateFolderTest, NoLinkInTheFolderIsFollowed)
{
   const struct
   {
      const char *name;
      std::string link;
      std::string message;
   } cases[] = {
      {"the lock file", lock_path(),
       "cannot use the state file " + state_path() + ": " + name_ +
          ".lock: Too many levels of symbolic links; this drive's state stays in this process"},
      {"the state file", state_path(), "state file " + state_path() + " is a symbolic link"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      configure({});
      fs::remove_all(folder());
      fs::create_directory(folder());
      fs::permissions(folder(), fs::perms::owner_all);
      fs::create_symlink(victim_, c.link);
      expect_state_in_process(base(), "vdrive: " + c.message);
      EXPECT_EQ(slurp(victim_), kThesis);
   }
   // The link in the state file's place has given way to the drive's file.
   EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state_path())));
   EXPECT_THAT(slurp(state_path()), HasSubstr("\ntray open\n"));
}

// Anyone who may write the lock file may cut it short under the mapping
// of the write count; every process goes on, and hears of every change.
TEST_F(StateFolderTest, ALockFileCutShortEndsNoProcess)
{
   use(base());
   Device reader(1);
   const Bytes read = read_cd_msf_cdb(0, 1);
   ASSERT_TRUE(reader.in(read, 2352).good());
   ASSERT_TRUE(reader.in(read, 2352).good());
   ASSERT_EQ(truncate(lock_path().c_str(), 0), 0);
   for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(reader.in(read, 2352).good()) << "read " << i;
   EXPECT_TRUE(reader.none(kTestUnitReady).good());
   ASSERT_EQ(truncate(lock_path().c_str(), 0), 0);
   const discara_test::ProgramResult eject = elsewhere("sg_start --eject", base());
   ASSERT_EQ(eject.status, 0) << eject.out;
   expect_check(reader.in(read, 2352), 0x02, 0x3A, 0x02);
   ASSERT_EQ(truncate(lock_path().c_str(), 0), 0);
   ASSERT_TRUE(reader.none(kLoad).good()); // a change of this process's own
   EXPECT_TRUE(reader.in(read, 2352).good());
   const discara_test::ProgramResult ready = elsewhere("sg_turs", base());
   EXPECT_EQ(ready.status, 0) << ready.out;
}

// A drive process stopped while it held the lock (SIGSTOP, a debugger)
// holds up the others for StateFile::kLockWait, not for ever: they say
// which lock is held and keep their state in the process.
TEST_F(StateFolderTest, ALockHeldElsewhereHoldsUpTheDriveAWhileOnly)
{
   use(base());
   {
      Device device(1);
      ASSERT_TRUE(device.none(kTestUnitReady).good());
   }
   discara_test::ChildProcess holder("/usr/bin/flock", {lock_path(), "sleep", "30"}, {}, "", "");
   ASSERT_TRUE(holder.started()) << holder.error();
   const auto held = [&] {
      const int fd = open(lock_path().c_str(), O_RDONLY | O_CLOEXEC);
      const bool taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      close(fd);
      return taken;
   };
   for (int i = 0; i < 1000 && !held(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   ASSERT_TRUE(held());
   const std::string message =
      "vdrive: the state file's lock " + lock_path() + " has been held by another process for 3 s";

   const discara_test::ProgramResult other = elsewhere("sg_start --eject", base());
   EXPECT_EQ(other.status, 0) << other.out;
   EXPECT_THAT(other.out, HasSubstr(message));

   expect_state_in_process(base(), message);
}

// A writer killed between the start of a write and its rename leaves its
// temporary file; the next drive removes those older than a minute, and
// nothing else.
TEST_F(StateFolderTest, TheTemporaryFilesOfKilledWritersAreRemoved)
{
   use(base());
   {
      Device device(1);
      ASSERT_TRUE(device.none(kTestUnitReady).good());
   }
   const std::string other = "vdrive-0123456789abcdef.state";
   struct Case
   {
      const char *name;
      std::string file;
      bool removed;
      std::function<void(const std::string &)> make = [](const std::string &path) {
         spill(path, "vdrive-state 1\n");
      };
   };
   std::vector<Case> cases = {
      {"this drive's", name_ + ".Xy12Zq", true},
      {"another drive's", other + ".AbCdE9", true},
      {"another drive's lock file", other + ".lock", false},
      {"a file of another name", "notes.txt", false},
      {"a link to a file of the user's", name_ + ".Link00", false,
       [&](const std::string &path) { fs::create_symlink(victim_, path); }},
   };
   if (geteuid() == 0)
      cases.push_back({"a file of another user's", name_ + ".Nobody", false, [](const std::string &path) {
                          spill(path, "vdrive-state 1\n");
                          ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                       }});
   for (const Case &c : cases)
   {
      c.make(folder() + "/" + c.file);
      age(folder() + "/" + c.file, 120);
   }
   const std::string writing = folder() + "/" + name_ + ".Fresh1"; // a write going on elsewhere
   spill(writing, "vdrive-state 1\n");
   ASSERT_FALSE(HasFailure());

   use(base());
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(fs::exists(fs::symlink_status(folder() + "/" + c.file)), !c.removed);
   }
   EXPECT_TRUE(fs::exists(writing));
   EXPECT_TRUE(fs::exists(lock_path()));
   EXPECT_TRUE(fs::exists(state_path()));
   EXPECT_EQ(slurp(victim_), kThesis);
}

void StateFolderTest::expect_changes_fail_while(const std::function<void()> &stop_writes,
                                                const std::function<void()> &allow_writes,
                                                const std::string &why)
{
   use(base());
   Device device(1);
   ASSERT_TRUE(device.none(kTestUnitReady).good());
   std::string err;
   {
      StderrPipe capture;
      stop_writes();
      const Result first = device.none(kEject);
      const Result second = device.none(kEject);
      const Result ready = device.none(kTestUnitReady);
      allow_writes();
      err = capture.take();
      expect_check(first, 0x04, 0x44, 0x00);
      expect_check(second, 0x04, 0x44, 0x00);
      EXPECT_TRUE(ready.good()); // the tray as it was
   }
   EXPECT_THAT(err, HasSubstr("vdrive: cannot write the state file " + state_path() + ": " + why));
   EXPECT_EQ(lines_of(err), 1) << err;
   const discara_test::ProgramResult other = elsewhere("sg_turs", base());
   EXPECT_EQ(other.status, 0) << other.out; // the disc in the closed tray for everyone
   EXPECT_TRUE(device.none(kEject).good()); // and with room again the eject goes through
   expect_check(device.none(kTestUnitReady), 0x02, 0x3A, 0x02);
}

TEST_F(StateFolderTest, AChangeOnAFullDiskFails)
{
   if (geteuid() != 0)
      GTEST_SKIP() << "needs root, to mount a small tmpfs";
   if (mount("tmpfs", base().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
   struct Unmount
   {
      std::string path;
      ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
   } unmount{base()};
   const std::string filler = base() + "/filler";
   expect_changes_fail_while(
      [&] {
         const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         const std::string block(4096, 'x');
         while (write(fd, block.data(), block.size()) > 0)
         {}
         close(fd);
      },
      [&] { fs::remove(filler); }, "No space left on device");
}

TEST_F(StateFolderTest, AChangeBeyondTheFileSizeLimitFails)
{
   rlimit before{};
   ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
   // As a shell's `ulimit -f` with the signal ignored: write() says EFBIG.
   const auto signal_before = signal(SIGXFSZ, SIG_IGN);
   expect_changes_fail_while(
      [&] {
         const rlimit small{16, before.rlim_max};
         setrlimit(RLIMIT_FSIZE, &small);
      },
      [&] { setrlimit(RLIMIT_FSIZE, &before); }, "File too large");
   signal(SIGXFSZ, signal_before);
}

} // namespace
} // namespace vdrive_test
