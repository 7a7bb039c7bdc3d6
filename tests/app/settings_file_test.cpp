// The Settings_File in a real run directory.
#include <gtest/gtest.h>

#include "app/settings_file.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(Settings_File, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    testing::Temp_Dir run;
    Settings_File settings(run.path());
    EXPECT_EQ(settings.Path(), run / "Velkor_Consoles_DNS.ini");
    EXPECT_EQ(settings.Read(Settings_File::kDebug, "0"), "0");
    EXPECT_EQ(settings.Read(Settings_File::kListen_IP, "0"), "0");

    EXPECT_TRUE(settings.Write(Settings_File::kListen_IP, "3"));
    EXPECT_TRUE(settings.Write(Settings_File::kUpStream_DNS, "2"));
    EXPECT_EQ(settings.Read(Settings_File::kListen_IP, "0"), "3");
    EXPECT_EQ(settings.Read(Settings_File::kUpStream_DNS, "0"), "2");
    EXPECT_EQ(settings.Read(Settings_File::kDebug, "0"), "0");
    std::string file = testing::Temp_Dir::read(settings.Path());
    EXPECT_NE(file.find("[Velkor]"), std::string::npos) << file;
}

TEST(Settings_File, ReadsAFileTheUserEditedWhateverTheCase) {
    testing::Temp_Dir run;
    run.write("Velkor_Consoles_DNS.ini", "[velkor]\r\ndebug=1\r\nLISTEN_IP = 3\r\n");
    Settings_File settings(run.path());
    EXPECT_EQ(settings.Read(Settings_File::kDebug, "0"), "1");
    EXPECT_EQ(settings.Read(Settings_File::kListen_IP, "0"), "3");
    EXPECT_EQ(settings.Read(Settings_File::kUpStream_DNS, "0"), "0");

    // A write keeps what the user wrote around it.
    EXPECT_TRUE(settings.Write(Settings_File::kUpStream_DNS, "1"));
    EXPECT_EQ(settings.Read(Settings_File::kDebug, "0"), "1");
    EXPECT_EQ(settings.Read(Settings_File::kUpStream_DNS, "0"), "1");
}

}  // namespace
}  // namespace velkor
