// The Windows launcher and process table with real processes (the Linux ones are tested with
// the shell in process_test.cpp): output pipes, the lifeline, the job that ends the children
// with the tool, finding processes by program name, commands run to their end, and the stop
// request another process sends.
#include <windows.h>

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/process.h"
#include "platform/stop_signal.h"
#include "support/await.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::Await;
using testing::Temp_Dir;

// The helper program, built beside this test.
// The child writes in text mode: its line ends arrive as CR LF.
std::string Without_Cr(std::string text) {
    // std::erase removes every '\r' in the text, not only those at line ends.
    std::erase(text, '\r');
    return text;
}

// child_program.exe in the directory of the running test executable, found from the current
// module's path.
std::filesystem::path Child_Program() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / "child_program.exe";
}

// A copy of the helper under a name no other process has.
std::filesystem::path Copy_Named(const Temp_Dir& dir, const std::string& stem) {
    // The name joins the stem, this process's ID and an unusual extension, so a name search
    // matches no other process; copy_file fails if the file already exists.
    std::filesystem::path copy =
        dir / (stem + "-" + std::to_string(GetCurrentProcessId()) + ".CoreDNS");
    std::filesystem::copy_file(Child_Program(), copy);
    return copy;
}

TEST(Win32Processes, ShownChildWritesIntoTheSinkFromItsWorkingDirectoryWithItsLifeline) {
    Temp_Dir dir;
    System_Processes processes;
    std::mutex mutex;
    std::string output;
    processes.Set_Output_Sink([&](std::string_view bytes) {
        std::lock_guard lock(mutex);
        output += bytes;
    });
    // Program, working directory, arguments, shown output and a lifeline name; with shown output
    // the child's stdout goes to the sink.
    Launch_Request request{Child_Program(), dir.path(), {"report"}, true, "VELKOR_TEST_LIFELINE"};
    const int pid = processes.Launch(request);
    ASSERT_GT(pid, 0);
    // The mutex guards output between the sink's appends and the test's reads.
    ASSERT_TRUE(Await([&] {
        std::lock_guard lock(mutex);
        return output.find("to-stderr") != std::string::npos;
    })) << output;
    std::lock_guard lock(mutex);
    const std::string lines = Without_Cr(output);
    // The child's first line is its working directory; equivalent() compares the files themselves,
    // so a different spelling of the same folder still passes.
    const std::string first = lines.substr(0, lines.find('\n'));
    EXPECT_TRUE(std::filesystem::equivalent(first, dir.path())) << lines;
    EXPECT_NE(lines.find("\nstdin\n"), std::string::npos) << lines;
    // Error output is kept per process ID and read after the fact, apart from the sink.
    EXPECT_EQ(Without_Cr(processes.Error_Output(pid)), "to-stderr\n");
}

TEST(Win32Processes, HiddenChildOutputIsDiscardedButItsErrorsKept) {
    Temp_Dir dir;
    System_Processes processes;
    bool called = false;
    processes.Set_Output_Sink([&](std::string_view) { called = true; });
    const int pid = processes.Launch({Child_Program(), dir.path(), {"report"}, false});
    ASSERT_GT(pid, 0);
    // Waiting for the child to end first means any output it wrote would already have reached the
    // sink before called is checked.
    ASSERT_TRUE(Await([&] { return !processes.Running(pid); }));
    EXPECT_EQ(Without_Cr(processes.Error_Output(pid)), "to-stderr\n");
    EXPECT_FALSE(called);
}

TEST(Win32Processes, MissingOrUnrunnableProgramGivesZero) {
    Temp_Dir dir;
    System_Processes processes;
    // A missing file, a file that is not a program and a missing working directory must each give
    // 0 instead of a process ID.
    EXPECT_EQ(processes.Launch({dir / "Velkor_Consoles_DNS.coredns", dir.path(), {}, false}), 0);
    const std::filesystem::path text = dir.write("not-a-program", "just text");
    EXPECT_EQ(processes.Launch({text, dir.path(), {}, false}), 0);
    EXPECT_EQ(processes.Launch({Child_Program(), dir / "no-such-directory", {}, false}), 0);
}

