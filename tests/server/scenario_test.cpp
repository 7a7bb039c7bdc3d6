// Runs every scenario fixture in scenarios/ against the server, in-process over loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/support/scenario.h"

namespace velkor::server_testing {
namespace {

// Names are the stems of the .txt files in the directory given by VELKOR_SERVER_SCENARIOS.
std::vector<std::string> Scenario_Names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(VELKOR_SERVER_SCENARIOS)) {
        if (entry.path().extension() == ".txt") {
            names.push_back(entry.path().stem().string());
        }
    }
    // directory_iterator yields entries in no set order. Sorting keeps the generated test list
    // stable from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

class ServerScenario : public ::testing::TestWithParam<std::string> {};

// A fixture that fails to parse stops before running. Otherwise each failure from Run_Scenario is
// reported separately, prefixed with the fixture's file name, so one run shows them all.
TEST_P(ServerScenario, Runs) {
    std::ifstream in(std::filesystem::path(VELKOR_SERVER_SCENARIOS) / (GetParam() + ".txt"));
    std::stringstream text;
    text << in.rdbuf();
    Scenario scenario = Parse_Scenario(text.str());
    ASSERT_EQ(scenario.error, "");
    for (const std::string& failure : Run_Scenario(scenario)) {
        ADD_FAILURE() << GetParam() << ".txt " << failure;
    }
}

// The file stem becomes the test name, so stems must be valid gtest name characters (letters,
// digits, underscore).
INSTANTIATE_TEST_SUITE_P(Fixtures, ServerScenario, ::testing::ValuesIn(Scenario_Names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace velkor::server_testing
