#include <gtest/gtest.h>

#include "foundation/Coding.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/PropertyList.h"
#include "foundation/URL.h"
#include "SameValue.h"
#include "support/TempDir.h"

using ns::Bytes;
using ns::Error;
using ns::KeyedArchiver;
using ns::KeyedUnarchiver;
using ns::Ref;
using ns::Value;
using testsupport::sameValue;
using Format = ns::PropertyList::Format;

namespace {

// The shapes the bookmark store archives.
class Bookmark : public ns::Object, public ns::Coding {
public:
    std::string name, url, filename;
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeObject(name, "name");
        c.encodeObject(url, "url");
        c.encodeObject(filename.empty() ? Value() : Value(filename), "filename");
    }
    void initWithCoder(KeyedUnarchiver& c) override {
        name = c.decodeString("name");
        url = c.decodeString("url");
        filename = c.decodeString("filename");
    }
};

class HelpBookmark : public Bookmark {};

class Folder : public ns::Object, public ns::Coding {
public:
    std::string name;
    Value content = Value::array();
    bool editable = true;
    bool lastRoot = false;
    ns::Weak<Folder> parent;
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeObject(name, "Name");
        c.encodeObject(content, "Content");
        c.encodeBool(editable, "Editable");
        c.encodeBool(lastRoot, "Last Root");
        if (auto p = parent.lock()) c.encodeObject(Value(p), "Parent");
    }
    void initWithCoder(KeyedUnarchiver& c) override {
        name = c.decodeString("Name");
        content = c.decodeObject("Content");
        editable = c.containsValueForKey("Editable") ? c.decodeBool("Editable") : true;
        lastRoot = c.decodeBool("Last Root");
        parent = c.decodeObjectOfClass<Folder>("Parent");
    }
};

class Counter : public ns::Object, public ns::Coding {
public:
    std::int64_t count = 0;
    double ratio = 0;
    Bytes raw;
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeInt(count, "count");
        c.encodeDouble(ratio, "ratio");
        c.encodeBytes(raw, "raw");
    }
    void initWithCoder(KeyedUnarchiver& c) override {
        count = c.decodeInt("count");
        ratio = c.decodeDouble("ratio");
        raw = c.decodeBytes("raw");
        if (count < 0) c.failWithError(Error(ns::CocoaErrorDomain, ns::CoderReadCorruptError, std::string("negative")));
    }
};

const ns::Coding::Registration<Counter> counterRegistration("Counter");

class KeyedArchive : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Coding::registerClass<Bookmark>("Bookmark");
        ns::Coding::registerClass<HelpBookmark>("FAQBookmark", "Bookmark");
        ns::Coding::registerClass<Folder>("Folder");
    }

    static Ref<Bookmark> bookmark(const std::string& name) {
        auto b = ns::make<Bookmark>();
        b->name = name;
        b->url = "http://127.0.0.1/" + name;
        return b;
    }

    static Value archive(const Value::Array& objects, std::int64_t root = 1) {
        Value a;
        a["$archiver"] = "NSKeyedArchiver";
        a["$version"] = 100000;
        a["$objects"] = Value(objects);
        a["$top"] = Value::dict({{"root", uid(root)}});
        return a;
    }
    static Value uid(std::int64_t i) { return Value::dict({{"CF$UID", i}}); }
    static Value cls(const std::string& name) {
        return Value::dict({{"$classname", name}, {"$classes", Value::array({name, "NSObject"})}});
    }
};

} // namespace

TEST_F(KeyedArchive, ValuesRoundTrip) {
    Value v;
    v["string"] = "h\u00e9llo";
    v["int"] = -42;
    v["big"] = std::int64_t(1) << 50;
    v["real"] = 2.5;
    v["bool"] = true;
    v["data"] = Bytes{0, 1, 255};
    v["date"] = ns::Date::fromReference(432000000.5);
    v["list"] = Value::array({1, "two", Value(), Value::array({3.0})});
    v["nested"] = Value::dict({{"inner", Value::dict({{"null", Value()}})}});
    v["empty"] = Value::array();
    for (Format f : {Format::Binary, Format::XML}) {
        Error e;
        Bytes data = KeyedArchiver::archivedData(v, &e, f);
        ASSERT_EQ(e.code(), 0) << e.description();
        EXPECT_TRUE(sameValue(KeyedUnarchiver::unarchiveObject(data, &e), v)) << e.description();
    }
    for (const Value& scalar : {Value("root"), Value(7), Value(Bytes{9})})
        EXPECT_TRUE(sameValue(KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(scalar)), scalar));
    Error e;
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(Value()), &e).isNull());
    EXPECT_EQ(e.code(), 0);
}

