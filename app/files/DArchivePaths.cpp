#include "files/DArchivePaths.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <uchardet.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/Localized.h"
#include "foundation/Strings.h"

namespace darchive {

namespace {

// Strict conversion to UTF-8: nullopt on any byte the charset does not define.
std::optional<std::string> convert(const std::string& bytes, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

bool isASCII(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string detectedCharset(const std::string& bytes) {
    uchardet_t detector = uchardet_new();
    if (!detector) return {};
    std::string charset;
    if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
        uchardet_data_end(detector);
        if (const char* c = uchardet_get_charset(detector)) charset = c;
    }
    uchardet_delete(detector);
    return charset;
}

std::mutex limitMutex;
std::optional<std::uint64_t> testLimit;
std::optional<int> testWriteError;
std::uint64_t testWriteLimit = 0;
std::uint64_t testWritten = 0;

std::optional<std::uint64_t> testHoldLimit;

thread_local bool noSpace = false;

constexpr const char* kWorkingSuffix = ".extracting";

} // namespace

namespace {

// The code points of valid UTF-8 text.
std::vector<char32_t> codePoints(const std::string& utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Never a control character in a file name: raw control bytes become "_".
std::string withoutControls(const std::string& utf8) {
    std::string out;
    for (char32_t c : codePoints(utf8)) {
        if (isControl(c)) c = '_';
        ns::strings::appendUTF8(out, c);
    }
    return out;
}

enum class Script { None, Latin, Cyrillic, Greek, Other };

struct Letter {
    Script script = Script::None; // None: not a letter
    bool upper = false;
    bool lower = false;
};

Letter letterOf(char32_t c) {
    if ((c >= 'A' && c <= 'Z')) return {Script::Latin, true, false};
    if ((c >= 'a' && c <= 'z')) return {Script::Latin, false, true};
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return {Script::Latin, true, false};
    if (c >= 0xDF && c <= 0xFF && c != 0xF7) return {Script::Latin, false, true};
    if (c >= 0x100 && c <= 0x24F) return {Script::Latin, false, false};
    if (c >= 0x400 && c <= 0x42F) return {Script::Cyrillic, true, false};
    if (c >= 0x430 && c <= 0x45F) return {Script::Cyrillic, false, true};
    if (c >= 0x460 && c <= 0x4FF) return {Script::Cyrillic, false, false};
    if (c >= 0x391 && c <= 0x3A9) return {Script::Greek, true, false};
    if (c >= 0x3AC && c <= 0x3CE) return {Script::Greek, false, true};
    // Thai, Hebrew, Arabic and the like: letters, but the text an 8-bit table
    // most often turns Cyrillic bytes into.
    if ((c >= 0x590 && c <= 0x6FF) || (c >= 0xE00 && c <= 0xE7F)) return {Script::Other, false, false};
    return {};
}

// How much a decoded set of names reads like names: letters of one script per
// word count for it, symbols, box drawing and mixed or flipping words against it.
// nullopt when a name holds a character no name has (controls, U+FFFD, private use).
std::optional<int> plausibility(const std::vector<std::string>& decoded) {
    int score = 0;
    for (const std::string& name : decoded) {
        std::vector<char32_t> cps = codePoints(name);
        std::size_t i = 0;
        while (i < cps.size()) {
            // One word: a run of letters (and non-ASCII symbols, which break no word).
            std::size_t end = i;
            while (end < cps.size() && (cps[end] >= 0x80 || letterOf(cps[end]).script != Script::None)) ++end;
            if (end == i) {
                if (isControl(cps[i])) return std::nullopt;
                ++i;
                continue;
            }
            bool scripts[5] = {};
            bool sawLower = false;
            int flips = 0, letters = 0, symbols = 0, weak = 0;
            for (std::size_t k = i; k < end; ++k) {
                char32_t c = cps[k];
                if (isControl(c) || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF)) return std::nullopt;
                Letter l = letterOf(c);
                if (l.script == Script::None) {
                    if (c >= 0x80) ++symbols;
                    continue;
                }
                scripts[static_cast<int>(l.script)] = true;
                if (c >= 0x80) ++letters;
                if (l.script == Script::Other) ++weak;
                if (l.upper && sawLower) ++flips;
                if (l.lower) sawLower = true;
                if (l.upper) sawLower = false;
            }
            int kinds = 0;
            for (bool b : scripts) kinds += b ? 1 : 0;
            bool mixed = kinds > 1;
            score += 2 * letters - weak - 3 * symbols - 2 * flips - (mixed ? 3 * letters : 0);
            i = end;
        }
    }
    return score;
}

// Fewer non-ASCII bytes than this in all the names together: too few to tell a code page by.
constexpr std::size_t kTooFewToTell = 3;

// The DOS and Windows code pages that names are written in where the user's
// language (LC_ALL, LC_CTYPE or LANG, as the C library takes them) is spoken.
std::vector<const char*> codePagesOfUserLanguage() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    if (!locale) return {};
    std::string language(locale, std::strcspn(locale, "_.@"));
    static const std::map<std::string, std::vector<const char*>> pages{
        {"ru", {"CP866", "CP1251"}}, {"uk", {"CP866", "CP1251"}}, {"be", {"CP866", "CP1251"}},
        {"bg", {"CP866", "CP1251"}}, {"kk", {"CP866", "CP1251"}}, {"sr", {"CP866", "CP1251"}},
        {"mk", {"CP866", "CP1251"}}, {"pl", {"CP852", "CP1250"}}, {"cs", {"CP852", "CP1250"}},
        {"sk", {"CP852", "CP1250"}}, {"hu", {"CP852", "CP1250"}}, {"sl", {"CP852", "CP1250"}},
        {"hr", {"CP852", "CP1250"}}, {"ro", {"CP852", "CP1250"}}, {"el", {"CP737", "CP1253"}},
        {"tr", {"CP857", "CP1254"}}, {"de", {"CP850", "WINDOWS-1252"}}, {"fr", {"CP850", "WINDOWS-1252"}},
        {"es", {"CP850", "WINDOWS-1252"}}, {"it", {"CP850", "WINDOWS-1252"}}, {"pt", {"CP850", "WINDOWS-1252"}},
        {"nl", {"CP850", "WINDOWS-1252"}}, {"da", {"CP850", "WINDOWS-1252"}}, {"sv", {"CP850", "WINDOWS-1252"}},
        {"nb", {"CP850", "WINDOWS-1252"}}, {"fi", {"CP850", "WINDOWS-1252"}},
    };
    auto it = pages.find(language);
    return it == pages.end() ? std::vector<const char*>{} : it->second;
}

std::string decodeWith(const std::string& bytes, const std::string& charset, bool withCyrillic) {
    if (isASCII(bytes)) return withoutControls(bytes);
    auto clean = [](const std::optional<std::string>& s) {
        if (!s) return false;
        for (char32_t c : codePoints(*s))
            if (isControl(c)) return false;
        return true;
    };
    if (!charset.empty() && charset != "ASCII") {
        if (auto s = convert(bytes, charset.c_str()); clean(s)) return *s;
    }
    if (auto s = convert(bytes, "UTF-8"); clean(s)) return *s;
    if (withCyrillic) {
        if (auto s = convert(bytes, "CP866"); clean(s)) return *s;
    }
    // The platform's default C-string encoding: every byte is a character, none a control.
    return withoutControls(convert(bytes, "MACINTOSH").value_or(convert(bytes, "ISO-8859-1").value_or("")));
}

} // namespace

std::string decodeName(const std::string& bytes, bool withCyrillic) {
    return NameDecoder({bytes}, withCyrillic).decode(bytes);
}

NameDecoder::NameDecoder(const std::vector<std::string>& rawNames, bool withCyrillic) : withCyrillic_(withCyrillic) {
    std::string joined;
    bool allUTF8 = true;
    std::vector<std::string> eightBit;
    for (const std::string& name : rawNames) {
        if (isASCII(name)) continue;
        if (allUTF8 && !convert(name, "UTF-8")) allUTF8 = false;
        joined += name;
        joined += '\n';
        eightBit.push_back(name);
    }
    if (joined.empty()) return;
    if (allUTF8) {
        charset_ = "UTF-8";
        return;
    }
    // One or two letters tell no statistics anything: the code pages of the
    // user's own language come first, the best of them where one reads as letters.
    std::size_t eightBitBytes = 0;
    for (unsigned char c : joined) eightBitBytes += c >= 0x80 ? 1 : 0;
    if (eightBitBytes < kTooFewToTell) {
        std::optional<int> best;
        for (const char* candidate : codePagesOfUserLanguage()) {
            std::vector<std::string> decoded;
            for (const std::string& name : eightBit)
                if (auto s = convert(name, candidate)) decoded.push_back(*s);
            if (decoded.size() != eightBit.size()) continue;
            auto score = plausibility(decoded);
            if (score && *score > 0 && (!best || *score > *best)) {
                best = score;
                charset_ = candidate;
            }
        }
        if (best) return;
    }
    // Short names tell the detector too little: its guess is weighed against the
    // code pages names are most often in, over all the names at once.
    std::string detected = detectedCharset(joined);
    std::vector<std::string> candidates;
    if (!detected.empty() && detected != "ASCII") candidates.push_back(detected);
    for (const char* c : {"CP866", "CP1251", "WINDOWS-1252", "KOI8-R", "ISO-8859-2", "CP850", "MACINTOSH"})
        if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
    std::optional<int> best;
    for (const std::string& candidate : candidates) {
        std::vector<std::string> decoded;
        for (const std::string& name : eightBit) {
            auto s = convert(name, candidate.c_str());
            if (!s) break;
            decoded.push_back(*s);
        }
        if (decoded.size() != eightBit.size()) continue;
        auto score = plausibility(decoded);
        // Ties go to the earlier candidate: the detector's, then the more common page.
        if (score && (!best || *score > *best)) {
            best = score;
            charset_ = candidate;
        }
    }
    if (!best) charset_ = detected;
}

std::string NameDecoder::decode(const std::string& bytes) const { return decodeWith(bytes, charset_, withCyrillic_); }

ScopedUTF8Locale::ScopedUTF8Locale() {
    utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8_) previous_ = ::uselocale(utf8_);
}

