#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/AES.h"
#include "foundation/Base64.h"
#include "foundation/Digest.h"
#include "foundation/KeyDerivation.h"
#include "foundation/Random.h"
#include "foundation/Strings.h"
#include "foundation/UUID.h"

using ns::AES;
using ns::Bytes;
using ns::Digest;

namespace {

Bytes hex(const char* text) { return ns::strings::bytesFromHex(text).value(); }

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// NIST SP 800-38A, the AES-256 examples.
const char* kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";

} // namespace

TEST(AES, ECBKnownAnswer) {
    // F.1.5 ECB-AES256.Encrypt.
    Bytes expected = hex(
        "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"
        "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7");
    auto out = AES::encryptECB(hex(kKey256), hex(kPlain), false);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, expected);
    EXPECT_EQ(AES::decryptECB(hex(kKey256), expected, false), std::optional<Bytes>(hex(kPlain)));

    // FIPS-197 C.3: one block under the key 00..1f.
    auto fips = AES::encryptECB(hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
                                hex("00112233445566778899aabbccddeeff"), false);
    EXPECT_EQ(fips, std::optional<Bytes>(hex("8ea2b7ca516745bfeafc49904b496089")));
}

TEST(AES, CBCKnownAnswer) {
    // F.2.5 CBC-AES256.Encrypt.
    Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
    Bytes expected = hex(
        "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b");
    EXPECT_EQ(AES::encryptCBC(hex(kKey256), iv, hex(kPlain), false), std::optional<Bytes>(expected));
    EXPECT_EQ(AES::decryptCBC(hex(kKey256), iv, expected, false), std::optional<Bytes>(hex(kPlain)));
}

TEST(AES, PaddingRoundTripsAndErrors) {
    Bytes key = ns::Random::bytes(32);
    Bytes iv = ns::Random::bytes(16);
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        Bytes data = ns::Random::bytes(size);
        for (AES::Mode mode : {AES::Mode::ECB, AES::Mode::CBC}) {
            auto enc = AES::encrypt(mode, key, iv, data, true);
            ASSERT_TRUE(enc);
            EXPECT_EQ(enc->size(), (size / 16 + 1) * 16);
            EXPECT_EQ(AES::decrypt(mode, key, iv, *enc, true), std::optional<Bytes>(data)) << size;
        }
    }

    struct Case {
        const char* what;
        Bytes key;
        Bytes iv;
        Bytes data;
        bool padding;
        bool decrypt;
        AES::Mode mode;
        std::int64_t code;
    } cases[] = {
        {"short key", Bytes(31), {}, Bytes(16), false, false, AES::Mode::ECB, AES::KeySizeError},
        {"empty key", Bytes(), {}, Bytes(16), true, false, AES::Mode::ECB, AES::KeySizeError},
        {"CBC without IV", Bytes(32), {}, Bytes(16), false, false, AES::Mode::CBC, AES::IVSizeError},
        {"partial block", Bytes(32), {}, Bytes(20), false, false, AES::Mode::ECB, AES::AlignmentError},
        {"partial block in", Bytes(32), {}, Bytes(20), true, true, AES::Mode::ECB, AES::AlignmentError},
        {"no padding found", Bytes(32), {}, Bytes(32), true, true, AES::Mode::ECB, AES::DecodeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ns::Error error;
        auto out = c.decrypt ? AES::decrypt(c.mode, c.key, c.iv, c.data, c.padding, &error)
                             : AES::encrypt(c.mode, c.key, c.iv, c.data, c.padding, &error);
        EXPECT_FALSE(out);
        EXPECT_EQ(error.domain(), ns::AESErrorDomain);
        EXPECT_EQ(error.code(), c.code);
    }
    // Zero padding is the caller's; whole blocks pass through unchanged in length.
    Bytes padded = bytes("secret");
    padded.resize(16, 0);
    EXPECT_EQ(AES::decryptECB(key, *AES::encryptECB(key, padded, false), false), std::optional<Bytes>(padded));
}

