// Extraction jobs against real archives: made here through the extractor's own
// writer, libarchive and by hand (stored RAR 4 and RAR 5), made by other tools
// (python3's zipfile, Info-ZIP zip, bsdtar, gzip) and real RAR archives in
// tests/fixtures/archives.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/DArchive.h"
#include "files/DArchivePaths.h"
#include "files/RarArchive.h"
#include "files/RarDecryptor.h"
#include "files/RarPlainCopy.h"
#include "files/Zolvex.h"
#include "foundation/AES.h"
#include "foundation/Strings.h"
#include "foundation/Thread.h"
#include "support/ChildProcess.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// One item to pack, used by the zip and RAR builders and by sourceFolder. The name is plain bytes
// and need not be UTF-8, since the code page tests put the output of toCodePage here. makeRar
// turns a trailing slash into a directory header and sourceFolder into a real folder, while
// makeZip hands the name to the writer unchanged.
struct Entry {
    std::string name; // raw bytes as stored; a trailing slash makes a folder entry
    std::string contents;
};

// Keeps what one extraction job reported. Completions are counted, not flagged, so that a second
// outcome for the same job shows up as 2 in extract. Both callbacks check that they run on the
// main thread, which is also where the tests read the fields, so there is no lock.
class Recorder : public DArchiveDelegate {
public:
    void extractCompleted(bool ok, const std::string& dest, const std::optional<std::string>& msg) override {
        EXPECT_TRUE(ns::Thread::isMainThread());
        ++completions;
        success = ok;
        folder = dest;
        message = msg;
    }
    // Values are kept in order of arrival, because the first zip test checks that each is greater
    // than the one before it.
    void extractProgress(const ns::Value& progress) override {
        EXPECT_TRUE(ns::Thread::isMainThread());
        progressValues.push_back(progress.asDouble());
    }

    int completions = 0;
    bool success = false;
    std::string folder;
    // Stays empty when a job succeeds. The tests compare it as an optional, so a missing message
    // and a wrong one both fail.
    std::optional<std::string> message;
    std::vector<double> progressValues;
};

// A file that can't be opened gives an empty string and no error. A test that expects non-empty
// contents therefore also notices a missing file, but one that expects "" must check existence by
// other means, as tree does by listing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held, which the damage tests need when they put back shorter or
// altered bytes. The temporary stream is destroyed at the end of the statement, so the bytes are
// flushed and closed before an extraction opens the file. The parent folder must exist.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// Converts UTF-8 to a single-byte code page to make names as older tools stored them. The text
// must be representable in that code page. The buffer of twice the input is more than enough, and
// the unused end is cut off: "Файл.txt" has 12 bytes in UTF-8, gets 24, fills 8 and leaves outLeft
// at 16, so the result has 8 bytes.
std::string toCodePage(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Every regular file below root, relative path to contents; folders as "name/".
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> result;
    // The iterator would throw for a missing folder. An empty map lets the comparison with the
    // expected tree fail in the ordinary way.
    if (!fs::is_directory(root)) return result;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Lexically: relative() would follow a link to what it names.
        std::string rel = e.path().lexically_relative(root).string();
        // The link test has to come first, because is_directory follows links and would report a
        // link to a folder as a folder. The iterator itself doesn't descend into linked folders by
        // default.
        if (e.is_symlink())
            result[rel] = "<link>";
        else if (e.is_directory())
            result[rel + "/"] = "";
        else
            result[rel] = readFile(e.path().string());
    }
    return result;
}

// The CRC-32 of zlib, the same one that zip, gzip and RAR store. The length is narrowed to uInt,
// so this is for strings below 4 GiB; makeSparseZip64 combines partial checksums for its large
// entry instead.
std::uint32_t crcOf(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Runs a program of another tool; a failure to run fails the test.
void run(const std::vector<std::string>& args) {
    std::string out;
    int rc = support::media::runProgram(args, &out);
    // A failed ASSERT leaves only this helper, and the calling test goes on to its next statement.
    // The program's output is added to the message because it usually says why the tool gave up.
    ASSERT_EQ(rc, 0) << args[0] << ": " << out;
}

// What a RAR extraction gives of a tree: no links, no zero-length files, and
// only the folders that hold a file.
std::map<std::string, std::string> asRarGivesIt(const std::map<std::string, std::string>& full) {
    std::map<std::string, std::string> kept;
    for (const auto& [path, contents] : full) {
        // Works on the conventions of tree: folder keys end in a slash, and a link has the marker
        // "<link>" as its contents. Folders are dropped here and come back below only if a kept
        // file lies in them.
        if (path.back() == '/' || contents.empty() || contents == "<link>") continue;
        kept[path] = contents;
        // Adds every parent of the file, one for each slash: "a/b/c.txt" gives "a/" and then
        // "a/b/". Parents shared by several files are simply set again.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            kept[path.substr(0, slash + 1)] = "";
    }
    return kept;
}

// Shared ground for the extraction tests. The builders write archives into dir, while sources,
// tool output and unpacked references go to scratch, so a listing of dir shows just the archives
// and what the jobs left beside them. A test builds or copies an archive, calls extract, which
// blocks until the job is over, and then compares the Recorder and the resulting tree with what it
// expects.
class ArchiveExtractionTest : public ::testing::Test {
protected:
    // Runs before the temporary folders are removed with the fixture, so extractor threads are
    // gone by then. The byte limit is set through a free function and not on the fixture; clearing
    // it here keeps it from reaching the next test when a case returns early at an ASSERT.
    void TearDown() override {
        darchive::setByteLimitForTesting(std::nullopt);
        // Extractor threads end right after their outcome.
        support::runUntil([] { return ns::Thread::liveCount() == 0; });
    }

    // A zip made with the extractor's writer; entries from files in a scratch folder.
    std::string makeZip(const std::string& name, const std::vector<Entry>& entries,
                        const std::string& password = "") {
        // Contents go to numbered files in scratch and the stored name is given to the writer
        // separately. That is what allows names such as "../evil.txt" or code page bytes, which
        // could not serve as source paths. Numbering starts at src0 in each call, so a later zip
        // overwrites the sources of an earlier one.
        std::string path = dir.file(name);
        Zolvex writer;
        // An empty password means an unencrypted zip, so this helper can't make a zip encrypted
        // with an empty password.
        EXPECT_TRUE(password.empty() ? writer.CreateZipFile2(path) : writer.CreateZipFile2Password(path, password));
        int i = 0;
        for (const auto& e : entries) {
            std::string source = scratch.file("src" + std::to_string(i++));
            writeFile(source, e.contents);
            EXPECT_TRUE(writer.addFileToZip(source, e.name)) << e.name;
        }
        EXPECT_TRUE(writer.CloseZipFile2());
        return path;
    }

    // An entry for makeTar. Contents are written for the File kind alone, and linkTarget is read
    // for the two link kinds alone.
    struct TarEntry {
        enum Kind { File, Folder, Symlink, Hardlink };
        // The defaults make a short form such as {"zero", ""} an ordinary file, so only folders
        // and links have to name their kind.
        TarEntry(std::string n, std::string c = "", Kind k = File, std::string link = "")
            : name(std::move(n)), contents(std::move(c)), kind(k), linkTarget(std::move(link)) {}
        std::string name;
        std::string contents;
        Kind kind;
        std::string linkTarget;
    };

    // Writes a ustar archive through libarchive. Compression depends on the gzip argument and not
    // on the name, so tests can give a tar any extension, such as "disc.toc" or "packed.gzip", and
    // see whether the extractor still recognises it.
    std::string makeTar(const std::string& name, const std::vector<TarEntry>& entries, bool gzip) {
        std::string path = dir.file(name);
        archive* a = archive_write_new();
        archive_write_set_format_ustar(a);
        if (gzip) archive_write_add_filter_gzip(a);
        EXPECT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
        for (const auto& e : entries) {
            archive_entry* entry = archive_entry_new();
            // Name bytes as they are, as tar writes them in a UTF-8 locale.
            archive_entry_copy_pathname(entry, e.name.c_str());
            // A fixed time lets TarFamiliesExtractByNameOrFallback compare the extracted file's
            // date exactly.
            archive_entry_set_mtime(entry, 1500000000, 0);
            switch (e.kind) {
            case TarEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size must be known before the header is written, because a tar header comes
                // ahead of its data and tells the reader how many bytes follow.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
                break;
            case TarEntry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case TarEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_copy_symlink(entry, e.linkTarget.c_str());
                break;
            // A hard link is a regular file entry that names another path. It gets no size here,
            // and no data is written for it below.
            case TarEntry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_copy_hardlink(entry, e.linkTarget.c_str());
                break;
            }
            archive_entry_set_perm(entry, e.kind == TarEntry::Folder ? 0755 : 0644);
            EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
            if (e.kind == TarEntry::File && !e.contents.empty())
                archive_write_data(a, e.contents.data(), e.contents.size());
            archive_entry_free(entry);
        }
        // Closing writes the end of the archive and flushes the gzip stream. It has to happen
        // before the path is returned, since callers read or extract the file at once.
        archive_write_close(a);
        archive_write_free(a);
        return path;
    }

    // RAR 4 with stored entries: the marker, the archive header, one header per
    // entry (CRC-16 of the header is the low half of its CRC-32), the end block.
    std::string makeRar(const std::string& name, const std::vector<Entry>& entries, std::uint32_t extraFlags = 0) {
        // Appends the low bytes of a number, least significant first, as RAR 4 stores its fields:
        // le(s, 13, 2) adds 0D 00.
        auto le = [](std::string& s, std::uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        // Puts the header checksum in front of a header. It covers the header from its type byte
        // on and not the checksum field itself: a CRC-32 of 0x1234ABCD is stored as CD AB.
        auto block = [&](std::string body) {
            std::uint32_t crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
            std::string out;
            le(out, crc & 0xFFFF, 2);
            return out + body;
        };
        // The length is given because the marker ends in a zero byte, where a plain C string would
        // stop.
        std::string rar("Rar!\x1A\x07\x00", 7);
        std::string main;
        main += '\x73';
        le(main, 0, 2);
        // The header's own size counts its checksum: 2 for the CRC, 1 for the type, 2 for the
        // flags, 2 for this size and 6 reserved make 13. With the 7 bytes of the marker, the first
        // file header starts at offset 20, which MissingRarVolumeIsNamed and the checksum test
        // count on.
        le(main, 13, 2);
        le(main, 0, 6);
        rar += block(main);
        for (const auto& e : entries) {
            bool folder = !e.name.empty() && e.name.back() == '/';
            // RAR 4 tells a folder by its flags and attributes, so the slash that marks it in
            // Entry is not stored.
            std::string stored = folder ? e.name.substr(0, e.name.size() - 1) : e.name;
            std::string h;
            h += '\x74';
            // 0x8000 says that a data size follows in the header. The three bits of 0xE0 are the
            // dictionary size for a file, and all three set mean a directory. Tests add bits of
            // their own through extraFlags, such as 0x04 for encrypted data.
            le(h, (folder ? 0x80E0 : 0x8000) | extraFlags, 2);
            // The fixed fields take 32 bytes with the checksum, and the name follows them. "a.txt"
            // gives 37, so its data starts at 20 + 37 = 57 when it is the first entry.
            le(h, static_cast<std::uint32_t>(32 + stored.size()), 2);
            // Packed and unpacked size are the same number, because the data is stored without
            // compression.
            le(h, static_cast<std::uint32_t>(e.contents.size()), 4);
            le(h, static_cast<std::uint32_t>(e.contents.size()), 4);
            h += '\x00'; // made on DOS
            le(h, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.contents.data()),
                                                   static_cast<uInt>(e.contents.size()))),
               4);
            le(h, 0x50210000, 4); // 2020-01-01 00:00
            h += '\x14';
            h += '\x30'; // stored
            le(h, static_cast<std::uint32_t>(stored.size()), 2);
            // DOS attributes: 0x10 is a directory and 0x20 a file with the archive bit.
            le(h, folder ? 0x10 : 0x20, 4);
            h += stored;
            rar += block(h) + e.contents;
        }
        // The end block never varies, so it is written out with its checksum already in place:
        // CRC, type 7B, flags 0x4000, size 7. It contains zero bytes, hence the explicit length.
        rar += std::string("\xC4\x3D\x7B\x00\x40\x07\x00", 7);
        std::string path = dir.file(name);
        writeFile(path, rar);
        return path;
    }

    // RAR 5 with stored entries: the signature, the main header, a file header per
    // entry (with its data CRC32), the end header.
    std::string makeRar5(const std::string& name, const std::vector<Entry>& entries) {
        // RAR 5 numbers have seven bits in a byte, lowest group first, with the top bit set while
        // more bytes follow: 300 becomes AC 02. The do loop makes sure that 0 still gives one
        // byte.
        auto vint = [](std::uint64_t v) {
            std::string out;
            do {
                unsigned char b = v & 0x7F;
                v >>= 7;
                out += static_cast<char>(v ? (b | 0x80) : b);
            } while (v);
            return out;
        };
        // The size field counts the body alone, but the checksum covers the size field as well. It
        // is therefore taken after the two are joined and then put in front of them.
        auto header = [&](const std::string& body) {
            std::string h = vint(body.size()) + body;
            std::uint32_t crc = crcOf(h);
            std::string out;
            for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
            return out + h;
        };
        std::string rar("Rar!\x1A\x07\x01\x00", 8);
        // Type 1, the main archive header, with no header flags and no archive flags, so a single
        // volume that is not solid.
        rar += header(vint(1) + vint(0) + vint(0));
        for (const auto& e : entries) {
            std::uint32_t crc = crcOf(e.contents);
            std::string crcBytes;
            for (int i = 0; i < 4; ++i) crcBytes += static_cast<char>((crc >> (8 * i)) & 0xFF);
            // Type 2 with a data area; file flags: CRC32 present; stored; made on Windows.
            std::string body = vint(2) + vint(0x02) + vint(e.contents.size()) + vint(0x04) + vint(e.contents.size()) +
                               vint(0x20) + crcBytes + vint(0) + vint(0) + vint(e.name.size()) + e.name;
            // The file's data follows its header and is counted in neither the header's size nor
            // its checksum. It has its own CRC32 inside the header, which is what
            // RarEntryWithDamagedDataFailsItsChecksum relies on.
            rar += header(body) + e.contents;
        }
        rar += header(vint(5) + vint(0) + vint(0));
        std::string path = dir.file(name);
        writeFile(path, rar);
        return path;
    }

    // A folder of files (names as raw bytes; "x/" makes an empty folder) for other tools to pack.
    std::string sourceFolder(const std::string& name, const std::vector<Entry>& entries) {
        std::string root = scratch.file(name);
        fs::create_directories(root);
        for (const auto& e : entries) {
            std::string path = root + "/" + e.name;
            if (e.name.back() == '/') {
                fs::create_directories(path);
                continue;
            }
            // Parents are created as needed, so entries can come in any order and a folder needs
            // an entry of its own only when it is empty.
            fs::create_directories(fs::path(path).parent_path());
            writeFile(path, e.contents);
        }
        return root;
    }

    // Copies of fixture archives in the test folder, where a test may change them.
    std::string fixture(const std::string& name) {
        std::string path = dir.file(name);
        // Some tests ask for the same fixture twice. Overwriting gives them an unaltered copy each
        // time instead of an error.
        fs::copy_file(support::fixturePath("archives/" + name), path, fs::copy_options::overwrite_existing);
        // copy_file takes over the permissions of the source, and fixtures may be read-only, while
        // the damage tests have to write to the copy.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        return path;
    }

    // What bsdtar makes of an archive.
    std::map<std::string, std::string> bsdtarTree(const std::string& archive) {
        // The counter gives each call its own folder, so the trees of two archives can't mix.
        std::string out = scratch.file("bsdtar-" + std::to_string(++references));
        fs::create_directories(out);
        // The UTF-8 locale matters because bsdtar converts entry names to the character set of its
        // locale. If the tool fails, the returned tree may be empty or partial.
        run({"env", "LC_ALL=C.UTF-8", "bsdtar", "-xf", archive, "-C", out});
        return tree(out);
    }

    // Runs one job to its end and returns its record. The main run loop is pumped until the
    // outcome arrives, because the callbacks are delivered on this thread. The reference points
    // into the recorder member, which the next call replaces, so a test must finish with one
    // result before it extracts again. Without a folder argument the extractor picks the
    // destination itself.
    Recorder& extract(const std::string& archive, const std::optional<std::string>& password = std::nullopt,
                      const std::optional<std::string>& folder = std::nullopt) {
        recorder = std::make_shared<Recorder>();
        DArchive::processWithPath(archive, folder, recorder, password);
        EXPECT_TRUE(support::runUntil([this] { return recorder->completions > 0; }, extractionWait)) << archive;
        support::runUntil([] { return ns::Thread::liveCount() == 0; });
        // One more turn of the loop after the threads have ended lets a surplus completion arrive
        // before the count is checked against 1.
        support::spin();
        EXPECT_EQ(recorder->completions, 1);
        return *recorder;
    }

    support::TempDir dir{"archive-test"};
    support::TempDir scratch{"archive-src"};
    // Real seconds an extraction may take before the case fails as hung.
    double extractionWait = 55;
    int references = 0;
    // Shared with the running job, and replaced for each extraction so that no values carry over
    // from the previous one.
    std::shared_ptr<Recorder> recorder;
};

