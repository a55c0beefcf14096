#pragma once
// A query of the music library (the platform's MPMediaQuery): every item that
// matches all its filter predicates.
#include <vector>

#include "foundation/Object.h"
#include "media/MediaItem.h"
#include "media/MediaPropertyPredicate.h"

namespace av {

class MediaQuery : public ns::Object {
public:
    MediaQuery() = default;
    // Music songs only.
    static ns::Ref<MediaQuery> songsQuery();

    void addFilterPredicate(const ns::Ref<MediaPropertyPredicate>& predicate);
    void removeFilterPredicate(const ns::Ref<MediaPropertyPredicate>& predicate);
    const std::vector<ns::Ref<MediaPropertyPredicate>>& filterPredicates() const { return predicates_; }

    // The matching items of the default library, in the library's order.
    std::vector<ns::Ref<MediaItem>> items() const;

private:
    std::vector<ns::Ref<MediaPropertyPredicate>> predicates_;
};

} // namespace av
