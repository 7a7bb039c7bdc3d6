// The DEBUG log's line keeping: pieces joined into lines, the last 10,000 kept, readers catch up.
#include "dns/server_output_log.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(ServerOutputLog, JoinsPiecesIntoLinesAndDropsCr) {
    Server_Output_Log log;
    log.Append(".:53 on 127.9");
    log.Append(".0.1\r\n[INFO] one\n[INFO] tw");
    std::uint64_t seen = 0;
    EXPECT_EQ(log.Lines_Since(seen), (std::vector<std::string>{".:53 on 127.9.0.1", "[INFO] one"}));
    EXPECT_EQ(seen, 2u);
    log.Append("o\n");
    EXPECT_EQ(log.Lines_Since(seen), std::vector<std::string>{"[INFO] two"});
    EXPECT_TRUE(log.Lines_Since(seen).empty());
}

TEST(ServerOutputLog, KeepsTheLastTenThousandLinesAndCutsEndlessLines) {
    Server_Output_Log log;
    std::string many;
    for (int i = 0; i < 10005; ++i) {
        many += "line " + std::to_string(i) + "\n";
    }
    log.Append(many);
    std::uint64_t seen = 3;  // a reader that fell behind gets what is kept
    std::vector<std::string> lines = log.Lines_Since(seen);
    ASSERT_EQ(lines.size(), Server_Output_Log::k_kept_lines);
    EXPECT_EQ(lines.front(), "line 5");
    EXPECT_EQ(lines.back(), "line 10004");
    EXPECT_EQ(seen, 10005u);

    log.Append(std::string(Server_Output_Log::k_longest_line + 10, 'x'));
    lines = log.Lines_Since(seen);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), Server_Output_Log::k_longest_line);
}

}  // namespace
}  // namespace velkor