// The general message for a damaged or unreadable archive and for a wrong zip password. A missing
// password, a wrong RAR password and a full disk have messages of their own, and many tests check
// that these are not confused with it.
const std::string kCantExtract = "Can't extract file";

TEST_F(ArchiveExtractionTest, ZipExtractsFilesFoldersAndDatesIntoFolderBesideIt) {
    std::string big(300 * 1024, '\0');
    // The pattern repeats every 251 bytes. As 251 is prime, the period never lines up with a
    // buffer size that is a power of two, so a block that is lost, repeated or swapped changes the
    // contents.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    std::string zip = makeZip("photos.zip", {{"a.txt", "alpha"},
                                             {"sub/b.txt", "beta"},
                                             {"win\\c.txt", "gamma"},
                                             {"empty/", ""},
                                             {"big.bin", big},
                                             {"zero.txt", ""}});
    struct stat src {};
    // src0 is the source of a.txt. Its date is taken here because another makeZip call would write
    // the file anew.
    ASSERT_EQ(::stat(scratch.file("src0").c_str(), &src), 0);

    Recorder& r = extract(zip);
    ASSERT_TRUE(r.success) << r.message.value_or("");
    EXPECT_FALSE(r.message);
    // No folder was given, so the destination is the archive's path without its extension. The
    // expected tree also shows that a backslash in a stored name counts as a separator:
    // "win\c.txt" arrives as "win/c.txt".
    EXPECT_EQ(r.folder, dir.file("photos"));
    std::map<std::string, std::string> expected{{"a.txt", "alpha"}, {"sub/", ""},   {"sub/b.txt", "beta"},
                                                {"win/", ""},       {"win/c.txt", "gamma"}, {"empty/", ""},
                                                {"big.bin", big},   {"zero.txt", ""}};
    EXPECT_EQ(tree(r.folder), expected);
    EXPECT_EQ(readFile(zip).empty(), false);

    // Zip dates have two-second steps.
    struct stat out {};
    ASSERT_EQ(::stat((r.folder + "/a.txt").c_str(), &out), 0);
    EXPECT_LE(std::abs(static_cast<long>(out.st_mtime - src.st_mtime)), 2);

    ASSERT_FALSE(r.progressValues.empty());
    // Progress must rise strictly, so repeated values are not reported. The limit of 210 below
    // bounds the number of callbacks sent to the main thread for one job.
    for (std::size_t i = 1; i < r.progressValues.size(); ++i) EXPECT_GT(r.progressValues[i], r.progressValues[i - 1]);
    EXPECT_LE(r.progressValues.back(), 1.0);
    EXPECT_LT(r.progressValues.size(), 210u);
}

TEST_F(ArchiveExtractionTest, NameClashGivesNumberedFolder) {
    std::string zip = makeZip("music.zip", {{"song.txt", "la"}});
    // A folder of that name already exists and holds a file. The job has to go to "music (1)" and
    // must neither merge into it nor replace it.
    fs::create_directory(dir.file("music"));
    writeFile(dir.file("music/keep.txt"), "mine");

    Recorder& first = extract(zip);
    ASSERT_TRUE(first.success);
    EXPECT_EQ(first.folder, dir.file("music (1)"));
    Recorder& second = extract(zip);
    ASSERT_TRUE(second.success);
    // The first job's folder is still there, so the number moves on to 2.
    EXPECT_EQ(second.folder, dir.file("music (2)"));
    EXPECT_EQ(tree(dir.file("music")), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
    EXPECT_EQ(tree(dir.file("music (2)")), (std::map<std::string, std::string>{{"song.txt", "la"}}));
}

TEST_F(ArchiveExtractionTest, ArchiveWithoutExtensionIsNeverItsOwnDestination) {
    // With no extension to remove, the usual destination would be the path of the archive itself.
    // The test leaves open which name is chosen instead and asks only that it differs and that the
    // archive keeps its bytes.
    std::string zip = makeZip("bundle", {{"x.txt", "x"}});
    std::string before = readFile(zip);
    Recorder& r = extract(zip);
    ASSERT_TRUE(r.success);
    EXPECT_NE(r.folder, zip);
    EXPECT_EQ(readFile(zip), before);
    EXPECT_EQ(tree(r.folder), (std::map<std::string, std::string>{{"x.txt", "x"}}));
}

TEST_F(ArchiveExtractionTest, ZipPasswords) {
    std::string secret = makeZip("secret.zip", {{"doc.txt", std::string(5000, 'd')}, {"s/n.txt", "note"}}, "open sesame");
    std::string before = readFile(secret);
    // The one fixed path is used for all three attempts. If a refused job left this folder behind,
    // the successful one would land in "secret (1)" and the comparison below would fail.
    std::string folder = dir.file("secret");

    Recorder& none = extract(secret);
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, std::optional<std::string>("Need password"));
    EXPECT_FALSE(fs::exists(folder));

    // For a zip, a wrong password gives the general message, unlike RAR, where it has one of its
    // own.
    Recorder& wrong = extract(secret, std::string("sesame"));
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.message, std::optional<std::string>(kCantExtract));
    EXPECT_FALSE(fs::exists(folder)) << "no partial folder after a wrong password";

    Recorder& right = extract(secret, std::string("open sesame"));
    ASSERT_TRUE(right.success) << right.message.value_or("");
    EXPECT_EQ(tree(folder), (std::map<std::string, std::string>{
                                {"doc.txt", std::string(5000, 'd')}, {"s/", ""}, {"s/n.txt", "note"}}));
    EXPECT_EQ(readFile(secret), before);

    // A password given for an open zip does no harm.
    std::string open = makeZip("open.zip", {{"o.txt", "o"}});
    Recorder& harmless = extract(open, std::string("unused"));
    ASSERT_TRUE(harmless.success);
    EXPECT_EQ(tree(harmless.folder), (std::map<std::string, std::string>{{"o.txt", "o"}}));
}

