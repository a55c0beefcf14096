// HLS playlists: any text parses to a media or master playlist, or to nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "downloads/logic/BPM3U8Processor.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    std::string text(reinterpret_cast<const char*>(data), size);
    BPM3U8Processor::parse(text, "http://127.0.0.1/a/b/list.m3u8");
    return 0;
}
