/*
 * Unpacks encrypted archives with the command-line tools lsar and unar. The archive is listed
 * first, to learn the sizes and whether anything is encrypted, and its total is held against the
 * byte limit. It is then unpacked into a temporary folder inside the destination, from which only
 * regular files and folders with acceptable names are moved out. Both tools go through one helper
 * that starts a child process, gathers its output and hands it over line by line. The outcome is
 * worked out from the exit status, the text printed and the listing.
 */
#include "files/RarDecryptor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "files/DArchivePaths.h"
#include "foundation/ASCII.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"

extern char** environ;

namespace rarcrypt {

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // Without PATH the usual system folders are searched. Empty elements, which a shell reads as
    // the current folder, are skipped.
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const std::string& dir : ns::strings::componentsSeparatedByString(dirs, ":")) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Only text is put into lower case, so what must be given in lower case or it is not found.
bool contains(const std::string& text, const char* what) {
    return ns::ascii::lowercased(text).find(what) != std::string::npos;
}

// "  name  (123 B)... OK." as unar prints each file it has written.
std::uint64_t sizeOfDoneLine(const std::string& line) {
    if (!ns::strings::hasSuffix(line, "OK.")) return 0;
    std::size_t close = line.rfind(" B)...");
    if (close == std::string::npos) return 0;
    // Searching backwards from the size keeps brackets in the name out of it: "  a (1).txt  (123
    // B)... OK." gives 123. Lines without a size count as 0.
    std::size_t open = line.rfind('(', close);
    if (open == std::string::npos) return 0;
    std::string digits = line.substr(open + 1, close - open - 1);
    // Nineteen digits fit into 64 bits whatever they are, so stoull cannot overflow and throw.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 19) return 0;
    return std::stoull(digits);
}

