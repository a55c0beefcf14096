#include "media/MediaQuery.h"

#include <algorithm>

#include "media/MediaLibrary.h"

namespace av {

ns::Ref<MediaQuery> MediaQuery::songsQuery() {
    auto q = ns::make<MediaQuery>();
    q->addFilterPredicate(
        MediaPropertyPredicate::predicateWithValue(ns::Value(std::int64_t(MediaTypeMusic)), MediaItemPropertyMediaType));
    return q;
}

void MediaQuery::addFilterPredicate(const ns::Ref<MediaPropertyPredicate>& p) {
    if (p) predicates_.push_back(p);
}

void MediaQuery::removeFilterPredicate(const ns::Ref<MediaPropertyPredicate>& p) {
    predicates_.erase(std::remove(predicates_.begin(), predicates_.end(), p), predicates_.end());
}

std::vector<ns::Ref<MediaItem>> MediaQuery::items() const {
    std::vector<ns::Ref<MediaItem>> out;
    for (const auto& item : MediaLibrary::defaultMediaLibrary()->items()) {
        bool ok = true;
        for (const auto& p : predicates_)
            if (!p->evaluate(*item)) {
                ok = false;
                break;
            }
        if (ok) out.push_back(item);
    }
    return out;
}

} // namespace av
