// The Settings_File in a real run directory.
#include <gtest/gtest.h>

#include "app/settings_file.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

// With no settings file in the run directory, every Read returns the caller's default. The first
// Write creates the file under the path shown.
TEST(SettingsFile, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    testing::Temp_Dir run;
    Settings_File settings(run.path());
    EXPECT_EQ(settings.Path(), run / "Velkor_Consoles_DNS.ini");
    EXPECT_EQ(settings.Read(Settings_File::k_debug, "0"), "0");
    EXPECT_EQ(settings.Read(Settings_File::k_listen_ip, "0"), "0");

    // Each Write reports success with true. After two writes, the unwritten debug key still falls
    // back to its default.
    EXPECT_TRUE(settings.Write(Settings_File::k_listen_ip, "3"));
    EXPECT_TRUE(settings.Write(Settings_File::k_upstream_dns, "2"));
    EXPECT_EQ(settings.Read(Settings_File::k_listen_ip, "0"), "3");
    EXPECT_EQ(settings.Read(Settings_File::k_upstream_dns, "0"), "2");
    EXPECT_EQ(settings.Read(Settings_File::k_debug, "0"), "0");
    std::string file = testing::Temp_Dir::read(settings.Path());
    // The created file must hold the section header that later reads look under.
    EXPECT_NE(file.find("[Velkor]"), std::string::npos) << file;
}

TEST(SettingsFile, ReadsAFileTheUserEditedWhateverTheCase) {
    testing::Temp_Dir run;
    // The hand-edited file mixes case in the section and keys, puts spaces round the equals sign
    // and ends lines with CR LF, yet every read still finds its value.
    run.write("Velkor_Consoles_DNS.ini", "[velkor]\r\ndebug=1\r\nLISTEN_IP = 3\r\n");
    Settings_File settings(run.path());
    EXPECT_EQ(settings.Read(Settings_File::k_debug, "0"), "1");
    EXPECT_EQ(settings.Read(Settings_File::k_listen_ip, "0"), "3");
    EXPECT_EQ(settings.Read(Settings_File::k_upstream_dns, "0"), "0");

    // A write keeps what the user wrote around it.
    EXPECT_TRUE(settings.Write(Settings_File::k_upstream_dns, "1"));
    EXPECT_EQ(settings.Read(Settings_File::k_debug, "0"), "1");
    EXPECT_EQ(settings.Read(Settings_File::k_upstream_dns, "0"), "1");
}

}  // namespace
}  // namespace velkor
