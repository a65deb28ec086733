// Checked copies of the caller's memory: good addresses copy, bad ones are
// EFAULT, under the drive's fault handler, with the process's own memory
// calls once the program has a fault handler of its own, and, where a
// seccomp policy also refuses those, through the pipe that stands in for
// them. Faults outside the copies still reach the program's handler.

#include "user_memory.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/userfaultfd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs `body` in a child process and returns its exit status; the child
// reports a failed check as the exit status of the check's number.
template <typename Body>
int in_child(Body body)
{
   const pid_t pid = fork();
   if (pid == 0)
      _exit(body());
   int status = 0;
   waitpid(pid, &status, 0);
   return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::size_t page_size()
{
   return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A page that may be read and written followed by one that is not there,
// null when they cannot be made. Left mapped: the children that use it end.
char *page_before_a_hole()
{
   const std::size_t page = page_size();
   auto *base = static_cast<char *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
   if (base == MAP_FAILED || mprotect(base + page, page, PROT_NONE) != 0)
      return nullptr;
   return base;
}

// The checks: a good copy each way, then sources and destinations that run
// into a page that is not there.
int copies_behave()
{
   const std::size_t page = page_size();
   char *const base = page_before_a_hole();
   if (!base)
      return 1;
   char *edge = base + page - 8;
   std::array<char, 16> ours{};
   std::memcpy(ours.data(), "fifteen bytes..", 16);
   if (!vdrive::copy_to_user(edge, ours.data(), 8) || std::memcmp(edge, ours.data(), 8) != 0)
      return 2;
   std::array<char, 16> back{};
   if (!vdrive::copy_from_user(back.data(), edge, 8) || std::memcmp(back.data(), ours.data(), 8) != 0)
      return 3;
   if (vdrive::copy_to_user(edge, ours.data(), 16))
      return 4;
   if (vdrive::copy_from_user(back.data(), edge, 16))
      return 5;
   if (vdrive::copy_from_user(back.data(), nullptr, 4) || vdrive::copy_to_user(nullptr, back.data(), 4))
      return 6;
   // A large copy goes in pieces.
   std::array<char, 200000> big{};
   big.back() = 'x';
   auto *target = static_cast<char *>(
      mmap(nullptr, big.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
   if (!vdrive::copy_to_user(target, big.data(), big.size()) || target[big.size() - 1] != 'x')
      return 7;
   return 0;
}

// Gathered copies: every piece lands, many pieces take several calls, and
// a piece running into a missing page ends the copy there.
int gathered_copies_behave()
{
   const std::size_t page = page_size();
   char *const base = page_before_a_hole();
   if (!base)
      return 1;
   // 40 pieces of 3 bytes each way, one of them empty and without an address.
   std::array<char, 120> ours{};
   for (std::size_t i = 0; i < ours.size(); ++i)
      ours[i] = static_cast<char>('a' + i % 26);
   std::array<vdrive::UserPiece, 40> pieces{};
   for (std::size_t i = 0; i < pieces.size(); ++i)
      pieces[i] = {base + 5 * i, ours.data() + 3 * i, 3};
   pieces[7] = {nullptr, ours.data() + 21, 0};
   if (vdrive::copy_to_user(pieces) != pieces.size())
      return 2;
   for (std::size_t i = 0; i < pieces.size(); ++i)
      if (i != 7 && std::memcmp(base + 5 * i, ours.data() + 3 * i, 3) != 0)
         return 3;
   std::array<char, 120> back{};
   for (std::size_t i = 0; i < pieces.size(); ++i)
      pieces[i].ours = back.data() + 3 * i;
   if (vdrive::copy_from_user(pieces) != pieces.size() || std::memcmp(back.data(), ours.data(), 21) != 0 ||
       std::memcmp(back.data() + 24, ours.data() + 24, 96) != 0)
      return 4;

   // The third piece runs off the page: the first two land, the fourth not.
   std::memset(base, '.', page);
   char *edge = base + page - 4;
   const std::array<vdrive::UserPiece, 4> faulty{
      vdrive::UserPiece{base, ours.data(), 8}, vdrive::UserPiece{base + 16, ours.data() + 8, 8},
      vdrive::UserPiece{edge, ours.data() + 16, 8}, vdrive::UserPiece{base + 32, ours.data() + 24, 8}};
   if (vdrive::copy_to_user(faulty) != 2)
      return 5;
   if (std::memcmp(base, ours.data(), 8) != 0 || std::memcmp(base + 16, ours.data() + 8, 8) != 0 ||
       base[32] != '.')
      return 6;
   back.fill('-');
   const std::array<vdrive::UserPiece, 3> faulty_in{vdrive::UserPiece{base, back.data(), 8},
                                                    vdrive::UserPiece{edge, back.data() + 8, 8},
                                                    vdrive::UserPiece{base + 16, back.data() + 16, 8}};
   if (vdrive::copy_from_user(faulty_in) != 1 || back[16] != '-')
      return 7;
   // An address of nothing ends the copy as a bad one does.
   const std::array<vdrive::UserPiece, 2> null_second{vdrive::UserPiece{base, ours.data(), 4},
                                                      vdrive::UserPiece{nullptr, ours.data(), 4}};
   if (vdrive::copy_to_user(null_second) != 1)
      return 8;
   return 0;
}

// A copy in a forked child reaches the child's memory, not the parent's,
// after the parent has copied before the fork.
int child_copies_its_own_memory()
{
   auto *shared =
      static_cast<char *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
   if (shared == MAP_FAILED)
      return 1;
   static char mine[8] = "parent.";
   const char word[8] = "before.";
   if (!vdrive::copy_to_user(mine, word, sizeof word))
      return 2;
   const pid_t pid = fork();
   if (pid == 0)
   {
      const char child_word[8] = "child..";
      const bool ok = vdrive::copy_to_user(mine, child_word, sizeof child_word);
      char back[8] = {};
      const bool read_back = vdrive::copy_from_user(back, mine, sizeof back);
      std::memcpy(shared, back, sizeof back);
      _exit(ok && read_back ? 0 : 1);
   }
   int status = 0;
   waitpid(pid, &status, 0);
   if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return 3;
   if (std::memcmp(mine, "before.", 8) != 0)
      return 4; // the child wrote into its parent
   if (std::memcmp(shared, "child..", 8) != 0)
      return 5;
   return 0;
}

// Refuses process_vm_readv and process_vm_writev with `action`: EPERM, as
// container policies without ptrace rights do, or the end of the process.
bool refuse_vm_calls(std::uint32_t action = SECCOMP_RET_ERRNO | EPERM)
{
   sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_writev, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, action),
   };
   sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
   return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
          prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

constexpr int kOwnHandlerRan = 42;

void own_fault_handler(int)
{
   _exit(kOwnHandlerRan);
}

bool install_own_fault_handler()
{
   struct sigaction own
   {};
   own.sa_handler = own_fault_handler;
   return sigaction(SIGSEGV, &own, nullptr) == 0;
}

// The program's own SIGSEGV handler, installed after the drive's first
// copy has put the drive's in place.
bool displace_the_drive_handler()
{
   const char from = 'x';
   char to = 0;
   return vdrive::copy_to_user(&to, &from, 1) && install_own_fault_handler();
}

// The three ways the drive copies, each made the one taken in a child.
enum class Way
{
   kFaultHandler, // the memory calls end the process: only the handler copies
   kVmCalls,
   kPipe,
};

bool take(Way way)
{
   switch (way)
   {
   case Way::kFaultHandler:
      return refuse_vm_calls(SECCOMP_RET_KILL_PROCESS);
   case Way::kVmCalls:
      return displace_the_drive_handler();
   case Way::kPipe:
      return displace_the_drive_handler() && refuse_vm_calls();
   }
   return false;
}

template <typename Body>
void expect_in_every_way(Body body)
{
   for (const Way way : {Way::kFaultHandler, Way::kVmCalls, Way::kPipe})
   {
      SCOPED_TRACE(static_cast<int>(way));
      EXPECT_EQ(in_child([&] { return take(way) ? body() : 50; }), 0);
   }
}

// A fault the drive did not cause: a read of a page that may not be read.
int fault_outside_a_copy()
{
   void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   if (page == MAP_FAILED)
      return 51;
   return *static_cast<volatile int *>(page);
}

TEST(UserMemory, CopiesCheckTheCallersAddresses)
{
   expect_in_every_way(copies_behave);
}

TEST(UserMemory, GatheredCopiesStopAtTheFirstBadPiece)
{
   expect_in_every_way(gathered_copies_behave);
}

TEST(UserMemory, AForkedChildCopiesItsOwnMemory)
{
   expect_in_every_way(child_copies_its_own_memory);
}

// A fault outside the copies reaches the program's handler installed
// after the drive's, or ends the process as without the drive. (A handler
// from before the drive's first copy: the preloaded drive's test, in a
// process of its own.)
TEST(UserMemory, FaultsOutsideTheCopiesReachTheProgram)
{
   EXPECT_EQ(in_child([] { return displace_the_drive_handler() ? fault_outside_a_copy() : 50; }),
             kOwnHandlerRan);

   // Without a handler of the program's: the same end as without the drive
   // (SIGSEGV, or a sanitizer's report and abort).
   const auto end_of = [](bool copy_first) {
      const pid_t pid = fork();
      if (pid == 0)
      {
         const char from = 'x';
         char to = 0;
         _exit(!copy_first || vdrive::copy_to_user(&to, &from, 1) ? fault_outside_a_copy() : 50);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      return status;
   };
   const int without_the_drive = end_of(false);
   EXPECT_TRUE(WIFSIGNALED(without_the_drive)) << without_the_drive;
   EXPECT_EQ(end_of(true), without_the_drive);
}

TEST(UserMemory, ThePipeSurvivesItsDescriptorsBeingClosedAndReused)
{
   EXPECT_EQ(in_child([] {
                if (!take(Way::kPipe))
                   return 50;
                if (const int first = copies_behave(); first != 0)
                   return first;
                // A program closing every descriptor, then opening its own files.
                for (int fd = 3; fd < 1024; ++fd)
                   close(fd);
                char name[] = "/tmp/vdrive-user-memory-XXXXXX";
                const int a = mkstemp(name);
                const int b = open(name, O_RDWR);
                unlink(name);
                if (a < 0 || b < 0)
                   return 51;
                if (const int again = copies_behave(); again != 0)
                   return 60 + again;
                // Nothing of the copies landed in the program's file.
                return lseek(a, 0, SEEK_END) == 0 ? 0 : 52;
             }),
             0);
}

// Gathered copies whose bad piece lies wholly on the missing page, right
// after a piece that ends where the good memory ends: the count is of the
// pieces before it, in either direction.
int pieces_up_to_a_missing_page()
{
   const std::size_t page = page_size();
   char *const base = page_before_a_hole();
   if (!base)
      return 1;
   char *const missing = base + page;
   std::array<char, 64> ours{};
   const struct
   {
      std::vector<vdrive::UserPiece> pieces;
      std::size_t copied;
   } cases[] = {
      {{{base, ours.data(), 8},
        {base + 16, ours.data() + 8, 8},
        {missing, ours.data() + 16, 8},
        {base + 32, ours.data() + 24, 8}},
       2},
      {{{missing - 8, ours.data(), 8}, {missing, ours.data() + 8, 8}}, 1},
      {{{missing - 16, ours.data(), 8}, {missing - 8, ours.data() + 8, 8}, {missing, ours.data() + 16, 4}},
       2},
      {{{missing, ours.data(), 8}, {base, ours.data() + 8, 8}}, 0},
   };
   int check = 10;
   for (const auto &c : cases)
   {
      if (vdrive::copy_to_user(c.pieces) != c.copied)
         return check;
      if (vdrive::copy_from_user(c.pieces) != c.copied)
         return check + 1;
      check += 2;
   }
   return 0;
}

TEST(UserMemory, APieceOnAMissingPageEndsTheCountBeforeIt)
{
   expect_in_every_way(pieces_up_to_a_missing_page);
}

volatile sig_atomic_t g_sent_signals = 0;

void count_sent_signal(int)
{
   g_sent_signals = g_sent_signals + 1;
}

// A SIGSEGV that kill() sends while a copy is under way is no fault of
// the copy: the copy goes on and succeeds, and the signal reaches the
// program's handler. The copy is held in the middle by a page that
// userfaultfd fills only after the signal was sent.
int a_sent_signal_during_a_copy()
{
   struct sigaction own
   {};
   own.sa_handler = count_sent_signal;
   sigemptyset(&own.sa_mask);
   if (sigaction(SIGSEGV, &own, nullptr) != 0)
      return 1;
   const long page = sysconf(_SC_PAGESIZE);
   const int uffd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC));
   if (uffd < 0)
      return 77;
   uffdio_api api{};
   api.api = UFFD_API;
   if (ioctl(uffd, UFFDIO_API, &api) != 0)
      return 77;
   void *region = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   if (region == MAP_FAILED)
      return 2;
   uffdio_register reg{};
   reg.range = {reinterpret_cast<unsigned long>(region), static_cast<unsigned long>(page)};
   reg.mode = UFFDIO_REGISTER_MODE_MISSING;
   if (ioctl(uffd, UFFDIO_REGISTER, &reg) != 0)
      return 77;

   std::thread filler([&] {
      sigset_t segv;
      sigemptyset(&segv);
      sigaddset(&segv, SIGSEGV);
      pthread_sigmask(SIG_BLOCK, &segv, nullptr);
      uffd_msg msg{};
      if (read(uffd, &msg, sizeof msg) != static_cast<ssize_t>(sizeof msg) ||
          msg.event != UFFD_EVENT_PAGEFAULT)
         return;
      kill(getpid(), SIGSEGV);
      std::vector<char> contents(static_cast<std::size_t>(page), 'k');
      uffdio_copy fill{};
      fill.dst = reinterpret_cast<unsigned long>(region);
      fill.src = reinterpret_cast<unsigned long>(contents.data());
      fill.len = static_cast<unsigned long>(page);
      ioctl(uffd, UFFDIO_COPY, &fill);
   });
   std::array<char, 16> back{};
   const bool copied = vdrive::copy_from_user(back.data(), region, back.size());
   filler.join();
   if (!copied)
      return 3;
   if (std::string(back.begin(), back.end()) != std::string(16, 'k'))
      return 4;
   return g_sent_signals == 1 ? 0 : 5;
}

TEST(UserMemory, ASignalSentDuringACopyIsNoFaultOfIt)
{
   const int status = in_child(a_sent_signal_during_a_copy);
   if (status == 77)
      GTEST_SKIP() << "userfaultfd is not available";
   EXPECT_EQ(status, 0);
}

} // namespace
