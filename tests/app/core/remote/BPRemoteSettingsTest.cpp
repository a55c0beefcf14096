// Remote settings: plain, binary and scrambled bodies from a local server, the
// failures that keep the last good settings, the server-date gate and the copy
// into user defaults.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/remote/BPDataEncryptor.h"
#include "core/remote/BPRemoteSettings.h"
#include "core/remote/NSDictionary+Settings.h"
#include "core/remote/ZQAppEngineRemoteSettings.h"
#include "core/ZQServiceHosts.h"
#include "foundation/AES.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/DateFormatter.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/TimeZone.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

// The dictionary used both as served body and as expected result. It mixes numbers with an array
// that holds a dictionary, so a format that loses nesting or types shows up in the comparison.
ns::Value sampleSettings() {
    return ns::Value::dict({{"NEWS_POPUP_TYPE", ns::Value(2)},
                            {"POPUP_LAUNCH_TIMEOUT", ns::Value(45)},
                            {"STARTPAGE_TYPE", ns::Value(1)},
                            {"SPECIAL_DOMAINS", ns::Value::array({ns::Value::dict(
                                                    {{"DOMAIN", ns::Value("video.example")},
                                                     {"DISABLED_FOR", ns::Value("US|GB")}})})}});
}

// Both helpers copy by range and not up to the first zero byte, which binary property lists and
// scrambled bodies may well contain.
std::string str(const ns::Bytes& b) { return std::string(b.begin(), b.end()); }
ns::Bytes bytes(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }

// Counts the two notifications and loads through the singleton.
struct Loads {
    // Counts successes and failures apart, so a test can demand exactly one of the two for each
    // load. Create it before the load it is to see.
    int loaded = 0, failed = 0;
    ns::NotificationCenter::Token t1, t2;
    // The observers capture this, so they must be removed in the destructor, before the counters
    // go away. The success observer also checks that the singleton is the sender.
    Loads() {
        auto& c = ns::NotificationCenter::defaultCenter();
        t1 = c.addObserver(R_M_S_D_L, ns::Value(), [this](const ns::Notification& n) {
            EXPECT_EQ(n.object.asObject(), BPRemoteSettings::instance());
            ++loaded;
        });
        t2 = c.addObserver(R_M_S_D_E, ns::Value(), [this](const ns::Notification&) { ++failed; });
    }
    ~Loads() {
        ns::NotificationCenter::defaultCenter().removeObserver(t1);
        ns::NotificationCenter::defaultCenter().removeObserver(t2);
    }
    // Loads url and waits for one more notification.
    void load(const std::string& url) {
        // The total is taken before the load starts, so an earlier notification cannot end the
        // wait. ASSERT_TRUE leaves just this method on a timeout, and the counts checked by the
        // caller then fail too.
        int before = loaded + failed;
        BPRemoteSettings::instance()->load(ns::URL::URLWithString(url));
        ASSERT_TRUE(support::runUntil([&] { return loaded + failed > before; }));
    }
};

// Builds a message by hand: 32 key bytes, then the encrypted blocks holding a four-byte length,
// the text and zeros to fill up. The length field is separate from the real length so that a test
// can make them disagree. The caller must keep 4 + length within totalBlocks * 16; 12 bytes just
// fill one block.
ns::Bytes scrambled(std::size_t length, std::uint32_t lengthField, std::size_t totalBlocks) {
    ns::Bytes key(32);
    for (int i = 0; i < 32; ++i) key[i] = std::uint8_t(i * 7 + 1);
    ns::Bytes plain(totalBlocks * 16, 0);
    // The length goes in with its lowest byte first: 12 becomes 12, 0, 0, 0.
    for (int i = 0; i < 4; ++i) plain[i] = std::uint8_t(lengthField >> (8 * i));
    for (std::size_t i = 0; i < length; ++i) plain[4 + i] = 'a';
    // The plain text is already whole blocks of 16 bytes, and one block in must give one out for
    // the 48-byte cases: 32 + 16.
    auto cipher = ns::AES::encryptECB(key, plain, false);
    ns::Bytes out = key;
    out.insert(out.end(), cipher->begin(), cipher->end());
    return out;
}

} // namespace