TEST(Win32Processes, FindsByProgramNameIgnoringCaseAndEndsByHandle) {
    Temp_Dir dir;
    System_Processes processes;
    const std::filesystem::path program = Copy_Named(dir, "vd9-Sleeper");
    std::string name = program.filename().string();
    // Before launch the unique name matches nothing, giving -1.
    EXPECT_EQ(processes.Find_Process_Id(name), -1);
    // The 60 s sleep keeps the copy running while it is searched for.
    const int pid = processes.Launch({program, dir.path(), {"sleep", "60000"}, false});
    ASSERT_GT(pid, 0);
    // The name is upper-cased so the search has to ignore case.
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(processes.Find_Process_Id(name), pid);
    EXPECT_TRUE(processes.Running(pid));
    EXPECT_TRUE(processes.Exists(pid));
    // End must be complete when it returns: Running, Exists and the name search are checked at
    // once, with no waiting.
    processes.End(pid);
    EXPECT_FALSE(processes.Running(pid));
    EXPECT_FALSE(processes.Exists(pid));
    EXPECT_EQ(processes.Find_Process_Id(name), -1);
}

TEST(Win32Processes, ChildOnItsLifelineEndsWithTheLauncher) {
    Temp_Dir dir;
    int pid = 0;
    // table outlives the inner scope and is used only to check the child after its launcher is
    // gone.
    System_Processes table;
    {
        System_Processes processes;
        // The child runs until its standard input ends; destroying processes at the end of the
        // scope must end it within a second.
        pid = processes.Launch(
            {Child_Program(), dir.path(), {"until-stdin-ends"}, false, "VELKOR_TEST_LIFELINE"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(processes.Running(pid));
    }
    EXPECT_TRUE(Await([&] { return !table.Exists(pid); }, std::chrono::seconds(1)));
}

// The job object ends the child even when the launching process is killed outright.
TEST(Win32Processes, ChildEndsWithinASecondWhenTheLauncherIsKilled) {
    Temp_Dir dir;
    System_Processes processes;
    std::mutex mutex;
    std::string output;
    processes.Set_Output_Sink([&](std::string_view bytes) {
        std::lock_guard lock(mutex);
        output += bytes;
    });
    const std::filesystem::path sleeper = Copy_Named(dir, "vd9-Orphan");
    // The helper starts the renamed copy itself and prints that copy's process ID as its first
    // line.
    const int launcher =
        processes.Launch({Child_Program(), dir.path(), {"launch", sleeper.string()}, true});
    ASSERT_GT(launcher, 0);
    ASSERT_TRUE(Await([&] {
        std::lock_guard lock(mutex);
        return output.find('\n') != std::string::npos;
    }));
    int child = 0;
    {
        std::lock_guard lock(mutex);
        // Parses the digits before the first newline; if they don't parse, child stays 0 and the
        // ASSERT below stops the test.
        std::from_chars(output.data(), output.data() + output.find('\n'), child);
    }
    ASSERT_GT(child, 0) << output;
    EXPECT_EQ(processes.Find_Process_Id(sleeper.filename().string()), child);
    // The launcher is terminated outright; the copy it started must still be gone within one
    // second.
    processes.Terminate(launcher);
    EXPECT_TRUE(Await([&] { return !processes.Exists(child); }, std::chrono::seconds(1)));
}

TEST(Win32Processes, ACommandRunsToItsEndWithItsOutputStatusAndTimeLimit) {
    int waits = 0;
    const Command_Result report =
        Run_Command(Child_Program(), {"report"}, 30000, [&waits] { ++waits; });
    EXPECT_TRUE(report.started);
    EXPECT_FALSE(report.timed_out);
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_NE(report.output.find("to-stderr"), std::string::npos) << report.output;

    const Command_Result missing = Run_Command("C:\\nowhere\\systemctl.exe", {"--user"}, 5000);
    EXPECT_FALSE(missing.started);

    // A 300 ms limit against a 30 s sleep must end as timed out with exit_code -1.
    const Command_Result slow = Run_Command(Child_Program(), {"sleep", "30000"}, 300);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timed_out);
    EXPECT_EQ(slow.exit_code, -1);
}

TEST(Win32StopSignal, AStopRequestOfThisProcessWakesItsWait) {
    Stop_Signal stop;
    // No request yet, so the 50 ms wait returns false.
    EXPECT_FALSE(stop.Wait_Ms(50));
    EXPECT_TRUE(Ask_Process_To_Stop(Current_Process_Id()));
    EXPECT_TRUE(stop.Wait_Ms(10000));
    // On this platform the reason reads "stop request", not a signal name.
    EXPECT_EQ(stop.Reason(), "stop request");
    EXPECT_FALSE(Ask_Process_To_Stop(0));
}

}  // namespace
}  // namespace velkor
