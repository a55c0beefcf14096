#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/URL.h"

using ns::URL;

TEST(URL, ResolvesRelativeReferencesAsRFC3986) {
    // RFC 3986 section 5.4.1 (normal) and 5.4.2 (abnormal), base "http://a/b/c/d;p?q".
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    auto base = URL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        auto url = URL::URLWithString(c.reference, base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.expected);
        EXPECT_EQ(url->relativeString(), c.reference);
        EXPECT_EQ(url->baseURL(), base);
    }
}

TEST(URL, SplitsIntoComponents) {
    auto url = URL::URLWithString("https://us%20er:p%40ss@Example.COM:8443/a/b%20c/d.tar.gz;v=1?x=1&y=%2F#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "us er");
    EXPECT_EQ(url->password(), "p@ss");
    EXPECT_EQ(url->host(), "Example.COM");
    EXPECT_EQ(url->ASCIIHost(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b c/d.tar.gz");
    EXPECT_EQ(url->percentEncodedPath(), "/a/b%20c/d.tar.gz;v=1");
    EXPECT_EQ(url->parameterString(), "v=1");
    EXPECT_EQ(url->query(), "x=1&y=%2F");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "d.tar.gz");
    EXPECT_EQ(url->pathExtension(), "gz");
    EXPECT_EQ(url->pathComponents(), (std::vector<std::string>{"/", "a", "b c", "d.tar.gz"}));
    EXPECT_EQ(url->resourceSpecifier(), "//us%20er:p%40ss@Example.COM:8443/a/b%20c/d.tar.gz;v=1?x=1&y=%2F#frag");
    EXPECT_EQ(url->requestString(), "https://us%20er:p%40ss@Example.COM:8443/a/b%20c/d.tar.gz;v=1?x=1&y=%2F");
    EXPECT_FALSE(url->isFileURL());
}

TEST(URL, PathEdgeCases) {
    struct Case {
        const char* string;
        const char* path;
        const char* last;
        const char* extension;
    } cases[] = {
        {"http://h", "", "", ""},
        {"http://h/", "/", "/", ""},
        {"http://h/dir/", "/dir", "dir", ""},
        {"http://h/.profile", "/.profile", ".profile", ""},
        {"http://h/a.b/c", "/a.b/c", "c", ""},
        {"http://h/clip.", "/clip.", "clip.", ""},
        {"mailto:someone@example.com", "", "", ""},
        {"relative/file.mp3", "relative/file.mp3", "file.mp3", "mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.string);
        auto url = URL::URLWithString(c.string);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->lastPathComponent(), c.last);
        EXPECT_EQ(url->pathExtension(), c.extension);
    }
}

TEST(URL, RejectsInvalidStrings) {
    const char* bad[] = {
        "",
        "http://host/a b",
        "http://host/a%2",
        "http://host/a%zz",
        "http://host/\"quoted\"",
        "http://host/<tag>",
        "http://host/a{b}",
        "http://host/a|b",
        "http://host/a\\b",
        "http://host/a#b#c",
        "http://host:port/",
        "http://host:99999/",
        "http://[::1/",
        "http://host/caf\xc3\xa9",
        "http://host/\t",
    };
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(URL::URLWithString(s));
    }
    EXPECT_TRUE(URL::URLWithString("http://[::1]:8080/x"));
    EXPECT_EQ(URL::URLWithString("http://[::1]:8080/x")->host(), "::1");
    EXPECT_FALSE(URL::URLWithString("a b", URL::URLWithString("http://h/")));
}

TEST(URL, InternationalHostsShowUnicodeAndSendPunycode) {
    auto unicode = URL::URLWithString("http://b\xc3\xbc" "cher.example/buch?x=1#f");
    ASSERT_TRUE(unicode);
    EXPECT_EQ(unicode->host(), "b\xc3\xbc" "cher.example");
    EXPECT_EQ(unicode->ASCIIHost(), "xn--bcher-kva.example");
    EXPECT_EQ(unicode->requestString(), "http://xn--bcher-kva.example/buch?x=1");

    auto puny = URL::URLWithString("http://xn--bcher-kva.example/");
    ASSERT_TRUE(puny);
    EXPECT_EQ(puny->host(), "b\xc3\xbc" "cher.example");
    EXPECT_EQ(puny->ASCIIHost(), "xn--bcher-kva.example");
}

TEST(URL, FileURLs) {
    auto url = URL::fileURLWithPath("/tmp/My Files/a;b#c?.mp3", false);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->absoluteString(), "file:///tmp/My%20Files/a%3Bb%23c%3F.mp3");
    EXPECT_EQ(url->path(), "/tmp/My Files/a;b#c?.mp3");
    EXPECT_EQ(url->pathExtension(), "mp3");
    EXPECT_EQ(url->parameterString(), "");

    auto dir = std::filesystem::temp_directory_path();
    auto onDisk = URL::fileURLWithPath(dir.string());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->absoluteString().back(), '/');
    EXPECT_EQ(onDisk->path(), dir.string());

    auto parsed = URL::URLWithString("file:///var/mobile/x%20y.txt");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isFileURL());
    EXPECT_EQ(parsed->path(), "/var/mobile/x y.txt");
    EXPECT_FALSE(URL::fileURLWithPath(""));
}

TEST(URL, DerivedURLs) {
    auto url = URL::URLWithString("http://h/a/b.txt?q=1");
    EXPECT_EQ(url->URLByAppendingPathComponent("c d")->absoluteString(), "http://h/a/b.txt/c%20d?q=1");
    EXPECT_EQ(url->URLByDeletingLastPathComponent()->absoluteString(), "http://h/a/?q=1");
    EXPECT_EQ(url->URLByDeletingPathExtension()->absoluteString(), "http://h/a/b?q=1");
    EXPECT_EQ(url->URLByAppendingPathExtension("gz")->absoluteString(), "http://h/a/b.txt.gz?q=1");
    EXPECT_EQ(URL::URLWithString("http://h/a/./b/../c")->standardizedURL()->absoluteString(), "http://h/a/c");
    EXPECT_EQ(URL::URLWithString("http://h/dir/")->URLByAppendingPathComponent("x", true)->absoluteString(),
              "http://h/dir/x/");
}

TEST(URL, EqualityAndRelativeParts) {
    auto base = URL::URLWithString("http://h/a/");
    auto rel = URL::URLWithString("b/c.txt", base);
    EXPECT_EQ(rel->relativePath(), "b/c.txt");
    EXPECT_EQ(rel->path(), "/a/b/c.txt");
    EXPECT_EQ(rel->host(), "h");
    EXPECT_TRUE(rel->isEqual(*URL::URLWithString("http://h/a/b/c.txt")));
    EXPECT_FALSE(rel->absoluteURL()->baseURL());
    EXPECT_TRUE(ns::isEqual(nullptr, nullptr));
    EXPECT_FALSE(ns::isEqual(rel, nullptr));
}