TEST_F(KeyedArchive, LayoutIsThePlatformsFormat) {
    auto b = bookmark("shared");
    auto help = ns::make<HelpBookmark>();
    Bytes data = KeyedArchiver::archivedData(Value::array({Value(b), Value(b), "shared", "shared", Value(help)}));
    ASSERT_EQ(std::string(data.begin(), data.begin() + 8), "bplist00");
    Value plist = ns::PropertyList::read(data);
    EXPECT_EQ(plist["$archiver"].asString(), "NSKeyedArchiver");
    EXPECT_EQ(plist["$version"].asInt(), 100000);
    const Value& objects = plist["$objects"];
    EXPECT_EQ(objects.at(0).asString(), "$null");
    EXPECT_TRUE(sameValue(plist["$top"], Value::dict({{"root", uid(1)}})));
    EXPECT_EQ(objects.at(1)["NS.objects"].size(), 5u);

    int bookmarks = 0, sharedStrings = 0;
    Value chainOfHelp;
    for (const auto& o : objects.asArray()) {
        if (o.isString() && o.asString() == "shared") ++sharedStrings;
        if (o["$classname"].asString() == "FAQBookmark") chainOfHelp = o["$classes"];
        if (o.contains("url") && o["url"].isDict()) ++bookmarks;
    }
    // One object twice is written once, equal strings once.
    EXPECT_EQ(bookmarks, 2);
    EXPECT_EQ(sharedStrings, 1);
    EXPECT_TRUE(sameValue(chainOfHelp, Value::array({"FAQBookmark", "Bookmark", "NSObject"})));
}

TEST_F(KeyedArchive, SharedObjectsDecodeToOneObject) {
    auto b = bookmark("one");
    b->filename = "icon.png";
    Value back = KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(Value::array({Value(b), Value(b)})));
    auto first = back.at(0).as<Bookmark>(), second = back.at(1).as<Bookmark>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, b);
    EXPECT_EQ(first->name, "one");
    EXPECT_EQ(first->url, "http://127.0.0.1/one");
    EXPECT_EQ(first->filename, "icon.png");
    EXPECT_TRUE(back.at(0).as<Bookmark>() && !ns::isKindOf<HelpBookmark>(first));
}

TEST_F(KeyedArchive, CyclesBetweenObjectsDecode) {
    auto root = ns::make<Folder>();
    root->name = "Root";
    auto child = ns::make<Folder>();
    child->name = "Child";
    child->parent = root;
    child->editable = false;
    root->content.push(Value(child));
    root->content.push(Value(bookmark("leaf")));
    Error e;
    Value back = KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(Value(root)), &e);
    ASSERT_EQ(e.code(), 0) << e.description();
    auto r = back.as<Folder>();
    ASSERT_TRUE(r);
    auto c = r->content.at(0).as<Folder>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->parent.lock(), r);
    EXPECT_FALSE(c->editable);
    EXPECT_EQ(r->content.at(1).as<Bookmark>()->name, "leaf");
}

TEST_F(KeyedArchive, InlineScalarsAndCoderFailures) {
    auto c = ns::make<Counter>();
    c->count = 1234567890123;
    c->ratio = 0.25;
    c->raw = {1, 2, 3};
    auto back = KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(Value(c))).as<Counter>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count, 1234567890123);
    EXPECT_EQ(back->ratio, 0.25);
    EXPECT_EQ(back->raw, (Bytes{1, 2, 3}));

    c->count = -1;
    Error e;
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(Value(c)), &e).isNull());
    EXPECT_EQ(e.code(), ns::CoderReadCorruptError);
    EXPECT_EQ(e.localizedDescription(), "negative");
}

TEST_F(KeyedArchive, URLsAreArchivedAsNSURL) {
    auto url = ns::URL::URLWithString("http://127.0.0.1:8080/a%20b?q=1#f");
    ASSERT_TRUE(url);
    Value back = KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(Value::array({Value(url)})));
    auto u = back.at(0).as<ns::URL>();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->absoluteString(), url->absoluteString());
}

TEST_F(KeyedArchive, AliasesDecodeOldClassNames) {
    ns::Coding::registerClassAlias("LegacyBookmark", "Bookmark");
    Value::Array objects = {"$null", Value::dict({{"name", uid(2)}, {"$class", uid(3)}}), "old", cls("LegacyBookmark")};
    Value back = KeyedUnarchiver::unarchiveObject(ns::PropertyList::write(archive(objects), Format::Binary));
    ASSERT_TRUE(back.as<Bookmark>());
    EXPECT_EQ(back.as<Bookmark>()->name, "old");
}