ScopedUTF8Locale::~ScopedUTF8Locale() {
    if (!utf8_) return;
    ::uselocale(previous_);
    ::freelocale(utf8_);
}

std::string tooFarMessage() {
    return ns::localized("The archive unpacks to far more than it holds and was stopped as unsafe", "Trovane");
}

std::optional<std::string> safeRelativePath(const std::string& decodedName) {
    if (decodedName.empty() || decodedName.front() == '/') return std::nullopt;
    std::string result;
    for (const std::string& component : ns::strings::componentsSeparatedByString(decodedName, "/")) {
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::nullopt;
        if (!result.empty()) result += '/';
        result += component;
    }
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<std::string> makeFoldersBelow(const std::string& folder, const std::string& relative, bool includeLast) {
    // relative comes from safeRelativePath: no empty components.
    std::vector<std::string> components = ns::strings::componentsSeparatedByString(relative, "/");
    std::string path = folder;
    for (std::size_t i = 0; i < components.size(); ++i) {
        path += '/';
        path += components[i];
        if (i + 1 == components.size() && !includeLast) break;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return std::nullopt;
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
                noteIfNoSpace(errno);
                return std::nullopt;
            }
            if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        }
        if (!S_ISDIR(st.st_mode)) return std::nullopt;
    }
    return path;
}

