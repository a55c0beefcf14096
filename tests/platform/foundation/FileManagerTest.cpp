#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using ns::Error;
using ns::FileManager;
using ns::Value;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    FileManager& fm = FileManager::defaultManager();
    support::TempDir dir;

    // a.txt, .hidden, sub/b.txt, sub/deeper/c.txt, link -> sub
    void makeTree(const std::string& root) {
        dir.write(root + "/a.txt", "alpha");
        dir.write(root + "/.hidden", "h");
        dir.write(root + "/sub/b.txt", "beta");
        dir.write(root + "/sub/deeper/c.txt", "gamma");
        ASSERT_TRUE(fm.createSymbolicLinkAtPath(dir.file(root + "/link"), "sub"));
    }
};

} // namespace

TEST_F(FileManagerTest, MovesAndCopiesNeverOverwrite) {
    struct Case {
        const char* name;
        bool folderSource;
        bool folderDestination;
    } cases[] = {
        {"file onto file", false, false},
        {"file onto folder", false, true},
        {"folder onto file", true, false},
        {"folder onto folder", true, true},
    };
    for (const auto& c : cases) {
        for (bool move : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (move ? " (move)" : " (copy)"));
            support::TempDir d;
            std::string src = c.folderSource ? d.write("src/inner", "source") : d.write("src", "source");
            if (c.folderSource) src = d.file("src");
            std::string dst = c.folderDestination ? d.write("dst/inner", "destination") : d.write("dst", "destination");
            if (c.folderDestination) dst = d.file("dst");
            Error e;
            bool ok = move ? fm.moveItemAtPath(src, dst, &e) : fm.copyItemAtPath(src, dst, &e);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(e.is(ns::CocoaErrorDomain, ns::FileWriteFileExistsError)) << e.description();
            EXPECT_EQ(e.userInfo()[ns::FilePathErrorKey].asString(), dst);
            EXPECT_EQ(e.userInfo()[ns::SourceFilePathErrorKey].asString(), src);
            EXPECT_EQ(d.read(c.folderSource ? "src/inner" : "src"), "source");
            EXPECT_EQ(d.read(c.folderDestination ? "dst/inner" : "dst"), "destination");
        }
    }
    // A dangling link is an existing destination as well.
    std::string src = dir.write("s", "source");
    ASSERT_TRUE(fm.createSymbolicLinkAtPath(dir.file("dangling"), dir.file("nowhere")));
    Error e;
    EXPECT_FALSE(fm.moveItemAtPath(src, dir.file("dangling"), &e));
    EXPECT_EQ(e.code(), ns::FileWriteFileExistsError);
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("nowhere")));
}

TEST_F(FileManagerTest, MoveRenamesFilesAndFolders) {
    makeTree("tree");
    Error e;
    ASSERT_TRUE(fm.moveItemAtPath(dir.file("tree"), dir.file("moved"), &e)) << e.description();
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("tree")));
    EXPECT_EQ(dir.read("moved/sub/deeper/c.txt"), "gamma");
    ASSERT_TRUE(fm.moveItemAtPath(dir.file("moved/a.txt"), dir.file("a2.txt"), &e));
    EXPECT_EQ(dir.read("a2.txt"), "alpha");

    Error missing;
    EXPECT_FALSE(fm.moveItemAtPath(dir.file("none"), dir.file("x"), &missing));
    EXPECT_TRUE(missing.is(ns::CocoaErrorDomain, ns::FileNoSuchFileError)) << missing.description();
    EXPECT_EQ(missing.userInfo()[ns::FilePathErrorKey].asString(), dir.file("none"));

    Error inside;
    EXPECT_FALSE(fm.moveItemAtPath(dir.file("moved"), dir.file("moved/sub/into"), &inside));
    EXPECT_NE(inside.code(), 0);
    EXPECT_TRUE(fm.fileExistsAtPath(dir.file("moved/sub/b.txt")));
}

TEST_F(FileManagerTest, MoveAcrossFileSystemsCopiesThenRemoves) {
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    std::string pattern = "/dev/shm/trovane-move-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    makeTree("tree");
    ::chmod(dir.file("tree/a.txt").c_str(), 0640);
    Error e;
    bool ok = fm.moveItemAtPath(dir.file("tree"), pattern + "/tree", &e);
    EXPECT_TRUE(ok) << e.description();
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("tree")));
    EXPECT_EQ(ns::DataIO::readText(pattern + "/tree/sub/deeper/c.txt").value_or(""), "gamma");
    EXPECT_TRUE(fm.isSymbolicLinkAtPath(pattern + "/tree/link"));
    EXPECT_EQ(fm.attributesOfItemAtPath(pattern + "/tree/a.txt")[ns::FilePosixPermissions].asInt(), 0640);
    // And onto an existing file there: refused, both kept.
    std::string src = dir.write("again", "new");
    ns::DataIO::writeText(pattern + "/again", "old");
    EXPECT_FALSE(fm.moveItemAtPath(src, pattern + "/again"));
    EXPECT_EQ(dir.read("again"), "new");
    EXPECT_EQ(ns::DataIO::readText(pattern + "/again").value_or(""), "old");
    fm.removeItemAtPath(pattern);
}

