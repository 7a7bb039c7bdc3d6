// The hosts file kept fresh while the server runs: the watch, the timed check, a file that
// goes away and comes back, and cached answers dropped when their names change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dns_stub/dns_stub.h"
#include "server/support/dns_client.h"
#include "server/support/server_process.h"
#include "support/temp_dir.h"

namespace velkor::server_testing {
namespace {

using namespace std::chrono_literals;

// A server answering from `hosts` in its directory, with `options` in the hosts block and
// `extra` directives beside it.
class Hosts_Server {
  public:
    Hosts_Server(const std::string& options, const std::string& extra = "") {
        endpoint_ = Fresh_Endpoint();
        config_ = ".:" + std::to_string(endpoint_.port) + " {\n    bind " + endpoint_.address +
                  "\n" + extra + "    hosts hosts {\n" + options + "\n    }\n}\n";
    }
    void Start() {
        process_ = Start_With_Config(dir_.path(), config_);
        ASSERT_TRUE(process_->Wait_Stdout(" on " + endpoint_.address)) << process_->Stderr();
    }
    void Write(const std::string& text) { dir_.write("hosts", text); }
    std::filesystem::path Path() const { return dir_ / "hosts"; }

    // The answer records for `name` (A), or the rcode when there are none.
    std::string Lookup(const std::string& name) const {
        Query query;
        query.name = name;
        Response response = Ask(endpoint_.address, endpoint_.port, query);
        if (!response.ok()) {
            return response.error;
        }
        std::string text;
        for (const std::string& record : response.Answer()) {
            text += (text.empty() ? "" : "; ") + record;
        }
        return text.empty() ? response.Rcode() : text;
    }
    // Asks until the answer is `expected` (true) or time runs out (false).
    bool Eventually(const std::string& name, const std::string& expected,
                    std::chrono::milliseconds timeout = 5s) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Lookup(name) == expected) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string Stdout() const { return process_->Stdout(); }

