#pragma once
// Encrypted RAR archives, which libarchive cannot decrypt, go through lsar and
// unar as child processes: the arguments are handed over as they are (no
// shell), the archive as an absolute path, and only regular files and folders
// of what unar writes are moved into the destination, each through the same
// entry-name rule as every other extractor.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rarcrypt {

enum class Outcome {
    Done,
    WrongPassword, // a password was refused, or the names could not be read with it
    NoSpace,
    NoTool,        // lsar or unar is not installed
    Failed,
};

struct Entry {
    std::string name;
    std::uint64_t size = 0;
    bool directory = false;
    bool encrypted = false;
};

// Whether lsar and unar are on the PATH.
bool available();

// Runs argv[0] (looked up on the PATH) with argv; stdin from /dev/null, stdout and
// stderr together into output, each line also to onLine. The exit status, or -1
// when the program could not be started.
int run(const std::vector<std::string>& argv, std::string* output,
        const std::function<void(const std::string& line)>& onLine = {});

// Unpacks archive with password into destination (which it creates); progress
// from 0 to 1 as the files come out. Nothing is left in destination on failure.
Outcome extract(const std::string& archive, const std::string& password, const std::string& destination,
                const std::function<void(float)>& progress, std::string* detail);

} // namespace rarcrypt
