#pragma once
// Internal to the foundation: the property-list readers and writers behind
// PropertyList, and the text-encoding helpers they share with JSON.
#include <cstdint>
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns::plist {

// Readers and writers throw nothing: they return false and leave a reason.
// The reason is the first one found: a step that fails because an inner step
// did keeps the inner step's words.
class FirstReason {
protected:
    bool fail(std::string why) {
        if (reason_.empty()) reason_ = std::move(why);
        return false;
    }
    std::string reason_;
};

bool readBinary(const std::uint8_t* data, std::size_t size, Value& out, std::string& reason);
bool readXML(const std::uint8_t* data, std::size_t size, Value& out, std::string& reason);
// The old-style text form; strings: a top level of "key = value;" pairs without braces.
bool readOpenStep(const std::string& utf8, bool strings, Value& out, std::string& reason);

bool writeBinary(const Value& v, Bytes& out, std::string& reason);
bool writeXML(const Value& v, Bytes& out, std::string& reason);

// Checks what a property list can hold; reason names the first offence.
bool validate(const Value& v, std::string& reason, int depth = 0);

// {"CF$UID": n} with an integer n >= 0: a keyed-archive reference.
bool isUID(const Value& v, std::uint64_t* uid = nullptr);
Value makeUID(std::uint64_t uid);

// Text encodings.
bool isValidUTF8(const std::string& s);
void appendUTF8(std::string& out, std::uint32_t cp);
// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUTF8(const std::uint16_t* units, std::size_t count);
// Decodes bytes that start with a UTF-8/16/32 byte-order mark, or look like
// UTF-16/32 without one, into UTF-8; plain UTF-8 is returned as is (BOM dropped).
// False when the bytes are not valid in the detected encoding.
bool decodeText(const std::uint8_t* data, std::size_t size, std::string& out, bool detectWithoutBOM = true);

} // namespace ns::plist
