#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/FileNames.h"
#include "support/TempDir.h"

TEST(FileNames, SafeNamesAreOneComponent) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"song.mp3", "song.mp3"},
        {"a/b\\c", "a_b_c"},
        {"  padded  ", "padded"},
        {"", "download"},
        {"   ", "download"},
        {".", "_"},
        {"..", "__"},
        {std::string("x\ny\x7fz\x01\0", 7), "x_y_z__"},
        {"bad\xff" "byte", "bad\xEF\xBF\xBD" "byte"},
        {"na\xC3\xAFve.txt", "na\xC3\xAFve.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(ns::safeFileName(c.in), c.out) << c.in;
    EXPECT_EQ(ns::safeFileName("", "other"), "other");
}

TEST(FileNames, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
    std::string base;
    for (int i = 0; i < 150; ++i) base += "\xC3\xA9"; // 300 bytes of é
    std::string cut = ns::safeFileName(base + ".mp3");
    EXPECT_LE(cut.size(), ns::kMaxSafeFileNameBytes);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".mp3");
    EXPECT_EQ(cut.size() % 2, 0u); // 2-byte characters, ".mp3" even: no half character
    std::string noExt = ns::safeFileName(base);
    EXPECT_EQ(noExt.size(), ns::kMaxSafeFileNameBytes);
}

TEST(FileNames, FreePathsSkipFilesFoldersAndDanglingLinks) {
    support::TempDir dir;
    EXPECT_EQ(ns::freeFilePath(dir.file("a.mp3")), dir.file("a.mp3"));
    dir.write("a.mp3", "x");
    EXPECT_EQ(ns::freeFilePath(dir.file("a.mp3")), dir.file("a (1).mp3"));
    ASSERT_EQ(::symlink("nowhere", dir.file("a (1).mp3").c_str()), 0);
    EXPECT_EQ(ns::freeFilePath(dir.file("a.mp3")), dir.file("a (2).mp3"));
    dir.write("noext", "x");
    EXPECT_EQ(ns::freeFilePath(dir.file("noext")), dir.file("noext (1)"));

    dir.write("Music.d/f", "x");
    EXPECT_EQ(ns::freeFolderPath(dir.file("Music.d")), dir.file("Music.d (1)"));
    EXPECT_EQ(ns::freeFolderPath(dir.file("Other")), dir.file("Other"));
}
