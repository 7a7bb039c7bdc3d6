// File mappings and identities over real files in a temporary directory.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace velkor {
namespace {

// Copies mapped bytes into a string so comparisons keep embedded zero bytes.
std::string Text(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(MappedFile, MapsRegularFilesOnly) {
    testing::Temp_Dir dir;
    // The content is built with an explicit length of 5 so that the NUL in its middle is kept.
    const auto full = dir.write("full.dat", std::string("ab\0cd", 5));
    const auto empty = dir.write("empty.dat", "");
    std::filesystem::create_directory(dir / "folder");

    std::optional<Mapped_File> mapped = Mapped_File::Open(full);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(Text(mapped->Bytes()), std::string("ab\0cd", 5));
    EXPECT_EQ(mapped->Identity(), Regular_File_Identity(full));

    // Moving hands the mapping over; the moved-from object holds nothing.
    Mapped_File taken = std::move(*mapped);
    EXPECT_EQ(Text(taken.Bytes()), std::string("ab\0cd", 5));
    // The optional still holds a Mapped_File after the move; what must be empty is that object's
    // byte span.
    EXPECT_TRUE(mapped->Bytes().empty());

    // An empty regular file still opens, giving a mapping with no bytes.
    std::optional<Mapped_File> nothing = Mapped_File::Open(empty);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->Bytes().empty());

    // Directories and missing paths yield neither a mapping nor an identity.
    for (const auto& path : {dir / "folder", dir / "missing.dat"}) {
        EXPECT_FALSE(Mapped_File::Open(path)) << path;
        EXPECT_FALSE(Regular_File_Identity(path)) << path;
    }
}

TEST(MappedFile, IdentityChangesWhenTheFileIsReplacedOrRewritten) {
    testing::Temp_Dir dir;
    const auto path = dir.write("db.dat", "first");
    const std::optional<File_Identity> first = Regular_File_Identity(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(Regular_File_Identity(path), first);

    // Same size, new inode.
    dir.write("other.dat", "fresh");
    // The rename puts a different file of the same five-byte length at the path. The identity must
    // therefore differ on something other than size, such as the inode.
    std::filesystem::rename(dir / "other.dat", path);
    const std::optional<File_Identity> replaced = Regular_File_Identity(path);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, first);

    // Same inode, new size.
    dir.write("db.dat", "longer text");
    // Rewriting the same name keeps the inode but grows the size from 5 to 11 bytes, and that
    // alone must change the identity.
    const std::optional<File_Identity> rewritten = Regular_File_Identity(path);
    ASSERT_TRUE(rewritten);
    EXPECT_NE(rewritten, replaced);
    EXPECT_EQ(rewritten->inode, replaced->inode);
}

}  // namespace
}  // namespace velkor