TEST_F(KeyedArchive, ReadsAHandBuiltArchive) {
    // Built by tests/fixtures/foundation/make_keyed_archive.py.
    Error e;
    Value root = KeyedUnarchiver::unarchiveObjectWithFile(support::fixturePath("foundation/keyed_archive.bplist"), &e);
    ASSERT_EQ(e.code(), 0) << e.description();
    ASSERT_EQ(root.size(), 4u);
    auto folder = root.at(0).as<Folder>();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "Music");
    EXPECT_TRUE(folder->editable);
    EXPECT_FALSE(folder->lastRoot);
    auto shared = root.at(1).as<Bookmark>();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, root.at(2).as<Bookmark>());
    EXPECT_EQ(shared, folder->content.at(0).as<Bookmark>());
    EXPECT_EQ(shared->name, "Free Music");
    EXPECT_EQ(shared->url, "http://127.0.0.1/music/");
    EXPECT_EQ(shared->filename, "Favicon-01-02-2014-03-04-05.png");

    const Value& info = root.at(3);
    EXPECT_TRUE(sameValue(info["count"], Value(42)));
    EXPECT_TRUE(sameValue(info["ratio"], Value(2.5)));
    EXPECT_TRUE(sameValue(info["when"], Value(ns::Date::fromReference(432000000.5))));
    EXPECT_TRUE(sameValue(info["blob"], Value(Bytes{0, 1, 255})));
    EXPECT_TRUE(info.contains("nothing"));
    EXPECT_TRUE(info["nothing"].isNull());
    EXPECT_TRUE(sameValue(info["text"], Value("h\u00e9llo \u65e5\u672c")));
    ASSERT_TRUE(info["link"].as<ns::URL>());
    EXPECT_EQ(info["link"].as<ns::URL>()->absoluteString(), "http://127.0.0.1/a?b=c");
    EXPECT_TRUE(sameValue(info["flag"], Value(true)));
    EXPECT_TRUE(sameValue(info["names"], Value::array({"a"})));
}

TEST_F(KeyedArchive, FilesAndWriteErrors) {
    support::TempDir dir;
    std::string path = dir.file("bookmarks.plist");
    Error e;
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(Value::array({Value(bookmark("f"))}), path, &e)) << e.description();
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithFile(path).at(0).as<Bookmark>()->name, "f");

    struct Plain : ns::Object {};
    Error w;
    EXPECT_TRUE(KeyedArchiver::archivedData(Value::array({Value(ns::make<Plain>())}), &w).empty());
    EXPECT_EQ(w.code(), ns::CoderInvalidValueError);
    EXPECT_FALSE(KeyedArchiver::archiveRootObject(Value(ns::make<Plain>()), dir.file("x"), &w));
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(dir.file("x")));

    Error missing;
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithFile(dir.file("none"), &missing).isNull());
    EXPECT_EQ(missing.code(), ns::FileReadNoSuchFileError);
}