// The lengths sit on both sides of a block edge. For 11 bytes, (11 + 36) / 16 * 16 + 16 is 48; one
// more byte makes it 64. A full last block thus gets a further one, although decrypt also accepts
// a message without it.
TEST(BPDataEncryptor, RoundTripAndMessageSize) {
    for (std::size_t n : {0u, 1u, 11u, 12u, 27u, 28u, 29u, 1000u}) {
        ns::Bytes data(n);
        // The cast wraps after 255, so the 1000-byte case holds each byte value, zeros included.
        for (std::size_t i = 0; i < n; ++i) data[i] = std::uint8_t(i);
        auto msg = BPDataEncryptor::encrypt(data);
        ASSERT_TRUE(msg);
        // The smallest multiple of 16 greater than L + 36.
        EXPECT_EQ(msg->size(), (n + 36) / 16 * 16 + 16) << n;
        // The first 32 bytes are the key part of the message, and none of them may be 255.
        EXPECT_TRUE(std::all_of(msg->begin(), msg->begin() + 32, [](std::uint8_t b) { return b != 255; }));
        auto back = BPDataEncryptor::decrypt(*msg);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, data);
    }
}

// The length inside the message is checked against what is there: 32 + 4 + 12 is exactly 48, while
// 13 would need a 49th byte. The huge field is there because adding 4 to it in 32 bits would wrap
// round to 3 and look small. Extra zero blocks are allowed.
TEST(BPDataEncryptor, RefusesMalformedMessages) {
    struct Case {
        const char* what;
        ns::Bytes message;
        bool accepted;
    } cases[] = {
        {"48 bytes with L = 12", scrambled(12, 12, 1), true},
        {"48 bytes with L = 13", scrambled(12, 13, 1), false},
        {"several zero blocks of padding", scrambled(5, 5, 4), true},
        {"huge length field", scrambled(5, 0xFFFFFFFFu, 2), false},
        {"shorter than 48 bytes", ns::Bytes(32, 1), false},
        {"no multiple of 16", [] { auto m = scrambled(5, 5, 2); m.push_back(0); return m; }(), false},
        {"empty", ns::Bytes(), false},
    };
    for (auto& c : cases) EXPECT_EQ(BPDataEncryptor::decrypt(c.message).has_value(), c.accepted) << c.what;
    // The cases above look just at accepted or refused; this reads the text back from the tightest
    // message that is accepted.
    EXPECT_EQ(str(*BPDataEncryptor::decrypt(scrambled(12, 12, 1))), "aaaaaaaaaaaa");
}

// Unreadable data gives a null value and no exception. The typed readers are as forgiving: an
// array asked for as a number is 0, a missing key is false, and the number 1 counts as true.
TEST(NSDictionarySettings, TypedValues) {
    EXPECT_TRUE(NSDictionarySettings::fromData({}).isNull());
    EXPECT_TRUE(NSDictionarySettings::fromData(bytes("<html>no</html>")).isNull());
    auto d = NSDictionarySettings::fromData(NSDictionarySettings::toData(sampleSettings()));
    EXPECT_EQ(d, sampleSettings());
    EXPECT_EQ(NSDictionarySettings::integerForKey(d, "NEWS_POPUP_TYPE"), 2);
    EXPECT_TRUE(NSDictionarySettings::boolForKey(d, "STARTPAGE_TYPE"));
    EXPECT_EQ(NSDictionarySettings::integerForKey(d, "SPECIAL_DOMAINS"), 0);
    EXPECT_FALSE(NSDictionarySettings::boolForKey(d, "MISSING"));
    ns::Value::Dictionary m;
    NSDictionarySettings::setBool(m, true, "b");
    NSDictionarySettings::setInteger(m, 7, "i");
    EXPECT_TRUE(NSDictionarySettings::boolForKey(ns::Value(m), "b"));
    EXPECT_EQ(NSDictionarySettings::integerForKey(ns::Value(m), "i"), 7);
}

