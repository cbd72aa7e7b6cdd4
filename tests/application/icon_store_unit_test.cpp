/*
 * Checks a folder of icon files named after their content: storing derives the name from a digest,
 * reading takes that name back, and sweeping removes icon files that are no longer referenced. A
 * flag kept with the name separates SVG from PNG. The tests that touch the disk each work in their
 * own temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "application/icon_store.hpp"
#include "core/fingerprint.hpp"
#include "support/fixtures.hpp"

namespace wrenlock {
namespace {

using fixtures::read_file;
using fixtures::TempDir;
using fixtures::write_file;
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to allow a plain
    // comparison.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(IconStore, ContentNameIsTheLengthPrefixedDigest) {
    const std::string bytes = "\x89PNG fake";
    // The prefix is the length in eight bytes, low byte first. The sample has 9 bytes, so setting
    // the first byte and leaving seven zeros is enough; content of 256 bytes or more would need
    // the others too.
    std::string prefixed(8, '\0');
    prefixed[0] = static_cast<char>(bytes.size());
    prefixed += bytes;
    EXPECT_EQ(icon_content_name(bytes, false), icon_file_name(siphash13(prefixed), false));
    EXPECT_EQ(icon_content_name(bytes, true).name.substr(0, 16),
              icon_content_name(bytes, false).name.substr(0, 16));
    EXPECT_NE(icon_content_name("", false), icon_content_name(std::string(1, '\0'), false));
}

TEST(IconStore, SameBytesGiveSameNameAndAreWrittenOnce) {
    TempDir dir;
    const auto folder = dir / "config/repository-icons";
    auto first = store_icon_file(folder, "<svg/>", true);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->svg);
    EXPECT_TRUE(first->name.ends_with(".svg"));
    const auto file = folder / first->name;
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // A second store finds the entry and leaves it alone, even when its content differs.
    write_file(file, "kept");
    auto second = store_icon_file(folder, "<svg/>", true);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(read_file(file), "kept");
    // A single name in the folder also shows that no temporary file is left behind.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{first->name});

    auto read = read_icon_file(folder, *first);
    ASSERT_TRUE(read);
    // Reading hands back what is on disk and does not compare it with the digest in the name.
    EXPECT_EQ(read->bytes, "kept");
    EXPECT_TRUE(read->svg);
}

TEST(IconStore, ReadFailuresAndTheirErrors) {
    TempDir dir;
    const auto name = icon_file_name(1, false);
    auto missing = read_icon_file(dir / "repository-icons", name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IconStoreError::Kind::Missing);
    EXPECT_EQ(icon_store_app_error(missing.error()), AppError(ErrorCode::NotFound));

    // A folder in the icon's place exists but cannot be read as a file, which gives Io instead of
    // Missing; 21 is EISDIR on Linux.
    fs::create_directories(dir / "repository-icons" / name.name);
    auto io = read_icon_file(dir / "repository-icons", name);
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().kind, IconStoreError::Kind::Io);
    EXPECT_EQ(icon_store_app_error(io.error()), AppError::storage("Is a directory (os error 21)"));
    EXPECT_EQ(icon_store_app_error({IconStoreError::Kind::ImageTooLarge, {}}),
              AppError(ErrorCode::ImageTooLarge));
}

TEST(IconStore, SweepDeletesOnlyUnreferencedIconFiles) {
    TempDir dir;
    EXPECT_TRUE(sweep_icon_store(dir / "absent", {}));

    const auto folder = dir.path();
    const std::vector<std::string> files{
        "0123456789abcdef.png",  // referenced
        "0123456789abcdef.svg",  // same digits, other flag: not referenced
        "00000000000000aa.png",  // unreferenced
        "0123456789ABCDEF.png",  // not an icon name
        "0123456789abcdef.tmp",  // a temporary file
        "notes.txt",
    };
    for (const auto& f : files) write_file(folder / f, "x");
    ASSERT_TRUE(sweep_icon_store(folder, {IconFileName{"0123456789abcdef.png", false}}));
    // Capitals sort before lower-case letters in byte order, hence the expected sequence.
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"0123456789ABCDEF.png", "0123456789abcdef.png",
                                        "0123456789abcdef.tmp", "notes.txt"}));
}

}  // namespace
}  // namespace wrenlock
