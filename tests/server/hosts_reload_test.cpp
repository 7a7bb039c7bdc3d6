// The hosts file kept fresh while the server runs: the watch, the timed check, a file that
// goes away and comes back, and cached answers dropped when their names change. The checks
// themselves run in-process, called directly; the watch and the timer in the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dns/message.h"
#include "dns_stub/dns_stub.h"
#include "plugin/hosts/hosts.h"
#include "serve/dispatcher.h"
#include "server/support/dns_client.h"
#include "server/support/server_process.h"
#include "support/temp_dir.h"

namespace velkor::server_testing {
namespace {

using namespace std::chrono_literals;

// The hosts handler over a file in a directory of its own, its checks called by the test.
class Hosts_Handler {
  public:
    explicit Hosts_Handler(std::chrono::nanoseconds reload) {
        server::hosts::Hosts_Config config;
        config.path = (dir_ / "hosts").string();
        config.origins = {"."};
        config.reload = reload;
        hosts_ = std::make_unique<server::hosts::Hosts>(config, server::Next(), io_, changes_);
    }
    ~Hosts_Handler() { hosts_->Stop(); }
    void Write(const std::string& text) { dir_.write("hosts", text); }
    std::filesystem::path Path() const { return dir_ / "hosts"; }
    server::hosts::Hosts& Handler() { return *hosts_; }
    asio::io_context& Io() { return io_; }

    // The A addresses answered for `name`, or the rcode when there are none.
    std::string Lookup(const std::string& name) {
        ldns_pkt* packet = nullptr;
        ldns_pkt_query_new_frm_str(&packet, name.c_str(), LDNS_RR_TYPE_A, LDNS_RR_CLASS_IN,
                                   LDNS_RD);
        std::vector<std::uint8_t> wire = server::To_Wire(packet);
        ldns_pkt_free(packet);
        asio::io_context io;
        server::Dispatcher dispatcher({{".", hosts_.get()}}, io.get_executor());
        std::vector<std::uint8_t> bytes;
        dispatcher.Handle(std::move(wire), asio::ip::make_address("192.0.2.50"), 5353,
                          server::Transport::udp,
                          [&](std::vector<std::uint8_t> reply) { bytes = std::move(reply); });
        server::Message reply = server::Parse_Message(bytes);
        if (!reply) {
            return "no reply";
        }
        std::string text;
        ldns_rr_list* answer = ldns_pkt_answer(reply.get());
        for (std::size_t i = 0; i < ldns_rr_list_rr_count(answer); ++i) {
            char* address = ldns_rdf2str(ldns_rr_rdf(ldns_rr_list_rr(answer, i), 0));
            text += (text.empty() ? "" : " ") + std::string(address);
            std::free(address);
        }
        if (text.empty()) {
            char* rcode = ldns_pkt_rcode2str(ldns_pkt_get_rcode(reply.get()));
            text = rcode;
            std::free(rcode);
        }
        return text;
    }

  private:
    testing::Temp_Dir dir_;
    asio::io_context io_;
    server::Name_Changes changes_;
    std::unique_ptr<server::hosts::Hosts> hosts_;
};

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

TEST(HostsReload, AChangeIsSeenByTheWatchLongBeforeTheTimedCheck) {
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

TEST(HostsReload, SameSizeAndTimeIsNotReloaded) {
    Hosts_Handler hosts(1h);
    hosts.Write("192.0.2.1 game.example\n");
    hosts.Handler().Check_File();
    ASSERT_EQ(hosts.Lookup("game.example"), "192.0.2.1");

    // Rewritten with the same size, the old time put back at once: checks do not re-read.
    timespec before = Mtime(hosts.Path());
    hosts.Write("192.0.2.7 game.example\n");
    Set_Mtime(hosts.Path(), before);
    hosts.Handler().Check_File();
    hosts.Handler().Check_File();
    EXPECT_EQ(hosts.Lookup("game.example"), "192.0.2.1");

    // Any other time counts as a change.
    Set_Mtime(hosts.Path(), timespec{before.tv_sec + 1, before.tv_nsec});
    hosts.Handler().Check_File();
    EXPECT_EQ(hosts.Lookup("game.example"), "192.0.2.7");
}

TEST(HostsReload, TimedCheckAloneWhenNothingWatches) {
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

TEST(HostsReload, AMissingFileStartsEmptyAndIsReadWhenItComes) {
    Hosts_Server server("        reload 100ms");
    server.Start();
    EXPECT_NE(server.Stdout().find("[WARNING] plugin/hosts: File does not exist: hosts\n"),
              std::string::npos);
    EXPECT_EQ(server.Lookup("game.example"), "SERVFAIL");

    server.Write("192.0.2.1 game.example\n");
    EXPECT_TRUE(server.Eventually("game.example", "game.example. 3600 IN A 192.0.2.1"));
}

TEST(HostsReload, EntriesStayWhileTheFileIsGoneUntilItReturns) {
    Hosts_Handler hosts(1h);
    hosts.Write("192.0.2.1 game.example\n");
    hosts.Handler().Check_File();
    ASSERT_EQ(hosts.Lookup("game.example"), "192.0.2.1");

    std::filesystem::remove(hosts.Path());
    hosts.Handler().Check_File();
    EXPECT_EQ(hosts.Lookup("game.example"), "192.0.2.1");

    // Something that is not a regular file in its place is never read (a FIFO would block).
    ASSERT_EQ(mkfifo(hosts.Path().c_str(), 0600), 0);
    hosts.Handler().Check_File();
    EXPECT_EQ(hosts.Lookup("game.example"), "192.0.2.1");
    std::filesystem::remove(hosts.Path());

    hosts.Write("192.0.2.5 game.example\n");
    hosts.Handler().Check_File();
    EXPECT_EQ(hosts.Lookup("game.example"), "192.0.2.5");
}

TEST(HostsReload, ReloadZeroNeverRereads) {
    // Reload 0 starts neither the timer nor the watch: nothing is left for the io_context to
    // run, so nothing can ever re-read the file.
    Hosts_Handler hosts(0s);
    hosts.Write("192.0.2.1 game.example\n");
    hosts.Handler().Start();
    hosts.Write("192.0.2.2 game.example\n");
    EXPECT_EQ(hosts.Io().run(), 0u);
    EXPECT_EQ(hosts.Lookup("game.example"), "192.0.2.1");
}

TEST(HostsReload, CachedAnswersOfChangedNamesAreDropped) {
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