  private:
    testing::Temp_Dir dir_;
    Endpoint endpoint_;
    std::string config_;
    std::unique_ptr<Server_Process> process_;
};

void Set_Mtime(const std::filesystem::path& path, const timespec& when) {
    timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec Mtime(const std::filesystem::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim;
}

TEST(Hosts_Reload, A_Change_Is_Seen_By_The_Watch_Long_Before_The_Timed_Check) {
    // The timed check is an hour away: only the file watch can pick the change up.
    Hosts_Server server("        reload 1h");
    server.Write("192.0.2.1 game.example\n");
    server.Start();
    ASSERT_EQ(server.Lookup("game.example"), "game.example. 3600 IN A 192.0.2.1");

    server.Write("192.0.2.2 game.example\n");  // same size, new time
    EXPECT_TRUE(server.Eventually("game.example", "game.example. 3600 IN A 192.0.2.2"));

    // Replaced by renaming, as editors save.
    std::filesystem::path staged = server.Path().string() + ".new";
    {
        std::ofstream out(staged);
        out << "192.0.2.3 game.example\n192.0.2.3 new.example\n";
    }
    std::filesystem::rename(staged, server.Path());
    EXPECT_TRUE(server.Eventually("new.example", "new.example. 3600 IN A 192.0.2.3"));
    EXPECT_EQ(server.Lookup("game.example"), "game.example. 3600 IN A 192.0.2.3");
}

TEST(Hosts_Reload, Same_Size_And_Time_Is_Not_Reloaded) {
    // Rewritten through a hard link in another directory, so that the watch sees nothing and
    // only the timed check looks; the old time is put back at once.
    testing::Temp_Dir elsewhere;
    Hosts_Server server("        reload 200ms");
    server.Write("192.0.2.1 game.example\n");
    std::filesystem::path link = elsewhere / "link";
    std::filesystem::create_hard_link(server.Path(), link);
    server.Start();
    ASSERT_EQ(server.Lookup("game.example"), "game.example. 3600 IN A 192.0.2.1");

    timespec before = Mtime(link);
    {
        int fd = open(link.c_str(), O_WRONLY | O_TRUNC);
        std::string text = "192.0.2.7 game.example\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        timespec times[2] = {before, before};
        futimens(fd, times);
        close(fd);
    }
    // Several timed checks come and go without a re-read.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(server.Lookup("game.example"), "game.example. 3600 IN A 192.0.2.1");

    // Any other time counts as a change.
    Set_Mtime(link, timespec{before.tv_sec + 1, before.tv_nsec});
    EXPECT_TRUE(server.Eventually("game.example", "game.example. 3600 IN A 192.0.2.7"));
}

TEST(Hosts_Reload, Timed_Check_Alone_When_Nothing_Watches) {
    // Written through a hard link in another directory: the watched directory sees nothing.
    testing::Temp_Dir elsewhere;
    Hosts_Server server("        reload 100ms");
    server.Write("192.0.2.1 game.example\n");
    std::filesystem::path link = elsewhere / "link";
    std::filesystem::create_hard_link(server.Path(), link);
    server.Start();
    ASSERT_EQ(server.Lookup("game.example"), "game.example. 3600 IN A 192.0.2.1");
    {
        std::ofstream out(link, std::ios::trunc);
        out << "192.0.2.9 game.example\n";
    }
    EXPECT_TRUE(server.Eventually("game.example", "game.example. 3600 IN A 192.0.2.9"));
}

TEST(Hosts_Reload, A_Missing_File_Starts_Empty_Keeps_Entries_While_Gone_And_Returns) {
    Hosts_Server server("        reload 100ms");
    server.Start();
    EXPECT_NE(server.Stdout().find("[WARNING] plugin/hosts: File does not exist: hosts\n"),
              std::string::npos);
    EXPECT_EQ(server.Lookup("game.example"), "SERVFAIL");

    server.Write("192.0.2.1 game.example\n");
    EXPECT_TRUE(server.Eventually("game.example", "game.example. 3600 IN A 192.0.2.1"));

    std::filesystem::remove(server.Path());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.Lookup("game.example"), "game.example. 3600 IN A 192.0.2.1");

    server.Write("192.0.2.5 game.example\n");
    EXPECT_TRUE(server.Eventually("game.example", "game.example. 3600 IN A 192.0.2.5"));
}

TEST(Hosts_Reload, Reload_Zero_Never_Rereads) {
    Hosts_Server server("        reload 0");
    server.Write("192.0.2.1 game.example\n");
    server.Start();
    server.Write("192.0.2.2 game.example\n");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.Lookup("game.example"), "game.example. 3600 IN A 192.0.2.1");
}

TEST(Hosts_Reload, Cached_Answers_Of_Changed_Names_Are_Dropped) {
    testing::Dns_Stub upstream;
    upstream.add_record("moved.example. 300 IN A 198.51.100.1");
    Hosts_Server server("        reload 1h\n        fallthrough",
                        "    cache 300\n    forward . " + upstream.endpoint() + "\n");
    server.Write("192.0.2.1 game.example\n");
    server.Start();
    ASSERT_EQ(server.Lookup("game.example"), "game.example. 300 IN A 192.0.2.1");
    ASSERT_EQ(server.Lookup("moved.example"), "moved.example. 300 IN A 198.51.100.1");
    ASSERT_EQ(server.Lookup("game.example"), "game.example. 300 IN A 192.0.2.1");  // cached

    // The forwarded name moves into the file, the listed one changes address: both show at
    // once although their cached answers had minutes left.
    server.Write("192.0.2.2 game.example\n192.0.2.3 moved.example\n");
    EXPECT_TRUE(server.Eventually("game.example", "game.example. 300 IN A 192.0.2.2"));
    EXPECT_EQ(server.Lookup("moved.example"), "moved.example. 300 IN A 192.0.2.3");
}

}  // namespace
}  // namespace velkor::server_testing
