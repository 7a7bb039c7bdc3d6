// Apply and Clean against the real DNS server program reading the same Hosts_File: the new
// address is served at once, and after Clean the name goes to the upstream resolver again.
#include <gtest/gtest.h>

#include "hosts_fixture.h"
#include "served_rules.h"

namespace velkor {
namespace {

TEST(ServedRules, ApplyIsAnsweredAndCleanForwardsAgain) {
    testing::Active_Rules_Fixture fixture;
    fixture.state.ssl_check_switch = false;
    testing::Served_Rules server(fixture.dir.path(), "127.11.2.1", "127.11.2.2",
                                 "game.example. 60 IN A 198.51.100.1");
    ASSERT_EQ(server.error(), "");
    EXPECT_EQ(server.Dig("game.example"), "198.51.100.1");

    fixture.Show_Rule("Game", {"game.example"}, {"203.0.113.7", "203.0.113.8"}, 0);
    fixture.actions.Apply();
    EXPECT_TRUE(server.Eventually("game.example", "203.0.113.7"));

    fixture.view.selected["Listbox_1"] = {1};
    fixture.actions.Apply();
    EXPECT_TRUE(server.Eventually("game.example", "203.0.113.8"));

    fixture.actions.Clean();
    EXPECT_TRUE(server.Eventually("game.example", "198.51.100.1"));
    EXPECT_TRUE(fixture.boxes.shown.empty());
}

}  // namespace
}  // namespace velkor
