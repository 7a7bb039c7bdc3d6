// Where the tool's own files go: beside the program (portable) or in the user's folder
// (installed), over real folders, as root and as an unprivileged user.
#include "platform/run_directory.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object (unset when `value` is null).
class Scoped_Env {
  public:
    Scoped_Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~Scoped_Env() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

constexpr uid_t k_nobody = 65534;

// Files_Directory(run_directory) worked out in a child process running as `uid`; "" when the
// child could not become that user.
std::string Files_Directory_As(uid_t uid, const fs::path& run_directory) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
            ::_exit(1);
        }
        const std::string found = Files_Directory(run_directory).string();
        ssize_t written = ::write(fds[1], found.data(), found.size());
        ::_exit(written == static_cast<ssize_t>(found.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string found;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        found.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? found : std::string();
}

TEST(FilesDirectory, PortableWhereTheProgramsFolderIsWritable) {
    testing::Temp_Dir run;
    Scoped_Env config("XDG_CONFIG_HOME", (run / "config").c_str());
    EXPECT_EQ(Files_Directory(run.path()), run.path());
    EXPECT_FALSE(fs::exists(run / "config"));
}

TEST(FilesDirectory, UnderUsrTheUsersConfigFolderEvenForRoot) {
    testing::Temp_Dir home;
    const fs::path expected = home / "config/velkor-consoles-dns";
    Scoped_Env config("XDG_CONFIG_HOME", (home / "config").c_str());
    for (const char* usr : {"/usr/lib/velkor-consoles-dns", "/usr", "/usr/bin/"}) {
        EXPECT_EQ(Files_Directory(usr), expected) << usr;
    }
    ASSERT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
    // A program folder that cannot be found is no place to write either.
    testing::Temp_Dir elsewhere;
    EXPECT_EQ(Files_Directory(elsewhere / "gone"), expected);
}

TEST(FilesDirectory, ConfigHomeMustBeAbsoluteElseHomeDotConfig) {
    testing::Temp_Dir home;
    Scoped_Env home_env("HOME", home.path().c_str());
    for (const char* config : {"relative/config", "", static_cast<const char*>(nullptr)}) {
        Scoped_Env config_env("XDG_CONFIG_HOME", config);
        EXPECT_EQ(User_Config_Directory(), home / ".config/velkor-consoles-dns")
            << (config ? config : "(unset)");
    }
}

TEST(FilesDirectory, AUserWhoCannotWriteBesideTheProgramGetsTheirOwnFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    testing::Temp_Dir top;
    ::chmod(top.path().c_str(), 0755);
    const fs::path program = top / "program";
    const fs::path home = top / "home";
    fs::create_directories(program);
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), k_nobody, k_nobody), 0);
    Scoped_Env home_env("HOME", home.c_str());
    Scoped_Env config_env("XDG_CONFIG_HOME", nullptr);

    // The root-owned folder is read-only to the user; their own folder holds the files, and
    // a folder of theirs beside the program keeps the portable layout.
    EXPECT_EQ(Files_Directory_As(k_nobody, program),
              (home / ".config/velkor-consoles-dns").string());
    struct stat made {};
    ASSERT_EQ(::stat((home / ".config/velkor-consoles-dns").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, k_nobody);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    ASSERT_EQ(::chown(program.c_str(), k_nobody, k_nobody), 0);
    EXPECT_EQ(Files_Directory_As(k_nobody, program), program.string());
}

}  // namespace
}  // namespace velkor
