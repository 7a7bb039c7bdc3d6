// The user's service mark: the record its holder notes, read back by the other copies while it
// is held and gone once it is released.
#include "dns/service_mark.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(ServiceRecord, ReadsBackWhatWasNotedAndRefusesAPartialNote) {
    // The values follow the record's field order: pid, holder, serving, server pid, listen
    // address, upstream position and files directory. Each is checked after the round trip.
    const Service_Record record{4242, Service_Holder::Background,           true, 4250, "0.0.0.0",
                                3,    "/home/u/.config/velkor-consoles-dns"};
    const std::string text = Service_Record_Text(record);
    const std::optional<Service_Record> back = Parse_Service_Record(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->holder, Service_Holder::Background);
    EXPECT_TRUE(back->serving);
    EXPECT_EQ(back->server_pid, 4250);
    EXPECT_EQ(back->listen_address, "0.0.0.0");
    EXPECT_EQ(back->upstream_position, 3);
    EXPECT_EQ(back->files_directory, "/home/u/.config/velkor-consoles-dns");

    // Every refused note carries a reason, which is printed if the parser accepts it.
    const struct {
        const char* why;
        std::string note;
    } refused[] = {
        {"cut before its end", text.substr(0, text.size() / 2)},
        {"no end line", text.substr(0, text.find("end\n"))},
        {"a longer old note's tail after the end", text + "listen=192.0.2.1\nend\n"},
        {"no holder process", "holder=window\nend\n"},
        {"a holder process that is no number", "pid=forty\nend\n"},
        {"an unknown holder", "pid=7\nholder=someone\nend\n"},
        {"a line without a value", "pid=7\ngarbage\nend\n"},
    };
    // A note must have a numeric pid, a known holder name if one is given, a value on every line,
    // and nothing after its end line.
    for (const auto& c : refused) {
        EXPECT_FALSE(Parse_Service_Record(c.note).has_value()) << c.why;
    }
    // Unknown keys are skipped, and a note without a holder line is still accepted.
    EXPECT_TRUE(Parse_Service_Record("pid=7\nlater_key=x\nend\n").has_value())
        << "keys of a later version are passed over";
}

TEST(ServiceMark, OthersSeeTheHolderUntilItReleasesAndNoMarkWithoutAFolder) {
    testing::Temp_Dir dir;
    Service_Mark holder(dir.path());
    Service_Mark other(dir.path());
    EXPECT_FALSE(other.Other().has_value());
    // Other reports nothing until some mark takes the folder.
    ASSERT_EQ(holder.Take(), Instance_Lock::Result::Taken);
    std::optional<Service_Record> seen = other.Other();
    ASSERT_TRUE(seen.has_value());
    // Once the holder has taken the mark but noted nothing, the other copies still see it, with
    // pid 0.
    EXPECT_EQ(seen->pid, 0) << "held, nothing noted: it is starting";
    EXPECT_FALSE(holder.Other().has_value()) << "the holder is not another service to itself";
    // The record is noted only by its holder; the reads that follow come through the second mark.
    ASSERT_TRUE(holder.Note({77, Service_Holder::Window, false, 0, "127.0.0.1", 1, dir.path()}));
    seen = other.Other();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->pid, 77);
    EXPECT_EQ(seen->holder, Service_Holder::Window);
    EXPECT_EQ(seen->listen_address, "127.0.0.1");
    // A second Take on the same folder fails while the first mark holds it, and succeeds once it
    // is released.
    EXPECT_EQ(other.Take(), Instance_Lock::Result::Held_Elsewhere);
    holder.Release();
    EXPECT_FALSE(other.Other().has_value());
    EXPECT_EQ(other.Take(), Instance_Lock::Result::Taken);

    // An empty path disables the mark: Take reports Unavailable rather than Held_Elsewhere, and
    // Other finds nothing.
    Service_Mark nowhere{std::filesystem::path()};
    EXPECT_FALSE(nowhere.Enabled());
    EXPECT_EQ(nowhere.Take(), Instance_Lock::Result::Unavailable);
    EXPECT_FALSE(nowhere.Other().has_value());
}

}  // namespace
}  // namespace velkor
