#pragma once
// A filter of a media query (the platform's MPMediaPropertyPredicate).
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "media/MediaItem.h"

namespace av {

enum class MediaPredicateComparison { EqualTo, Contains };

class MediaPropertyPredicate : public ns::Object {
public:
    MediaPropertyPredicate(ns::Value value, std::string property, MediaPredicateComparison comparison)
        : value_(std::move(value)), property_(std::move(property)), comparison_(comparison) {}

    static ns::Ref<MediaPropertyPredicate> predicateWithValue(
        const ns::Value& value, const std::string& property,
        MediaPredicateComparison comparison = MediaPredicateComparison::EqualTo) {
        return ns::make<MediaPropertyPredicate>(value, property, comparison);
    }

    const ns::Value& value() const { return value_; }
    const std::string& property() const { return property_; }
    MediaPredicateComparison comparisonType() const { return comparison_; }

    // The media type matches as a bit mask (MediaTypeAnyAudio matches music);
    // Contains compares text case-insensitively.
    bool evaluate(const MediaItem& item) const;

private:
    ns::Value value_;
    std::string property_;
    MediaPredicateComparison comparison_;
};

} // namespace av