TEST_F(ArchiveExtractionTest, TarFamiliesExtractByNameOrFallback) {
    std::vector<TarEntry> entries{{"docs/", "", TarEntry::Folder},
                                  {"docs/readme.txt", "read me"},
                                  {"top.txt", std::string(100000, 't')},
                                  {"zero", ""}};
    std::map<std::string, std::string> expected{
        {"docs/", ""}, {"docs/readme.txt", "read me"}, {"top.txt", std::string(100000, 't')}, {"zero", ""}};
    // The names test recognition as well as unpacking: "disc.toc" has no archive extension that
    // fits, and only the last extension is removed for the folder, so "packed.tar.gz" unpacks to
    // "packed.tar".
    struct Case {
        const char* name;
        bool gzip;
        const char* folder;
    } cases[] = {
        {"plain.tar", false, "plain"},
        {"disc.toc", false, "disc"},
        {"packed.tar.gz", true, "packed.tar"}, // zip, then RAR, then tar
        {"packed.gzip", true, "packed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tar = makeTar(c.name, entries, c.gzip);
        Recorder& r = extract(tar);
        ASSERT_TRUE(r.success) << r.message.value_or("");
        EXPECT_EQ(r.folder, dir.file(c.folder));
        EXPECT_EQ(tree(r.folder), expected);
        struct stat st {};
        ASSERT_EQ(::stat((r.folder + "/docs/readme.txt").c_str(), &st), 0);
        // Tar stores whole seconds, so the date must match exactly, where the zip test allows two
        // seconds.
        EXPECT_EQ(st.st_mtime, 1500000000);
    }
}

TEST_F(ArchiveExtractionTest, EntriesThatLeaveTheFolderArePassedOver) {
    // The archives lie one level down, so that an entry which climbs out lands inside the test's
    // own temporary folder, where the loop at the end looks for it.
    fs::create_directory(dir.file("inside"));
    // "a/../../evil2.txt" first enters a folder and then leaves by two levels, and "..\evil3.txt"
    // climbs with a backslash. The expected tree has no "a/", so an entry that is passed over
    // doesn't create its parent either.
    std::vector<Entry> zipEntries{{"ok.txt", "fine"},          {"../evil.txt", "x"},      {"/abs-evil.txt", "x"},
                                  {"a/../../evil2.txt", "x"}, {"..\\evil3.txt", "x"},    {"./dot/kept.txt", "kept"}};
    std::map<std::string, std::string> expected{{"ok.txt", "fine"}, {"dot/", ""}, {"dot/kept.txt", "kept"}};

    std::string zip = makeZip("inside/bad.zip", zipEntries);
    Recorder& z = extract(zip);
    ASSERT_TRUE(z.success) << z.message.value_or("");
    EXPECT_EQ(tree(z.folder), expected);

    std::string tar = makeTar("inside/bad.tar",
                              {{"ok.txt", "fine"},
                               {"../evil.txt", "x"},
                               {"/abs-evil.txt", "x"},
                               {"./dot/kept.txt", "kept"},
                               {"up", "", TarEntry::Symlink, "../.."},
                               {"up/evil4.txt", "through the link"},
                               {"passwd", "", TarEntry::Symlink, "/etc/passwd"},
                               {"hard", "", TarEntry::Hardlink, "/etc/passwd"}},
                              false);
    Recorder& t = extract(tar);
    ASSERT_TRUE(t.success) << t.message.value_or("");
    auto tarExpected = expected;
    // The link "up" is not created, so the entry below it gets an ordinary folder of that name and
    // stays inside. Had the link been made, "../.." would lead from inside/<folder> to the top of
    // dir, and evil4.txt would appear there.
    tarExpected["up/"] = "";
    tarExpected["up/evil4.txt"] = "through the link";
    EXPECT_EQ(tree(t.folder), tarExpected);

    std::string rar = makeRar("inside/bad.rar", {{"ok.txt", "fine"}, {"../evil.txt", "x"}, {"./dot/kept.txt", "kept"}});
    Recorder& r = extract(rar);
    ASSERT_TRUE(r.success) << r.message.value_or("");
    EXPECT_EQ(tree(r.folder), expected);

    // Nothing landed beside the archives or above them.
    for (const char* evil : {"evil.txt", "evil2.txt", "evil3.txt", "evil4.txt", "inside/evil.txt",
                             "inside/evil2.txt", "inside/evil3.txt"})
        EXPECT_FALSE(fs::exists(dir.file(evil))) << evil;
    EXPECT_FALSE(fs::exists("/abs-evil.txt"));
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / "evil4.txt"));
}

TEST_F(ArchiveExtractionTest, DamagedArchivesFailCleanlyAndStayUntouched) {
    std::string payload(200000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 31 + i / 7) % 256);
    std::string zip = makeZip("whole.zip", {{"a.bin", payload}, {"b.bin", payload}});
    std::string tgz = makeTar("whole.tar.gz", {{"a.bin", payload}, {"b.bin", payload}}, true);
    std::string tar = makeTar("whole.tar", {{"a.bin", payload}, {"b.bin", payload}}, false);
    std::string rar = makeRar("whole.rar", {{"a.bin", payload}, {"b.bin", payload}});
    // Each case breaks a different part. Taking 30 bytes off a zip removes the 22-byte end record
    // and the end of the directory before it. In the tar a file takes 512 + 200192 = 200704 bytes,
    // so a cut at 250000 falls in the data of the second. The RAR loses its 7-byte end block and
    // 99993 bytes of the second entry.
    struct Case {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"cut.zip", readFile(zip).substr(0, readFile(zip).size() / 2)},
        {"tail.zip", readFile(zip).substr(0, readFile(zip).size() - 30)},
        {"cut.tgz", readFile(tgz).substr(0, readFile(tgz).size() / 2)},
        {"cut.tar", readFile(tar).substr(0, 250000)},
        {"cut.rar", readFile(rar).substr(0, readFile(rar).size() - 100000)},
        {"noise.rar", std::string(4096, '\x5A')},
        {"empty.zip", ""},
        {"text.cbz", "just some text, not an archive\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        writeFile(path, c.bytes);
        Recorder& r = extract(path);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, std::optional<std::string>(kCantExtract));
        // The recorder holds the intended destination for a failed job too. It must not exist even
        // when the first file had been unpacked completely.
        EXPECT_FALSE(fs::exists(r.folder)) << r.folder;
        EXPECT_EQ(readFile(path), c.bytes);
    }
}

TEST_F(ArchiveExtractionTest, FlippedByteInZipIsCaught) {
    std::string zip = makeZip("flip.zip", {{"a.txt", std::string(4000, 'a')}});
    std::string bytes = readFile(zip);
    // Inside the compressed data of the first entry (after its 30-byte header and name).
    bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
    writeFile(zip, bytes);
    Recorder& r = extract(zip);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(fs::exists(dir.file("flip")));
}

TEST_F(ArchiveExtractionTest, NonASCIINamesAreDecoded) {
    const std::string cyrillic = "Привет мир.txt";
    const std::string folderName = "Документы/отчёт.txt";
    std::map<std::string, std::string> expected{
        {cyrillic, "1"}, {"Документы/", ""}, {folderName, "2"}, {"naïve café.txt", "3"}};

    std::string utf8 = makeZip("utf8.zip", {{cyrillic, "1"}, {folderName, "2"}, {"naïve café.txt", "3"}});
    Recorder& u = extract(utf8);
    ASSERT_TRUE(u.success);
    EXPECT_EQ(tree(u.folder), expected);

    // The third name is left out because neither CP866 nor CP1251 has the letters ï and é.
    std::map<std::string, std::string> legacyExpected{{cyrillic, "1"}, {"Документы/", ""}, {folderName, "2"}};
    for (const char* charset : {"CP866", "CP1251"}) {
        SCOPED_TRACE(charset);
        std::string zip = makeZip(std::string("legacy-") + charset + ".zip",
                                  {{toCodePage(cyrillic, charset), "1"}, {toCodePage(folderName, charset), "2"}});
        Recorder& l = extract(zip);
        ASSERT_TRUE(l.success);
        EXPECT_EQ(tree(l.folder), legacyExpected);
    }

    std::string tar = makeTar("utf8.tar", {{cyrillic, "1"}, {folderName, "2"}, {"naïve café.txt", "3"}}, false);
    Recorder& t = extract(tar);
    ASSERT_TRUE(t.success);
    EXPECT_EQ(tree(t.folder), expected);

    // The hand-made RAR 4 headers carry no Unicode name, only bytes, so the reader has to find the
    // code page itself.
    std::string rar = makeRar("dos.rar", {{toCodePage(cyrillic, "CP866"), "1"}, {toCodePage(folderName, "CP866"), "2"}});
    Recorder& r = extract(rar);
    ASSERT_TRUE(r.success) << r.message.value_or("");
    EXPECT_EQ(tree(r.folder), legacyExpected);
}

TEST(ArchiveNames, DecodingFindsDOSCyrillicWhereTheDetectorHasNothing) {
    // Not UTF-8, and the detector proposes nothing for it.
    std::string bytes = "\x81\x8D\x8F\x90\x9D";
    // In CP866 the bytes 81, 8D, 8F, 90 and 9D are the letters Б, Н, П, Р and Э. They are also
    // exactly the five bytes to which Windows-1252 assigns no character.
    EXPECT_EQ(RarArchive::stringWithCString(bytes), "БНПРЭ");
    // Asked after the decoding above, which is the call whose code page is expected here.
    EXPECT_EQ(RarArchive::rusEncoding(), "CP866");
    EXPECT_EQ(Zolvex::stringWithCString("plain.txt"), "plain.txt");
    // Zip names are weighed against the same code pages: no Latin-1 control characters.
    EXPECT_EQ(Zolvex::stringWithCString(bytes), "БНПРЭ");
}

TEST(ArchiveNames, NoDecodedNameHoldsAControlCharacter) {
    // Looks for control characters in UTF-8 bytes. The C0 range and DEL are single bytes, while
    // the C1 range takes two bytes and needs a look at the next one, with a bound check at the end
    // of the string.
    auto controls = [](const std::string& utf8) {
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x20 || c == 0x7F) return true;
            // C1 controls are U+0080..U+009F: C2 80..C2 9F.
            if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) return true;
        }
        return false;
    };
    for (int first = 1; first < 256; ++first) {
        // The second byte runs through 0x80 to 0x9F, which Latin-1 would read as control
        // characters: first = 65 gives "A" and 0x81. For values of first below 32 the name itself
        // starts with a control byte, which must not come through either. Zero is left out of the
        // loop.
        std::string bytes = {static_cast<char>(first), static_cast<char>(0x80 + first % 32), 'x', '.', 't'};
        for (bool cyrillic : {false, true}) {
            std::string name = darchive::decodeName(bytes, cyrillic);
            EXPECT_FALSE(controls(name)) << first << " " << cyrillic << " " << name;
        }
    }
}

TEST(ArchiveNames, SafeRelativePaths) {
    // An empty optional means the name is refused. Empty parts, "." and a trailing slash are
    // dropped, and a name with nothing left, such as "./", is refused. A ".." counts only as a
    // whole part: it is refused even in "a/../x", which would stay inside, while "a..b/..c"
    // passes.
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    } cases[] = {
        {"a/b.txt", "a/b.txt"},   {"./a//b.txt", "a/b.txt"}, {"a/./b/", "a/b"}, {"../x", std::nullopt},
        {"a/../x", std::nullopt}, {"/etc/x", std::nullopt},  {"..", std::nullopt}, {"", std::nullopt},
        {"./", std::nullopt},     {"a..b/..c", "a..b/..c"},
    };
    for (const auto& c : cases) EXPECT_EQ(darchive::safeRelativePath(c.name), c.expected) << c.name;
}

TEST_F(ArchiveExtractionTest, RarExtractsAndIsFoundBehindOtherExtensions) {
    std::vector<Entry> entries{{"list/", ""}, {"list/one.txt", "first"}, {"two.txt", std::string(9000, '2')},
                               {"nothing.txt", ""}, {"hollow/", ""}};
    // Empty folders and zero-length files of a RAR are not made.
    std::map<std::string, std::string> expected{
        {"list/", ""}, {"list/one.txt", "first"}, {"two.txt", std::string(9000, '2')}};
    // The last two names promise another format, so the content has to decide. "comic.rar" and
    // "comic.cbr" share one base name, which is why the folder is taken from the result and not
    // spelled out.
    for (const char* name : {"comic.rar", "comic.cbr", "really-rar.zip", "really-rar.tar"}) {
        SCOPED_TRACE(name);
        std::string rar = makeRar(name, entries);
        Recorder& r = extract(rar);
        ASSERT_TRUE(r.success) << r.message.value_or("");
        EXPECT_EQ(tree(r.folder), expected);
        ASSERT_FALSE(r.progressValues.empty());
        EXPECT_NEAR(r.progressValues.back(), 1.0, 0.01);
    }
}

