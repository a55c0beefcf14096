#pragma once
// Property lists (the platform's NSPropertyListSerialization): XML and binary,
// read with the form detected from the data; the old-style text form is read
// only, as are .strings tables.
//
// A property list holds booleans, integers, reals, strings, data, dates, arrays
// and dictionaries. Null and object references cannot be written. Keyed-archive
// references (binary UIDs) read as the dictionary {"CF$UID": n}, as the XML form
// spells them, and such a one-entry dictionary is written back as a UID.
//
// Malformed data never crashes: reading gives a null Value and an error in
// NSCocoaErrorDomain with code PropertyListReadCorruptError (3840); file reads
// that fail give the file's error (FileReadNoSuchFileError, ...). Writing a value
// that no property list can hold gives PropertyListWriteInvalidError (3852).
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns {

class PropertyList {
public:
    enum class Format { OpenStep = 1, XML = 100, Binary = 200 };

    // Nesting deeper than this is refused (reading and writing).
    static constexpr int kMaxDepth = 512;

    static Value read(const Bytes& data, Error* error = nullptr, Format* format = nullptr);
    static Value readFile(const std::string& path, Error* error = nullptr, Format* format = nullptr);

    // OpenStep cannot be written (as on the platform): an error.
    static Bytes write(const Value& plist, Format format, Error* error = nullptr);
    // Writes atomically (temporary file in the same folder, then a rename).
    static bool writeFile(const Value& plist, const std::string& path, Format format, Error* error = nullptr);

    // True when write() would succeed for this value.
    static bool isValid(const Value& plist, Format format = Format::Binary);

    // A .strings table: "key" = "value"; pairs, comments, escapes; UTF-8 or
    // UTF-16 (with byte-order mark, or detected); a dictionary of strings.
    static Value readStrings(const Bytes& data, Error* error = nullptr);
    static Value readStringsFile(const std::string& path, Error* error = nullptr);
};

} // namespace ns