TEST_F(FileManagerTest, CopyIsDeepAndKeepsAttributes) {
    makeTree("tree");
    ::chmod(dir.file("tree/sub/b.txt").c_str(), 0600);
    Value old;
    old[ns::FileModificationDate] = ns::Date::fromUnix(1000000000);
    ASSERT_TRUE(fm.setAttributes(old, dir.file("tree/a.txt")));
    Error e;
    ASSERT_TRUE(fm.copyItemAtPath(dir.file("tree"), dir.file("copy"), &e)) << e.description();
    EXPECT_TRUE(fm.contentsEqualAtPath(dir.file("tree"), dir.file("copy")));
    EXPECT_EQ(dir.read("copy/.hidden"), "h");
    EXPECT_TRUE(fm.isSymbolicLinkAtPath(dir.file("copy/link")));
    EXPECT_EQ(*fm.destinationOfSymbolicLinkAtPath(dir.file("copy/link")), "sub");
    EXPECT_EQ(fm.attributesOfItemAtPath(dir.file("copy/sub/b.txt"))[ns::FilePosixPermissions].asInt(), 0600);
    EXPECT_EQ(fm.attributesOfItemAtPath(dir.file("copy/a.txt"))[ns::FileModificationDate].asDate(),
              ns::Date::fromUnix(1000000000));
    EXPECT_TRUE(fm.fileExistsAtPath(dir.file("tree/a.txt")));

    dir.write("copy/a.txt", "changed");
    EXPECT_FALSE(fm.contentsEqualAtPath(dir.file("tree"), dir.file("copy")));

    Error inside;
    EXPECT_FALSE(fm.copyItemAtPath(dir.file("tree"), dir.file("tree/sub/self"), &inside));
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("tree/sub/self")));
    Error missing;
    EXPECT_FALSE(fm.copyItemAtPath(dir.file("none"), dir.file("x"), &missing));
    EXPECT_TRUE(missing.is(ns::CocoaErrorDomain, ns::FileReadNoSuchFileError)) << missing.description();
}

TEST_F(FileManagerTest, RemoveIsRecursiveAndDoesNotFollowLinks) {
    makeTree("tree");
    dir.write("outside/keep.txt", "keep");
    ASSERT_TRUE(fm.createSymbolicLinkAtPath(dir.file("tree/out"), dir.file("outside")));
    Error e;
    ASSERT_TRUE(fm.removeItemAtPath(dir.file("tree"), &e)) << e.description();
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("tree")));
    EXPECT_EQ(dir.read("outside/keep.txt"), "keep");

    Error missing;
    EXPECT_FALSE(fm.removeItemAtPath(dir.file("tree"), &missing));
    EXPECT_TRUE(missing.is(ns::CocoaErrorDomain, ns::FileNoSuchFileError));
    EXPECT_EQ(missing.userInfo()[ns::FilePathErrorKey].asString(), dir.file("tree"));
    EXPECT_EQ(missing.userInfo()[ns::UnderlyingErrorKey]["code"].asInt(), ENOENT);
}

TEST_F(FileManagerTest, CreatingFolders) {
    Error e;
    EXPECT_FALSE(fm.createDirectoryAtPath(dir.file("a/b/c"), false, &e));
    EXPECT_EQ(e.code(), ns::FileNoSuchFileError);
    ASSERT_TRUE(fm.createDirectoryAtPath(dir.file("a/b/c"), true, &e)) << e.description();
    bool isDir = false;
    EXPECT_TRUE(fm.fileExistsAtPath(dir.file("a/b/c"), &isDir));
    EXPECT_TRUE(isDir);
    EXPECT_TRUE(fm.createDirectoryAtPath(dir.file("a/b/c"), true));
    Error exists;
    EXPECT_FALSE(fm.createDirectoryAtPath(dir.file("a/b/c"), false, &exists));
    EXPECT_EQ(exists.code(), ns::FileWriteFileExistsError);
    dir.write("file", "x");
    Error blocked;
    EXPECT_FALSE(fm.createDirectoryAtPath(dir.file("file/sub"), true, &blocked));
    EXPECT_EQ(blocked.code(), ns::FileWriteFileExistsError);
    EXPECT_EQ(blocked.userInfo()[ns::FilePathErrorKey].asString(), dir.file("file"));
}