// The same settings in four encodings. Three of them arrive under the same content type, so the
// loader has to tell them apart by their bytes.
TEST(BPRemoteSettings, ReadsPlainBinaryAndScrambledBodies) {
    support::TestHTTPServer server;
    auto xml = ns::PropertyList::write(sampleSettings(), ns::PropertyList::Format::XML);
    auto binary = ns::PropertyList::write(sampleSettings(), ns::PropertyList::Format::Binary);
    server.serveBody("/xml", str(xml), "text/xml");
    server.serveBody("/binary", str(binary), "application/octet-stream");
    server.serveBody("/scrambled-xml", str(*BPDataEncryptor::encrypt(xml)), "application/octet-stream");
    server.serveBody("/scrambled-binary", str(*BPDataEncryptor::encrypt(binary)), "application/octet-stream");
    server.redirect("/moved", "/scrambled-binary");
    Loads loads;
    int n = 0;
    for (const char* path : {"/xml", "/binary", "/scrambled-xml", "/scrambled-binary", "/moved"}) {
        // Cleared before each load; otherwise the settings from the path before would satisfy the
        // comparison even if this one was not read.
        BPRemoteSettings::instance()->setSettings(ns::Value());
        loads.load(server.url(path));
        EXPECT_EQ(loads.loaded, ++n) << path;
        EXPECT_EQ(BPRemoteSettings::instance()->settings(), sampleSettings()) << path;
        EXPECT_FALSE(BPRemoteSettings::instance()->lastError()) << path;
        // For "/moved" this is still the address that was asked for, not the one the redirect led
        // to.
        EXPECT_EQ(BPRemoteSettings::instance()->currentURL()->absoluteString(), server.url(path));
    }
    // Never served from a cache.
    for (auto& r : server.requests()) EXPECT_EQ(r.method, "GET");
    // Five loads, and the redirect costs one request more. A body taken from a cache would make
    // the count smaller.
    EXPECT_EQ(server.requestCount(), 6u);
}

// One good load first, so that there is something to lose, then five kinds of failure. Each must
// post one failure, set the error and leave the settings as they were.
TEST(BPRemoteSettings, FailuresKeepTheLastGoodSettings) {
    support::TestHTTPServer server;
    auto good = ns::PropertyList::write(sampleSettings(), ns::PropertyList::Format::XML);
    server.serveBody("/good", str(good), "text/xml");
    // An error page that even carries a readable dictionary is no settings file.
    server.route("/missing", [&](const support::TestHTTPRequest&) {
        return support::TestHTTPResponse::text(str(good), "text/xml", 404);
    });
    server.serveBody("/garbage", "<html><body>Server busy</body></html>", "text/html");
    // A well-formed property list whose top level is an array: it can be parsed, but it is not a
    // dictionary of settings and counts as unreadable.
    server.serveBody("/array", str(ns::PropertyList::write(ns::Value::array({ns::Value(1)}),
                                                          ns::PropertyList::Format::XML)), "text/xml");
    server.route("/dropped", [](const support::TestHTTPRequest&) {
        auto r = support::TestHTTPResponse::text(std::string(5000, 'x'));
        r.dropAfterBytes = 10;
        return r;
    });
    // A dictionary past the size cap: cut off, never read.
    std::string huge = str(ns::PropertyList::write(
        ns::Value::dict({{"NEWS_POPUP_TYPE", ns::Value(1)},
                         {"PAD", ns::Value(std::string(BPRemoteSettings::kMaxBodySize, 'p'))}}),
        ns::PropertyList::Format::XML));
    // The padding alone is as long as the cap, so the keys and markup around it push the body
    // over. The content is otherwise valid, which leaves size as the reason for the refusal.
    server.serveBody("/huge", huge, "text/xml");
    Loads loads;
    loads.load(server.url("/good"));
    ASSERT_EQ(loads.loaded, 1);

    struct Case {
        const char* path;
        bool unreadable; // error 1234 rather than the transfer's error
    } cases[] = {{"/missing", true}, {"/garbage", true}, {"/array", true}, {"/dropped", false}, {"/huge", false}};
    int failures = 0;
    for (auto& c : cases) {
        loads.load(server.url(c.path));
        EXPECT_EQ(loads.failed, ++failures) << c.path;
        EXPECT_EQ(BPRemoteSettings::instance()->settings(), sampleSettings()) << c.path;
        // Bodies that arrived but cannot be used, the 404 page among them, carry the unreadable
        // error. The broken connection and the oversized body must carry some other one.
        auto& e = BPRemoteSettings::instance()->lastError();
        ASSERT_TRUE(e) << c.path;
        EXPECT_EQ(e->is(BPRemoteSettingsErrorDomain, BPRemoteSettingsUnreadableError), c.unreadable) << c.path;
    }
    // Rests on "/huge" being the last row of the table, since lastError holds the most recent
    // failure.
    EXPECT_TRUE(BPRemoteSettings::instance()->lastError()->is(BPRemoteSettingsErrorDomain, BPRemoteSettingsTooLargeError));
    // A good load after failures posts success again.
    loads.load(server.url("/good"));
    EXPECT_EQ(loads.loaded, 2);
    EXPECT_FALSE(BPRemoteSettings::instance()->lastError());
}

