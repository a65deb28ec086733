// The drive in the file system: the /dev/sgN node through every stat and
// access call, the sysfs entries discovery tools read, and the C library's
// own listings (glob, fdopendir).

#include "vdrive_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace vdrive_test {
namespace {

// Checks that the drives named in VDRIVE appear to ordinary file calls as kernel devices would.
// The fixture configures the same pair before each test, a disc in drive 1 and a disk as drive 4,
// and the expected names, numbers and absences below follow from that pair. Nodes are compared
// through expect_node and directories through entries, whose exact sets also fail on an extra
// name. What a test changes for the whole process, such as the working directory, it puts back,
// and user ids are changed only in forked children.
class DeviceNodeTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "disc", {"audio:2"}) + ",4=disk"}});
   }
};

// Without a cdrom group in the group database, 24 is taken. The node checks and the access test
// both use this function, so they expect the same owner group.
gid_t cdrom_gid()
{
   const group *g = getgrnam("cdrom");
   return g ? g->gr_gid : 24;
}

void expect_node(const struct stat &st, unsigned minor_number)
{
   EXPECT_TRUE(S_ISCHR(st.st_mode));
   // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
   // clear too.
   EXPECT_EQ(st.st_mode & 07777, 0660u);
   // 21 is the major number of Linux's SCSI generic driver; the minor is the N of sgN.
   EXPECT_EQ(major(st.st_rdev), 21u);
   EXPECT_EQ(minor(st.st_rdev), minor_number);
   EXPECT_EQ(st.st_uid, 0u);
   EXPECT_EQ(st.st_gid, cdrom_gid());
}

// A directory that cannot be opened gives an empty set, just as an empty one does, so comparing
// with a non-empty set catches both. The set also makes the order of readdir irrelevant.
std::set<std::string> entries(const std::string &path)
{
   std::set<std::string> names;
   if (DIR *dir = opendir(path.c_str()))
   {
      while (dirent *e = readdir(dir))
         if (e->d_name[0] != '.')
            names.insert(e->d_name);
      closedir(dir);
   }
   return names;
}

TEST_F(DeviceNodeTest, TheNodeIsACharacterDeviceOfTheSgDriver)
{
   struct stat st
   {};
   ASSERT_EQ(stat("/dev/sg1", &st), 0);
   expect_node(st, 1);
   // lstat does not follow links, so the node itself has to be the character device.
   ASSERT_EQ(lstat("/dev/sg4", &st), 0);
   expect_node(st, 4);
   ASSERT_EQ(fstatat(AT_FDCWD, "/dev/sg1", &st, AT_SYMLINK_NOFOLLOW), 0);
   expect_node(st, 1);

   const int fd = open("/dev/sg1", O_RDWR);
   ASSERT_GE(fd, 0);
   // The buffer still holds sg1's data from the calls above; clearing it keeps an fstat that fills
   // in nothing from passing.
   st = {};
   ASSERT_EQ(fstat(fd, &st), 0);
   expect_node(st, 1);
   ASSERT_EQ(fstatat(fd, "", &st, AT_EMPTY_PATH), 0);
   expect_node(st, 1);
   struct statx sx
   {};
   ASSERT_EQ(statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx), 0);
   EXPECT_EQ(sx.stx_rdev_major, 21u);
   EXPECT_EQ(sx.stx_rdev_minor, 1u);
   close(fd);
   ASSERT_EQ(statx(AT_FDCWD, "/dev/sg4", 0, STATX_BASIC_STATS, &sx), 0);
   EXPECT_TRUE(S_ISCHR(sx.stx_mode));
   EXPECT_EQ(sx.stx_rdev_minor, 4u);

   EXPECT_EQ(access("/dev/sg1", F_OK), 0);
   if (getuid() == 0)
   {
      // Root may read and write, but even root is refused execution when a file has no execute
      // bit, as with 0660.
      EXPECT_EQ(access("/dev/sg1", R_OK | W_OK), 0);
      EXPECT_EQ(access("/dev/sg1", X_OK), -1);
      EXPECT_EQ(errno, EACCES);
   }
   char resolved[PATH_MAX];
   ASSERT_NE(realpath("/dev/sg1", resolved), nullptr);
   EXPECT_STREQ(resolved, "/dev/sg1");

   // Drives that are not configured are not there.
   EXPECT_EQ(stat("/dev/sg2", &st), -1);
   EXPECT_EQ(errno, ENOENT);
   EXPECT_EQ(access("/dev/sg2", F_OK), -1);
}

