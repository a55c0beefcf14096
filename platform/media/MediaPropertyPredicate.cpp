#include "media/MediaPropertyPredicate.h"

#include "foundation/Strings.h"

namespace av {

bool MediaPropertyPredicate::evaluate(const MediaItem& item) const {
    ns::Value v = item.valueForProperty(property_);
    if (property_ == MediaItemPropertyMediaType) return (v.asInt() & value_.asInt()) != 0;
    if (comparison_ == MediaPredicateComparison::Contains) {
        if (!v.isString() || !value_.isString()) return false;
        return ns::strings::rangeOfString(v.asString(), value_.asString(), ns::CaseInsensitiveSearch).found();
    }
    return v == value_;
}

} // namespace av