// Two loads overlap, and the later one must win although the earlier one would finish last. The
// cancelled load posts neither success nor failure.
TEST(BPRemoteSettings, ANewerLoadCancelsTheOlderOne) {
    support::TestHTTPServer server;
    auto old = sampleSettings();
    auto fresh = ns::Value::dict({{"NEWS_POPUP_TYPE", ns::Value(9)}});
    server.route("/slow", [&](const support::TestHTTPRequest&) {
        auto r = support::TestHTTPResponse::text(str(ns::PropertyList::write(old, ns::PropertyList::Format::XML)));
        // The reply stops for half a second after 10 bytes, so the first load is caught in the
        // middle of its body.
        r.stallSeconds = 0.5;
        r.stallAfterBytes = 10;
        return r;
    });
    server.serveBody("/fast", str(ns::PropertyList::write(fresh, ns::PropertyList::Format::XML)), "text/xml");
    Loads loads;
    BPRemoteSettings::instance()->load(ns::URL::URLWithString(server.url("/slow")));
    // Waits until the server has the request, so that a running transfer is cancelled and not one
    // that has yet to start.
    ASSERT_TRUE(support::runUntil([&] { return server.requestCount() >= 1; }));
    support::runFor(0.1);
    loads.load(server.url("/fast"));
    // Longer than the 0.5 s stall, so a reply from the old load would have come in and overwritten
    // the fresh settings by now.
    support::runFor(0.8);
    EXPECT_EQ(loads.loaded, 1);
    EXPECT_EQ(loads.failed, 0);
    EXPECT_EQ(BPRemoteSettings::instance()->settings(), fresh);
    EXPECT_FALSE(BPRemoteSettings::instance()->isLoading());
}

// A null address is ignored: nothing is posted and no current address is recorded. The spin gives
// a queued notification the chance to appear before the count is read.
TEST(BPRemoteSettings, NullURLDoesNothing) {
    Loads loads;
    BPRemoteSettings::instance()->load(nullptr);
    support::spin();
    EXPECT_EQ(loads.loaded + loads.failed, 0);
    EXPECT_FALSE(BPRemoteSettings::instance()->currentURL());
}

TEST(ZQAppEngineRemoteSettings, AddressesOnTheMakersServer) {
    // The server address comes from the user defaults. It is stored with a slash at the end, and
    // the directory must not come out with two.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:8/"), ZQMakerServerURLKey);
    EXPECT_EQ(ZQAppEngineRemoteSettings::remoteSettingsDirectory("1.3"), "http://127.0.0.1:8/Nuvalk/help/1.3");
    EXPECT_EQ(ZQAppEngineRemoteSettings::remoteSettingsFilePath(),
              ZQAppEngineRemoteSettings::remoteSettingsDirectory() + "/tutorial.faq");
    EXPECT_EQ(ZQAppEngineRemoteSettings::remoteSettingsReviewPath(),
              ZQAppEngineRemoteSettings::remoteSettingsDirectory() + "/zeltoreview.plist");
}