TEST_F(DeviceNodeTest, SysfsDescribesEachDrive)
{
   EXPECT_EQ(entries("/sys/class/scsi_generic"), (std::set<std::string>{"sg1", "sg4"}));
   // The drive number serves as the SCSI host number: drive 4 becomes 4:0:0:0.
   EXPECT_EQ(entries("/sys/bus/scsi/devices"), (std::set<std::string>{"1:0:0:0", "4:0:0:0"}));
   EXPECT_EQ(slurp("/sys/class/scsi_generic/sg1/dev"), "21:1\n");
   // Type 5 is a CD drive, 0 a disk. Vendor and model keep their blank padding to 8 and 16
   // characters, before the newline.
   const struct
   {
      const char *file;
      const char *text;
   } attributes[] = {
      {"/sys/bus/scsi/devices/1:0:0:0/type", "5\n"},
      {"/sys/bus/scsi/devices/4:0:0:0/type", "0\n"},
      {"/sys/bus/scsi/devices/1:0:0:0/vendor", "VIRTUAL \n"},
      {"/sys/bus/scsi/devices/1:0:0:0/model", "CD-ROM          \n"},
      {"/sys/bus/scsi/devices/1:0:0:0/rev", "1.00\n"},
      {"/sys/bus/scsi/devices/1:0:0:0/scsi_level", "6\n"},
      {"/sys/class/scsi_generic/sg1/device/type", "5\n"},
      {"/sys/bus/scsi/devices/1:0:0:0/scsi_generic/sg1/dev", "21:1\n"},
   };
   for (const auto &a : attributes)
   {
      SCOPED_TRACE(a.file);
      EXPECT_EQ(slurp(a.file), a.text);
   }
   EXPECT_EQ(entries("/sys/bus/scsi/devices/1:0:0:0/scsi_generic"), std::set<std::string>{"sg1"});

   char link[256] = {};
   // readlink adds no terminator; the zeroed buffer and the byte held back keep the result a
   // string.
   ASSERT_GT(readlink("/sys/class/scsi_generic/sg1/device", link, sizeof link - 1), 0);
   // Relative to the real sg1 directory: three steps up pass scsi_generic and 1:0:0:0 to reach
   // target1:0:0, and the last component goes down into 1:0:0:0 again.
   EXPECT_STREQ(link, "../../../1:0:0:0");
   char resolved[PATH_MAX];
   ASSERT_NE(realpath("/sys/class/scsi_generic/sg1/device", resolved), nullptr);
   EXPECT_STREQ(resolved, "/sys/devices/vdrive/host1/target1:0:0/1:0:0:0");
   struct stat st
   {};
   EXPECT_EQ(stat("/sys/bus/scsi/devices/1:0:0:0/vendor", &st), 0);

   // chdir into the entries and relative paths from there.
   char previous[PATH_MAX];
   ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
   ASSERT_EQ(chdir("/sys/class/scsi_generic/sg1"), 0);
   EXPECT_EQ(slurp("device/vendor"), "VIRTUAL \n");
   char here[PATH_MAX];
   ASSERT_NE(getcwd(here, sizeof here), nullptr);
   // The directory was entered through the class path, but getcwd has to name the real one under
   // /sys/devices.
   EXPECT_STREQ(here, "/sys/devices/vdrive/host1/target1:0:0/1:0:0:0/scsi_generic/sg1");
   ASSERT_EQ(chdir(previous), 0);

   // A new configuration, new entries.
   configure({{"VDRIVE", "7=empty"}});
   // sg1 and sg4 must be gone: a new configuration replaces the old one.
   EXPECT_EQ(entries("/sys/class/scsi_generic"), std::set<std::string>{"sg7"});
}

