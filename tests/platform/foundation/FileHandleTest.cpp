#include <gtest/gtest.h>

#include "foundation/FileHandle.h"
#include "support/TempDir.h"

using ns::Bytes;
using ns::Error;
using ns::FileHandle;

TEST(FileHandle, OpeningNeedsAnExistingFile) {
    support::TempDir dir;
    Error e;
    EXPECT_FALSE(FileHandle::fileHandleForReadingAtPath(dir.file("none"), &e));
    EXPECT_EQ(e.code(), ns::FileReadNoSuchFileError);
    EXPECT_FALSE(FileHandle::fileHandleForWritingAtPath(dir.file("none")));
    EXPECT_FALSE(FileHandle::fileHandleForUpdatingAtPath(dir.file("none")));
    EXPECT_FALSE(FileHandle::fileHandleForReadingAtPath(dir.path()));
}

TEST(FileHandle, ReadsWritesSeeksAndTruncates) {
    support::TempDir dir;
    std::string p = dir.write("f", "0123456789");
    auto w = FileHandle::fileHandleForWritingAtPath(p);
    ASSERT_TRUE(w);
    // Opening for writing keeps the contents; writes go at the offset.
    EXPECT_TRUE(w->writeData(Bytes{'a', 'b'}));
    EXPECT_EQ(w->offsetInFile(), 2u);
    EXPECT_EQ(w->seekToEndOfFile(), 10u);
    EXPECT_TRUE(w->writeData("XY", 2));
    EXPECT_TRUE(w->synchronizeFile());
    w->closeFile();
    EXPECT_EQ(dir.read("f"), "ab23456789XY");

    auto u = FileHandle::fileHandleForUpdatingAtPath(p);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->readDataOfLength(3), (Bytes{'a', 'b', '2'}));
    ASSERT_TRUE(u->seekToFileOffset(10));
    EXPECT_EQ(u->readDataToEndOfFile(), (Bytes{'X', 'Y'}));
    EXPECT_TRUE(u->readDataOfLength(5).empty());
    ASSERT_TRUE(u->truncateFileAtOffset(4));
    EXPECT_EQ(u->offsetInFile(), 4u);
    EXPECT_TRUE(u->writeData(Bytes{'!'}));
    ASSERT_TRUE(u->seekToFileOffset(0));
    // Huge lengths mean "what there is", without allocating them.
    EXPECT_EQ(u->readDataOfLength(SIZE_MAX / 2), (Bytes{'a', 'b', '2', '3', '!'}));
    EXPECT_TRUE(u->truncateFileAtOffset(8));
    EXPECT_EQ(dir.read("f"), std::string("ab23!\0\0\0", 8));
}

TEST(FileHandle, FailuresAfterClosing) {
    support::TempDir dir;
    auto r = FileHandle::fileHandleForReadingAtPath(dir.write("f", "x"));
    ASSERT_TRUE(r);
    Error e;
    EXPECT_FALSE(r->writeData(Bytes{1}, &e));
    EXPECT_NE(e.code(), 0);
    EXPECT_EQ(e.userInfo()[ns::FilePathErrorKey].asString(), dir.file("f"));
    r->closeFile();
    r->closeFile();
    EXPECT_TRUE(r->isClosed());
    Error closed;
    EXPECT_TRUE(r->readDataToEndOfFile(&closed).empty());
    EXPECT_NE(closed.code(), 0);
    EXPECT_FALSE(r->seekToFileOffset(0));
    EXPECT_FALSE(r->synchronizeFile());
    EXPECT_FALSE(r->truncateFileAtOffset(0));
}
