// Every predicate form the media library and the reading-position store use gives the
// same answer pushed into SQL as evaluated in memory, saved or not.
#include <gtest/gtest.h>

#include "CoreDataFixture.h"

using namespace cdtest;
using cd::ManagedObject;
using ns::Ref;
using ns::Value;

namespace {

const std::string kHostile = "It's 100% \"quoted\" '; DROP TABLE \"ZeltoMediaItem\"; -- _x_ * ? \\";

class PredicateStoreTest : public StoreTest {
protected:
    void SetUp() override {
        stack = openStack(resourceModel("ZeltoMediaEngine"), storePath());
        ASSERT_TRUE(stack);
        ctx = stack.context;
        seed();
    }

    Ref<ManagedObject> make(const std::string& entity, std::initializer_list<std::pair<const char*, Value>> values) {
        auto o = ctx->insertNewObject(entity);
        for (auto& [k, v] : values) o->setValueForKey(k, v);
        return o;
    }

    void seed() {
        auto artistKnown = make("ZeltoMediaArtist", {{"title", "Ärzte"}});
        auto artistOther = make("ZeltoMediaArtist", {{"title", "Aerzte"}});
        albumA = make("ZeltoMediaAlbum", {{"title", "Album A"}, {"year", 1999}});
        albumA->setObjectForKey("artist", artistKnown);
        auto albumB = make("ZeltoMediaAlbum", {{"title", "Album B"}, {"year", 2001}});
        albumB->setObjectForKey("artist", artistOther);
        auto singerX = make("ZeltoMediaSinger", {{"title", "Singer"}});
        auto singerY = make("ZeltoMediaSinger", {{"title", "Ärzte"}});
        folder = make("ZeltoMediaFolder", {{"name_", "Musica"}});
        auto sub = make("ZeltoMediaFolder", {{"name_", "Música"}});
        sub->setObjectForKey("parent_", folder);
        playlist = make("ZeltoMediaPlaylist", {{"title", "Road"}, {"type", "standard"}, {"contentType", "audio"}, {"oldID", "Road"}});
        make("ZeltoMediaPlaylist", {{"type", "topplayed"}, {"contentType", "audio"}});
        make("ZeltoMediaPlaylist", {{"type", "recentlyplayedvideos"}, {"contentType", "video"}});

        struct Row {
            const char* title; // null: no title
            const char* type;
            const char* folder;
            const char* path;
            double rating;
            int plays;
            bool played;
        } rows[] = {
            {"Résumé", "audio", "/Documents/Musica", "/Documents/Musica/Résumé.mp3", 0.6, 3, true},
            {"Resume", "audio", "/Documents/Música", "/Documents/Música/Resume.mp3", 0.59, 0, false},
            {"RÉSUMÉ", "video", "/Documents/Musica", "/Documents/Musica/RESUME.mp4", 1.0, 30, true},
            {"resume", "audio", "/Documents/Musica2", "/Documents/Musica2/resume.mp3", 0.0, 1, false},
            {nullptr, "audio", "/Documents/Musica", "/Documents/Musica/untitled.mp3", 0.2, 0, false},
            {kHostile.c_str(), "video", "/Documents/Hostile", "/Documents/Hostile/x.mp4", 0.7, 2, true},
            {"It's 100% quoted", "audio", "/Documents/Hostile", "/Documents/Hostile/y.mp3", 0.9, 5, false},
            {"Song", "audio", nullptr, "ipod-library://item/item.mp3?id=1", 0.8, 9, true},
            {"Straße", "audio", "/Documents/Musica", "/Documents/Musica/strasse.mp3", 0.3, 0, false},
            {"ABC", "other", "/Documents", "/Documents/ABC.zip", 0.0, 0, false},
        };
        int i = 0;
        for (const auto& r : rows) {
            auto item = ctx->insertNewObject("ZeltoMediaItem");
            auto internal = ctx->insertNewObject("ZeltoMediaItemInternal");
            item->setObjectForKey("internal", internal);
            if (r.title) internal->setValueForKey("title", r.title);
            internal->setValueForKey("type", r.type);
            if (r.folder) internal->setValueForKey("relativeFolder", r.folder);
            internal->setValueForKey("relativePath", r.path);
            internal->setValueForKey("rating", r.rating);
            internal->setValueForKey("playsCount", r.plays);
            internal->setValueForKey("duration", 60.0 * i);
            internal->setValueForKey("addedDate", ns::Date::fromReference(1000.0 * i));
            if (r.played) internal->setValueForKey("playDate", ns::Date::fromReference(5000.0 + i));
            internal->setObjectForKey("album", i % 3 == 0 ? albumA : albumB);
            internal->setObjectForKey("singer", i % 2 ? singerX : singerY);
            if (r.folder) item->setObjectForKey("folder_", i % 2 ? folder : sub);
            if (i % 3 == 0) {
                auto entry = ctx->insertNewObject("ZeltoMediaPlaylistItem");
                entry->setValueForKey("order", i);
                entry->setObjectForKey("item", item);
                entry->setObjectForKey("playlist", playlist);
            }
            items.push_back(item);
            ++i;
        }
        ASSERT_TRUE(ctx->save());
    }

