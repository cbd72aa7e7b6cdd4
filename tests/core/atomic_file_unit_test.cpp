#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(AtomicFile, ErrorTextsCarryTheOsCode) {
    EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
    TempDir dir;
    auto missing = read_file_bytes(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    write_file(dir / "bad.json", "{\"a\":\"\xff\"}");
    auto bad = read_text_file(dir / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "stream did not contain valid UTF-8");
    EXPECT_TRUE(read_file_bytes(dir / "bad.json"));
}

TEST(AtomicFile, WritesThroughTemporarySiblingAndCreatesFolders) {
    TempDir dir;
    const auto file = dir / "a/b/workspace.json";
    ASSERT_TRUE(write_file_atomically(file, "first"));
    ASSERT_TRUE(write_file_atomically(file, "second"));
    EXPECT_EQ(read_file(file), "second");
    EXPECT_FALSE(fs::exists(dir / "a/b/workspace.tmp"));
    EXPECT_EQ(sibling_with_extension(file, "tmp"), dir / "a/b/workspace.tmp");
    EXPECT_EQ(sibling_with_extension(dir / "0123456789abcdef.png", "tmp"),
              dir / "0123456789abcdef.tmp");
}

TEST(AtomicFile, FailedRenameKeepsTheCompleteTemporaryFile) {
    TempDir dir;
    // A non-empty folder under the final name cannot be replaced by a file.
    fs::create_directories(dir / "workspace.json/inner");
    auto written = write_file_atomically(dir / "workspace.json", "content");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().ends_with(")")) << written.error();
    EXPECT_NE(written.error().find("(os error "), std::string::npos);
    EXPECT_EQ(read_file(dir / "workspace.tmp"), "content");
    EXPECT_TRUE(fs::is_directory(dir / "workspace.json/inner"));
}

TEST(AtomicFile, SetAsideNeverOverwritesAnEarlierCopy) {
    TempDir dir;
    const auto file = dir / "workspace.json";
    for (const char* content : {"one", "two", "three"}) {
        write_file(file, content);
        auto moved = set_aside_unreadable_file(file);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(*moved, dir / "workspace.illisible.json");
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(read_file(dir / "workspace.illisible.json"), "three");
    EXPECT_EQ(read_file(dir / "workspace.illisible.1.json"), "one");
    EXPECT_EQ(read_file(dir / "workspace.illisible.2.json"), "two");

    auto missing = set_aside_unreadable_file(dir / "atlassian.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace wrenlock
