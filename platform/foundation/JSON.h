#pragma once
// JSON (the platform's NSJSONSerialization).
//
// Numbers keep their kind: integers read as integers (unsigned ones beyond the
// 64-bit signed range as reals), numbers with a fraction or exponent as reals,
// true/false as booleans. JSON null is the null Value (the platform's NSNull):
// a dictionary keeps such keys, so contains() tells {"a": null} from a missing
// "a", and the null Value writes back as null.
//
// Malformed text gives a null Value and an error in NSCocoaErrorDomain with code
// PropertyListReadCorruptError (3840), the platform's code for bad JSON.
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns {

class JSON {
public:
    enum ReadingOptions : unsigned { ReadingAllowFragments = 4 };
    enum WritingOptions : unsigned { WritingPrettyPrinted = 1, WritingFragmentsAllowed = 4 };

    static constexpr int kMaxDepth = 512;

    // Without ReadingAllowFragments the top level must be an array or an object.
    // UTF-8 (with or without byte-order mark) and UTF-16/32 with byte-order mark.
    static Value parse(const Bytes& data, Error* error = nullptr, unsigned options = 0);
    static Value parse(const std::string& text, Error* error = nullptr, unsigned options = 0);

    // Keys come out sorted. Dates, data, objects, non-finite reals and strings
    // that are not UTF-8 cannot be written; nor can a top-level scalar unless
    // allowFragments.
    static std::string write(const Value& value, bool pretty = false, Error* error = nullptr,
                             bool allowFragments = false);
    static Bytes writeData(const Value& value, bool pretty = false, Error* error = nullptr,
                           bool allowFragments = false);

    // An array or dictionary that write() accepts.
    static bool isValidJSONObject(const Value& value);
};

} // namespace ns