int openForWriting(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) noteIfNoSpace(errno);
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t length) {
    while (true) {
        {
            std::lock_guard<std::mutex> lock(limitMutex);
            if (!testHoldLimit || testWritten + length <= *testHoldLimit) break;
        }
        ::usleep(10000);
    }
    {
        std::lock_guard<std::mutex> lock(limitMutex);
        if (testHoldLimit) testWritten += length;
        if (testWriteError) {
            if (testWritten + length > testWriteLimit) {
                noteIfNoSpace(*testWriteError);
                errno = *testWriteError;
                return false;
            }
            testWritten += length;
        }
    }
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) noteIfNoSpace(errno);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0;
}

std::uint64_t byteLimitFor(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(limitMutex);
        if (testLimit) return *testLimit;
    }
    // The folder may not exist yet: ask the nearest existing folder above it.
    std::filesystem::path p(folder);
    struct statvfs vfs {};
    while (true) {
        if (::statvfs(p.c_str(), &vfs) == 0)
            return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
        if (!p.has_parent_path() || p.parent_path() == p) return 0;
        p = p.parent_path();
    }
}

void noteNoSpace() { noSpace = true; }
bool noSpaceNoted() { return noSpace; }
void clearNoSpace() { noSpace = false; }

bool noteIfNoSpace(int err) {
    if (err != ENOSPC && err != EDQUOT) return false;
    noteNoSpace();
    return true;
}

