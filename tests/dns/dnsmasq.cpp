// Starting and ending dnsmasq for the DNS service tests.
#include "dnsmasq.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tcp_probe.h"
#include "support/await.h"

extern char** environ;

namespace velkor::testing {

bool Dnsmasq::Installed() {
    // Only checks that the fixed path is executable. A dnsmasq found elsewhere on PATH counts as
    // not installed.
    return access("/usr/sbin/dnsmasq", X_OK) == 0;
}

Dnsmasq::Dnsmasq(const std::vector<std::string>& options, const std::string& probe_address) {
    // Foreground mode keeps the spawned PID as dnsmasq itself, so it can be waited for and killed.
    // The empty config, --no-resolv and --no-hosts read no system files.
    std::vector<std::string> args = {
        "/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
        "--no-hosts",        "--pid-file=",          "--user=root",           "--port=53"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into args, so args must stay alive and unchanged until posix_spawn returns.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return;
    }
    running_ = Await([&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return Probe_Tcp_Port(probe_address, 53);
    });
    running_ = running_ && pid_ > 0;
}

Dnsmasq::~Dnsmasq() {
    // SIGTERM followed by a blocking waitpid reaps the child, so no zombie outlives the object.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace velkor::testing
