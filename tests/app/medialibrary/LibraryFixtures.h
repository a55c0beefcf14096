#pragma once
// Real files under the test container's Documents and library items made for
// them through the engine's store.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "medialibrary/ZeltoMediaItem.h"

namespace fixtures {

std::string docs();
// docs() joined with a relative path.
std::string doc(const std::string& relative);
// Writes size bytes (parent folders made); returns the path.
std::string writeFile(const std::string& path, std::size_t size = 16);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);

struct ItemFile {
    std::string path; // relative to Documents
    std::string type = ZeltoMediaItem::kAudio;
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> album = std::nullopt, artist = std::nullopt, singer = std::nullopt;
    std::uint32_t year = 0, track = 0;
};
// Writes the file (unless it exists) and makes its item with the groupings.
ns::Ref<ZeltoMediaItem> makeItem(const ItemFile& file);
// A music-library song: an asset URL and no folder.
ns::Ref<ZeltoMediaItem> makeIpodSong(const std::string& title, const std::string& album = "",
                                     const std::string& artist = "");

} // namespace fixtures