std::string diskFullMessage() { return ns::localized("The disk is full", "Trovane"); }

void failWritesForTesting(std::optional<int> err, std::uint64_t limit) {
    std::lock_guard<std::mutex> lock(limitMutex);
    testWriteError = err;
    testWriteLimit = limit;
    testWritten = 0;
}

void holdWritesForTesting(std::optional<std::uint64_t> limit) {
    std::lock_guard<std::mutex> lock(limitMutex);
    testHoldLimit = limit;
    testWritten = 0;
}

std::string workingFolderFor(const std::string& destination) {
    std::filesystem::path p(destination);
    std::random_device random;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", random());
    std::string name = "." + p.filename().string() + "." + std::to_string(::getpid()) + "-" + hex + kWorkingSuffix;
    return (p.parent_path() / name).string();
}

void sweepStaleWorkingFolders(const std::string& folder) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() < 2 || name[0] != '.' || !ns::strings::hasSuffix(name, kWorkingSuffix)) continue;
        std::string rest = name.substr(0, name.size() - std::strlen(kWorkingSuffix));
        std::size_t dash = rest.rfind('-');
        std::size_t dot = rest.rfind('.', dash == std::string::npos ? std::string::npos : dash);
        if (dash == std::string::npos || dot == std::string::npos || dot + 1 >= dash) continue;
        std::string pid = rest.substr(dot + 1, dash - dot - 1);
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
        // A job of a live process (this one too) is still at work there.
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        removeTree(it->path().string());
    }
}

namespace {

bool mergeInto(const std::string& from, const std::string& to) {
    struct stat target {};
    if (::lstat(to.c_str(), &target) != 0) return ::rename(from.c_str(), to.c_str()) == 0;
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) return false;
    if (S_ISDIR(source.st_mode) && S_ISDIR(target.st_mode)) {
        bool ok = true;
        std::error_code ec;
        std::vector<std::string> names;
        for (auto it = std::filesystem::directory_iterator(from, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            names.push_back(it->path().filename().string());
        if (ec) return false;
        for (const auto& n : names) ok = mergeInto(from + "/" + n, to + "/" + n) && ok;
        ::rmdir(from.c_str());
        return ok;
    }
    // A folder is never replaced by a file, nor a file by a folder.
    if (S_ISDIR(source.st_mode) || S_ISDIR(target.st_mode)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

bool publishWorkingFolder(const std::string& working, const std::string& destination) {
    bool ok = mergeInto(working, destination);
    removeTree(working);
    return ok;
}

void setByteLimitForTesting(std::optional<std::uint64_t> limit) {
    std::lock_guard<std::mutex> lock(limitMutex);
    testLimit = limit;
}

} // namespace darchive