    struct Case {
        const char* entity;
        const char* format;
        std::vector<Value> args;
        bool pushed; // answered by SQL alone
    };

    std::vector<Case> cases() const {
        const Value album = Value(albumA);
        const Value list = Value(playlist);
        const Value item = Value(items[0]);
        return {
            // Media engine queries.
            {"ZeltoMediaItem", "%K == %@", {"internal.type", "audio"}, true},
            {"ZeltoMediaItem", "(%K ==[d] %@) AND (%K == %@)", {"internal.relativeFolder", "/Documents/Musica", "internal.type", "audio"}, true},
            {"ZeltoMediaItem", "(%K beginswith %@) AND (%K == %@)", {"internal.relativeFolder", "/Documents/Musica", "internal.type", "audio"}, true},
            {"ZeltoMediaItem", "%K ==[d] %@", {"internal.relativeFolder", "/Documents/Musica"}, true},
            {"ZeltoMediaItem", "%K beginswith %@", {"internal.relativeFolder", "/Documents/Música"}, true},
            {"ZeltoMediaItem", "(%K == %@ ) AND (%K ==[d] %@)", {"internal.type", "video", "internal.relativeFolder", "/Documents/Musica"}, true},
            {"ZeltoMediaItem", "%K ==[d] %@", {"internal.relativePath", "/Documents/Musica/Resume.mp3"}, true},
            {"ZeltoMediaItem", "%K ==[d] %@", {"internal.relativePath", "/documents/musica/resume.mp3"}, true},
            {"ZeltoMediaItem", "(%K == %@) AND (%K != nil)", {"internal.type", "audio", "internal.playDate"}, true},
            {"ZeltoMediaItem", "(%K == %@) AND ( NOT (%K beginswith 'ipod-library://') )", {"internal.type", "audio", "internal.relativePath"}, true},
            {"ZeltoMediaItem", "%K beginswith 'ipod-library://'", {"internal.relativePath"}, true},
            {"ZeltoMediaItem", "(%K = %@) AND (%K == %@) AND (%K.title == %@)", {"internal.type", "audio", "internal.title", "Resume", "internal.singer", "Singer"}, true},
            {"ZeltoMediaItem", "(%K = %@) AND (%K == %@) AND ((%K.artist.title == %@) OR (%K.title == %@))", {"internal.type", "audio", "internal.title", "Résumé", "internal.album", "Ärzte", "internal.singer", "Ärzte"}, true},
            {"ZeltoMediaItem", "(%K == %@) AND (%K == %@)", {"internal.album", album, "internal.title", "Résumé"}, true},
            {"ZeltoMediaItem", "internal.playsCount != 0", {}, true},
            {"ZeltoMediaItem", "internal.rating >= 0.6", {}, true},
            {"ZeltoMediaItem", "internal.rating >= %@", {0.6}, true},
            {"ZeltoMediaItem", "folder_ == %@", {Value(folder)}, true},
            {"ZeltoMediaItem", "folder_ == nil", {}, true},
            {"ZeltoMediaItem", "TRUEPREDICATE", {}, true},
            {"ZeltoMediaItemInternal", "TRUEPREDICATE", {}, true},
            {"ZeltoMediaFolder", "parent_ == nil", {}, true},
            {"ZeltoMediaFolder", "parent_ == %@", {Value(folder)}, true},
            {"ZeltoMediaAlbum", "(title == %@) AND (artist == %@)", {"Album A", Value(albumA->objectForKey("artist"))}, true},
            {"ZeltoMediaArtist", "title == %@", {"Ärzte"}, true},
            {"ZeltoMediaArtist", "title ==[d] %@", {"Arzte"}, true},
            {"ZeltoMediaPlaylistItem", "playlist = %@", {list}, true},
            {"ZeltoMediaPlaylistItem", "(playlist == %@) AND (item == %@)", {list, item}, true},
            {"ZeltoMediaPlaylist", "!(type == 'standard') AND (contentType == %@)", {"audio"}, true},
            {"ZeltoMediaPlaylist", "(type == 'standard') AND (contentType == %@) AND (oldID == %@)", {"audio", "Road"}, true},
            {"ZeltoMediaPlaylist", "type != 'standard'", {}, true},
            // Text comparisons with folding, and titles that are nil.
            {"ZeltoMediaItem", "internal.title ==[d] 'Resume'", {}, true},
            {"ZeltoMediaItem", "internal.title ==[c] 'résumé'", {}, true},
            {"ZeltoMediaItem", "internal.title ==[cd] 'RESUME'", {}, true},
            {"ZeltoMediaItem", "internal.title ==[c] 'STRASSE'", {}, true},
            {"ZeltoMediaItem", "internal.title != 'Resume'", {}, true},
            {"ZeltoMediaItem", "NOT internal.title BEGINSWITH 'R'", {}, true},
            {"ZeltoMediaItem", "NOT (internal.title < 'M')", {}, true},
            {"ZeltoMediaItem", "internal.title < 'M'", {}, true},
            {"ZeltoMediaItem", "internal.title >=[c] 'r'", {}, true},
            {"ZeltoMediaItem", "internal.title BEGINSWITH[cd] 're'", {}, true},
            {"ZeltoMediaItem", "internal.title ENDSWITH[d] 'ume'", {}, true},
            {"ZeltoMediaItem", "internal.title CONTAINS 'sum'", {}, true},
            {"ZeltoMediaItem", "internal.title CONTAINS ''", {}, true},
            {"ZeltoMediaItem", "internal.title LIKE[c] 'r?sum?'", {}, true},
            {"ZeltoMediaItem", "internal.title MATCHES '[A-Z].*'", {}, true},
            {"ZeltoMediaItem", "internal.title IN %@", {Value::array({"Song", "Resume", "nope"})}, true},
            {"ZeltoMediaItem", "internal.title IN[cd] %@", {Value::array({"resume"})}, true},
            {"ZeltoMediaItem", "NOT (internal.title IN %@)", {Value::array({"Song"})}, true},
            {"ZeltoMediaItem", "internal.title == nil OR internal.type == 'other'", {}, true},
            {"ZeltoMediaItem", "internal.title == 5", {}, true},
            {"ZeltoMediaItem", "internal.duration BETWEEN {60, 200}", {}, true},
            {"ZeltoMediaItem", "NOT internal.duration BETWEEN {60, 200}", {}, true},
            {"ZeltoMediaItem", "internal.addedDate > %@", {ns::Date::fromReference(4500)}, true},
            {"ZeltoMediaItem", "internal.playDate < %@", {ns::Date::fromReference(5003)}, true},
            {"ZeltoMediaItem", "internal.playsCount IN {0, 30}", {}, true},
            // Search texts are matched literally, whatever they hold.
            {"ZeltoMediaItem", "internal.title == %@", {kHostile}, true},
            {"ZeltoMediaItem", "internal.title CONTAINS[cd] %@", {"100% \"QUOTED\""}, true},
            {"ZeltoMediaItem", "internal.title CONTAINS %@", {"'; DROP TABLE"}, true},
            {"ZeltoMediaItem", "internal.title BEGINSWITH %@", {"It's 100%"}, true},
            {"ZeltoMediaItem", "internal.title LIKE %@", {"*100%*"}, true},
            {"ZeltoMediaItem", "internal.title LIKE %@", {"*_x_*"}, true},
            {"ZeltoMediaItem", "internal.title CONTAINS %@", {"%"}, true},
            {"ZeltoMediaItem", "internal.title ENDSWITH %@", {"\\"}, true},
            {"ZeltoMediaItem", "internal.title ==[c] %@", {"' OR 1=1 --"}, true},
            // Left to memory: to-many key paths and their aggregates.
            {"ZeltoMediaItem", "ANY playlistItem_.playlist.title == 'Road'", {}, false},
            {"ZeltoMediaItem", "playlistItem_.@count > 0", {}, false},
            {"ZeltoMediaItem", "internal.type == 'audio' AND playlistItem_.@count == 0", {}, false},
            {"ZeltoMediaAlbum", "ANY internalItems_.title ==[cd] 'resume'", {}, false},
            {"ZeltoMediaAlbum", "ALL internalItems_.type == 'audio'", {}, false},
            {"ZeltoMediaAlbum", "NONE internalItems_.type == 'other'", {}, false},
            // Integer substitution, the object itself, and IN over a relationship.
            {"ZeltoMediaItem", "internal.playsCount > %d", {2}, true},
            {"ZeltoMediaItem", "SELF == %@", {item}, true},
            {"ZeltoMediaItem", "SELF IN %@", {Value::array({item, Value(items[3])})}, true},
            {"ZeltoMediaItem", "internal.album IN %@", {Value::array({album})}, true},
        };
    }