TEST_F(ArchiveExtractionTest, EncryptedRarWithoutAPasswordAsksForOne) {
    // Header flag 0x04: the entry's data is encrypted.
    std::string rar = makeRar("locked.rar", {{"secret.txt", "not really encrypted"}}, 0x04);
    Recorder& none = extract(rar);
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, std::optional<std::string>("Need password"));
    EXPECT_FALSE(fs::exists(none.folder));

    // Data that does not decrypt with the password is refused as a wrong password.
    Recorder& given = extract(rar, std::string("pw"));
    EXPECT_FALSE(given.success);
    // The exact message is asked for only where the decryption tools are present. Without them,
    // the test still requires that the job does not end with the general message.
    if (rarcrypt::available()) {
        EXPECT_EQ(given.message, std::optional<std::string>(RarArchive::wrongPasswordMessage()));
    }
    EXPECT_NE(given.message, std::optional<std::string>(kCantExtract));
    EXPECT_FALSE(fs::exists(given.folder));
}

TEST_F(ArchiveExtractionTest, MissingRarVolumeIsNamed) {
    // A set's first part: the volume flag set, the entry going on into part 2.
    std::string rar = readFile(makeRar("set.part1.rar", {{"movie.bin", std::string(4000, 'm')}}));
    // Offset 10 is the low byte of the archive header's flags: 7 bytes of marker, 2 of checksum
    // and 1 of type come before it.
    rar[10] = static_cast<char>(rar[10] | 0x01);
    // The checksum is taken after the flag is changed, or the header would count as damaged. It
    // covers 11 bytes, which is the 13 of the header without the checksum field.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(rar.data() + 9), 11));
    rar[7] = static_cast<char>(crc & 0xFF);
    rar[8] = static_cast<char>((crc >> 8) & 0xFF);
    // Mark the file header as continued in the next volume and drop the end block.
    std::size_t file = 20;
    rar[file + 3] = static_cast<char>(rar[file + 3] | 0x02);
    // "movie.bin" has 9 letters, so the size is 32 + 9 = 41, and the checksum below covers the 39
    // bytes after its own field.
    std::size_t headerSize = static_cast<unsigned char>(rar[file + 5]) | (static_cast<unsigned char>(rar[file + 6]) << 8);
    crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(rar.data() + file + 2), static_cast<uInt>(headerSize - 2)));
    rar[file] = static_cast<char>(crc & 0xFF);
    rar[file + 1] = static_cast<char>((crc >> 8) & 0xFF);
    // Leaves half of the 4000 data bytes and cuts off the rest together with the end block, giving
    // 20 + 41 + 2000 = 2061 bytes.
    rar.resize(file + headerSize + 2000);
    writeFile(dir.file("set.part1.rar"), rar);

    Recorder& r = extract(dir.file("set.part1.rar"));
    EXPECT_FALSE(r.success);
    // The missing name is derived from the first part's name by counting up its number.
    EXPECT_EQ(r.message, std::optional<std::string>("Volume not found.\n set.part2.rar"));
    EXPECT_FALSE(fs::exists(r.folder));
}

TEST_F(ArchiveExtractionTest, ByteLimitStopsOversizedArchives) {
    darchive::setByteLimitForTesting(1000);
    // Far above the limit of 1000 bytes, yet small enough that the check on expansion doesn't step
    // in: EntriesExpandingTooFarStopTheJob shows 4 MiB of zeros passing it.
    std::string zeros(50000, '\0');
    std::string zip = makeZip("bomb.zip", {{"zeros.bin", zeros}});
    std::string tgz = makeTar("bomb.tar.gz", {{"zeros.bin", zeros}}, true);
    std::string rar = makeRar("bomb.rar", {{"zeros.bin", zeros}});
    for (const auto& path : {zip, tgz, rar}) {
        SCOPED_TRACE(path);
        Recorder& r = extract(path);
        EXPECT_FALSE(r.success);
        // The limit is the disk's free space: more than fits is a full disk, not a bad archive.
        EXPECT_EQ(r.message, std::optional<std::string>(darchive::diskFullMessage()));
        EXPECT_FALSE(fs::exists(r.folder));
    }
    darchive::setByteLimitForTesting(std::nullopt);
    // The same zip that was just refused now unpacks, so it was the limit and not the archive that
    // stopped it.
    Recorder& ok = extract(zip);
    EXPECT_TRUE(ok.success);
}

TEST_F(ArchiveExtractionTest, AFullDiskIsNamedAndLeavesNothingBehind) {
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) % 253);
    std::string zip = makeZip("full.zip", {{"a.bin", data}, {"b.bin", data}});
    std::string tar = makeTar("full.tar", {{"a.bin", data}, {"b.bin", data}}, false);
    std::string rar = makeRar("full.rar", {{"a.bin", data}, {"b.bin", data}});
    // A full disk and an exhausted quota are different error codes, and both must lead to the
    // message about a full disk.
    for (int err : {ENOSPC, EDQUOT}) {
        for (const auto& path : {zip, tar, rar}) {
            SCOPED_TRACE(path + " " + std::to_string(err));
            // The disk fills up in the middle of the second file.
            darchive::failWritesForTesting(err, data.size() + 1000);
            Recorder& r = extract(path);
            // Cleared straight after the job, before any check, so that the simulated error can't
            // affect the next extraction.
            darchive::failWritesForTesting(std::nullopt);
            EXPECT_FALSE(r.success);
            EXPECT_EQ(r.message, std::optional<std::string>(darchive::diskFullMessage()));
            EXPECT_FALSE(fs::exists(r.folder));
        }
    }
    // Any other write error stays a failed extraction.
    darchive::failWritesForTesting(EIO, 10);
    // The same hook with another error code, after only 10 bytes. It shows that the message about
    // a full disk depends on the code and not on the mere fact of a failed write.
    Recorder& io = extract(zip);
    darchive::failWritesForTesting(std::nullopt);
    EXPECT_EQ(io.message, std::optional<std::string>(kCantExtract));
    // Jobs unpack into a working folder with this suffix. None may remain after all the failures
    // above.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(ns::strings::hasSuffix(e.path().filename().string(), ".extracting")) << e.path();
}

// Runs only as the child of ArchiveExtractionTest.KilledExtractionLeavesNoTruncatedFile.
TEST(ArchiveKillChild, Extract) {
    // The parent passes its settings through the environment. In an ordinary run of the test
    // program they are not set, and the test skips itself.
    const char* archive = std::getenv("TROVANE_ARCHIVE_CHILD_ARCHIVE");
    const char* folder = std::getenv("TROVANE_ARCHIVE_CHILD_FOLDER");
    if (!archive || !folder) GTEST_SKIP() << "run by ArchiveExtractionTest.KilledExtractionLeavesNoTruncatedFile";
    // Makes the extraction stop writing once it reaches the given number of bytes, so that the
    // parent can kill this process at a known point within the file.
    darchive::holdWritesForTesting(std::stoull(std::getenv("TROVANE_ARCHIVE_CHILD_HOLD")));
    auto recorder = std::make_shared<Recorder>();
    DArchive::processWithPath(archive, std::string(folder), recorder);
    // The condition never becomes true. The loop keeps the process alive until it is killed, and
    // the 600 seconds only bound how long it lingers if that never happens.
    support::runUntil([] { return false; }, 600);
    FAIL() << "not killed";
}

TEST_F(ArchiveExtractionTest, KilledExtractionLeavesNoTruncatedFile) {
    // Four times the 500000 bytes at which the child holds, so the file is plainly incomplete when
    // the process dies.
    std::string data(2000000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7) % 251);
    std::string zip = makeZip("movie.zip", {{"movie.bin", data}});
    std::string folder = dir.file("movie");
    pid_t pid = support::spawnTestChild("ArchiveKillChild.Extract", {"TROVANE_ARCHIVE_CHILD_ARCHIVE=" + zip,
                                                                    "TROVANE_ARCHIVE_CHILD_FOLDER=" + folder,
                                                                    "TROVANE_ARCHIVE_CHILD_HOLD=500000"});
    ASSERT_GE(pid, 0);
    // The child holds in the middle of the file.
    auto working = [&]() -> std::string {
        // The child changes the folder while it is being listed, and movie.bin may not exist yet,
        // so errors are collected instead of thrown. On an error file_size returns the largest
        // possible number, which would pass the size test; that is why the condition also asks for
        // no error. The threshold of 400000 lies below the hold at 500000, so the last write need
        // not end exactly there.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path(), ec))
            if (ns::strings::hasSuffix(e.path().filename().string(), ".extracting") &&
                fs::file_size(e.path() / "movie.bin", ec) >= 400000 && !ec)
                return e.path().string();
        return "";
    };
    bool reached = support::runUntil([&] { return !working().empty(); }, 60);
    std::string left = working();
    // The child is killed before the check on reached. The other way round, a failed check would
    // leave the test and the child would go on running.
    ASSERT_TRUE(support::killChild(pid));
    ASSERT_TRUE(reached) << "the child did not start writing";
    EXPECT_FALSE(fs::exists(folder)) << "a partial tree under the final name";
    // The working folder has a hidden name beside the destination. The final name appears only for
    // a complete tree.
    EXPECT_EQ(fs::path(left).filename().string().front(), '.');
    EXPECT_LT(fs::file_size(left + "/movie.bin"), data.size());

    // The next extraction beside it sweeps the dead job's folder and unpacks whole.
    Recorder& again = extract(zip, std::nullopt, folder);
    ASSERT_TRUE(again.success) << again.message.value_or("");
    EXPECT_EQ(readFile(folder + "/movie.bin"), data);
    EXPECT_FALSE(fs::exists(left));
}

} // namespace

