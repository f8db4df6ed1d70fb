#include "ZTLockHolders.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZTTestSupport.h"

namespace zt {
namespace {

struct TAccount {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// The kernel's own answer: may aWho write and search aFolder?
bool KernelLetsWrite(const TAccount& aWho, const std::string& aFolder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool may = ::setgroups(aWho.groups.size(), aWho.groups.data()) == 0 && ::setgid(aWho.gid) == 0 &&
                     ::setuid(aWho.uid) == 0 && ::faccessat(AT_FDCWD, aFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    ::_exit(may ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Who may write a folder is read as the kernel reads it: for folders of
// several owners, modes and access ACLs (named users and groups, a mask
// that narrows them, an owning group's entry that decides before the
// others'), each account's answer is the kernel's own.
TEST(ZTLockHoldersTest, FolderRightsAnswerAsTheKernelDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  struct Folder {
    uid_t owner;
    gid_t group;
    mode_t mode;
    const char* acl;  // nullptr: the mode bits alone
  };
  const Folder folders[] = {
      {0, 0, 0755, nullptr},
      {0, 4242, 0775, nullptr},
      {0, 4242, 0705, nullptr},
      {4243, 4243, 0700, nullptr},
      {4243, 4243, 0500, nullptr},
      {0, 0, 0757, nullptr},
      {0, 0, 01777, nullptr},
      {0, 0, 0, "u::rwx,g::r-x,o::r-x,u:4243:rwx,m::rwx"},
      {0, 0, 0, "u::rwx,g::r-x,o::r-x,u:4243:rwx,m::r-x"},
      {0, 0, 0, "u::rwx,g::r-x,o::r-x,g:4242:rwx,m::rwx"},
      {0, 0, 0, "u::rwx,g::r-x,o::r-x,g:4242:-wx,m::rwx"},
      {0, 4242, 0, "u::rwx,g::r-x,o::rwx,g:4245:rwx,m::rwx"},
      {0, 4242, 0, "u::rwx,g::rwx,o::r-x,g:4245:r-x,m::rwx"},
      {0, 0, 0, "u::rwx,g::r-x,o::r-x,u:4243:r-x,g:4242:rwx,m::rwx"},
      {4243, 0, 0, "u::r-x,g::rwx,o::rwx,u:4244:rwx,m::rwx"},
      {0, 0, 0, "u::rwx,g::---,o::rwx,g:4242:---,m::rwx"},
  };
  const TAccount accounts[] = {
      {4243, 4242, {4242}}, {4244, 4242, {4242}}, {4245, 4245, {4245, 4242}}, {4246, 4246, {4246}},
      {65534, 65534, {65534}},
  };
  for (const Folder& f : folders) {
    test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    const std::string folder = d.file("f");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), f.owner, f.group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), f.mode), 0);
    if (f.acl) {
      acl_t acl = ::acl_from_text(f.acl);
      ASSERT_NE(acl, nullptr) << f.acl;
      ASSERT_EQ(::acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, acl), 0) << f.acl;
      ::acl_free(acl);
    }
    const TFolderRights rights(folder);
    for (const TAccount& a : accounts) {
      SCOPED_TRACE("folder " + std::to_string(f.owner) + ":" + std::to_string(f.group) + " " +
                   (f.acl ? std::string(f.acl) : std::to_string(f.mode)) + ", user " + std::to_string(a.uid));
      String why;
      const TFolderRights::TAnswer got = rights.MayWrite({a.uid, a.gid, a.groups, false}, why);
      EXPECT_EQ(got, KernelLetsWrite(a, folder) ? TFolderRights::raYes : TFolderRights::raNo);
      EXPECT_EQ(why, u"");
      // CAP_DAC_OVERRIDE writes any of them.
      EXPECT_EQ(rights.MayWrite({a.uid, a.gid, a.groups, true}, why), TFolderRights::raYes);
    }
  }
}

// A folder that cannot be looked at gives no answer, and says why.
TEST(ZTLockHoldersTest, AFolderThatCannotBeReadGivesNoAnswer) {
  test::TempDir d;
  const TFolderRights rights(d.file("none"));
  String why;
  EXPECT_EQ(rights.MayWrite({0, 0, {}, false}, why), TFolderRights::raUnknown);
  EXPECT_EQ(why, u"its folder cannot be looked at (No such file or directory)");
}

// The account of a process as /proc gives it: its real, effective and
// file-system ids, its groups and capabilities.
TEST(ZTLockHoldersTest, ReadsAProcessAccount) {
  TProcessAccount a;
  ASSERT_EQ(lockholders::ReadProcessAccount(::getpid(), a), 0);
  EXPECT_EQ(a.ruid, ::getuid());
  EXPECT_EQ(a.euid, ::geteuid());
  EXPECT_EQ(a.fsuid, ::geteuid());
  EXPECT_EQ(a.egid, ::getegid());
  EXPECT_FALSE(a.zombie);
  std::vector<gid_t> groups(static_cast<size_t>(::getgroups(0, nullptr)));
  groups.resize(static_cast<size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  EXPECT_EQ(a.groups, groups);
  // A process that has ended but is not yet waited for.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  TProcessAccount zombie;
  EXPECT_EQ(lockholders::ReadProcessAccount(pid, zombie), 0);
  EXPECT_TRUE(zombie.zombie);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(lockholders::ReadProcessAccount(pid, zombie), ENOENT);
}

}  // namespace
}  // namespace zt
