// The Server_Config: the template's bytes, the placeholders and the file in the run directory.
#include "dns/server_config.h"

#include <gtest/gtest.h>

#include "dns/forward_target.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

// The expected text shows where each value lands: the listen address in bind, the upstream in
// forward and the port only in the ready line's address. Every line ends in CR LF except the
// closing brace.
TEST(ServerConfig, TemplateLinesEndInCrLfWithNoneAfterTheLast) {
    EXPECT_EQ(Server_Config_Text("192.168.1.20", "223.5.5.5", 20000),
              ".:53 {\r\n"
              "    bind 192.168.1.20\r\n"
              "    forward . 223.5.5.5\r\n"
              "    cache 1 #ttl 1sec\r\n"
              "    log\r\n"
              "    hosts Velkor_Consoles_DNS.hosts {\r\n"
              "    reload 1000ms\r\n"
              "    fallthrough\r\n"
              "    }\r\n"
              "    ready 127.0.0.1:20000  #http://127.0.0.1:port/ready\r\n"
              "}");
}

TEST(ServerConfig, OptionBlockOfTheTargetGetsItsLineBreaks) {
    // Reformat_Forward_Target puts the option block between its braces on a line of its own.
    std::string text = Server_Config_Text(
        "0.0.0.0", Reformat_Forward_Target("tls://1.1.1.1 {tls_servername cloudflare-dns.com}"),
        1025);
    // The empty line before cache shows that the reformatted target itself ends in CR LF after its
    // closing brace, and the template then adds its own.
    EXPECT_NE(text.find("    forward . tls://1.1.1.1 {\r\ntls_servername cloudflare-dns.com\r\n"
                        "}\r\n\r\n    cache 1 #ttl 1sec\r\n"),
              std::string::npos)
        << text;
}

TEST(ServerConfig, WriteReplacesTheFileInTheRunDirectory) {
    testing::Temp_Dir run;
    // The old content is longer than the new, so reading back exactly "new" shows that the file is
    // cut to the new length and not just written over from its start.
    run.write(k_server_config_name, "an older and much longer configuration text\r\n");
    ASSERT_TRUE(Write_Server_Config(run.path(), "new"));
    EXPECT_EQ(testing::Temp_Dir::read(run / k_server_config_name), "new");
    std::string reason;
    // In a run directory that does not exist, the write returns false and fills the reason with
    // the system's text for a missing path.
    EXPECT_FALSE(Write_Server_Config(run / "missing-directory", "new", &reason));
    EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace velkor
