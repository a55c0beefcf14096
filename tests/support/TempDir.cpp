#include "support/TempDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "foundation/DataIO.h"
#include "foundation/FileManager.h"

namespace support {

std::string temporaryRoot() {
    const char* t = std::getenv("TMPDIR");
    std::string root = t && *t ? t : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string fixturePath(const std::string& relative) {
    // Set by the build: a compiler cache may make __FILE__ relative to the build tree.
#ifdef TROVANE_TESTS_DIR
    return std::string(TROVANE_TESTS_DIR) + "/fixtures/" + relative;
#else
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/support/")) + "/fixtures/" + relative;
#endif
}

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = temporaryRoot() + "/" + prefix + "-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder in " + temporaryRoot());
    path_ = pattern;
}

TempDir::~TempDir() { ns::FileManager::defaultManager().removeItemAtPath(path_); }

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::write(const std::string& relative, const std::string& contents) const {
    return write(relative, ns::Bytes(contents.begin(), contents.end()));
}

std::string TempDir::write(const std::string& relative, const ns::Bytes& contents) const {
    std::string p = file(relative);
    auto slash = p.rfind('/');
    ns::FileManager::defaultManager().createDirectoryAtPath(p.substr(0, slash), true);
    ns::DataIO::writeFile(p, contents, false);
    return p;
}

std::string TempDir::read(const std::string& relative) const {
    return ns::DataIO::readText(file(relative)).value_or("");
}

} // namespace support
