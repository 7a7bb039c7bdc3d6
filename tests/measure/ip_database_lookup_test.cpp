// Tests of Lookup_Ip_Location over real database files, and of the ip-location tool.
#include "measure/ip_database_lookup.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qqwry_builder.h"
#include "support/fake_message_box.h"
#include "support/temp_dir.h"
#include "support/tick_clock.h"

namespace velkor {
namespace {

using testing::Fake_Message_Box;
using testing::Ip;
using testing::Qqwry_Builder;
using testing::Temp_Dir;
using testing::Tick_Clock;

// One range, 1.2.3.0-1.2.3.255, located as `country` with the placeholder area.
std::string Database_Of(std::string_view country) {
    // Builds database bytes holding one range. The area field does not hold its own text; it
    // redirects to a shared text written beforehand, the way the lookup reads such files.
    Qqwry_Builder db;
    const std::uint32_t unknown_area = db.Text(" CZ88.NET");
    db.Range(Ip(1, 2, 3, 0), Ip(1, 2, 3, 255),
             Qqwry_Builder::Field(country) + Qqwry_Builder::Redirect(0x02, unknown_area));
    // Returned as a std::string so that Temp_Dir::write can store it unchanged.
    const std::vector<std::uint8_t> bytes = db.Build();
    return std::string(bytes.begin(), bytes.end());
}

// The file does not even exist here. Any attempt to open it would have shown the missing-file box
// and asked to end the program.
TEST(LookupIpLocation, EmptyAddressNeverOpensTheFile) {
    Temp_Dir dir;
    Fake_Message_Box boxes;
    Ip_Location_Database database(boxes, dir / "velkor_IP.dat");
    const Ip_Location_Result result = database.Lookup_Ip_Location("");
    EXPECT_EQ(result.location, "");
    EXPECT_FALSE(result.end_program);
    EXPECT_TRUE(boxes.shown.empty());
}

// A missing database shows one Ok box naming velkor_IP.dat, returns no location and asks the
// program to end.
TEST(LookupIpLocation, MissingFileShowsTheMessageAndAsksToEnd) {
    Temp_Dir dir;
    Fake_Message_Box boxes;
    Ip_Location_Database database(boxes, dir / "velkor_IP.dat");
    const Ip_Location_Result result = database.Lookup_Ip_Location("1.2.3.4");
    EXPECT_TRUE(result.end_program);
    EXPECT_EQ(result.location, "");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "没找到IP数据库文件:velkor_IP.dat");
    EXPECT_EQ(boxes.shown[0].buttons, Message_Buttons::Ok);