TEST_F(FileManagerTest, ListingFolders) {
    makeTree("tree");
    Error e;
    EXPECT_EQ(fm.contentsOfDirectoryAtPath(dir.file("tree"), &e),
              (std::vector<std::string>{".hidden", "a.txt", "link", "sub"}));
    EXPECT_EQ(fm.subpathsOfDirectoryAtPath(dir.file("tree"), &e),
              (std::vector<std::string>{".hidden", "a.txt", "link", "sub", "sub/b.txt", "sub/deeper",
                                        "sub/deeper/c.txt"}));
    auto en = fm.enumeratorAtPath(dir.file("tree"));
    ASSERT_TRUE(en);
    std::vector<std::string> seen;
    while (auto p = en->nextObject()) {
        seen.push_back(*p + "@" + std::to_string(en->level()));
        if (*p == "sub/deeper") en->skipDescendents();
        if (*p == "a.txt") {
            EXPECT_EQ(en->fileAttributes()[ns::FileSize].asInt(), 5);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{".hidden@1", "a.txt@1", "link@1", "sub@1", "sub/b.txt@2",
                                              "sub/deeper@2"}));

    Error missing;
    EXPECT_TRUE(fm.contentsOfDirectoryAtPath(dir.file("none"), &missing).empty());
    EXPECT_EQ(missing.code(), ns::FileReadNoSuchFileError);
    Error notFolder;
    EXPECT_TRUE(fm.subpathsOfDirectoryAtPath(dir.file("tree/a.txt"), &notFolder).empty());
    EXPECT_NE(notFolder.code(), 0);
    EXPECT_FALSE(fm.enumeratorAtPath(dir.file("none")));
}

TEST_F(FileManagerTest, Attributes) {
    makeTree("tree");
    Error e;
    Value a = fm.attributesOfItemAtPath(dir.file("tree/a.txt"), &e);
    EXPECT_EQ(a[ns::FileType].asString(), ns::FileTypeRegular);
    EXPECT_EQ(a[ns::FileSize].asInt(), 5);
    EXPECT_LT(std::abs(a[ns::FileModificationDate].asDate().timeIntervalSinceNow()), 3600);
    EXPECT_EQ(fm.attributesOfItemAtPath(dir.file("tree/sub"))[ns::FileType].asString(), ns::FileTypeDirectory);
    EXPECT_EQ(fm.attributesOfItemAtPath(dir.file("tree/link"))[ns::FileType].asString(), ns::FileTypeSymbolicLink);

    Value set;
    set[ns::FileModificationDate] = ns::Date::fromUnix(1234567890.5);
    set[ns::FilePosixPermissions] = 0604;
    ASSERT_TRUE(fm.setAttributes(set, dir.file("tree/a.txt"), &e)) << e.description();
    a = fm.attributesOfItemAtPath(dir.file("tree/a.txt"));
    EXPECT_DOUBLE_EQ(a[ns::FileModificationDate].asDate().timeIntervalSince1970(), 1234567890.5);
    EXPECT_EQ(a[ns::FilePosixPermissions].asInt(), 0604);

    Value fs = fm.attributesOfFileSystemForPath(dir.path(), &e);
    EXPECT_GT(fs[ns::FileSystemSize].asInt(), 0);
    EXPECT_GE(fs[ns::FileSystemSize].asInt(), fs[ns::FileSystemFreeSize].asInt());

    Error missing;
    EXPECT_TRUE(fm.attributesOfItemAtPath(dir.file("none"), &missing).isNull());
    EXPECT_EQ(missing.code(), ns::FileReadNoSuchFileError);
    EXPECT_FALSE(fm.setAttributes(set, dir.file("none"), &missing));
}

