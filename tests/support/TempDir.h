#pragma once
// A temporary folder for one test, under $TMPDIR (or /tmp), removed with
// everything in it when the object goes.
#include <string>

#include "foundation/Value.h"

namespace support {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "trovane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/relative
    std::string file(const std::string& relative) const;
    // Writes contents to path()/relative, making the folders on the way; returns the path.
    std::string write(const std::string& relative, const std::string& contents) const;
    std::string write(const std::string& relative, const ns::Bytes& contents) const;
    // Contents of path()/relative ("" when missing).
    std::string read(const std::string& relative) const;

private:
    std::string path_;
};

// The folder for temporary test files: $TMPDIR, else /tmp.
std::string temporaryRoot();

// tests/fixtures/relative in the source tree.
std::string fixturePath(const std::string& relative);

} // namespace support