namespace {

TEST_F(ArchiveExtractionTest, RealRarArchivesExtractAsBsdtarReadsThem) {
    struct Case {
        const char* name;
        std::vector<std::string> files; // the fixture's name first
    } cases[] = {
        {"stored RAR 4 with a link and an empty folder", {"read_format_rar.rar"}},
        {"compressed RAR 4", {"read_format_rar_compress_normal.rar"}},
        {"RAR 4 with Unicode names", {"read_format_rar_unicode.rar"}},
        {"RAR 4 without its end block", {"read_format_rar_noeof.rar"}},
        {"compressed RAR 5", {"read_format_rar5_compressed.rar"}},
        {"solid RAR 5", {"read_format_rar5_multiple_files_solid.rar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = fixture(c.files[0]);
        // bsdtar serves as an independent reader of the same archive. Its tree is reduced to what
        // the extractor is meant to give for a RAR, without links, empty files or empty folders.
        auto expected = asRarGivesIt(bsdtarTree(archive));
        // If bsdtar gave nothing, an empty result of the extractor would match it and the
        // comparison would prove nothing.
        ASSERT_FALSE(expected.empty());
        Recorder& r = extract(archive);
        ASSERT_TRUE(r.success) << r.message.value_or("");
        EXPECT_EQ(tree(r.folder), expected);
    }
    // The Unicode names, spelled out.
    Recorder& u = extract(fixture("read_format_rar_unicode.rar"));
    ASSERT_TRUE(u.success);
    EXPECT_EQ(readFile(u.folder + "/表だよ/漢字長いファイル名long-filename-in-漢字.txt").size(), 5u);
    EXPECT_EQ(readFile(u.folder + "/abcdefghijklmnopqrsテスト.txt").size(), 16u);
}

TEST_F(ArchiveExtractionTest, RealRarVolumeSetsExtractWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> volumes;
        // Keyed by path within the archive. Sizes and checksums are fixed here, so this test needs
        // no second tool to read the volumes.
        std::map<std::string, std::pair<std::size_t, std::uint32_t>> files; // size and CRC32
    } cases[] = {
        {"RAR 4, stored",
         {"rar_multivolume_single_file.part1.rar", "rar_multivolume_single_file.part2.rar",
          "rar_multivolume_single_file.part3.rar"},
         {{"LibarchiveAddingTest.html", {20111, 0x5e05a663}}}},
        {"RAR 5, compressed",
         {"read_format_rar5_multiarchive.part01.rar", "read_format_rar5_multiarchive.part02.rar",
          "read_format_rar5_multiarchive.part03.rar", "read_format_rar5_multiarchive.part04.rar",
          "read_format_rar5_multiarchive.part05.rar", "read_format_rar5_multiarchive.part06.rar",
          "read_format_rar5_multiarchive.part07.rar", "read_format_rar5_multiarchive.part08.rar"},
         {{"home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test", {144608, 0x35277473}},
          {"home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test", {365672, 0xe59665f8}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All volumes have to lie beside each other first, because only the path of the first is
        // passed to the job.
        for (const auto& v : c.volumes) fixture(v);
        Recorder& r = extract(dir.file(c.volumes[0]));
        ASSERT_TRUE(r.success) << r.message.value_or("");
        for (const auto& [name, sizeAndCrc] : c.files) {
            std::string data = readFile(r.folder + "/" + name);
            EXPECT_EQ(data.size(), sizeAndCrc.first) << name;
            EXPECT_EQ(crcOf(data), sizeAndCrc.second) << name;
        }
        EXPECT_NEAR(r.progressValues.back(), 1.0, 0.01);

        // Without its second volume the set names the one missing.
        fs::remove(dir.file(c.volumes[1]));
        Recorder& missing = extract(dir.file(c.volumes[0]));
        EXPECT_FALSE(missing.success);
        EXPECT_EQ(missing.message, std::optional<std::string>("Volume not found.\n " + c.volumes[1]));
        EXPECT_FALSE(fs::exists(missing.folder));
    }
}

// A RAR 5 archive without its file blocks from index drop on (0-based, file blocks only).
std::string rar5WithoutFilesFrom(const std::string& rar, int drop) {
    // Reads a RAR 5 number at the given position and moves the position past it; makeRar5 has the
    // writing side. The reads below must therefore follow the order of the fields.
    auto vint = [&](std::size_t& at) {
        std::uint64_t v = 0;
        for (int shift = 0; at < rar.size(); shift += 7) {
            unsigned char b = static_cast<unsigned char>(rar[at++]);
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    };
    // The 8-byte signature comes before the first block and is kept in any case.
    std::string out = rar.substr(0, 8);
    int files = 0;
    for (std::size_t at = 8; at < rar.size();) {
        std::size_t start = at;
        at += 4; // header CRC
        std::uint64_t headerSize = vint(at);
        // The header size counts from here, after the size field itself, so the end of the block
        // is measured from this position.
        std::size_t body = at;
        std::uint64_t type = vint(at);
        std::uint64_t flags = vint(at);
        // Flag 0x01 means that the size of an extra area comes next. Its value isn't needed, since
        // the area is within the header size, but it has to be read to reach the data size behind
        // it.
        if (flags & 0x01) vint(at);
        std::uint64_t dataSize = (flags & 0x02) ? vint(at) : 0;
        std::size_t end = body + headerSize + dataSize;
        // The file counter goes up only for blocks of type 2, as the left side of the condition
        // decides first. With drop = 3, files 0, 1 and 2 stay. Blocks are copied unchanged, so
        // their checksums remain valid.
        if (type != 2 || files++ < drop) out += rar.substr(start, end - start);
        at = end;
    }
    return out;
}

TEST_F(ArchiveExtractionTest, EncryptedRarArchivesAreDecryptedWithTheirPassword) {
    if (!rarcrypt::available()) GTEST_SKIP() << "unar and lsar are not installed";
    const std::string plain = "This is from ";
    // b.txt is encrypted with "password", d.txt with "password2": one password opens the first three.
    std::string full = fixture("read_format_rar5_encrypted.rar");
    std::string three = dir.file("three.rar");
    writeFile(three, rar5WithoutFilesFrom(readFile(full), 3));

    Recorder& none = extract(three);
    EXPECT_EQ(none.message, std::optional<std::string>("Need password"));

    Recorder& right = extract(three, std::string("password"));
    ASSERT_TRUE(right.success) << right.message.value_or("");
    EXPECT_EQ(tree(right.folder), (std::map<std::string, std::string>{
                                      {"a.txt", plain + "a.txt"}, {"b.txt", plain + "b.txt"}, {"c.txt", plain + "c.txt"}}));
    ASSERT_FALSE(right.progressValues.empty());
    EXPECT_NEAR(right.progressValues.back(), 1.0, 0.01);

    // The password reaches an outside program, so the list includes text that a shell would run
    // and text that looks like an option. Each must count as just a wrong password. The last case
    // has the right password for part of the archive, and the job still fails as a whole.
    struct Case {
        const char* what;
        std::string archive;
        std::string password;
    } refused[] = {
        {"a wrong password", three, "passwort"},
        {"shell syntax is only a wrong password", three, "$(touch pwned); `touch pwned2` 'x\" -f"},
        {"a password that looks like an option", three, "-o"},
        {"the right password for some entries only", full, "password"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Recorder& r = extract(c.archive, c.password);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, std::optional<std::string>(RarArchive::wrongPasswordMessage()));
        EXPECT_NE(r.message, std::optional<std::string>(kCantExtract));
        EXPECT_FALSE(fs::exists(r.folder));
    }
    // Relative paths, because a shell started by the extraction would have created these files in
    // the current folder.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
    // Nothing of a refused job is left beside the destination.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(ns::strings::hasSuffix(e.path().filename().string(), ".extracting")) << e.path();
}

TEST_F(ArchiveExtractionTest, EncryptedRealRarArchivesAskForTheirPassword) {
    for (const char* name : {"read_format_rar_encryption_data.rar", "read_format_rar_encryption_header.rar",
                             "read_format_rar5_encrypted.rar"}) {
        SCOPED_TRACE(name);
        std::string archive = fixture(name);
        Recorder& none = extract(archive);
        EXPECT_FALSE(none.success);
        EXPECT_EQ(none.message, std::optional<std::string>("Need password"));
        EXPECT_FALSE(fs::exists(none.folder));
        // Never the bare message after the tar and zip readers were tried in vain.
        Recorder& wrong = extract(archive, std::string("wrong one"));
        EXPECT_FALSE(wrong.success);
        if (rarcrypt::available()) {
            EXPECT_EQ(wrong.message, std::optional<std::string>(RarArchive::wrongPasswordMessage()));
        }
        EXPECT_NE(wrong.message, std::optional<std::string>(kCantExtract));
        EXPECT_FALSE(fs::exists(wrong.folder));
    }
}

TEST_F(ArchiveExtractionTest, RarEntryWithDamagedDataFailsItsChecksum) {
    const std::string text = "stored entries are checked by their CRC32 as they are written out";
    // make is a function so that each archive is built when its turn comes. The damaged file is
    // named separately, as it may be a later volume than the one opened. An offset of 0 stands for
    // a search for the text, used where the header length isn't worked out by hand.
    struct Case {
        const char* name;
        std::function<std::string()> make; // the archive (first volume)
        std::string damagedFile;
        std::size_t offset; // a byte of stored data in it
    } cases[] = {
        {"real RAR 4", [&] { return fixture("read_format_rar.rar"); }, "read_format_rar.rar", 0x46},
        {"RAR 4 made here", [&] { return makeRar("here4.rar", {{"a.txt", text}, {"b.txt", text}}); }, "here4.rar",
         20 + 32 + 5 + 10},
        {"RAR 5 made here", [&] { return makeRar5("here5.rar", {{"a.txt", text}, {"b.txt", text}}); }, "here5.rar",
         0},
        {"real RAR 4 set, second volume",
         [&] {
             fixture("rar_multivolume_single_file.part2.rar");
             fixture("rar_multivolume_single_file.part3.rar");
             return fixture("rar_multivolume_single_file.part1.rar");
         },
         "rar_multivolume_single_file.part2.rar", 87 + 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = c.make();
        Recorder& whole = extract(archive);
        ASSERT_TRUE(whole.success) << whole.message.value_or("");
        // The undamaged archive must unpack first, so that the later failure is due to the one
        // changed byte. Its folder is then removed to free the name.
        fs::remove_all(whole.folder);

        std::string bytes = readFile(dir.file(c.damagedFile));
        // For the RAR 5 case, rfind finds the last copy of the text, which is the data of b.txt.
        // The first entry is thus intact, and the job still has to remove it.
        std::size_t at = c.offset ? c.offset : bytes.rfind(text) + 5;
        ASSERT_LT(at, bytes.size());
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        writeFile(dir.file(c.damagedFile), bytes);
        Recorder& r = extract(archive);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, std::optional<std::string>(kCantExtract));
        EXPECT_FALSE(fs::exists(r.folder));
    }
}

TEST_F(ArchiveExtractionTest, Rar5NamesAreUTF8) {
    // RAR 5 stores names as UTF-8, so no code page has to be guessed. The names mix letters that
    // no single one of the code pages tried in these tests could hold together.
    std::string rar = makeRar5("five.rar", {{"naïve.txt", "1"}, {"Документы/отчёт.txt", "2"}});
    Recorder& r = extract(rar);
    ASSERT_TRUE(r.success) << r.message.value_or("");
    EXPECT_EQ(tree(r.folder), (std::map<std::string, std::string>{
                                  {"naïve.txt", "1"}, {"Документы/", ""}, {"Документы/отчёт.txt", "2"}}));
}

} // namespace

namespace {

// Repeatable noise: the same size and seed give the same bytes on each run. It hardly compresses,
// so it keeps its bulk inside an archive, which lets the tests aim damage at it.
std::string pseudoRandom(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, since the lowest bits of such a generator repeat after
        // a few steps.
        c = static_cast<char>((x >> 16) & 0xFF);
    }
    return s;
}

TEST_F(ArchiveExtractionTest, ZipsMadeByOtherToolsExtract) {
    const std::string text(30000, 'z');
    const std::string noise = pseudoRandom(70000, 1);
    std::vector<Entry> files{{"naïve.txt", "1"}, {"Документы/отчёт.txt", text}, {"bin/noise.bin", noise},
                             {"empty/", ""}, {"zero.txt", ""}};
    std::map<std::string, std::string> expected{{"naïve.txt", "1"},       {"Документы/", ""}, {"Документы/отчёт.txt", text},
                                                {"bin/", ""},             {"bin/noise.bin", noise},
                                                {"empty/", ""},           {"zero.txt", ""}};
    std::string src = sourceFolder("src", files);
    // Packs the tree with zipfile. Only folders with nothing in them get an entry, one file is
    // stored while the others are deflated, and the third argument forces zip64 fields even for
    // small files.
    std::string py = R"(
import os, sys, zipfile
src, out, zip64 = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, names in os.walk(src):
        rel = os.path.relpath(root, src)
        if rel != '.' and not names and not dirs:
            z.writestr(rel + '/', b'')
        for n in names:
            path = os.path.join(root, n)
            arc = os.path.relpath(path, src)
            zi = zipfile.ZipInfo.from_file(path, arc)
            zi.compress_type = zipfile.ZIP_STORED if n == 'naïve.txt' else zipfile.ZIP_DEFLATED
            with open(path, 'rb') as f, z.open(zi, 'w', force_zip64=zip64) as w:
                w.write(f.read())
)";
    struct Case {
        // In a command "@" stands for the path of the archive, which differs for each case. For sh
        // -c, the words after the script become $0 and $1, so the paths reach it as whole
        // arguments and aren't parsed as shell text.
        const char* name;
        std::vector<std::string> command; // {} : the archive path is appended
    } cases[] = {
        {"python3 zipfile (UTF-8 flag)", {"python3", "-c", py, src, "@", "0"}},
        {"python3 zipfile, zip64 local headers", {"python3", "-c", py, src, "@", "1"}},
        // Info-ZIP stores the names' bytes without the UTF-8 flag.
        {"Info-ZIP zip", {"sh", "-c", "cd \"$0\" && exec zip -q -r \"$1\" .", src, "@"}},
        {"Info-ZIP zip, zip64 records", {"sh", "-c", "cd \"$0\" && exec zip -q -r -fz \"$1\" .", src, "@"}},
        {"bsdtar zip", {"env", "LC_ALL=C.UTF-8", "bsdtar", "-c", "--format", "zip", "-f", "@", "-C", src, "."}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = dir.file("tool" + std::to_string(++n) + ".zip");
        std::vector<std::string> command = c.command;
        for (auto& arg : command)
            if (arg == "@") arg = archive;
        run(command);
        Recorder& r = extract(archive);
        ASSERT_TRUE(r.success) << r.message.value_or("");
        EXPECT_EQ(tree(r.folder), expected);

        // Damage inside the noise: caught by the entry's checksum, zip64 or not.
        std::string bytes = readFile(archive);
        // The 70000 bytes of noise barely shrink, while the 30000 equal letters pack to very
        // little. The noise is therefore most of the file, and its middle lies there.
        std::size_t at = bytes.size() / 2;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        writeFile(archive, bytes);
        Recorder& damaged = extract(archive);
        EXPECT_FALSE(damaged.success);
        EXPECT_FALSE(fs::exists(damaged.folder));
    }
}

TEST_F(ArchiveExtractionTest, ShortDOSCyrillicNamesAloneAndTogether) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
    } cases[] = {
        {"a mixed-case name with a space", {"ПРИВЕТ мир.txt"}},
        {"a short capitalised name", {"Файл.txt"}},
        {"a short upper-case name", {"ФАЙЛ.txt"}},
        {"the three together", {"ПРИВЕТ мир.txt", "Файл.txt", "ФАЙЛ.txt"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> files;
        std::map<std::string, std::string> expected;
        for (const auto& name : c.names) {
            // The contents repeat the name in UTF-8, so two names that were swapped or merged
            // would show up as wrong contents.
            files.push_back({toCodePage(name, "CP866"), name});
            expected[name] = name;
        }
        std::string src = sourceFolder("dos" + std::to_string(++n), files);
        std::string zip = dir.file("dos" + std::to_string(n) + ".zip");
        // The files on disk have CP866 bytes as names. The C locale has zip handle them as bytes
        // and not as UTF-8 text.
        run({"env", "LC_ALL=C", "sh", "-c", "cd \"$0\" && exec zip -q -r \"$1\" .", src, zip});
        Recorder& z = extract(zip);
        ASSERT_TRUE(z.success) << z.message.value_or("");
        EXPECT_EQ(tree(z.folder), expected);

        Recorder& r = extract(makeRar("dos" + std::to_string(n) + ".rar", files));
        ASSERT_TRUE(r.success) << r.message.value_or("");
        EXPECT_EQ(tree(r.folder), expected);
    }
}

TEST_F(ArchiveExtractionTest, ShortCodePageNamesAreGuessedTogether) {
    // Each of these alone is taken for Windows-1252; together they read as DOS Cyrillic.
    std::vector<std::string> names{"Лето.jpg", "Зима.jpg", "Осень.jpg", "Весна.jpg"};
    std::vector<Entry> files;
    std::map<std::string, std::string> expected;
    for (const auto& name : names) {
        // As each name on its own points to the wrong code page, this only passes if the extractor
        // weighs all names of the archive before it decodes the first.
        files.push_back({toCodePage(name, "CP866"), name});
        expected[name] = name;
    }
    std::string src = sourceFolder("cp866", files);
    std::string zip = dir.file("photos.zip");
    run({"env", "LC_ALL=C", "sh", "-c", "cd \"$0\" && exec zip -q -r \"$1\" .", src, zip});
    Recorder& r = extract(zip);
    ASSERT_TRUE(r.success) << r.message.value_or("");
    EXPECT_EQ(tree(r.folder), expected);

    std::vector<Entry> rarEntries;
    for (const auto& e : files) rarEntries.push_back({e.name, e.contents});
    Recorder& rar = extract(makeRar("photos.rar", rarEntries));
    ASSERT_TRUE(rar.success) << rar.message.value_or("");
    EXPECT_EQ(tree(rar.folder), expected);
}

} // namespace

namespace {

TEST_F(ArchiveExtractionTest, TarsMadeByOtherToolsExtractAndTheirEndsAreChecked) {
    const std::string noise = pseudoRandom(150000, 2);
    std::string src = sourceFolder("tree", {{"naïve.txt", "1"}, {"Документы/отчёт.txt", std::string(20000, 'o')},
                                            {"noise.bin", noise}, {"empty/", ""}});
    std::map<std::string, std::string> expected{{"naïve.txt", "1"},  {"Документы/", ""},
                                                {"Документы/отчёт.txt", std::string(20000, 'o')},
                                                {"noise.bin", noise}, {"empty/", ""}};
    std::vector<std::string> bsdtar{"env", "LC_ALL=C.UTF-8", "bsdtar", "-C", src};
    // Appends the flags, the archive path and "." to the common command. Archiving "." gives
    // stored names that begin with "./", which must not appear in the result.
    auto pack = [&](const std::string& name, const std::string& flags) {
        std::string archive = dir.file(name);
        std::vector<std::string> command = bsdtar;
        command.insert(command.end(), {flags, archive, "."});
        run(command);
        return archive;
    };
    // A cutTo other than 0 takes precedence and makes fromEnd irrelevant.
    struct Damage {
        const char* what;
        std::size_t fromEnd; // a byte this far before the end is flipped
        std::size_t cutTo = 0; // or the file is cut to this fraction (percent)
    };
    // Most of the damages lie behind the last byte of the tar itself. Gzip ends with 4 bytes of
    // CRC32 and 4 of length, so 8 from the end is the first byte of the checksum and 2 from the
    // end is in the length. Every file has been unpacked by then, so the job must read the
    // compressed stream to its very end before it reports success.
    struct Case {
        const char* name;
        const char* flags;
        std::vector<Damage> damages;
    } cases[] = {
        {"plain.tar", "-cf", {{"cut in the middle", 0, 50}}},
        {"packed.tar.gz", "-czf", {{"gzip checksum", 8}, {"gzip length", 2}, {"cut in the middle", 0, 50}}},
        {"packed.tar.bz2", "-cjf", {{"bzip2 stream checksum", 3}}},
        {"packed.tar.xz", "-cJf", {{"xz stream footer", 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = pack(c.name, c.flags);
        Recorder& r = extract(archive);
        ASSERT_TRUE(r.success) << r.message.value_or("");
        EXPECT_EQ(tree(r.folder), expected);
        // Frees the name, so that each damaged copy, written to the same path, aims at the same
        // folder.
        fs::remove_all(r.folder);
        const std::string whole = readFile(archive);
        for (const auto& d : c.damages) {
            SCOPED_TRACE(d.what);
            // Each damage starts again from the intact bytes, so the changes don't add up.
            std::string bytes = whole;
            if (d.cutTo) {
                bytes.resize(bytes.size() * d.cutTo / 100);
            } else {
                std::size_t at = bytes.size() - d.fromEnd;
                bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
            }
            writeFile(archive, bytes);
            Recorder& damaged = extract(archive);
            EXPECT_FALSE(damaged.success);
            EXPECT_EQ(damaged.message, std::optional<std::string>(kCantExtract));
            EXPECT_FALSE(fs::exists(damaged.folder));
        }
    }
}

TEST_F(ArchiveExtractionTest, AGzipOfOneFileGivesThatFile) {
    const std::string text = pseudoRandom(40000, 3);
    std::string src = sourceFolder("one", {{"notes.txt", text}, {"report.txt", "report"}});
    // The output path is $0 and everything after it, options and input, is "$@". Writing through a
    // redirection lets the archive have a name that gzip itself would not choose.
    auto gzip = [&](const std::vector<std::string>& options, const std::string& file, const std::string& as) {
        std::string out = dir.file(as);
        std::vector<std::string> command{"sh", "-c", "exec gzip \"$@\" > \"$0\"", out};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(src + "/" + file);
        run(command);
        return out;
    };
    // With -n the header holds no file name, and the file is called after the archive without its
    // extension. With -N the header's name is used for the file, while the folder still follows
    // the archive: "weird.gz" gives weird/report.txt.
    struct Case {
        const char* name;
        std::string archive;
        const char* folder;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"named by the archive", gzip({"-c", "-n"}, "notes.txt", "notes.txt.gz"), "notes.txt", {{"notes.txt", text}}},
        {".gzip", gzip({"-c", "-n"}, "notes.txt", "plain.gzip"), "plain", {{"plain", text}}},
        {"named by its header", gzip({"-c", "-N"}, "report.txt", "weird.gz"), "weird", {{"report.txt", "report"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = readFile(c.archive);
        Recorder& r = extract(c.archive);
        ASSERT_TRUE(r.success) << r.message.value_or("");
        EXPECT_EQ(r.folder, dir.file(c.folder));
        EXPECT_EQ(tree(r.folder), c.files);
        EXPECT_EQ(readFile(c.archive), before);
    }
    // Its checksum is checked as a tar's is.
    std::string bytes = readFile(cases[0].archive);
    // The checksum takes the bytes from 8 to 5 before the end, so this changes its third byte and
    // leaves both the data and the length as they were.
    bytes[bytes.size() - 6] = static_cast<char>(bytes[bytes.size() - 6] ^ 0x01);
    writeFile(cases[0].archive, bytes);
    fs::remove_all(dir.file("notes.txt"));
    Recorder& damaged = extract(cases[0].archive);
    EXPECT_FALSE(damaged.success);
    EXPECT_FALSE(fs::exists(damaged.folder));
}

} // namespace

namespace {

TEST_F(ArchiveExtractionTest, EntriesExpandingTooFarStopTheJob) {
    // The wording is spelled out here, so a change to the message shown to the user makes this
    // test fail.
    const std::string unsafe =
        "The archive unpacks to far more than it holds and was stopped as unsafe";
    // 24 MiB and 4 MiB of zeros. Deflate can shrink such data about a thousandfold, so the two
    // archives have nearly the same ratio and differ in absolute size.
    std::string big(24u << 20, '\0'), small(4u << 20, '\0');
    std::string src = sourceFolder("zeros", {{"zeros.bin", big}});
    std::string smallSrc = sourceFolder("few-zeros", {{"zeros.bin", small}});
    auto python = [&](const std::string& from, const std::string& out) {
        run({"python3", "-c",
             "import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z: z.write(sys.argv[1], 'zeros.bin')",
             from + "/zeros.bin", out});
        return out;
    };
    auto bsdtar = [&](const std::string& from, const std::string& out) {
        run({"bsdtar", "-czf", out, "-C", from, "zeros.bin"});
        return out;
    };
    auto gzip = [&](const std::string& from, const std::string& out) {
        run({"sh", "-c", "exec gzip -c \"$1\" > \"$0\"", out, from + "/zeros.bin"});
        return out;
    };
    struct Case {
        const char* name;
        // The three tools share one signature, source folder and output path, so the loop can pack
        // both the large and the small file with each.
        std::function<std::string(const std::string&, const std::string&)> make;
        const char* archive;
    } cases[] = {
        {"python3 zip", python, "bomb.zip"},
        {"bsdtar tar.gz", bsdtar, "bomb.tar.gz"},
        {"gzip of one file", gzip, "bomb.bin.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder& r = extract(c.make(src, dir.file(c.archive)));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, std::optional<std::string>(unsafe));
        EXPECT_FALSE(fs::exists(r.folder));
        // Below a few megabytes the same ratio is left alone.
        Recorder& ok = extract(c.make(smallSrc, dir.file(std::string("few-") + c.archive)));
        ASSERT_TRUE(ok.success) << ok.message.value_or("");
        fs::remove_all(ok.folder);
    }
    // The zip writer here packs zeros as tightly.
    Recorder& own = extract(makeZip("own.zip", {{"zeros.bin", big}}));
    EXPECT_EQ(own.message, std::optional<std::string>(unsafe));
}

} // namespace

namespace {

// A zip whose first entry is 4 GiB and 10 bytes of stored zeros, left as a hole in
// the archive file, so that the second entry's local header lies past 4 GiB:
// sizes and that offset are only in zip64 fields, as zip tools write them.
std::string makeSparseZip64(const std::string& path, std::uint64_t bigSize, const std::string& small) {
    auto le = [](std::string& s, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // One mebibyte is enough to compute the checksum of any number of zeros, so the 4 GiB are
    // never held in memory.
    std::vector<char> zeros(1 << 20, '\0');
    uLong chunk = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong bigCrc = crc32(0, nullptr, 0);
    std::uint64_t left = bigSize;
    // Joins the checksum of one more chunk to the running one without reading the bytes again. For
    // 4 GiB + 10 the loop runs 4096 times and leaves 10 bytes, which are added in the ordinary way
    // below.
    for (; left >= zeros.size(); left -= zeros.size()) bigCrc = crc32_combine64(bigCrc, chunk, static_cast<z_off64_t>(zeros.size()));
    bigCrc = crc32(bigCrc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(left));
    const std::uint32_t smallCrc = crcOf(small);
    const std::uint32_t dosTime = 0x5021'0000; // 2020-01-01 00:00

    // A local header. With zip64 both 32-bit sizes are filled with ones, and the real ones follow
    // in an extra field of 20 bytes: 2 for its id, 2 for its length of 16, and 8 for each size.
    auto local = [&](const std::string& name, std::uint32_t crc, bool zip64, std::uint64_t size) {
        std::string h;
        le(h, 0x04034b50, 4);
        le(h, zip64 ? 45 : 20, 2);
        le(h, 0, 2);
        le(h, 0, 2); // stored
        le(h, dosTime, 4);
        le(h, crc, 4);
        le(h, zip64 ? 0xFFFFFFFF : size, 4);
        le(h, zip64 ? 0xFFFFFFFF : size, 4);
        le(h, name.size(), 2);
        le(h, zip64 ? 20 : 0, 2);
        h += name;
        if (zip64) {
            le(h, 1, 2);
            le(h, 16, 2);
            le(h, size, 8);
            le(h, size, 8);
        }
        return h;
    };
    std::string first = local("big.bin", static_cast<std::uint32_t>(bigCrc), true, bigSize);
    // The header of "big.bin" takes 30 + 7 + 20 = 57 bytes, so the second entry starts at 57 +
    // 4294967306 = 4294967363, just past what 32 bits can hold.
    std::uint64_t secondAt = first.size() + bigSize;
    std::string second = local("after.txt", smallCrc, false, small.size()) + small;
    std::uint64_t centralAt = secondAt + second.size();

    auto central = [&](const std::string& name, std::uint32_t crc, std::uint64_t size, std::uint64_t offset) {
        // The zip64 field may hold only those values whose 32-bit place is filled with ones, sizes
        // first and then the offset. "big.bin" has 16 bytes of sizes and no offset, as it starts
        // at 0; "after.txt" has 8 bytes of offset and no sizes. A reader that expects all of them
        // would take the offset for a size.
        bool bigSizes = size >= 0xFFFFFFFF, farOffset = offset >= 0xFFFFFFFF;
        std::string extra;
        if (bigSizes || farOffset) {
            std::string fields;
            if (bigSizes) {
                le(fields, size, 8);
                le(fields, size, 8);
            }
            if (farOffset) le(fields, offset, 8);
            le(extra, 1, 2);
            le(extra, fields.size(), 2);
            extra += fields;
        }
        std::string h;
        le(h, 0x02014b50, 4);
        le(h, 0x031E, 2);
        le(h, 45, 2);
        le(h, 0, 2);
        le(h, 0, 2);
        le(h, dosTime, 4);
        le(h, crc, 4);
        le(h, bigSizes ? 0xFFFFFFFF : size, 4);
        le(h, bigSizes ? 0xFFFFFFFF : size, 4);
        le(h, name.size(), 2);
        le(h, extra.size(), 2);
        le(h, 0, 2);
        le(h, 0, 2);
        le(h, 0, 2);
        // The upper half of the external attributes holds the Unix mode, here a regular file with
        // permissions 644. It fits the Unix host given above in 0x031E.
        le(h, 0100644u << 16, 4);
        le(h, farOffset ? 0xFFFFFFFF : offset, 4);
        return h + name + extra;
    };
    std::string directory = central("big.bin", static_cast<std::uint32_t>(bigCrc), bigSize, 0) +
                            central("after.txt", smallCrc, small.size(), secondAt);
    std::string tail;
    // The zip64 end record follows the directory directly, and the locator below stores this
    // position so that a reader coming from the end of the file can find it.
    std::uint64_t zip64End = centralAt + directory.size();
    le(tail, 0x06064b50, 4);
    // The record's size leaves out the signature and this field: 56 bytes in all, less 12, is 44.
    le(tail, 44, 8);
    le(tail, 45, 2);
    le(tail, 45, 2);
    le(tail, 0, 4);
    le(tail, 0, 4);
    le(tail, 2, 8);
    le(tail, 2, 8);
    le(tail, directory.size(), 8);
    le(tail, centralAt, 8);
    le(tail, 0x07064b50, 4);
    le(tail, 0, 4);
    le(tail, zip64End, 8);
    le(tail, 1, 4);
    le(tail, 0x06054b50, 4);
    le(tail, 0, 2);
    le(tail, 0, 2);
    le(tail, 2, 2);
    le(tail, 2, 2);
    le(tail, directory.size(), 4);
    // The entry counts and the directory's size fit the old end record and are given as they are.
    // The directory's offset doesn't fit, and the ones in its place send the reader to the zip64
    // record.
    le(tail, 0xFFFFFFFF, 4);
    le(tail, 0, 2);

    std::ofstream out(path, std::ios::binary);
    out << first;
    // Seeking beyond the written end leaves a gap that reads as zeros, which are the stored data
    // of the first entry. On a file system with sparse files it takes almost no space.
    out.seekp(static_cast<std::streamoff>(secondAt));
    out << second << directory << tail;
    return path;
}

TEST_F(ArchiveExtractionTest, Zip64EntriesPast4GiBExtract) {
    // 4294967306 bytes, 11 more than the largest 32-bit number. A size cut down to 32 bits would
    // come out as 10.
    const std::uint64_t bigSize = (4ull << 30) + 10;
    // The entry is written out for real: 4 GiB, gone again at the end of the test.
    if (darchive::byteLimitFor(dir.path()) < bigSize + (4ull << 30))
        GTEST_SKIP() << "less than 8 GiB free for the extracted 4 GiB entry";
    std::string zip = makeSparseZip64(dir.file("huge.zip"), bigSize, "written after the big one");
    // Gigabytes through the disk: on a busy machine that takes minutes, not seconds.
    extractionWait = 220;
    Recorder& r = extract(zip);
    ASSERT_TRUE(r.success) << r.message.value_or("");
    // Only the size is compared for the large file, since readFile would load all of it into
    // memory. The small file behind it shows that the far offset was followed.
    EXPECT_EQ(fs::file_size(r.folder + "/big.bin"), bigSize);
    EXPECT_EQ(readFile(r.folder + "/after.txt"), "written after the big one");
    EXPECT_NEAR(r.progressValues.back(), 1.0, 0.01);
    fs::remove_all(r.folder);
}

} // namespace

namespace {

TEST_F(ArchiveExtractionTest, MangledRealArchivesGiveOneOutcomeAndNoCrash) {
    // Bytes flipped through the headers and data of real archives, and cuts: whatever
    // the extractors make of them, each job ends once and stays in its folder.
    fs::create_directories(dir.file("box"));
    std::string python = dir.file("box/python.zip");
    std::string src = sourceFolder("mangle", {{"a.txt", std::string(3000, 'a')}, {"sub/b.txt", "b"}});
    run({"python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.write(sys.argv[2] + '/a.txt', 'a.txt'); z.write(sys.argv[2] + '/sub/b.txt', 'sub/b.txt')",
         python, src});
    std::vector<std::string> originals{readFile(python)};
    for (const char* name : {"read_format_rar.rar", "read_format_rar_unicode.rar", "read_format_rar5_compressed.rar",
                             "read_format_rar5_multiple_files_solid.rar"})
        originals.push_back(readFile(support::fixturePath(std::string("archives/") + name)));
    int n = 0;
    for (const auto& original : originals) {
        for (std::size_t step = 0; step < 12; ++step) {
            std::string bytes = original;
            // Spreads twelve changes evenly over the file, with step added so that they don't all
            // fall on round offsets. For 1200 bytes, step 5 flips bit 5 of byte 505. Steps 3, 7
            // and 11 cut the file instead, step 3 to 303 bytes.
            std::size_t at = (original.size() * step) / 12 + step;
            if (step % 4 == 3)
                bytes.resize(at);
            else
                bytes[at % bytes.size()] = static_cast<char>(bytes[at % bytes.size()] ^ (0x01 << (step % 8)));
            // The marker at the start of the undamaged bytes decides the extension, so a changed
            // marker still leaves a file that claims to be a RAR.
            std::string path = dir.file("box/mangled" + std::to_string(++n) + (original.rfind("Rar!", 0) == 0 ? ".rar" : ".zip"));
            writeFile(path, bytes);
            SCOPED_TRACE(path);
            // The result is not looked at, because a flipped byte may well be harmless. extract
            // itself checks that exactly one outcome arrives within the time allowed.
            extract(path);
        }
    }
    // All archives and their destinations are in "box". Anything else in dir was written by an
    // entry that left its folder.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "box") << "written outside the archives' folder";
}

} // namespace

namespace {

// RAR 4 as RAR 2.9 and later encrypt it: each stored entry's data under AES-128
// with the key of the password and the entry's salt, and with encryptHeaders
// every block after the archive header too, each after a salt of its own.
std::string rar4WithAES(const std::vector<Entry>& entries, const std::string& password, bool encryptHeaders) {
    auto le = [](std::string& s, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto block = [&](const std::string& body) {
        std::string out;
        le(out, crcOf(body) & 0xFFFF, 2);
        return out + body;
    };
    // AES works on blocks of 16 bytes, so the data is padded with zeros first: 17 bytes become 32,
    // and 16 stay 16. The header stores the true length, by which the reader drops the padding.
    auto encrypt = [&](const std::string& salt, std::string data) {
        data.resize((data.size() + 15) / 16 * 16, '\0');
        unsigned char key[16], iv[16];
        // Key and initial vector both come from the password and the salt, through the same
        // function that belongs to the extractor. An error in it would cancel out here, which is
        // why the test also opens real archives.
        rarplain::deriveKey(password, salt, key, iv);
        auto sealed = ns::AES::encryptCBC(ns::Bytes(key, key + 16), ns::Bytes(iv, iv + 16),
                                          ns::Bytes(data.begin(), data.end()), false);
        EXPECT_TRUE(sealed);
        return sealed ? std::string(sealed->begin(), sealed->end()) : std::string();
    };
    // With encrypted headers, each block is preceded by its 8-byte salt in the clear, since the
    // reader needs that to derive the key. The salt can be the same for all of them, as it is
    // stored every time.
    auto emit = [&](const std::string& header) {
        if (!encryptHeaders) return header;
        const std::string salt = "hdrsalt!";
        return salt + encrypt(salt, header);
    };
    std::string rar("Rar!\x1A\x07\x00", 7);
    std::string main("\x73", 1);
    // The archive header itself stays readable, and its flag 0x80 tells the reader that all later
    // headers are encrypted.
    le(main, encryptHeaders ? 0x80 : 0, 2);
    le(main, 13, 2);
    le(main, 0, 6);
    rar += block(main);
    int n = 0;
    for (const auto& e : entries) {
        // The salt field is 8 bytes long. Starting at 1000 keeps the number at four digits, so
        // "salt1000" fits exactly.
        std::string salt = "salt" + std::to_string(1000 + n++);
        std::string sealed = encrypt(salt, e.contents);
        std::string h("\x74", 1);
        le(h, 0x8000 | 0x0400 | 0x0004, 2); // long block, salt, password
        le(h, 32 + e.name.size() + 8, 2);
        // The packed size is that of the padded data and the next field the true one: "not a whole
        // block" has 17 letters and gives 32 and 17. A reader needs the first to find the next
        // header and the second to cut off the zeros.
        le(h, sealed.size(), 4);
        le(h, e.contents.size(), 4);
        h += '\x03'; // made on Unix
        le(h, crcOf(e.contents), 4);
        le(h, 0x50210000, 4);
        h += '\x1D'; // version 2.9
        h += '\x30'; // stored
        le(h, e.name.size(), 2);
        le(h, 0100644, 4);
        h += e.name + salt;
        // The data was encrypted above under its own salt, so only the header goes through emit.
        rar += emit(block(h)) + sealed;
    }
    rar += emit(std::string("\xC4\x3D\x7B\x00\x40\x07\x00", 7));
    return rar;
}

TEST_F(ArchiveExtractionTest, EncryptedRar4ArchivesExtractWithTheirPassword) {
    // Both real archives hold the same two files; their names are encrypted in the second.
    std::map<std::string, std::string> real;
    for (const char* name : {"read_format_rar_encryption_data.rar", "read_format_rar_encryption_header.rar"}) {
        SCOPED_TRACE(name);
        Recorder& r = extract(fixture(name), std::string("12345678"));
        ASSERT_TRUE(r.success) << r.message.value_or("");
        auto files = tree(r.folder);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files["foo.txt"].size(), 16u);
        EXPECT_EQ(files["bar.txt"].size(), 16u);
        // The first archive's files become the reference for the second. The two must give the
        // same contents, though one hides its names.
        if (real.empty()) real = files;
        EXPECT_EQ(files, real);
        // The choice avoids reading the last element of an empty list and turns a job without any
        // progress into a failed comparison with 0.
        EXPECT_EQ(r.progressValues.empty() ? 0.0 : r.progressValues.back(), 1.0);
    }

    const std::string big = pseudoRandom(200000, 3); // more than one piece of the decryption
    std::vector<Entry> entries{{"notes.txt", "not a whole block"}, {"big.bin", big}, {"sixteen.bin", std::string(16, 's')}};
    std::map<std::string, std::string> expected{{"notes.txt", "not a whole block"}, {"big.bin", big},
                                                {"sixteen.bin", std::string(16, 's')}};
    struct Case {
        const char* what;
        std::string password;
        bool headers;
    } made[] = {
        {"data encrypted", "open sesame", false},
        {"names encrypted as well", "open sesame", true},
        {"a password of other letters", "пароль", true},
    };
    int n = 0;
    for (const auto& c : made) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("made" + std::to_string(++n) + ".rar");
        writeFile(path, rar4WithAES(entries, c.password, c.headers));
        Recorder& none = extract(path);
        EXPECT_EQ(none.message, std::optional<std::string>("Need password"));
        Recorder& right = extract(path, c.password);
        ASSERT_TRUE(right.success) << right.message.value_or("");
        EXPECT_EQ(tree(right.folder), expected);
        // Only the folder goes. The archives made1.rar and made2.rar are used again below with
        // wrong passwords.
        fs::remove_all(right.folder);
    }

    // Near misses, such as a password short of its last letter, and one that looks like an option.
    // The archives cover both kinds: with encrypted names a wrong password already fails at the
    // headers, and with plain names only at the data.
    struct Wrong {
        const char* what;
        std::string archive;
        std::string password;
    } wrong[] = {
        {"real, data encrypted", fixture("read_format_rar_encryption_data.rar"), "1234567"},
        {"real, names encrypted", fixture("read_format_rar_encryption_header.rar"), "87654321"},
        {"made, data encrypted", dir.file("made1.rar"), "open sesam"},
        {"made, names encrypted", dir.file("made2.rar"), "-p"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.what);
        Recorder& r = extract(c.archive, c.password);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, std::optional<std::string>(RarArchive::wrongPasswordMessage()));
        EXPECT_FALSE(fs::exists(r.folder));
    }
    // A volume of an AES-encrypted set: its parts are not joined here, and the password is not what failed.
    std::string volume = rar4WithAES(entries, "open sesame", false);
    volume[10] = static_cast<char>(volume[10] | 0x01); // the archive header's volume flag
    // Recomputed after the flag has changed, over the 11 bytes from the type on, so that the
    // archive is refused for being a volume and not for a damaged header.
    std::uint32_t crc = crcOf(volume.substr(9, 11));
    volume[7] = static_cast<char>(crc & 0xFF);
    volume[8] = static_cast<char>((crc >> 8) & 0xFF);
    writeFile(dir.file("set.part1.rar"), volume);
    Recorder& set = extract(dir.file("set.part1.rar"), std::string("open sesame"));
    EXPECT_FALSE(set.success);
    EXPECT_EQ(set.message, std::optional<std::string>(RarArchive::cannotOpenKindMessage()));
    EXPECT_EQ(set.message, std::optional<std::string>("This kind of encrypted archive cannot be opened"));
    EXPECT_FALSE(fs::exists(set.folder));

    // Neither the decrypted copy nor a working folder is left beside the archives.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(ns::strings::hasSuffix(e.path().filename().string(), ".extracting")) << e.path();
}

TEST_F(ArchiveExtractionTest, AESEncryptedZipEntriesExtractWithTheirPassword) {
    const std::string noise = pseudoRandom(90000, 4);
    std::string src = sourceFolder("aes", {{"a.txt", "alpha"}, {"sub/noise.bin", noise}});
    std::map<std::string, std::string> expected{{"a.txt", "alpha"}, {"sub/", ""}, {"sub/noise.bin", noise}};
    for (const char* method : {"AES256", "AES128"}) {
        SCOPED_TRACE(method);
        std::string zip = dir.file(std::string(method) + ".zip");
        // 7zz names the encryption method with -mem. The source folder, method, password and
        // archive path come in as $0 to $3, so the space in the password needs no further quoting.
        run({"sh", "-c", "cd \"$0\" && exec 7zz a -bd -bso0 -tzip -mem=\"$1\" -p\"$2\" \"$3\" a.txt sub", src, method,
             "zip secret", zip});
        Recorder& none = extract(zip);
        EXPECT_EQ(none.message, std::optional<std::string>("Need password"));
        Recorder& wrong = extract(zip, std::string("zip secrets"));
        EXPECT_FALSE(wrong.success);
        // A wrong password for an AES zip gives the same general message as for the older zip
        // encryption.
        EXPECT_EQ(wrong.message, std::optional<std::string>(kCantExtract));
        EXPECT_FALSE(fs::exists(wrong.folder));
        Recorder& right = extract(zip, std::string("zip secret"));
        ASSERT_TRUE(right.success) << right.message.value_or("");
        EXPECT_EQ(tree(right.folder), expected);
        fs::remove_all(right.folder);
    }
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because the pointer from getenv
    // need not survive a setenv. A null value removes the variable. The environment belongs to the
    // whole process, so the change also reaches the extractor's threads and the programs they
    // start.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // An empty old_ means that the variable did not exist before, so it is removed and not set to
    // an empty text.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(ArchiveExtractionTest, ANameOfOneOrTwoLettersIsReadInTheUsersCodePage) {
    // LC_ALL and LC_CTYPE take precedence over LANG and are removed, so that the Russian setting
    // takes effect whatever the machine running the tests has set.
    ScopedEnv all("LC_ALL", nullptr), ctype("LC_CTYPE", nullptr), lang("LANG", "ru_RU.UTF-8");
    // Without the language, the first five read as Latin or Greek letters.
    const char* names[] = {"Я.txt", "ёж.mp3", "я.txt", "Ю.jpg", "шу.avi", "Ёж.txt", "А.txt", "ИЯ.txt"};
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<Entry> files{{toCodePage(name, "CP866"), name}};
        std::map<std::string, std::string> expected{{name, name}};
        // Checked directly first, so a wrong guess can be told from an error in one of the two
        // extractors.
        EXPECT_EQ(darchive::decodeName(files[0].name, false), name);
        Recorder& rar = extract(makeRar("short" + std::to_string(++n) + ".rar", files));
        ASSERT_TRUE(rar.success) << rar.message.value_or("");
        EXPECT_EQ(tree(rar.folder), expected);
        std::string src = sourceFolder("short" + std::to_string(n), files);
        std::string zip = dir.file("short" + std::to_string(n) + ".zip");
        run({"env", "LC_ALL=C", "sh", "-c", "cd \"$0\" && exec zip -q -r \"$1\" .", src, zip});
        Recorder& z = extract(zip);
        ASSERT_TRUE(z.success) << z.message.value_or("");
        EXPECT_EQ(tree(z.folder), expected);
    }
    // Where the user's language has no DOS page of its own, the statistics decide as before.
    ScopedEnv english("LANG", "en_US.UTF-8");
    // The letter é is the byte E9 in Windows-1252, which would be щ in CP866. This shows that the
    // Russian reading above comes from the language setting and isn't applied to everyone.
    EXPECT_EQ(darchive::decodeName(toCodePage("é.txt", "WINDOWS-1252"), false), "é.txt");
}

} // namespace

namespace {

// Each run of lsar and unar through a wrapper that writes its arguments down and runs the real one.
struct RecordedTools {
    explicit RecordedTools(const support::TempDir& dir) : log(dir.file("arguments.log")) {
        std::string bin = dir.file("bin");
        fs::create_directories(bin);
        for (const char* tool : {"lsar", "unar"}) {
            std::string real;
            // The real program is looked up before PATH changes. Afterwards the lookup would find
            // the wrapper, which would then start itself without end.
            support::media::runProgram({"sh", "-c", std::string("command -v ") + tool}, &real);
            while (!real.empty() && (real.back() == '\n' || real.back() == ' ')) real.pop_back();
            std::string script = bin + "/" + tool;
            // Writes the program's name and each argument followed by the byte 037, then a newline
            // for the run, and replaces itself with the real program. The separator allows spaces
            // in arguments, and as it ends each argument instead of standing between them, an
            // empty one is still recorded.
            writeFile(script, "#!/bin/sh\nprintf '%s\\037' \"$(basename \"$0\")\" \"$@\" >> \"" + log +
                                  "\"\nprintf '\\n' >> \"" + log + "\"\nexec '" + real + "' \"$@\"\n");
            fs::permissions(script, fs::perms::owner_all);
        }
        // The wrappers' folder goes in front of the existing PATH, so they are found first while
        // other programs remain reachable.
        path.emplace("PATH", (bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")).c_str());
    }
    // The runs so far, each its program and arguments.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> args;
            std::size_t at = 0;
            // Takes the text before each separator as one argument. The first is the name of the
            // program. An argument that contained a newline would split the record, so tests must
            // not use one.
            for (std::size_t end; (end = line.find('\037', at)) != std::string::npos; at = end + 1)
                args.push_back(line.substr(at, end - at));
            out.push_back(args);
        }
        return out;
    }
    std::string log;
    // Optional, so that it can be set after the scripts are written. PATH gets its old value back
    // when this struct is destroyed.
    std::optional<ScopedEnv> path;
};

TEST_F(ArchiveExtractionTest, UnarIsGivenThePasswordOnlyAsTheValueOfItsOwnOption) {
    if (!rarcrypt::available()) GTEST_SKIP() << "unar and lsar are not installed";
    // The log and the wrappers are kept in scratch, away from the archives and the folders
    // extracted beside them.
    RecordedTools tools(scratch);
    std::string three = dir.file("three.rar");
    writeFile(three, rar5WithoutFilesFrom(readFile(fixture("read_format_rar5_encrypted.rar")), 3));
    struct Case {
        std::string password;
        bool right;
    } cases[] = {{"password", true}, {"-o", false}, {"--", false}, {"-h", false}, {"-D", false}, {"--GNU-Debug=dflt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // Empties the log for each case, so the runs counted below belong to this password alone.
        std::ofstream(tools.log, std::ios::trunc).close();
        Recorder& r = extract(three, c.password);
        EXPECT_EQ(r.success, c.right) << r.message.value_or("");
        if (!c.right) {
            EXPECT_EQ(r.message, std::optional<std::string>(RarArchive::wrongPasswordMessage()));
        }
        auto runs = tools.runs();
        // Exactly one listing and one unpacking. An additional attempt, for instance a second try
        // after a wrong password, would fail here.
        ASSERT_EQ(runs.size(), 2u);
        // The names read without the password: only the unpacking is given it.
        EXPECT_EQ(runs[0], (std::vector<std::string>{"lsar", "-j", fs::absolute(three).string()}));
        // The password stands where unar's -p takes its value, whatever it looks like.
        auto unar = runs[1];
        // The length is checked before single places are used, and it also shows that the password
        // was not split into several arguments.
        ASSERT_EQ(unar.size(), 13u);
        EXPECT_EQ(unar[2].front(), '/') << "the folder to write to is absolute";
        // The working folder's name differs from job to job, so it is replaced by a fixed word
        // once its form has been checked. The rest of the command can then be compared as a whole.
        unar[2] = "<folder>";
        EXPECT_EQ(unar, (std::vector<std::string>{"unar", "-o", "<folder>", "-f", "-D", "-nr", "-k", "skip", "-E",
                                                  "UTF-8", "-p", c.password, fs::absolute(three).string()}));
        if (c.right) {
            EXPECT_EQ(tree(r.folder).size(), 3u);
            fs::remove_all(r.folder);
        } else {
            EXPECT_FALSE(fs::exists(r.folder));
        }
    }
}

} // namespace