TEST_F(DeviceNodeTest, ScandirOfDevListsTheDrives)
{
   dirent **list = nullptr;
   // The filter keeps only sg names, and alphasort fixes the order, so the result can be compared
   // as a vector.
   const int n = scandir(
      "/dev", &list, [](const dirent *e) { return std::string_view(e->d_name).starts_with("sg") ? 1 : 0; },
      alphasort);
   ASSERT_GE(n, 0);
   std::vector<std::string> names;
   for (int i = 0; i < n; ++i)
   {
      names.push_back(list[i]->d_name);
      // scandir allocates each entry and the array separately; the name is copied before its entry
      // is freed.
      std::free(list[i]);
   }
   std::free(list);
   EXPECT_EQ(names, (std::vector<std::string>{"sg1", "sg4"}));
}

// glob reads directories through the C library's internal calls; it finds
// the drives' nodes and sysfs entries all the same. Drive 4 is a disk: an
// sg node, no srN.
TEST_F(DeviceNodeTest, GlobAndFdopendirFindTheDrives)
{
   // glob sorts its matches, so the order here counts. 11 is the major number of SCSI CD-ROM block
   // devices, hence 11:1 for sr1.
   const struct
   {
      const char *pattern;
      std::vector<std::string> matches;
   } cases[] = {
      {"/dev/sr*", {"/dev/sr1"}},
      {"/dev/sg[0-9]", {"/dev/sg1", "/dev/sg4"}},
      {"/dev/cdrom", {"/dev/cdrom"}},
      {"/sys/class/scsi_generic/*", {"/sys/class/scsi_generic/sg1", "/sys/class/scsi_generic/sg4"}},
      {"/sys/class/scsi_generic/sg*/device/block/*", {"/sys/class/scsi_generic/sg1/device/block/sr1"}},
      {"/sys/class/block/sr*", {"/sys/class/block/sr1"}},
      {"/sys/dev/block/11:*", {"/sys/dev/block/11:1"}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.pattern);
      glob_t g{};
      ASSERT_EQ(glob(c.pattern, 0, nullptr, &g), 0);
      EXPECT_EQ(std::vector<std::string>(g.gl_pathv, g.gl_pathv + g.gl_pathc), c.matches);
      globfree(&g);
   }
   glob_t none{};
   EXPECT_EQ(glob("/dev/sr4", 0, nullptr, &none), GLOB_NOMATCH);
   globfree(&none);

   const int fd = open("/dev", O_RDONLY | O_DIRECTORY);
   ASSERT_GE(fd, 0);
   // From here the stream owns the descriptor; closedir closes it, and a separate close would be
   // wrong.
   DIR *dir = fdopendir(fd);
   ASSERT_NE(dir, nullptr);
   std::set<std::string> names;
   while (dirent *e = readdir(dir))
      if (std::string_view(e->d_name).starts_with("sr") || std::string_view(e->d_name) == "cdrom")
         names.insert(e->d_name);
   closedir(dir);
   EXPECT_EQ(names, (std::set<std::string>{"cdrom", "sr1"}));
}