TEST_F(KeyedArchive, MalformedArchivesGiveErrors) {
    Value self = Value::dict({{"NS.objects", Value::array({uid(1)})}, {"$class", uid(2)}});
    Value deep;
    {
        Value::Array objects = {"$null"};
        for (int i = 1; i <= 600; ++i)
            objects.push_back(Value::dict({{"NS.objects", Value::array({uid(i + 1)})}, {"$class", uid(0)}}));
        objects.push_back("leaf");
        std::int64_t classIndex = static_cast<std::int64_t>(objects.size());
        objects.push_back(cls("NSArray"));
        for (int i = 1; i <= 600; ++i) objects[static_cast<std::size_t>(i)]["$class"] = uid(classIndex);
        deep = archive(objects);
    }
    Value doubling;
    {
        Value::Array objects = {"$null"};
        for (int i = 1; i <= 60; ++i)
            objects.push_back(Value::dict({{"NS.objects", Value::array({uid(i + 1), uid(i + 1)})}, {"$class", uid(62)}}));
        objects.push_back("leaf");
        objects.push_back(cls("NSArray"));
        doubling = archive(objects);
    }
    Value noRoot = archive({"$null", "x"});
    noRoot["$top"] = Value::dict({{"other", uid(1)}});
    Value wrongArchiver = archive({"$null", "x"});
    wrongArchiver["$archiver"] = "SomethingElse";
    Value badVersion = archive({"$null", "x"});
    badVersion["$version"] = "new";
    Value objectsNotArray = archive({"$null"});
    objectsNotArray["$objects"] = Value::dict();
    Value rootNotUID = archive({"$null", "x"});
    rootNotUID["$top"] = Value::dict({{"root", 1}});

    struct Case {
        const char* name;
        Value plist;
        std::int64_t code;
    } cases[] = {
        {"not an archive", Value::dict({{"a", 1}}), ns::CoderReadCorruptError},
        {"another archiver", wrongArchiver, ns::CoderReadCorruptError},
        {"version not a number", badVersion, ns::CoderReadCorruptError},
        {"$objects not an array", objectsNotArray, ns::CoderReadCorruptError},
        {"no root", noRoot, ns::CoderValueNotFoundError},
        {"root not a reference", rootNotUID, ns::CoderReadCorruptError},
        {"dangling root", archive({"$null", "x"}, 99), ns::CoderReadCorruptError},
        {"dangling element", archive({"$null", Value::dict({{"NS.objects", Value::array({uid(50)})}, {"$class", uid(2)}}), cls("NSArray")}), ns::CoderReadCorruptError},
        {"class not a dictionary", archive({"$null", Value::dict({{"$class", uid(2)}}), "NSArray"}), ns::CoderReadCorruptError},
        {"class without a name", archive({"$null", Value::dict({{"$class", uid(2)}}), Value::dict()}), ns::CoderReadCorruptError},
        {"class reference dangling", archive({"$null", Value::dict({{"$class", uid(9)}})}), ns::CoderReadCorruptError},
        {"no class", archive({"$null", Value::dict({{"a", 1}})}), ns::CoderReadCorruptError},
        {"unknown class", archive({"$null", Value::dict({{"$class", uid(2)}}), cls("NoSuchClass")}), ns::CoderReadCorruptError},
        {"array containing itself", archive({"$null", self, cls("NSMutableArray")}), ns::CoderReadCorruptError},
        {"keys and objects differ", archive({"$null", Value::dict({{"NS.keys", Value::array({uid(3)})}, {"NS.objects", Value::array()}, {"$class", uid(2)}}), cls("NSDictionary"), "k"}), ns::CoderReadCorruptError},
        {"NS.objects not an array", archive({"$null", Value::dict({{"NS.objects", "x"}, {"$class", uid(2)}}), cls("NSArray")}), ns::CoderReadCorruptError},
        {"element not a reference", archive({"$null", Value::dict({{"NS.objects", Value::array({5})}, {"$class", uid(2)}}), cls("NSArray")}), ns::CoderReadCorruptError},
        {"raw array in $objects", archive({"$null", Value::array({1, 2})}), ns::CoderReadCorruptError},
        {"bare reference in $objects", archive({"$null", uid(1)}), ns::CoderReadCorruptError},
        {"data key", archive({"$null", Value::dict({{"NS.keys", Value::array({uid(3)})}, {"NS.objects", Value::array({uid(3)})}, {"$class", uid(2)}}), cls("NSDictionary"), Bytes{1}}), ns::CoderReadCorruptError},
        {"date of text", archive({"$null", Value::dict({{"NS.time", "soon"}, {"$class", uid(2)}}), cls("NSDate")}), ns::CoderReadCorruptError},
        {"string without text", archive({"$null", Value::dict({{"$class", uid(2)}}), cls("NSMutableString")}), ns::CoderReadCorruptError},
        {"coded field of the wrong shape", archive({"$null", Value::dict({{"Content", Value::array({1})}, {"$class", uid(2)}}), cls("Folder")}), ns::CoderReadCorruptError},
        {"nesting too deep", deep, ns::CoderReadCorruptError},
        {"exponential sharing", doubling, ns::CoderReadCorruptError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (Format f : {Format::Binary, Format::XML}) {
            Bytes data = ns::PropertyList::write(c.plist, f);
            ASSERT_FALSE(data.empty());
            Error e;
            Value v = KeyedUnarchiver::unarchiveObject(data, &e);
            EXPECT_TRUE(v.isNull()) << v.description();
            EXPECT_TRUE(e.is(ns::CocoaErrorDomain, c.code)) << e.description();
        }
    }
    Error notPlist;
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(Bytes{'{', '(', 0xff}, &notPlist).isNull());
    EXPECT_EQ(notPlist.code(), ns::PropertyListReadCorruptError);
}
