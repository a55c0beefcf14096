// Media tags: any file's tags read, or none, and an MP3 file's duration and
// rate from its frames or none, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "medialibrary/ZeltoMediaTagReader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    // The first byte picks the extension the reader sees.
    static const char* extensions[] = {"mp3", "m4a", "flac", "ogg", "wav", "aac"};
    if (size == 0) return 0;
    static const std::string folder = [] {
        char templ[] = "/tmp/trovane-fuzz-tags-XXXXXX";
        return std::string(::mkdtemp(templ));
    }();
    std::string path = folder + "/input." + extensions[data[0] % 6];
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    std::optional<av::MP3StreamFacts> facts;
    ZeltoMediaTagReader::readTagsFromFile(path, nullptr, &facts);
    ::unlink(path.c_str());
    return 0;
}
