// Archive listing: any file lists its names or fails, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/RarArchive.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    static const char* extensions[] = {"rar", "zip", "tar", "gz", "7z", "tgz"};
    // An empty input has no byte to pick an extension with, and size - 1 below would wrap around
    // to a huge length.
    if (size == 0) return 0;
    static const std::string folder = [] {
        char templ[] = "/tmp/trovane-fuzz-archive-XXXXXX";
        return std::string(::mkdtemp(templ));
    }();
    // The first byte picks the extension and stays out of the file: 8 gives 8 % 6 = 2, a tar whose
    // contents start at the second byte.
    std::string path = folder + "/input." + extensions[data[0] % 6];
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    auto archive = ns::make<RarArchive>();
    archive->setArchivePath(path);
    archive->unrarListFilesWithPassword(nullptr);
    archive->unpackedSizeWithPassword(nullptr);
    ::unlink(path.c_str());
    return 0;
}
