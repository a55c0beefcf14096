#include <gtest/gtest.h>

#include "foundation/IDNA.h"

using ns::IDNA;

TEST(IDNA, EncodesAndDecodesDomains) {
    struct Case {
        const char* unicode;
        const char* ascii;
    } cases[] = {
        {"bücher.example", "xn--bcher-kva.example"},
        {"münchen.de", "xn--mnchen-3ya.de"},
        {"例え.テスト", "xn--r8jz45g.xn--zckzah"},
        {"www.bücher.example", "www.xn--bcher-kva.example"},
        {"example.com", "example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unicode);
        EXPECT_EQ(IDNA::toASCII(c.unicode), std::optional<std::string>(c.ascii));
        EXPECT_EQ(IDNA::toUnicode(c.ascii), std::optional<std::string>(c.unicode));
    }
    // Mapped to lower case and NFC first.
    EXPECT_EQ(IDNA::toASCII("BÜCHER.example"), std::optional<std::string>("xn--bcher-kva.example"));
    EXPECT_EQ(IDNA::toASCII("bu\u0308cher.example"), std::optional<std::string>("xn--bcher-kva.example"));
    EXPECT_EQ(IDNA::toUnicode("XN--BCHER-KVA.example"), std::optional<std::string>("bücher.example"));
    // ASCII names pass as they are.
    EXPECT_EQ(IDNA::toASCII("Host.Example:8080"), std::optional<std::string>("Host.Example:8080"));
}

TEST(IDNA, InvalidLabelsGiveErrors) {
    const std::string tooLong = std::string(70, 'a') + "ü.example";
    const char* badUnicode[] = {"\xff\xfe.example", tooLong.c_str(), "\u0301abc.example", "-ü.example",
                                "a\u2028b.example", "ab--cü.example"};
    for (const char* name : badUnicode) {
        ns::Error error;
        EXPECT_EQ(IDNA::toASCII(name, &error), std::nullopt) << name;
        EXPECT_EQ(error.domain(), ns::IDNAErrorDomain);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    const char* badASCII[] = {"xn--.example", "xn--a-ecp.ru-", "xn--bcher-kva!!.example", "xn--zzzzzzzzzzzzzzzzzzzzzzzz.example",
                              "xn--a.example"};
    for (const char* name : badASCII) {
        ns::Error error;
        EXPECT_EQ(IDNA::toUnicode(name, &error), std::nullopt) << name;
        EXPECT_EQ(error.domain(), ns::IDNAErrorDomain);
    }
}