// The node's mode (0660, root and the cdrom group) decides what access()
// grants a user who is not root: reading and writing in the cdrom group,
// nothing for anybody else; executing nobody. Asked in a child that has
// become such a user.
TEST_F(DeviceNodeTest, AccessFollowsTheNodesModeForOtherUsers)
{
   if (getuid() != 0)
      GTEST_SKIP() << "needs root to become other users";
   constexpr uid_t kUser = 65534;
   const gid_t cdrom = cdrom_gid();
   // Has to differ from the cdrom group, or the refusals below would be grants: if cdrom is 65534,
   // 65533 is used.
   const gid_t other_group = cdrom == 65534 ? 65533 : 65534;
   const struct
   {
      const char *name;
      std::vector<gid_t> groups;
      gid_t gid;
      int mode;
      bool granted;
   } cases[] = {
      {"another user: exists", {}, other_group, F_OK, true},
      {"another user: read", {}, other_group, R_OK, false},
      {"another user: write", {}, other_group, W_OK, false},
      {"another user: read and write", {}, other_group, R_OK | W_OK, false},
      {"a member of cdrom: read and write", {cdrom}, other_group, R_OK | W_OK, true},
      {"cdrom as the primary group: read", {}, cdrom, R_OK, true},
      {"a member of cdrom: execute", {cdrom}, other_group, X_OK, false},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // access judges by the real ids, faccessat with AT_EACCESS by the effective ones. The child
      // sets both alike, so the answers must agree.
      for (const bool effective : {false, true})
      {
         SCOPED_TRACE(effective ? "effective ids" : "real ids");
         const pid_t pid = fork();
         if (pid == 0)
         {
            // The groups go first, since after setresuid the child lacks the privilege to change
            // them. setgroups also drops any supplementary groups inherited from root.
            if (setgroups(c.groups.size(), c.groups.data()) != 0 || setresgid(c.gid, c.gid, c.gid) != 0 ||
                setresuid(kUser, kUser, kUser) != 0)
               _exit(3);
            const int rc =
               effective ? faccessat(AT_FDCWD, "/dev/sg1", c.mode, AT_EACCESS) : access("/dev/sg1", c.mode);
            // 0 is granted, 1 refused with EACCES, 2 another error; with 3 for a failed change of
            // user, no other failure passes for a refusal. _exit keeps the child out of the test
            // runner's exit handlers.
            _exit(rc == 0 ? 0 : errno == EACCES ? 1 : 2);
         }
         int status = 0;
         ASSERT_EQ(waitpid(pid, &status, 0), pid);
         ASSERT_TRUE(WIFEXITED(status));
         EXPECT_EQ(WEXITSTATUS(status), c.granted ? 0 : 1);
      }
   }
}

// Only whole path components lead into the drive's sysfs entries: a name
// that merely begins like one of them is the machine's own, where sysfs
// has no such file and lets none be made.
TEST_F(DeviceNodeTest, SysfsNamesThatOnlyBeginLikeTheDrivesAreTheMachines)
{
   // Each path extends a name the drive does serve: sr10 begins with sr1, and 11:10 with 11:1.
   for (const char *path :
        {"/sys/class/scsi_generic2", "/sys/class/scsi_generic.new", "/sys/bus/scsi/devicesX",
         "/sys/devices/vdrive2", "/sys/class/scsi_hosts", "/sys/class/scsi_device_x", "/proc/sys/dev/cdrom2",
         "/sys/block/sr1x", "/sys/class/block/sr10", "/sys/dev/block/11:10", "/sys/class/scsi_generic2/sg1"})
   {
      SCOPED_TRACE(path);
      struct stat st
      {};
      EXPECT_EQ(stat(path, &st), -1);
      // O_CREAT with O_EXCL would make the file if the directory allowed it; the second stat
      // confirms that nothing was left behind.
      const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
      EXPECT_EQ(fd, -1);
      if (fd >= 0)
         close(fd);
      EXPECT_EQ(stat(path, &st), -1);
   }
   // The entries themselves are there.
   struct stat st
   {};
   EXPECT_EQ(stat("/sys/class/scsi_generic/sg1", &st), 0);
   EXPECT_EQ(stat("/sys/block/sr1", &st), 0);
   EXPECT_EQ(stat("/sys/dev/block/11:1", &st), 0);
}

} // namespace
} // namespace vdrive_test