TEST_F(FileManagerTest, FileContentsAndLinks) {
    std::string p = dir.file("f.bin");
    EXPECT_TRUE(fm.createFileAtPath(p, ns::Bytes{1, 2, 3}));
    EXPECT_EQ(*fm.contentsAtPath(p), (ns::Bytes{1, 2, 3}));
    EXPECT_TRUE(fm.createFileAtPath(p, ns::Bytes{9}));
    EXPECT_EQ(*fm.contentsAtPath(p), (ns::Bytes{9}));
    EXPECT_TRUE(fm.createFileAtPath(dir.file("empty")));
    EXPECT_TRUE(fm.contentsAtPath(dir.file("empty"))->empty());
    EXPECT_FALSE(fm.contentsAtPath(dir.file("none")));
    EXPECT_FALSE(fm.createFileAtPath(dir.file("no/folder/f")));

    ASSERT_TRUE(fm.createSymbolicLinkAtPath(dir.file("l"), "f.bin"));
    EXPECT_TRUE(fm.isSymbolicLinkAtPath(dir.file("l")));
    EXPECT_FALSE(fm.isSymbolicLinkAtPath(p));
    EXPECT_EQ(*fm.destinationOfSymbolicLinkAtPath(dir.file("l")), "f.bin");
    bool isDir = true;
    EXPECT_TRUE(fm.fileExistsAtPath(dir.file("l"), &isDir));
    EXPECT_FALSE(isDir);
    Error notLink;
    EXPECT_FALSE(fm.destinationOfSymbolicLinkAtPath(p, &notLink));
    EXPECT_NE(notLink.code(), 0);
    EXPECT_TRUE(fm.linkItemAtPath(p, dir.file("hard")));
    EXPECT_EQ(fm.attributesOfItemAtPath(p)[ns::FileReferenceCount].asInt(), 2);
    EXPECT_EQ(fm.displayNameAtPath(dir.file("hard")), "hard");
}

TEST_F(FileManagerTest, Permissions) {
    std::string p = dir.write("f", "x");
    EXPECT_TRUE(fm.isReadableFileAtPath(p));
    EXPECT_TRUE(fm.isWritableFileAtPath(p));
    EXPECT_TRUE(fm.isDeletableFileAtPath(p));
    EXPECT_FALSE(fm.isExecutableFileAtPath(p));
    EXPECT_FALSE(fm.isReadableFileAtPath(dir.file("none")));
    EXPECT_FALSE(fm.isDeletableFileAtPath(dir.file("none")));
    std::string why;
    bool ran = support::runUnprivileged(
        [](const std::string& folder) {
            FileManager& fm = FileManager::defaultManager();
            std::string closed = folder + "/f";
            ASSERT_TRUE(ns::DataIO::writeText(closed, "x"));
            ::chmod(closed.c_str(), 0);
            EXPECT_FALSE(fm.isReadableFileAtPath(closed));
            EXPECT_FALSE(fm.isWritableFileAtPath(closed));
            ASSERT_TRUE(fm.createDirectoryAtPath(folder + "/locked", true));
            std::string locked = folder + "/locked/f";
            ASSERT_TRUE(ns::DataIO::writeText(locked, "x"));
            ::chmod((folder + "/locked").c_str(), 0500);
            EXPECT_FALSE(fm.isDeletableFileAtPath(locked));
            Error e;
            EXPECT_FALSE(fm.removeItemAtPath(locked, &e));
            EXPECT_EQ(e.code(), ns::FileWriteNoPermissionError);
            ::chmod((folder + "/locked").c_str(), 0700);
        },
        &why);
    if (!ran) GTEST_SKIP() << why;
}

TEST_F(FileManagerTest, ExtendedAttributes) {
    std::string p = dir.write("f", "x");
    Error e;
    if (!fm.setExtendedAttribute(ns::MobileBackupAttribute, ns::Bytes{1}, p, &e) &&
        e.userInfo()[ns::UnderlyingErrorKey]["code"].asInt() == ENOTSUP)
        GTEST_SKIP() << "no extended attributes on this file system";
    ASSERT_EQ(e.code(), 0) << e.description();
    EXPECT_EQ(*fm.extendedAttribute(ns::MobileBackupAttribute, p), (ns::Bytes{1}));
    EXPECT_EQ(fm.extendedAttributeNames(p), (std::vector<std::string>{ns::MobileBackupAttribute}));
    ASSERT_TRUE(fm.setExtendedAttribute(ns::MobileBackupAttribute, ns::Bytes{}, p));
    EXPECT_TRUE(fm.extendedAttribute(ns::MobileBackupAttribute, p)->empty());
    ASSERT_TRUE(fm.removeExtendedAttribute(ns::MobileBackupAttribute, p, &e));
    Error missing;
    EXPECT_FALSE(fm.extendedAttribute(ns::MobileBackupAttribute, p, &missing));
    EXPECT_NE(missing.code(), 0);
    EXPECT_TRUE(fm.extendedAttributeNames(p).empty());
    EXPECT_FALSE(fm.removeExtendedAttribute(ns::MobileBackupAttribute, p));
}
