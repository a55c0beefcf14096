#include "media/MediaItem.h"

namespace av {

std::string MediaItem::description() const {
    return "<MediaItem " + std::to_string(persistentID()) + " \"" + properties_[MediaItemPropertyTitle].asString() +
           "\">";
}

} // namespace av
