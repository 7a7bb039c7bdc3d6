// Launching children and finding and ending processes by executable name, with real processes.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "support/await.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::Await;
using testing::Temp_Dir;

// A copy of sleep(1) under a name no other process on the machine has.
std::filesystem::path Sleeper(const Temp_Dir& dir, const std::string& name) {
    std::filesystem::path copy = dir / name;
    std::filesystem::copy_file("/bin/sleep", copy);
    return copy;
}

std::string Unique(const std::string& stem) {
    return "vd9-" + stem + "-" + std::to_string(getpid());
}

TEST(SystemProcesses, ShownChildWritesIntoTheSinkFromItsWorkingDirectory) {
    Temp_Dir dir;
    System_Processes processes;
    std::mutex mutex;
    std::string output;
    processes.Set_Output_Sink([&](std::string_view bytes) {
        std::lock_guard lock(mutex);
        output += bytes;
    });
    // Descriptor 3 and up are closed: the shell lists none of the test's own.
    int pid = processes.Launch(
        {"/bin/sh", dir.path(), {"-c", "pwd; echo to-stderr >&2; ls /proc/self/fd | wc -l"}, true});
    ASSERT_GT(pid, 0);
    std::string expected = std::filesystem::canonical(dir.path()).string() + "\nto-stderr\n";
    ASSERT_TRUE(Await([&] {
        std::lock_guard lock(mutex);
        return output.find('\n', expected.size()) != std::string::npos;
    })) << output;
    std::lock_guard lock(mutex);
    EXPECT_EQ(output.substr(0, expected.size()), expected);
    // 0, 1, 2 and the descriptor ls opens on /proc/self/fd.
    EXPECT_EQ(output.substr(expected.size()), "4\n");
}

TEST(SystemProcesses, HiddenChildOutputIsDiscarded) {
    Temp_Dir dir;
    System_Processes processes;
    bool called = false;
    processes.Set_Output_Sink([&](std::string_view) { called = true; });
    int pid = processes.Launch({"/bin/sh", dir.path(), {"-c", "echo hidden"}, false});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Await([&] { return !processes.Exists(pid); }));
    EXPECT_FALSE(called);
}

TEST(SystemProcesses, MissingOrUnrunnableProgramGivesZero) {
    Temp_Dir dir;
    System_Processes processes;
    EXPECT_EQ(processes.Launch({dir / "Velkor_Consoles_DNS.coredns", dir.path(), {}, false}), 0);
    std::filesystem::path text = dir.write("not-a-program", "just text");
    EXPECT_EQ(processes.Launch({text, dir.path(), {}, false}), 0);
    EXPECT_EQ(processes.Launch({"/bin/true", dir / "no-such-directory", {}, false}), 0);
}

TEST(SystemProcesses, FindsByExecutableNameIgnoringCaseLowestIdFirst) {
    Temp_Dir dir;
    System_Processes processes;
    std::string name = Unique("Sleeper") + ".CoreDNS";
    std::filesystem::path program = Sleeper(dir, name);
    int first = processes.Launch({program, dir.path(), {"30"}, false});
    int second = processes.Launch({program, dir.path(), {"30"}, false});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(processes.Find_Process_Id(lower), std::min(first, second));
    EXPECT_EQ(processes.Find_Process_Id(name.substr(0, 15)), -1) << "no match on a cut name";

    processes.Terminate(std::min(first, second));
    EXPECT_FALSE(processes.Exists(std::min(first, second)));
    EXPECT_EQ(processes.Find_Process_Id(name), std::max(first, second));
    processes.Terminate(std::max(first, second));
    EXPECT_EQ(processes.Find_Process_Id(name), -1);
}

// An update of the tool may replace the server's file while an old server still runs.
TEST(SystemProcesses, FindsAProcessWhoseProgramFileWasRemoved) {
    Temp_Dir dir;
    System_Processes processes;
    std::string name = Unique("removed");
    std::filesystem::path program = Sleeper(dir, name);
    int pid = processes.Launch({program, dir.path(), {"30"}, false});
    ASSERT_GT(pid, 0);
    std::filesystem::remove(program);
    EXPECT_EQ(processes.Find_Process_Id(name), pid);
    processes.Terminate(pid);
    EXPECT_EQ(processes.Find_Process_Id(name), -1);
}

// A child that ends by itself is waited for, so it is neither found nor counted as running.
TEST(SystemProcesses, EndedChildIsNeitherFoundNorRunning) {
    Temp_Dir dir;
    System_Processes processes;
    std::string name = Unique("short");
    int pid = processes.Launch({Sleeper(dir, name), dir.path(), {"0"}, false});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Await([&] { return !processes.Exists(pid); }));
    EXPECT_EQ(processes.Find_Process_Id(name), -1);
    // The zombie is gone too: the ID no longer answers a wait.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

// The server ends with the tool even when the tool is killed.
TEST(SystemProcesses, ChildEndsWhenTheLauncherIsKilled) {
    Temp_Dir dir;
    std::string name = Unique("orphan");
    std::filesystem::path program = Sleeper(dir, name);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t tool = fork();
    if (tool == 0) {
        System_Processes processes;
        int pid = processes.Launch({program, dir.path(), {"30"}, false});
        (void)!write(report[1], &pid, sizeof pid);
        pause();
        _exit(0);
    }
    close(report[1]);
    int server = 0;
    ASSERT_EQ(read(report[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    close(report[0]);
    ASSERT_GT(server, 0);
    System_Processes processes;
    EXPECT_EQ(processes.Find_Process_Id(name), server);
    kill(tool, SIGKILL);
    waitpid(tool, nullptr, 0);
    EXPECT_TRUE(Await([&] { return processes.Find_Process_Id(name) == -1; }));
    EXPECT_FALSE(processes.Exists(server));
}

}  // namespace
}  // namespace velkor