// Moves the regular files and folders below from into to, under the entry-name rule.
bool moveTree(const std::string& from, const std::string& to, const std::string& relative) {
    std::error_code ec;
    std::string here = relative.empty() ? from : from + "/" + relative;
    // The names are gathered before anything is moved, because renaming entries out of a folder
    // while iterating over it can upset the iteration.
    std::vector<std::string> names;
    for (auto it = std::filesystem::directory_iterator(here, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return false;
    for (const std::string& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        auto safe = darchive::safeRelativePath(rel);
        // A refused name is passed over with all that lies below it and stays behind in from. The
        // source is addressed by rel and the target by the checked form, which need not be the
        // same text.
        if (!safe) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link is seen as a link and passed over below,
        // not as the file or folder it points to.
        if (::lstat((from + "/" + rel).c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            if (!darchive::makeFoldersBelow(to, *safe, true)) return false;
            if (!moveTree(from, to, rel)) return false;
        } else if (S_ISREG(st.st_mode)) {
            auto target = darchive::makeFoldersBelow(to, *safe, false);
            if (!target) return false;
            if (::rename((from + "/" + rel).c_str(), target->c_str()) != 0) return false;
        } else {
            ns::log("RarDecryptor: {} passed over: not a file or folder", rel);
        }
    }
    return true;
}

} // namespace

bool available() { return onPath("lsar") && onPath("unar"); }

// Runs a program to its end and returns its exit status, or -1 if it could not be started or was
// ended by a signal. output is appended to, not replaced; onLine gets the lines without their
// newline.
int run(const std::vector<std::string>& argv, std::string* output,
        const std::function<void(const std::string& line)>& onLine) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe out of other children started meanwhile, where an open write
    // end would hold back the end of input. The copies made by dup2 below lose the flag and reach
    // this child.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that asks for input meets the end of file at once instead of waiting for an answer.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Names come out as UTF-8 whatever the caller's locale.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::string_view(*e).substr(0, 3) != "LC_" && std::string_view(*e).substr(0, 5) != "LANG=") env.push_back(*e);
    env.push_back("LC_ALL=C.UTF-8");
    // The pointers are taken only when env is complete, since a growing vector may move its
    // strings.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    std::string pending;
    char buffer[4096];
    // Ends once no write end is open any more, which is why the parent closed its own after the
    // spawn. Reading to the end before waiting keeps the child from blocking on a full pipe.
    while (true) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (output) output->append(buffer, static_cast<std::size_t>(n));
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // A block can end in the middle of a line: from "ab\ncd" the line "ab" is delivered and
        // "cd" waits for the next block.
        while ((end = pending.find('\n')) != std::string::npos) {
            if (onLine) onLine(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (onLine && !pending.empty()) onLine(pending);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Outcome extract(const std::string& archive, const std::string& password, const std::string& destination,
                const std::function<void(float)>& progress, std::string* detail) {
    if (!available()) return Outcome::NoTool;
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(archive, ec).string();
    if (ec) return Outcome::Failed;

    // The names are listed without the password where they can be: it is then on
    // the command line of one child only. unar and lsar take it nowhere else, and
    // take the argument after -p as its value whatever it begins with.
    std::string listing;
    int listed = run({"lsar", "-j", absolute}, &listing);
    ns::Value json = ns::JSON::parse(listing);
    if (listed != 0 || json.isNull() || json["lsarError"].asInt() != 0 || json["lsarContents"].asArray().empty()) {
        // run appends, so the failed first listing has to go before the second is parsed.
        listing.clear();
        listed = run({"lsar", "-j", "-E", "UTF-8", "-p", password, absolute}, &listing);
        json = ns::JSON::parse(listing);
    }
    std::vector<Entry> entries;
    for (const auto& e : json["lsarContents"].asArray()) {
        Entry entry;
        entry.name = e["XADFileName"].asString();
        entry.size = static_cast<std::uint64_t>(e["XADFileSize"].asInt());
        entry.directory = e["XADIsDirectory"].asBool();
        entry.encrypted = e["XADIsEncrypted"].asBool();
        entries.push_back(entry);
    }
    bool listingFailed = listed != 0 || json.isNull() || json["lsarError"].asInt() != 0;
    // Encrypted names that do not read: the password opened nothing.
    if (listingFailed && entries.empty()) {
        if (detail) *detail = listing;
        return Outcome::WrongPassword;
    }
    // The declared sizes are checked before anything is unpacked.
    std::uint64_t total = 0;
    for (const auto& e : entries) total += e.size;
    if (total > darchive::byteLimitFor(destination)) {
        darchive::noteNoSpace();
        return Outcome::NoSpace;
    }

    std::filesystem::create_directories(destination, ec);
    // Absolute, as the archive: neither can be taken for an option.
    std::string work = std::filesystem::absolute(destination, ec).string() + "/.unar-XXXXXX";
    // mkdtemp replaces the X characters in work itself. The folder lies inside the destination, so
    // the files can later be renamed into place without being copied.
    if (!::mkdtemp(work.data())) {
        if (darchive::noteIfNoSpace(errno)) return Outcome::NoSpace;
        return Outcome::Failed;
    }
    std::string output;
    std::uint64_t done = 0;
    int status = run({"unar", "-o", work, "-f", "-D", "-nr", "-k", "skip", "-E", "UTF-8", "-p", password, absolute},
                     &output, [&](const std::string& line) {
                         // done is capped at total when reported, so the fraction does not pass 1
                         // even if the printed sizes add up to more than the listing.
                         done += sizeOfDoneLine(line);
                         if (progress && total > 0)
                             progress(static_cast<float>(static_cast<double>(std::min(done, total)) /
                                                         static_cast<double>(total)));
                     });
    Outcome outcome = Outcome::Done;
    if (status != 0) {
        if (detail) *detail = output;
        bool anyEncrypted = false;
        for (const auto& e : entries) anyEncrypted = anyEncrypted || e.encrypted;
        // A full disk is looked for first: with encrypted entries any other failure counts as a
        // wrong password.
        if (contains(output, "no space left") || contains(output, "disk full")) {
            darchive::noteNoSpace();
            outcome = Outcome::NoSpace;
        } else if (contains(output, "wrong password") || anyEncrypted || listingFailed) {
            // Data decrypted with a wrong key reads as damaged data.
            outcome = Outcome::WrongPassword;
        } else {
            outcome = Outcome::Failed;
        }
    } else if (!moveTree(work, destination, "")) {
        outcome = darchive::noSpaceNoted() ? Outcome::NoSpace : Outcome::Failed;
    }
    // The temporary folder goes in either case. After a failure the whole destination goes too,
    // with anything it held before, so it has to be a folder meant for this extraction alone.
    darchive::removeTree(work);
    if (outcome != Outcome::Done) darchive::removeTree(destination);
    return outcome;
}

} // namespace rarcrypt
