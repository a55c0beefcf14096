#pragma once
// What every extractor shares: entry names from archives are outside input, so
// they are decoded, reduced to a path inside the destination, and written only
// through folders we made ourselves; written bytes stay within a budget.
#include <locale.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace darchive {

// Decodes 8-bit name bytes: the character set uchardet proposes, then UTF-8,
// then (withCyrillic) the DOS Cyrillic code page, then Latin-1, which never fails.
std::string decodeName(const std::string& bytes, bool withCyrillic);

// The names of one archive share one code page, and a short name alone tells the
// detector too little: the guess is made once from all of them, then each name
// is decoded as decodeName does with that guess. When every name is valid UTF-8
// that is the guess (the detector takes short UTF-8 names such as "naïve.txt"
// for a DOS code page).
class NameDecoder {
public:
    NameDecoder(const std::vector<std::string>& rawNames, bool withCyrillic);
    std::string decode(const std::string& bytes) const;
    // The guess; empty when the names are plain ASCII or the detector had none.
    const std::string& charset() const { return charset_; }

private:
    std::string charset_;
    bool withCyrillic_;
};

// libarchive converts names to the thread's locale; a C locale loses every name
// that is not ASCII. Holds a UTF-8 locale on the calling thread while it lives.
class ScopedUTF8Locale {
public:
    ScopedUTF8Locale();
    ~ScopedUTF8Locale();
    ScopedUTF8Locale(const ScopedUTF8Locale&) = delete;
    ScopedUTF8Locale& operator=(const ScopedUTF8Locale&) = delete;

private:
    locale_t utf8_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

// Against decompression bombs: once an entry has given more than kRatioFloor
// bytes, it may give at most kMaxRatio bytes per byte of packed input.
inline constexpr std::uint64_t kRatioFloor = 8u << 20;
inline constexpr std::uint64_t kMaxRatio = 1000;
inline bool expandsTooFar(std::uint64_t written, std::uint64_t packed) {
    return written > kRatioFloor && written / kMaxRatio > packed;
}
// The message of a job stopped by that rule.
std::string tooFarMessage();

// The name as a relative path below the destination: "" and "." components are
// dropped; nullopt for an absolute name, one with a ".." component, or nothing left.
std::optional<std::string> safeRelativePath(const std::string& decodedName);

// folder/relative after making the folders on the way (the last component too
// when includeLast). Refuses to pass through anything that is not a real folder
// (a symbolic link, a file), so nothing lands outside folder.
std::optional<std::string> makeFoldersBelow(const std::string& folder, const std::string& relative, bool includeLast);

// Opens path for writing (created or truncated, never through a symbolic link); -1 on failure.
int openForWriting(const std::string& path);
// Writes all of data; false on a short write.
bool writeAll(int fd, const char* data, std::size_t length);

// A full disk is told apart from a damaged archive: the extractors note it on
// their thread (a write or a folder refused for want of space, the space budget
// spent), and the job reads it when an extractor fails.
void noteNoSpace();
bool noSpaceNoted();
void clearNoSpace();
// Notes the want of space when err is one of its errors; answers whether it was.
bool noteIfNoSpace(int err);
// The message of a job stopped by a full disk.
std::string diskFullMessage();
// Makes every write of an extractor fail with err once limit bytes went through
// writeAll (nullopt: writes work again).
void failWritesForTesting(std::optional<int> err, std::uint64_t limit = 0);
// Makes writeAll hang once limit bytes went through it (nullopt: no hang), so a
// test can kill a process in the middle of a file.
void holdWritesForTesting(std::optional<std::uint64_t> limit);

// The hidden folder a job unpacks into before it takes the destination's name:
// ".NAME.<pid>-<hex>.extracting" beside it. An interrupted job leaves only that.
std::string workingFolderFor(const std::string& destination);
// Removes working folders in folder whose process is gone.
void sweepStaleWorkingFolders(const std::string& folder);
// Moves what working holds to destination: a rename when destination is free,
// else entry by entry, files replacing files. False when something could not move.
bool publishWorkingFolder(const std::string& working, const std::string& destination);


// Removes path and everything below it without following links; true when nothing is left.
bool removeTree(const std::string& path);

// How many bytes one job may write below folder: the space free on its file
// system when asked, or the limit set for tests.
std::uint64_t byteLimitFor(const std::string& folder);
void setByteLimitForTesting(std::optional<std::uint64_t> limit);

// Counts written bytes against the limit.
class ByteBudget {
public:
    explicit ByteBudget(std::uint64_t limit) : limit_(limit) {}
    // false (and nothing counted) when length would go past the limit.
    bool spend(std::uint64_t length) {
        if (length > limit_ - used_) {
            noteNoSpace();
            return false;
        }
        used_ += length;
        return true;
    }
    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

} // namespace darchive
