#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "support/TempDir.h"

using ns::DataIO;
using ns::Error;

TEST(DataIO, AtomicWritesReplaceWholeFilesAndKeepTheirMode) {
    support::TempDir dir;
    std::string p = dir.write("f", "old contents");
    ::chmod(p.c_str(), 0600);
    Error e;
    ASSERT_TRUE(DataIO::writeText(p, "new", true, &e)) << e.description();
    EXPECT_EQ(*DataIO::readText(p), "new");
    struct stat st {};
    ::stat(p.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing is left beside it.
    EXPECT_EQ(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(dir.path()), std::vector<std::string>{"f"});

    ASSERT_TRUE(DataIO::writeText(dir.file("plain"), "direct", false));
    EXPECT_EQ(*DataIO::readText(dir.file("plain")), "direct");
    ASSERT_TRUE(DataIO::writeFile(dir.file("empty"), ns::Bytes{}));
    EXPECT_TRUE(DataIO::readFile(dir.file("empty"))->empty());
}

TEST(DataIO, ErrorsCarryCocoaCodesAndThePath) {
    support::TempDir dir;
    struct Case {
        const char* name;
        bool ok;
        Error error;
        std::int64_t code;
        std::string path;
    };
    std::vector<Case> cases;
    {
        Error e;
        bool ok = DataIO::readFile(dir.file("none"), &e).has_value();
        cases.push_back({"read missing", ok, e, ns::FileReadNoSuchFileError, dir.file("none")});
    }
    {
        Error e;
        bool ok = DataIO::readFile(dir.path(), &e).has_value();
        cases.push_back({"read a folder", ok, e, ns::FileReadUnknownError, dir.path()});
    }
    for (bool atomic : {true, false}) {
        Error e;
        bool ok = DataIO::writeText(dir.file("no/such/f"), "x", atomic, &e);
        cases.push_back({"write into a missing folder", ok, e, ns::FileNoSuchFileError, dir.file("no/such/f")});
    }
    {
        Error e;
        bool ok = DataIO::writeText(dir.path(), "x", true, &e);
        cases.push_back({"write over a folder", ok, e, ns::FileWriteUnknownError, dir.path()});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.ok);
        EXPECT_TRUE(c.error.is(ns::CocoaErrorDomain, c.code)) << c.error.description();
        EXPECT_EQ(c.error.userInfo()[ns::FilePathErrorKey].asString(), c.path);
        EXPECT_EQ(c.error.userInfo()[ns::UnderlyingErrorKey]["domain"].asString(), ns::POSIXErrorDomain);
        EXPECT_FALSE(c.error.localizedDescription().empty());
    }
}

// Running as root hides most of these from real calls, so the mapping is checked directly.
TEST(DataIO, ErrnoMapsToThePlatformsCodes) {
    using Op = DataIO::Op;
    struct Case {
        int err;
        Op op;
        std::int64_t code;
    } cases[] = {
        {ENOENT, Op::Read, ns::FileReadNoSuchFileError},       {EACCES, Op::Read, ns::FileReadNoPermissionError},
        {EPERM, Op::Read, ns::FileReadNoPermissionError},      {ENAMETOOLONG, Op::Read, ns::FileReadInvalidFileNameError},
        {EIO, Op::Read, ns::FileReadUnknownError},             {ENOENT, Op::Write, ns::FileNoSuchFileError},
        {EEXIST, Op::Write, ns::FileWriteFileExistsError},     {ENOTEMPTY, Op::Write, ns::FileWriteFileExistsError},
        {EACCES, Op::Write, ns::FileWriteNoPermissionError},   {EROFS, Op::Write, ns::FileWriteVolumeReadOnlyError},
        {ENOSPC, Op::Write, ns::FileWriteOutOfSpaceError},     {EDQUOT, Op::Write, ns::FileWriteOutOfSpaceError},
        {ENAMETOOLONG, Op::Write, ns::FileWriteInvalidFileNameError}, {EIO, Op::Write, ns::FileWriteUnknownError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.err) + (c.op == Op::Read ? " read" : " write"));
        Error e = DataIO::fileError(c.err, "/some/where/name.txt", c.op);
        EXPECT_TRUE(e.is(ns::CocoaErrorDomain, c.code)) << e.description();
        EXPECT_EQ(e.userInfo()[ns::UnderlyingErrorKey]["code"].asInt(), c.err);
        EXPECT_NE(e.localizedDescription().find("name.txt"), std::string::npos) << e.localizedDescription();
    }
}
