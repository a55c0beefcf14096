/*
 * Turns office documents into PDFs by running soffice as a child process and handing the result's
 * path back. convert starts a worker thread, where pdfOf looks for a PDF already made of the
 * file's present version and otherwise runs the converter in a private work folder and moves its
 * output into the caches. The two quick checks, converts and available, look at the extension and
 * at what is installed, so a caller can refuse a file before starting a thread. Nothing is kept in
 * memory between calls: the state is the caches folder on disk.
 */
#include "files/viewers/MDDocumentConverter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <thread>

#include "foundation/ASCII.h"
#include "foundation/Container.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/Thread.h"
#include "foundation/URL.h"

// Handed to posix_spawn so that the converter runs with this process's environment.
extern char** environ;

namespace {

// The types by the part of the office suite that reads them, named by its library.
struct Group {
    const char* component;
    // Lowercase and without the dot, because groupOf lowercases the path's extension before it
    // compares.
    std::initializer_list<const char*> extensions;
};
const Group kGroups[] = {
    {"libswlo.so", {"doc", "docx", "docm", "dot", "dotx", "rtf", "odt", "ott", "wpd"}},
    {"libsclo.so", {"xls", "xlsx", "xlsm", "ods", "ots"}},
    {"libsdlo.so", {"ppt", "pptx", "pps", "ppsx", "odp", "otp"}},
};

// Returns a pointer into kGroups, valid as long as the program runs, or null for an unknown or
// absent extension. "Report.DOCX" is looked up as "docx" and gives the libswlo.so entry.
const Group* groupOf(const std::string& path) {
    std::string extension = ns::ascii::lowercased(ns::strings::pathExtension(path));
    for (const Group& g : kGroups)
        for (const char* e : g.extensions)
            if (extension == e) return &g;
    return nullptr;
}

// Searches PATH in order and returns the first soffice this process may execute, or an empty
// string. The search is made afresh at each call, so a converter installed meanwhile is found.
std::string converterPath() {
    const char* path = std::getenv("PATH");
    for (const std::string& dir : ns::strings::componentsSeparatedByString(path ? path : "/usr/bin:/bin", ":")) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/soffice";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Uses a code other than URLErrorCancelled, which MDViewer's failure handler would silently
// ignore.
ns::Error failure(const std::string& why) {
    return ns::Error(ns::URLErrorDomain, ns::URLErrorCannotDecodeContentData, why);
}

// Runs the converter; true when it ended well within the time limit.
bool runConverter(const std::vector<std::string>& args) {
    // The child's input and output go to /dev/null. The close-on-exec flag stays with this
    // descriptor; the copies made by dup2 do not carry it and remain open in the child.
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devnull, 0);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a time limit ends the converter and whatever it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid the group's id, which is what kill(-pid) relies on below.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The pointers borrow from args, which must stay unchanged until the spawn call returns.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Reports failure through its return value, an error number, and not through errno.
    int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (devnull >= 0) ::close(devnull);
    if (spawned != 0) return false;
    // The steady clock keeps the limit right when the system's time of day is changed.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(MDDocumentConverter::kTimeLimit);
    int status = 0;
    while (true) {
        // With WNOHANG the call gives 0 while the child runs and its pid once it has ended.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return false;
        // Past the limit the whole group is killed, then the child is waited for without WNOHANG
        // so that no zombie stays behind.
        if (std::chrono::steady_clock::now() > until) {
            ns::log("MDDocumentConverter: the converter ran past {} s", MDDocumentConverter::kTimeLimit);
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A converter ended by a signal counts as failed, as does a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The PDF of the file's present version, converting it when there is none yet.
std::optional<std::string> pdfOf(const std::string& source, std::string* why) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        *why = ns::localized("The file does not exist.", "Trovane");
        return std::nullopt;
    }
    std::string converter = converterPath();
    if (converter.empty()) {
        *why = ns::localized("No converter for this kind of document is installed.", "Trovane");
        return std::nullopt;
    }
    // One folder per version of the file: its place, size and modification time.
    std::size_t version = std::hash<std::string>{}(source + "\n" + std::to_string(st.st_size) + "\n" +
                                                   std::to_string(st.st_mtim.tv_sec) + "." +
                                                   std::to_string(st.st_mtim.tv_nsec));
    std::string folder = ns::strings::appendingPathComponent(
        ns::strings::appendingPathComponent(ns::Container::cachesDirectory(), "Documents as PDF"),
        std::to_string(version));
    std::string stem = ns::strings::deletingPathExtension(ns::strings::lastPathComponent(source));
    std::string pdf = ns::strings::appendingPathComponent(folder, stem + ".pdf");
    std::error_code ec;
    // With an error code passed in, a folder that does not exist yet simply gives false and throws
    // nothing.
    if (std::filesystem::is_regular_file(pdf, ec)) return pdf;
    // Written beside, then moved in whole: a conversion cut off leaves no PDF that looks done.
    std::string work = folder + ".converting-" + std::to_string(::getpid()) + "-" +
                       std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // Clears leftovers of an interrupted run that had the same process and thread ids.
    std::filesystem::remove_all(work, ec);
    std::filesystem::create_directories(work + "/profile", ec);
    // A copy with a plain name: the converter names its output after its input, and
    // takes an argument that begins with a dash for an option.
    std::string extension = ns::ascii::lowercased(ns::strings::pathExtension(source));
    // "-Plan.DOCX" is copied to "document.docx"; the extension is kept because it tells the
    // converter the format.
    std::string input = work + "/document." + extension;
    std::filesystem::copy_file(source, input, ec);
    // A failed copy leaves ec set and skips the run. The separate profile keeps this run apart
    // from a LibreOffice the user has open, which would otherwise take over the request; the
    // option expects a URL, not a path.
    bool ok = !ec && runConverter({converter, "-env:UserInstallation=" + ns::URL::fileURLWithPath(work + "/profile")->absoluteString(),
                                   "--headless", "--norestore", "--nologo", "--convert-to", "pdf", "--outdir", work + "/out",
                                   input});
    std::string made = work + "/out/document.pdf";
    // Exit code 0 alone is not enough: the PDF must also be there.
    if (ok && std::filesystem::is_regular_file(made, ec)) {
        std::filesystem::create_directories(folder, ec);
        // Both folders lie side by side in the caches, so this is a rename within one file system.
        // When two threads convert the same version, each has its own work folder and the later
        // rename replaces the earlier PDF.
        std::filesystem::rename(made, pdf, ec);
        ok = !ec;
    } else {
        ok = false;
    }
    // Runs after success and failure alike; ok is settled by now, so an error here does not change
    // the result.
    std::filesystem::remove_all(work, ec);
    if (!ok) {
        *why = ns::localized("The document could not be converted.", "Trovane");
        return std::nullopt;
    }
    return pdf;
}

} // namespace

bool MDDocumentConverter::converts(const std::string& path) { return groupOf(path) != nullptr; }

bool MDDocumentConverter::available(const std::string& path) {
    const Group* group = groupOf(path);
    std::string converter = converterPath();
    if (!group || converter.empty()) return false;
    // soffice is a link into the suite's program folder, where each part has its library.
    std::error_code ec;
    // Follows the links: /usr/bin/soffice leading to /usr/lib/libreoffice/program/soffice gives
    // the program folder.
    std::string program = std::filesystem::canonical(converter, ec).parent_path().string();
    return !ec && ::access((program + "/" + group->component).c_str(), R_OK) == 0;
}

void MDDocumentConverter::convert(const std::string& path,
                                  std::function<void(std::optional<std::string>, const ns::Error&)> done) {
    // path and done are captured by copy, since the caller's own may be gone before the thread
    // gets to them.
    auto thread = ns::make<ns::Thread>([path, done] {
        std::string why;
        auto pdf = pdfOf(path, &why);
        if (!pdf) ns::log("MDDocumentConverter: {} not converted: {}", ns::strings::lastPathComponent(path), why);
        // done is called once, with a path or with an error, and on the main queue, so it may
        // touch views.
        ns::dispatch::async(ns::dispatch::mainQueue(), [done, pdf, why] { done(pdf, pdf ? ns::Error() : failure(why)); });
    });
    thread->setName("MDDocumentConverter");
    thread->start();
}
