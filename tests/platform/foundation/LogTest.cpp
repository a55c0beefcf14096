// The log's own rules: an address in a log line keeps no query, fragment or login.
#include <gtest/gtest.h>

#include "foundation/LogAddress.h"

TEST(Log, AnAddressLosesWhatWasTypedOrSecret) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.test/search?q=typed+words", "http://example.test/search"},
        {"https://example.test/a/b#fragment", "https://example.test/a/b"},
        {"https://user:secret@example.test:8443/x?token=abc#y", "https://example.test:8443/x"},
        {"http://user@example.test", "http://example.test"},
        {"http://example.test?only=query", "http://example.test"},
        {"http://example.test/path/with@sign?x=1", "http://example.test/path/with@sign"},
        {"file:///tmp/a.mp3", "file:///tmp/a.mp3"},
        {"not an address?q=1", "not an address"},
        {"", ""},
    };
    for (const auto& [address, logged] : cases) EXPECT_EQ(ns::addressForLog(address), logged) << address;
}