TEST(Digest, KnownDigestsAndHMACs) {
    EXPECT_EQ(Digest::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::md5Hex(bytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest::digestLength(Digest::Algorithm::SHA256), 32u);

    // RFC 2104 / 2202 / 4231 test cases with the key "Jefe".
    const char* data = "what do ya want for nothing?";
    EXPECT_EQ(Digest::hmacHex(Digest::Algorithm::MD5, "Jefe", data), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(Digest::hmacHex(Digest::Algorithm::SHA1, "Jefe", data), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(Digest::hmacHex(Digest::Algorithm::SHA256, "Jefe", data),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Digest::hmacHex(Digest::Algorithm::SHA256, "", ""),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");

    // Piece by piece gives the same as at once, and a spent digest starts over.
    Digest d(Digest::Algorithm::SHA1);
    d.update("a");
    d.update(std::string_view("b"));
    d.update(bytes("c"));
    EXPECT_EQ(d.finishHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    d.update("abc");
    EXPECT_EQ(d.finishHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, OfAFile) {
    auto path = std::filesystem::temp_directory_path() / ("digest-" + ns::UUID().UUIDString());
    {
        std::ofstream out(path, std::ios::binary);
        std::string block(100000, 'a');
        for (int i = 0; i < 10; ++i) out << block;  // a million "a"
    }
    auto sum = Digest::digestOfFile(Digest::Algorithm::SHA256, path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(sum);
    EXPECT_EQ(ns::strings::hexString(*sum), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    ns::Error error;
    EXPECT_FALSE(Digest::digestOfFile(Digest::Algorithm::MD5, path.string(), &error));
    EXPECT_EQ(error.domain(), ns::POSIXErrorDomain);
}

TEST(KeyDerivation, PBKDF2KnownAnswers) {
    // RFC 6070 (HMAC-SHA1) and RFC 7914 section 11 (HMAC-SHA256).
    EXPECT_EQ(ns::strings::hexString(*ns::KeyDerivation::PBKDF2("password", bytes("salt"), 1, 20,
                                                                 ns::KeyDerivation::PRF::HMACSHA1)),
              "0c60c80f961f0e71f3a9b524af6012062fe037a6");
    EXPECT_EQ(ns::strings::hexString(*ns::KeyDerivation::PBKDF2("password", bytes("salt"), 4096, 20,
                                                                 ns::KeyDerivation::PRF::HMACSHA1)),
              "4b007901b765489abead49d926f721d065a429c1");
    EXPECT_EQ(ns::strings::hexString(*ns::KeyDerivation::PBKDF2("passwd", bytes("salt"), 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    ns::Error error;
    EXPECT_FALSE(ns::KeyDerivation::PBKDF2("x", bytes("salt"), 0, 32, ns::KeyDerivation::PRF::HMACSHA256, &error));
    EXPECT_NE(error.code(), 0);
}

TEST(Base64, EncodeAndDecode) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    for (const Case& c : cases) {
        EXPECT_EQ(ns::Base64::encode(std::string_view(c.plain)), c.encoded);
        EXPECT_EQ(ns::Base64::decodeToString(c.encoded), std::optional<std::string>(c.plain));
    }
    EXPECT_EQ(ns::Base64::decodeToString(" Zm9v\r\nYmFy \t"), std::optional<std::string>("foobar"));
    EXPECT_EQ(ns::Base64::decodeToString("Zm9vYg"), std::optional<std::string>("foob"));  // padding left off

    const char* invalid[] = {"Zm9v!", "Z", "Zm9vY", "Zg=a", "Zg===", "Zm9v=", "=Zg"};
    for (const char* text : invalid) EXPECT_EQ(ns::Base64::decode(text), std::nullopt) << text;
    EXPECT_EQ(ns::Base64::decodeToString("Zm9v!", ns::Base64::DecodingIgnoreUnknownCharacters),
              std::optional<std::string>("foo"));

    Bytes data(100, 0x41);
    std::string lines = ns::Base64::encode(data, ns::Base64::Encoding64CharacterLineLength);
    EXPECT_EQ(lines.find("\r\n"), 64u);
    std::string lf = ns::Base64::encode(data, ns::Base64::Encoding76CharacterLineLength | ns::Base64::EncodingEndLineWithLineFeed);
    EXPECT_EQ(lf.find('\n'), 76u);
    EXPECT_EQ(lf.find('\r'), std::string::npos);
    EXPECT_EQ(ns::Base64::decode(lines), std::optional<Bytes>(data));
}

TEST(UUID, RandomVersion4InUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        ns::UUID id;
        std::string s = id.UUIDString();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[14], '4');
        EXPECT_TRUE(s[19] == '8' || s[19] == '9' || s[19] == 'A' || s[19] == 'B') << s;
        EXPECT_EQ(s, ns::strings::uppercase(s));
        EXPECT_EQ(ns::UUID::fromString(s), std::optional<ns::UUID>(id));
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 100u);
    auto lower = ns::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"})
        EXPECT_EQ(ns::UUID::fromString(bad), std::nullopt) << bad;
}

TEST(Random, BytesAndUniformRange) {
    EXPECT_EQ(ns::Random::bytes(0).size(), 0u);
    EXPECT_NE(ns::Random::bytes(32), ns::Random::bytes(32));
    EXPECT_EQ(ns::Random::uniform(0), 0u);
    EXPECT_EQ(ns::Random::uniform(1), 0u);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        std::uint32_t v = ns::Random::uniform(3);
        ASSERT_LT(v, 3u);
        ++counts[v];
    }
    for (int c : counts) EXPECT_GT(c, 800);
    double u = ns::Random::unit();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
}