// No request may leave before the gate opens, and the gate opens on the very second: one second
// earlier is refused, midnight itself is allowed. The server's request count proves that a refused
// load did not even connect.
TEST(ZQAppEngineRemoteSettings, TheServerDateGateHolds) {
    support::TestHTTPServer server;
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(server.url("/")), ZQMakerServerURLKey);
    ns::Clock::setVirtual(true);
    // The gate is local midnight of 2014-09-13.
    auto formatter = ns::make<ns::DateFormatter>();
    // The pattern has no time part, so the parsed date is midnight in the formatter's time zone,
    // and the test gives the same result wherever it runs.
    formatter->setDateFormat("yyyy-MM-dd");
    double midnight = formatter->dateFromString("2014-09-13")->timeIntervalSince1970();
    ns::Clock::setWallTime(midnight - 1);
    EXPECT_FALSE(ZQAppEngineRemoteSettings::canConnectToServer());
    EXPECT_FALSE(ZQAppEngineRemoteSettings::loadRemoteSettings());
    support::spin();
    EXPECT_EQ(server.requestCount(), 0u);
    ns::Clock::setWallTime(midnight);
    EXPECT_TRUE(ZQAppEngineRemoteSettings::canConnectToServer());
    ns::Clock::setWallTime(midnight + 3600);
    EXPECT_TRUE(ZQAppEngineRemoteSettings::loadRemoteSettings());
    ASSERT_TRUE(support::runUntil([&] { return server.requestCount() >= 1; }));
    // The path carries the app's own short version, so each version reads its own file.
    EXPECT_EQ(server.requests()[0].path, "/Nuvalk/help/" + ns::Bundle::mainBundle()->shortVersion() + "/tutorial.faq");
}

// The whole way from a scrambled file to the user defaults: load, success notification, then a
// copy that renames keys by the two maps.
TEST(ZQAppEngineRemoteSettings, LoadedSettingsReachTheUserDefaults) {
    support::TestHTTPServer server;
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(server.url("/")), ZQMakerServerURLKey);
    auto product = ZQAppEngineRemoteSettings::productKeyMap();
    auto dict = sampleSettings().asDict();
    // The maps are lists of pairs with the remote key first, so this puts a value under the first
    // product key. Without it the file would exercise the base map alone.
    dict[product[0].first] = ns::Value("yes");
    ns::Value withProductKey(dict);
    std::string path = "/Nuvalk/help/" + ns::Bundle::mainBundle()->shortVersion() + "/tutorial.faq";
    server.serveBody(path, str(*BPDataEncryptor::encrypt(
                               ns::PropertyList::write(withProductKey, ns::PropertyList::Format::Binary))));
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // An old value that the copy must overwrite: 7 becomes the 1 from the file.
    defaults->setObject(ns::Value(7), S_T_P_T_P);
    int copied = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(R_M_S_D_L, ns::Value(), [&](const ns::Notification&) {
        // The two maps are joined so that one call copies both sets. Copying is done here, in the
        // observer, when the singleton already holds the new settings.
        auto keys = ZQAppEngineRemoteSettings::baseKeyMap();
        keys.insert(keys.end(), product.begin(), product.end());
        ZQAppEngineRemoteSettings::copyRemoteSettings(BPRemoteSettings::instance()->settings(), keys);
        ++copied;
    });
    ASSERT_TRUE(ZQAppEngineRemoteSettings::loadRemoteSettings());
    ASSERT_TRUE(support::runUntil([&] { return copied == 1; }));
    EXPECT_EQ(defaults->objectForKey(N_P_T), ns::Value(2));
    EXPECT_EQ(defaults->objectForKey(P_L_T), ns::Value(45));
    EXPECT_EQ(defaults->objectForKey(S_T_P_T_P), ns::Value(1));
    EXPECT_EQ(defaults->objectForKey(Y_E_P_O), ns::Value("yes"));

    // A file without a key leaves its default as it was.
    ZQAppEngineRemoteSettings::copyRemoteSettings(ns::Value::dict({{"NEWS_POPUP_TYPE", ns::Value(3)}}),
                                                  ZQAppEngineRemoteSettings::baseKeyMap());
    // Just the key present in the second dictionary changes. The other one keeps 45 from the first
    // copy and is not cleared.
    EXPECT_EQ(defaults->objectForKey(N_P_T), ns::Value(3));
    EXPECT_EQ(defaults->objectForKey(P_L_T), ns::Value(45));
    // The observer holds references to local variables of this test, so it has to be gone before
    // they are.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}