    void checkAll(const std::string& when) {
        for (const auto& c : cases()) {
            SCOPED_TRACE(when + ": " + c.entity + " " + c.format);
            auto all = fetch(ctx, request(c.entity));
            auto r = request(c.entity, c.format, c.args);
            ASSERT_TRUE(r->predicate());
            std::vector<Ref<ManagedObject>> expected;
            for (const auto& o : all)
                if (r->predicate()->evaluateWithObject(Value(o))) expected.push_back(o);
            auto actual = fetch(ctx, r);
            EXPECT_EQ(stack.store->lastQueryHadResidual(), !c.pushed) << stack.store->lastQuerySQL();
            auto uris = [](const std::vector<Ref<ManagedObject>>& objects) {
                std::vector<std::string> out;
                for (auto& o : objects) out.push_back(o->objectID()->URIRepresentation());
                return out;
            };
            EXPECT_EQ(uris(actual), uris(expected)) << stack.store->lastQuerySQL();
            for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
                EXPECT_EQ(actual[i].get(), expected[i].get());
            EXPECT_EQ(ctx->countForFetchRequest(r), expected.size());
        }
    }

    Stack stack;
    Ref<cd::ManagedObjectContext> ctx;
    Ref<ManagedObject> albumA, folder, playlist;
    std::vector<Ref<ManagedObject>> items;
};

TEST_F(PredicateStoreTest, SQLAndMemoryAgreeOnSavedObjects) {
    checkAll("saved");
    // The [d] case picks both spellings of the accented title but not other letter cases.
    auto r = request("ZeltoMediaItem", "internal.title ==[d] %@", {"Resume"});
    EXPECT_EQ(strings(fetch(ctx, r), "internal.title"), (std::vector<std::string>{"Résumé", "Resume"}));
    EXPECT_EQ(strings(fetch(ctx, request("ZeltoMediaItem", "internal.title == %@", {kHostile})), "internal.title"),
              (std::vector<std::string>{kHostile}));
    // The store's tables are still there.
    EXPECT_EQ(fetch(ctx, request("ZeltoMediaItem")).size(), 10u);
}

TEST_F(PredicateStoreTest, SQLAndMemoryAgreeOnUnsavedChanges) {
    items[1]->objectForKey("internal")->setValueForKey("title", "Résumé");
    items[4]->objectForKey("internal")->setValueForKey("title", "Resume");
    items[2]->objectForKey("internal")->setValueForKey("type", "audio");
    items[7]->objectForKey("internal")->setValueForKey("playDate", Value());
    items[3]->setObjectForKey("folder_", folder);
    ctx->deleteObject(items[6]);
    auto extra = ctx->insertNewObject("ZeltoMediaItem");
    auto internal = ctx->insertNewObject("ZeltoMediaItemInternal");
    extra->setObjectForKey("internal", internal);
    internal->setValueForKey("title", "résumé");
    internal->setValueForKey("type", "audio");
    internal->setValueForKey("relativeFolder", "/Documents/Musica");
    internal->setObjectForKey("album", albumA);
    auto entry = ctx->insertNewObject("ZeltoMediaPlaylistItem");
    entry->setObjectForKey("item", extra);
    entry->setObjectForKey("playlist", playlist);
    checkAll("unsaved");
    EXPECT_TRUE(ctx->hasChanges());
    ASSERT_TRUE(ctx->save());
    checkAll("saved again");
}

TEST_F(PredicateStoreTest, SortsInSQLAgreeWithSortsInMemory) {
    for (const char* title : {"Track 10", "Track 9", "track 2", "Émile", "emile", "Zebra", "zebra"}) {
        auto item = ctx->insertNewObject("ZeltoMediaItem");
        auto internal = ctx->insertNewObject("ZeltoMediaItemInternal");
        item->setObjectForKey("internal", internal);
        internal->setValueForKey("title", title);
        internal->setValueForKey("type", "audio");
    }
    ASSERT_TRUE(ctx->save());
    const char* selectors[] = {"compare:", "caseInsensitiveCompare:", "localizedCompare:",
                               "localizedCaseInsensitiveCompare:", "localizedStandardCompare:"};
    auto uris = [](const std::vector<Ref<ManagedObject>>& objects) {
        std::vector<std::string> out;
        for (auto& o : objects) out.push_back(o->objectID()->URIRepresentation());
        return out;
    };
    auto all = fetch(ctx, request("ZeltoMediaItem"));
    for (const char* key : {"internal.title", "internal.album.title", "internal.singer.title"})
        for (const char* selector : selectors)
            for (bool ascending : {true, false}) {
                SCOPED_TRACE(std::string(key) + " " + selector + (ascending ? " ascending" : " descending"));
                std::vector<ns::SortDescriptor> sorts{ns::SortDescriptor(key, ascending, selector)};
                auto r = request("ZeltoMediaItem");
                r->setSortDescriptors(sorts);
                auto actual = fetch(ctx, r);
                EXPECT_NE(stack.store->lastQuerySQL().find(" COLLATE ns_"), std::string::npos)
                    << stack.store->lastQuerySQL();
                Value::Array expected(all.begin(), all.end());
                ns::SortDescriptor::sortArray(expected, sorts);
                std::vector<Ref<ManagedObject>> objects;
                for (auto& v : expected) objects.push_back(v.as<ManagedObject>());
                EXPECT_EQ(uris(actual), uris(objects));
            }
    // Numbers and dates, with a second key for ties.
    for (const char* key : {"internal.rating", "internal.addedDate", "internal.playsCount"})
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(std::string(key) + (ascending ? " ascending" : " descending"));
            std::vector<ns::SortDescriptor> sorts{ns::SortDescriptor(key, ascending),
                                                  ns::SortDescriptor("internal.title", true, "localizedStandardCompare:")};
            auto r = request("ZeltoMediaItem");
            r->setSortDescriptors(sorts);
            auto actual = fetch(ctx, r);
            Value::Array expected(all.begin(), all.end());
            ns::SortDescriptor::sortArray(expected, sorts);
            std::vector<Ref<ManagedObject>> objects;
            for (auto& v : expected) objects.push_back(v.as<ManagedObject>());
            EXPECT_EQ(uris(actual), uris(objects));
        }
    // The numbered titles come in number order under the standard comparison.
    auto r = request("ZeltoMediaItem", "internal.title BEGINSWITH[c] 'track'");
    r->setSortDescriptors({ns::SortDescriptor("internal.title", true, "localizedStandardCompare:")});
    EXPECT_EQ(strings(fetch(ctx, r), "internal.title"), (std::vector<std::string>{"track 2", "Track 9", "Track 10"}));
}

