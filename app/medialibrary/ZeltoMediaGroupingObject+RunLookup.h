#pragma once
// The performers, album artists and albums a run of the queue finds or makes
// while it adds files. A run of a large library meets thousands of them: each
// is looked up in the store once, kept for the rest of the run, and one made
// during the run is written by the run's next save, with the items that name
// it, instead of a commit of its own.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Object.h"

class ZeltoMediaAlbum;
class ZeltoMediaArtist;
class ZeltoMediaSinger;

namespace ZeltoMediaRunGroupings {

// Outside a run of the queue these are the engine's findOrCreate lookups.
ns::Ref<ZeltoMediaSinger> singerWithTitle(const std::optional<std::string>& title);
ns::Ref<ZeltoMediaArtist> artistWithTitle(const std::optional<std::string>& title);
// made, when given, tells whether the album was made by this call (it then
// has no items yet).
ns::Ref<ZeltoMediaAlbum> albumWithTitle(const std::optional<std::string>& title, std::uint32_t year,
                                        const ns::Ref<ZeltoMediaArtist>& artist, bool* made = nullptr);

} // namespace ZeltoMediaRunGroupings
