// The media library's model (resources/ZeltoMediaEngine.momd) with real volumes.
#include <gtest/gtest.h>

#include "CoreDataFixture.h"

using namespace cdtest;
using cd::ManagedObject;
using ns::Ref;
using ns::Value;

namespace {

class MediaModelTest : public StoreTest {
protected:
    void SetUp() override {
        model = resourceModel("ZeltoMediaEngine");
        ASSERT_TRUE(model);
        stack = openStack(model, storePath());
        ASSERT_TRUE(stack);
        ctx = stack.context;
    }
    void reopen() {
        stack = Stack();
        ctx.reset();
        stack = openStack(model, storePath());
        ASSERT_TRUE(stack);
        ctx = stack.context;
    }
    std::size_t count(const std::string& entity, const std::string& format = "", const std::vector<Value>& args = {}) {
        ns::Error error;
        std::size_t n = ctx->countForFetchRequest(request(entity, format, args), &error);
        EXPECT_NE(n, static_cast<std::size_t>(ns::NotFound)) << error.description();
        return n;
    }
    Ref<ManagedObject> newItem(const std::string& title, const Ref<ManagedObject>& folder) {
        auto item = ctx->insertNewObject("ZeltoMediaItem");
        auto internal = ctx->insertNewObject("ZeltoMediaItemInternal");
        item->setObjectForKey("internal", internal);
        internal->setValueForKey("title", title);
        item->setObjectForKey("folder_", folder);
        return item;
    }
    ns::Ref<cd::ManagedObjectModel> model;
    Stack stack;
    Ref<cd::ManagedObjectContext> ctx;
};

TEST_F(MediaModelTest, HasTheEightEntitiesAndTheirInverses) {
    struct Rel {
        const char* entity;
        const char* name;
        const char* destination;
        bool toMany;
        const char* inverse;
        cd::DeleteRule rule;
    } rels[] = {
        {"ZeltoMediaItem", "internal", "ZeltoMediaItemInternal", false, "item", cd::CascadeDeleteRule},
        {"ZeltoMediaItem", "folder_", "ZeltoMediaFolder", false, "items_", cd::NullifyDeleteRule},
        {"ZeltoMediaItem", "playlistItem_", "ZeltoMediaPlaylistItem", true, "item", cd::CascadeDeleteRule},
        {"ZeltoMediaItemInternal", "album", "ZeltoMediaAlbum", false, "internalItems_", cd::NullifyDeleteRule},
        {"ZeltoMediaItemInternal", "singer", "ZeltoMediaSinger", false, "items", cd::NullifyDeleteRule},
        {"ZeltoMediaFolder", "parent_", "ZeltoMediaFolder", false, "children_", cd::NullifyDeleteRule},
        {"ZeltoMediaFolder", "children_", "ZeltoMediaFolder", true, "parent_", cd::CascadeDeleteRule},
        {"ZeltoMediaPlaylist", "items_", "ZeltoMediaPlaylistItem", true, "playlist", cd::CascadeDeleteRule},
        {"ZeltoMediaAlbum", "artist", "ZeltoMediaArtist", false, "albums_", cd::NullifyDeleteRule},
    };
    EXPECT_EQ(model->entities().size(), 8u);
    for (const auto& r : rels) {
        SCOPED_TRACE(std::string(r.entity) + "." + r.name);
        auto e = model->entityNamed(r.entity);
        ASSERT_TRUE(e);
        auto* rel = e->relationshipNamed(r.name);
        ASSERT_TRUE(rel);
        EXPECT_EQ(rel->destinationEntityName(), r.destination);
        EXPECT_EQ(rel->isToMany(), r.toMany);
        ASSERT_TRUE(rel->inverseRelationship());
        EXPECT_EQ(rel->inverseRelationship()->name(), r.inverse);
        EXPECT_EQ(rel->deleteRule(), r.rule);
    }
    auto internal = model->entityNamed("ZeltoMediaItemInternal");
    for (const char* a : {"title", "track", "type", "lowerCaseExtension", "relativePath", "relativeFolder",
                          "modificationDate", "addedDate", "playDate", "size", "duration", "bitrate", "playsCount",
                          "rating", "lyrics", "legalLyrics", "legalLyricsURL", "legalLyricsWebArchive", "artwork",
                          "artworkThumb", "playsCountThisDay_"})
        EXPECT_TRUE(internal->attributeNamed(a)) << a;
    EXPECT_EQ(model->versionIdentifiers().count("1.44-12-July-2012"), 1u);
}

TEST_F(MediaModelTest, TenThousandItemsSurviveASaveAndAReopenedStore) {
    constexpr int kItems = 10000;
    auto root = ctx->insertNewObject("ZeltoMediaFolder");
    root->setValueForKey("name_", "");
    std::vector<Ref<ManagedObject>> folders;
    for (int f = 0; f < 10; ++f) {
        auto folder = ctx->insertNewObject("ZeltoMediaFolder");
        folder->setValueForKey("name_", "Folder " + std::to_string(f));
        folder->setObjectForKey("parent_", root);
        folders.push_back(folder);
    }
    std::vector<Ref<ManagedObject>> artists, albums, singers;
    for (int a = 0; a < 20; ++a) {
        auto artist = ctx->insertNewObject("ZeltoMediaArtist");
        artist->setValueForKey("title", "Artist " + std::to_string(a));
        artists.push_back(artist);
    }
    for (int a = 0; a < 100; ++a) {
        auto album = ctx->insertNewObject("ZeltoMediaAlbum");
        album->setValueForKey("title", "Album " + std::to_string(a));
        album->setValueForKey("year", 1990 + a % 30);
        album->setObjectForKey("artist", artists[static_cast<std::size_t>(a % 20)]);
        albums.push_back(album);
    }
    for (int s = 0; s < 50; ++s) {
        auto singer = ctx->insertNewObject("ZeltoMediaSinger");
        singer->setValueForKey("title", "Singer " + std::to_string(s));
        singers.push_back(singer);
    }
    auto playlist = ctx->insertNewObject("ZeltoMediaPlaylist");
    playlist->setValueForKey("title", "Road Trip");
    playlist->setValueForKey("type", "standard");
    playlist->setValueForKey("contentType", "audio");
    auto base = ns::Date::fromReference(400000000);
    for (int i = 0; i < kItems; ++i) {
        auto item = newItem("Track " + std::to_string(i), folders[static_cast<std::size_t>(i % 10)]);
        auto internal = item->objectForKey("internal");
        item->setValueForKey("completed", true);
        internal->setValueForKey("type", i % 3 ? "audio" : "video");
        internal->setValueForKey("track", i % 17);
        internal->setValueForKey("relativePath", "/Documents/Folder " + std::to_string(i % 10) + "/t" +
                                                     std::to_string(i) + ".mp3");
        internal->setValueForKey("relativeFolder", "/Documents/Folder " + std::to_string(i % 10));
        internal->setValueForKey("lowerCaseExtension", "mp3");
        internal->setValueForKey("addedDate", base.byAdding(i));
        internal->setValueForKey("size", INT64_C(3000000) + i);
        internal->setValueForKey("duration", 180.5 + i % 60);
        internal->setValueForKey("rating", (i % 11) / 10.0);
        internal->setValueForKey("playsCount", i % 7);
        internal->setObjectForKey("album", albums[static_cast<std::size_t>(i % 100)]);
        internal->setObjectForKey("singer", singers[static_cast<std::size_t>(i % 50)]);
        if (i % 100 == 0) {
            auto entry = ctx->insertNewObject("ZeltoMediaPlaylistItem");
            entry->setValueForKey("order", i / 100);
            entry->setObjectForKey("item", item);
            entry->setObjectForKey("playlist", playlist);
        }
    }
    ns::Error error;
    ASSERT_TRUE(ctx->save(&error)) << error.description();
    folders.clear();
    artists.clear();
    albums.clear();
    singers.clear();
    playlist.reset();
    root.reset();
    reopen();

    EXPECT_EQ(count("ZeltoMediaItem"), static_cast<std::size_t>(kItems));
    EXPECT_EQ(count("ZeltoMediaItemInternal"), static_cast<std::size_t>(kItems));
    EXPECT_EQ(count("ZeltoMediaFolder"), 11u);
    EXPECT_EQ(count("ZeltoMediaAlbum"), 100u);
    EXPECT_EQ(count("ZeltoMediaArtist"), 20u);
    EXPECT_EQ(count("ZeltoMediaSinger"), 50u);
    EXPECT_EQ(count("ZeltoMediaPlaylistItem"), 100u);
    EXPECT_EQ(count("ZeltoMediaItem", "%K == %@", {"internal.type", "video"}), 3334u);
    EXPECT_EQ(count("ZeltoMediaItem", "internal.album.artist.title == %@", {"Artist 3"}), 500u);

    auto items = fetch(ctx, request("ZeltoMediaItem", "%K == %@", {"internal.title", "Track 4321"}));
    ASSERT_EQ(items.size(), 1u);
    auto item = items[0];
    EXPECT_TRUE(item->boolForKey("completed"));
    EXPECT_EQ(ns::Predicate::valueForKeyPath(Value(item), "internal.relativePath").asString(),
              "/Documents/Folder 1/t4321.mp3");
    EXPECT_EQ(ns::Predicate::valueForKeyPath(Value(item), "internal.album.title").asString(), "Album 21");
    EXPECT_EQ(ns::Predicate::valueForKeyPath(Value(item), "internal.album.artist.title").asString(), "Artist 1");
    EXPECT_EQ(ns::Predicate::valueForKeyPath(Value(item), "internal.singer.title").asString(), "Singer 21");
    EXPECT_EQ(ns::Predicate::valueForKeyPath(Value(item), "folder_.parent_.name_").asString(), "");
    EXPECT_EQ(ns::Predicate::valueForKeyPath(Value(item), "internal.addedDate").asDate(), base.byAdding(4321));
    EXPECT_EQ(ns::Predicate::valueForKeyPath(Value(item), "internal.rating").asDouble(),
              static_cast<double>(static_cast<float>((4321 % 11) / 10.0)));

    auto folder = item->objectForKey("folder_");
    EXPECT_EQ(folder->countOfObjectsForKey("items_"), 1000u);
    auto albumsFetched = fetch(ctx, request("ZeltoMediaAlbum", "title == %@", {"Album 21"}));
    ASSERT_EQ(albumsFetched.size(), 1u);
    EXPECT_EQ(albumsFetched[0]->countOfObjectsForKey("internalItems_"), 100u);
    auto playlists = fetch(ctx, request("ZeltoMediaPlaylist", "(type == 'standard') AND (contentType == %@)", {"audio"}));
    ASSERT_EQ(playlists.size(), 1u);
    auto entries = fetch(ctx, [&] {
        auto r = request("ZeltoMediaPlaylistItem", "playlist = %@", {Value(playlists[0])});
        r->setSortDescriptors({ns::SortDescriptor("order")});
        return r;
    }());
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(strings({entries[0], entries[1], entries[99]}, "item.internal.title"),
              (std::vector<std::string>{"Track 0", "Track 100", "Track 9900"}));
}

TEST_F(MediaModelTest, DeletingAnItemCascadesToEntriesAndNullifiesItsAlbum) {
    auto folder = ctx->insertNewObject("ZeltoMediaFolder");
    auto album = ctx->insertNewObject("ZeltoMediaAlbum");
    album->setValueForKey("title", "Album");
    auto playlist = ctx->insertNewObject("ZeltoMediaPlaylist");
    auto doomed = newItem("doomed", folder);
    auto kept = newItem("kept", folder);
    for (const auto& item : {doomed, kept, doomed}) {
        item->objectForKey("internal")->setObjectForKey("album", album);
        auto entry = ctx->insertNewObject("ZeltoMediaPlaylistItem");
        entry->setObjectForKey("item", item);
        entry->setObjectForKey("playlist", playlist);
    }
    ASSERT_TRUE(ctx->save());
    reopen();
    auto items = fetch(ctx, request("ZeltoMediaItem", "internal.title == 'doomed'"));
    ASSERT_EQ(items.size(), 1u);
    auto albumNow = fetch(ctx, request("ZeltoMediaAlbum"))[0];
    auto playlistNow = fetch(ctx, request("ZeltoMediaPlaylist"))[0];
    EXPECT_EQ(albumNow->countOfObjectsForKey("internalItems_"), 2u);
    EXPECT_EQ(playlistNow->countOfObjectsForKey("items_"), 3u);

    ctx->deleteObject(items[0]);
    // At once, before the save: entries and the companion go, the album forgets the item.
    EXPECT_EQ(ctx->deletedObjects().size(), 4u);
    EXPECT_EQ(playlistNow->countOfObjectsForKey("items_"), 1u);
    EXPECT_EQ(strings(albumNow->objectsForKey("internalItems_"), "title"), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(count("ZeltoMediaPlaylistItem"), 1u);
    ASSERT_TRUE(ctx->save());
    reopen();
    EXPECT_EQ(count("ZeltoMediaItem"), 1u);
    EXPECT_EQ(count("ZeltoMediaItemInternal"), 1u);
    EXPECT_EQ(count("ZeltoMediaPlaylistItem"), 1u);
    EXPECT_EQ(count("ZeltoMediaAlbum"), 1u);
    auto album2 = fetch(ctx, request("ZeltoMediaAlbum"))[0];
    EXPECT_EQ(strings(album2->objectsForKey("internalItems_"), "title"), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(fetch(ctx, request("ZeltoMediaFolder"))[0]->countOfObjectsForKey("items_"), 1u);
}

TEST_F(MediaModelTest, DenyRefusesTheSaveUntilTheLinksAreGone) {
    // The library model has no deny rule; the reading-position model none either: use a small one.
    auto lib = libraryModel();
    auto s = openStack(lib, dir.file("Deny.sqlite"));
    ASSERT_TRUE(s);
    auto shelf = s.context->insertNewObject("Shelf");
    auto book = s.context->insertNewObject("Book");
    book->setObjectForKey("shelf", shelf);
    ASSERT_TRUE(s.context->save());
    s.context->deleteObject(shelf);
    ns::Error error;
    EXPECT_FALSE(s.context->save(&error));
    EXPECT_EQ(error.code(), cd::ValidationRelationshipDeniedDeleteError);
    EXPECT_EQ(error.userInfo()[cd::ValidationKeyErrorKey].asString(), "books");
    EXPECT_TRUE(shelf->isDeleted());
    // Nothing was written.
    auto other = openStack(lib, dir.file("Deny.sqlite"));
    EXPECT_EQ(fetch(other.context, request("Shelf")).size(), 1u);
    // Deleting the book too lets the save through.
    s.context->deleteObject(book);
    EXPECT_TRUE(s.context->save(&error)) << error.description();
    EXPECT_TRUE(fetch(s.context, request("Shelf")).empty());
}

} // namespace