    // A directory where the file should be is no database either.
    std::filesystem::create_directory(dir / "velkor_IP.dat");
    // A directory at that path is treated the same as a missing file.
    EXPECT_TRUE(database.Lookup_Ip_Location("1.2.3.4").end_program);
}

// The default constructor looks for velkor_IP.dat in the current directory. The test changes into
// the temp directory and changes back before checking, so a failure never leaves a later test in
// the wrong directory.
TEST(LookupIpLocation, ReadsTheFileInTheCurrentDirectoryByDefault) {
    Temp_Dir dir;
    dir.write("velkor_IP.dat", Database_Of("中国"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Fake_Message_Box boxes;
    Ip_Location_Database database(boxes);
    const Ip_Location_Result inside = database.Lookup_Ip_Location("1.2.3.300");
    const Ip_Location_Result outside = database.Lookup_Ip_Location("1.2.4.0");
    std::filesystem::current_path(previous);

    EXPECT_EQ(inside.location, "中国");
    EXPECT_FALSE(inside.end_program);
    EXPECT_EQ(outside.location, "");
    EXPECT_FALSE(outside.end_program);
    EXPECT_TRUE(boxes.shown.empty());
}

// The injected Tick_Clock controls time. The file is looked at again only once
// k_ip_database_recheck_ms has passed since the last look, counted from that look and not from the
// last lookup.
TEST(LookupIpLocation, SeesTheFileReplacedChangedOrRemovedAfterAPause) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to replace, rewrite or remove a file while a view of it is "
                    "mapped";
#endif
    Temp_Dir dir;
    const std::filesystem::path path = dir.write("velkor_IP.dat", Database_Of("中国"));
    Fake_Message_Box boxes;
    Tick_Clock clock;
    Ip_Location_Database database(boxes, path, clock);
    EXPECT_EQ(database.Lookup_Ip_Location("1.2.3.4").location, "中国");
    const auto pause = [&clock] { clock.now_ms += k_ip_database_recheck_ms; };

    // Replaced by renaming another file over it, as installers do. Within one burst of
    // lookups (a rule's candidates) the file is checked once, so the old mapping still answers.
    const std::filesystem::path staged = dir.write("staged.dat", Database_Of("日本"));
    std::filesystem::rename(staged, path);
    // With R as the interval, the first lookup was at time 0. A lookup at R-1 still answers from
    // the old mapping, so the lookup at R-1 did not restart the interval. At R the renamed file
    // answers.
    clock.now_ms += k_ip_database_recheck_ms - 1;
    EXPECT_EQ(database.Lookup_Ip_Location("1.2.3.4").location, "中国");
    clock.now_ms += 1;
    EXPECT_EQ(database.Lookup_Ip_Location("1.2.3.4").location, "日本");

    // Rewritten in place with another size.
    dir.write("velkor_IP.dat", Database_Of("新加坡"));
    pause();
    EXPECT_EQ(database.Lookup_Ip_Location("1.2.3.4").location, "新加坡");

    // Rewritten in place with the same size: the modification time tells.
    const auto stamp = std::filesystem::last_write_time(path);
    dir.write("velkor_IP.dat", Database_Of("马来西亚"));
    // Moving the stamp 5 s past the earlier time guarantees a changed modification time, even on a
    // file system with coarse timestamps.
    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(5));
    pause();
    EXPECT_EQ(database.Lookup_Ip_Location("1.2.3.4").location, "马来西亚");

    // Cut to nothing: no location, and no crash.
    dir.write("velkor_IP.dat", "");
    pause();
    const Ip_Location_Result empty = database.Lookup_Ip_Location("1.2.3.4");
    EXPECT_EQ(empty.location, "");
    EXPECT_FALSE(empty.end_program);

    std::filesystem::remove(path);
    pause();
    EXPECT_TRUE(database.Lookup_Ip_Location("1.2.3.4").end_program);
    // Only the removal produced a box; none of the earlier lookups showed one.
    EXPECT_EQ(boxes.shown.size(), 1u);
}

#ifdef VELKOR_TEST_IP_LOCATION_TOOL
// status stays -1 unless the tool exited normally.
struct Tool_Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Writes the input to a file and runs the tool through the shell inside dir. Stdout and stderr are
// redirected to files, which are then read back; the paths are wrapped in single quotes.
Tool_Run Run_Tool(const Temp_Dir& dir, const std::string& arguments, std::string_view input) {
    dir.write("input.txt", input);
    const std::string command = std::string("cd '") + dir.path().string() + "' && '" +
                                VELKOR_TEST_IP_LOCATION_TOOL + "' " + arguments +
                                " <input.txt >out.txt 2>err.txt";
    Tool_Run run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Temp_Dir::read(dir / "out.txt");
    run.err = Temp_Dir::read(dir / "err.txt");
    return run;
}

#endif

TEST(IpLocationTool, PrintsEachAddressWithItsLocation) {
#ifndef VELKOR_TEST_IP_LOCATION_TOOL
    GTEST_SKIP() << "the ip-location tool is built for Linux only";
#else
    Temp_Dir dir;
    dir.write("other.dat", Database_Of("中国"));
    dir.write("velkor_IP.dat", Database_Of("日本"));

    // --database picks the file, and CRLF input is accepted. Each input line gives "address", a
    // tab, then the location, which is empty when none is found. A blank line still produces a
    // lone tab.
    const Tool_Run chosen = Run_Tool(dir, "--database other.dat", "1.2.3.4\r\n9.9.9.9\n\n1.2.3.5");
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "1.2.3.4\t中国\n9.9.9.9\t\n\t\n1.2.3.5\t中国\n");

    // Without --database, the tool reads velkor_IP.dat from its working directory.
    const Tool_Run default_file = Run_Tool(dir, "", "1.2.3.4\n");
    EXPECT_EQ(default_file.out, "1.2.3.4\t日本\n");

    // A missing database fails with a non-zero status and the missing-file text on stderr.
    const Tool_Run missing = Run_Tool(dir, "--database nothing.dat", "1.2.3.4\n");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("没找到IP数据库文件"), std::string::npos) << missing.err;

    // An unknown option fails and prints usage on stderr.
    const Tool_Run wrong = Run_Tool(dir, "--frobnicate", "");
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.err.find("usage"), std::string::npos) << wrong.err;
#endif
}

}  // namespace
}  // namespace velkor