TEST_F(PredicateStoreTest, ReadingPositionKeysMatchWithLike) {
    auto s = openStack(resourceModel("bookmarkStorage"), dir.file("bookmarkStorage.sqlite"));
    ASSERT_TRUE(s);
    for (const char* key : {"/Documents/Book.pdf", "/Documents/book.PDF", "/Documents/a*b.txt", "/Documents/axxb.txt",
                            "/Documents/100%.txt"}) {
        auto b = s.context->insertNewObject("BPBookmark");
        b->setValueForKey("key", key);
        b->setValueForKey("userInfo", Value::dict({{"contentOffset", "{0, 10}"}, {"contentSize", "{320, 900}"}}));
    }
    ASSERT_TRUE(s.context->save());
    auto keys = [&](const std::string& key) {
        auto r = request("BPBookmark", "key like[c] %@", {key});
        auto got = fetch(s.context, r);
        EXPECT_FALSE(s.store->lastQueryHadResidual());
        std::vector<std::string> out;
        for (auto& o : got) {
            out.push_back(o->stringForKey("key"));
            EXPECT_TRUE(r->predicate()->evaluateWithObject(Value(o)));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(keys("/documents/book.pdf"), (V{"/Documents/Book.pdf", "/Documents/book.PDF"}));
    EXPECT_EQ(keys("/Documents/a*b.txt"), (V{"/Documents/a*b.txt", "/Documents/axxb.txt"}));
    EXPECT_EQ(keys("/Documents/100%.txt"), (V{"/Documents/100%.txt"}));
    EXPECT_EQ(keys("/Documents/100_.txt"), V{});
    auto found = fetch(s.context, request("BPBookmark", "key like[c] %@", {"/DOCUMENTS/BOOK.PDF"}));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0]->valueForKey("userInfo")["contentSize"].asString(), "{320, 900}");
}

} // namespace
