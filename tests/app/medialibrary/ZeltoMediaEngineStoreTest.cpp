// The engine's store: its folder and version file, erasing on another version,
// an unreadable store moved aside, the configuration and the queued notifications.
#include <gtest/gtest.h>

#include "coredata/CoreDataErrors.h"
#include "coredata/FetchRequest.h"
#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "core/BPUtils.h"
#include "foundation/Bundle.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Log.h"
#include "support/FailingDisk.h"
#include "support/RunLoopHelpers.h"

namespace {

// The tests work out the engine's paths on their own, so a path can be looked at while no engine
// exists; asking the engine for it would create the folder first.
std::string engineFolder() { return ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "ZeltoMediaEngine"); }
std::string enginePath(const std::string& name) { return ns::strings::appendingPathComponent(engineFolder(), name); }
bool exists(const std::string& p) { return ns::FileManager::defaultManager().fileExistsAtPath(p); }

std::size_t folderRows(const ns::Ref<ZeltoMediaEngine>& e) { return e->folders().size(); }

// A library with one folder row, saved; the engine is gone afterwards.
void makeLibraryWithOneRow() {
    // A failed ASSERT in this helper returns from the helper alone: the calling test records the
    // failure but carries on with its next line.
    auto e = ZeltoMediaEngine::sharedEngine();
    auto ctx = e->managedObjectContext();
    ASSERT_TRUE(ctx);
    ctx->insertNewObject("ZeltoMediaFolder");
    // Without the save the row would live in the context alone and be gone with this engine.
    e->save();
    ASSERT_EQ(folderRows(e), 1u);
    // These two stamps become IPODModificationDate and IPODModificationCount in the engine's
    // folder. They are markers: tests look for them later to tell a folder that was left alone
    // from one that was erased.
    ns::DataIO::writeText(e->mediaLibraryMoficicationDateURL(), "stamp");
    ns::DataIO::writeText(e->mediaLibraryMoficicationCountURL(), "stamp");
    // Dropping the singletons makes the next sharedEngine() build a new engine that reads the
    // folder from disk, which is how these tests play a relaunch. The references held here go when
    // the helper returns.
    ns::Singletons::resetAll();
}

} // namespace

TEST(ZeltoMediaEngineStore, FirstLaunchMakesFolderStoreAndVersionFile) {
    // Has to come before the first sharedEngine(), which creates the folder. It also relies on the
    // test starting with an empty library folder.
    ASSERT_FALSE(exists(engineFolder()));
    auto e = ZeltoMediaEngine::sharedEngine();
    EXPECT_TRUE(e->isInitialized());
    // True because no store file was there when the engine started. The two flags are not the
    // same: with an unreadable store in place, this one is false while isInitializingDatabase() is
    // still true.
    EXPECT_TRUE(e->databaseWasInitialized());
    EXPECT_TRUE(e->isInitializingDatabase());
    EXPECT_TRUE(e->managedObjectContext());
    EXPECT_TRUE(exists(enginePath("ZeltoMediaEngine.sqlite")));
    EXPECT_EQ(ns::DataIO::readText(enginePath("ZeltoMediaEngine.version")).value_or(""), "1.44-12-July-2012");
    EXPECT_EQ(e->version(), "1.44-12-July-2012");
    EXPECT_EQ(e->mediaFolders(), std::set<std::string>{BPUtils::documentsFolder()});
}

// Only a version file that names another version erases the library; one that
// names nothing (missing, empty, cut short, garbled) keeps it and says so.
TEST(ZeltoMediaEngineStore, VersionFileDecidesWhetherTheStoreIsErased) {
    // One launch per row. The random bytes need their explicit length because a zero byte sits
    // among them and would end a plain C string, and the literal is split before "abc" because
    // those letters are hex digits and would be read as part of the escape.
    struct Case {
        const char* name;
        // nullopt removes the version file, while an empty string leaves a file with nothing in
        // it.
        std::optional<std::string> version;
        // True when the row and both stamp files must survive the launch, false when all of them
        // must be gone.
        bool kept;
        bool told; // a log line names the version file
    } cases[] = {
        {"same version", "1.44-12-July-2012", true, false},
        {"same version with a line end", "1.44-12-July-2012\n", true, false},
        {"other version", "1.43-01-June-2012", false, false},
        {"empty", "", true, true},
        {"cut short", "1.44-12-July-20", true, true},
        {"random bytes", std::string("\x9f\x01Zq\xee\x00\x7f\x10" "abc\xff\xfe\x02\x03\x04\x05\x06", 17), true, true},
        {"missing", std::nullopt, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeLibraryWithOneRow();
        auto& fm = ns::FileManager::defaultManager();
        // Changed after the helper has let its engine go and before the next one starts, since
        // starting an engine is what reads this file.
        if (c.version) ns::DataIO::writeText(enginePath("ZeltoMediaEngine.version"), *c.version);
        else fm.removeItemAtPath(enginePath("ZeltoMediaEngine.version"));

        std::vector<std::string> logs;
        // The sink goes in before the engine starts, as the version is judged during the start. It
        // writes to a local vector by reference, so it is taken out again before that vector goes.
        ns::setLogSink([&](const std::string& line) { logs.push_back(line); });
        auto e = ZeltoMediaEngine::sharedEngine();
        ns::setLogSink({});
        EXPECT_EQ(folderRows(e), c.kept ? 1u : 0u);
        // An erased library leaves no store behind, so the launch makes a new one and counts as a
        // first launch; a kept one does not.
        EXPECT_EQ(e->databaseWasInitialized(), !c.kept);
        EXPECT_EQ(exists(enginePath("IPODModificationDate")), c.kept);
        EXPECT_EQ(exists(enginePath("IPODModificationCount")), c.kept);
        // Whatever the file held before, the launch leaves the current version in it, so a garbled
        // or missing file is reported once and not at each later launch.
        EXPECT_EQ(ns::DataIO::readText(enginePath("ZeltoMediaEngine.version")).value_or(""), "1.44-12-July-2012");
        bool told = std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
            return l.find(enginePath("ZeltoMediaEngine.version")) != std::string::npos &&
                   l.find("keeping the library") != std::string::npos;
        });
        EXPECT_EQ(told, c.told);
        // Start the next case from nothing.
        ns::Singletons::resetAll();
        // A kept store left behind would give the next case's helper two rows, and its check for
        // exactly one would fail.
        fm.removeItemAtPath(engineFolder());
    }
}

TEST(ZeltoMediaEngineStore, OnlyVersionShapedTextsNameAVersion) {
    for (const char* text : {"1.44-12-July-2012", "1.43-01-June-2012", "2.0-1-May-2013"})
        EXPECT_TRUE(ZeltoMediaEngine::isWellFormedVersion(text)) << text;
    // The whole text must fit, with case respected: "1.44" has no date, "-20" is a year of two
    // digits, "2012x" has a tail, "july" a small first letter, and the last one a leading space.
    // Refusing the short year is what lets a version file cut short keep the library instead of
    // erasing it.
    for (const char* text : {"", "1.44", "1.44-12-July-20", "1.44-12-July-2012x", "garbage text here", "1.44-12-july-2012",
                             " 1.44-12-July-2012"})
        EXPECT_FALSE(ZeltoMediaEngine::isWellFormedVersion(text)) << text;
}

// A disk that is full or failing at launch leaves a healthy store where it is:
// the library is not available in that run (and says so), and the next launch
// with a working disk opens it with everything in it.
TEST(ZeltoMediaEngineStore, AFullOrFailingDiskAtLaunchKeepsTheStoreForTheNextLaunch) {
    for (auto mode : {support::FailingDisk::Mode::Full, support::FailingDisk::Mode::IOError}) {
        SCOPED_TRACE(int(mode));
        makeLibraryWithOneRow();
        auto& fm = ns::FileManager::defaultManager();
        {
            // The disk misbehaves for the engine's folder as long as this object lives, so the
            // block's end is the moment the disk works again. The library was built before it, on
            // a working disk.
            support::FailingDisk disk(engineFolder());
            disk.setMode(mode);
            // Declared after the disk and so destroyed before it: the engine that could not open
            // its store is gone before the disk recovers, and the launch below starts anew.
            auto e = ZeltoMediaEngine::sharedEngine();
            EXPECT_FALSE(e->managedObjectContext());
            EXPECT_FALSE(e->storeUnavailableReason().empty());
            EXPECT_TRUE(ZeltoMediaAlertView::isIdentifierInUse("ZeltoMediaEngineStoreUnavailable"))
                << "the user is told the library is not available";
            EXPECT_TRUE(e->folders().empty());
            ns::Singletons::resetAll();
        }
        // "unreadable" is part of the name a damaged store gets when it is moved aside, so no such
        // name may turn up here.
        for (auto& name : fm.contentsOfDirectoryAtPath(engineFolder()))
            EXPECT_EQ(name.find("unreadable"), std::string::npos) << name;
        // Version file and stamp must be as they were: a launch that cannot open the store must
        // not take the path that erases it.
        EXPECT_EQ(ns::DataIO::readText(enginePath("ZeltoMediaEngine.version")).value_or(""), "1.44-12-July-2012");
        EXPECT_TRUE(exists(enginePath("IPODModificationDate")));

        auto e = ZeltoMediaEngine::sharedEngine();
        EXPECT_EQ(folderRows(e), 1u) << "space again: the library is all there";
        EXPECT_TRUE(e->storeUnavailableReason().empty());
        ns::Singletons::resetAll();
        fm.removeItemAtPath(engineFolder());
    }
}

// What opening errors say about the file: only damage sets a store aside.
TEST(ZeltoMediaEngineStore, OnlyDamageSetsAStoreAside) {
    // A wrong true here would move a healthy library aside and show the user an empty one. Lack of
    // space, missing permission or a timeout say nothing about the contents of the file, so they
    // give false; an incompatible schema counts as damage just like a corrupt file.
    const std::pair<std::int64_t, bool> cases[] = {
        {ns::FileReadCorruptFileError, true},       {cd::PersistentStoreIncompatibleSchemaError, true},
        {ns::FileWriteOutOfSpaceError, false},      {cd::SQLiteError, false},
        {cd::PersistentStoreOpenError, false},      {ns::FileWriteNoPermissionError, false},
        {cd::PersistentStoreTimeoutError, false},   {cd::MigrationError, false},
    };
    for (const auto& [code, damaged] : cases)
        EXPECT_EQ(ZeltoMediaEngine::isDamagedStoreError(ns::Error(ns::CocoaErrorDomain, code)), damaged) << code;
}

TEST(ZeltoMediaEngineStore, UnreadableStoreIsMovedAsideAndReplaced) {
    auto& fm = ns::FileManager::defaultManager();
    // No engine has run yet in this test, so the folder must be made by hand before the files can
    // be written.
    fm.createDirectoryAtPath(engineFolder(), true);
    const std::string garbage = "this is not a database, only some bytes\n";
    ns::DataIO::writeText(enginePath("ZeltoMediaEngine.sqlite"), garbage);
    // The current version rules out the other way a store gets replaced, the erasing on another
    // version; what happens next is due to the unreadable file alone.
    ns::DataIO::writeText(enginePath("ZeltoMediaEngine.version"), "1.44-12-July-2012");

    auto e = ZeltoMediaEngine::sharedEngine();
    EXPECT_FALSE(e->databaseWasInitialized()); // the file was there when the engine started
    EXPECT_TRUE(e->isInitializingDatabase());
    auto ctx = e->managedObjectContext();
    ASSERT_TRUE(ctx);
    ctx->insertNewObject("ZeltoMediaFolder");
    e->save();
    // No pending changes means the save reached the replacement store, so it can be written as
    // well as opened.
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(folderRows(e), 1u);

    std::vector<std::string> aside;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test;
    // the fresh ZeltoMediaEngine.sqlite in the same folder is not counted.
    for (auto& name : fm.contentsOfDirectoryAtPath(engineFolder()))
        if (name.rfind("ZeltoMediaEngine.sqlite.unreadable-", 0) == 0) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    // The old file is renamed with its bytes intact, not rewritten or emptied.
    EXPECT_EQ(ns::DataIO::readText(enginePath(aside[0])).value_or(""), garbage);
    EXPECT_EQ(ns::DataIO::readText(enginePath("ZeltoMediaEngine.version")).value_or(""), "1.44-12-July-2012");

    // The fresh store is the one the next launch opens.
    ns::Singletons::resetAll();
    EXPECT_EQ(folderRows(ZeltoMediaEngine::sharedEngine()), 1u);
}

TEST(ZeltoMediaEngineStore, AStoreFromBeforeFolderListingsOpensWithItsRows) {
    // The model as it was before folder rows kept their listings.
    std::string model = ns::Bundle::mainBundle()->pathForResource("ZeltoMediaEngine", "momd");
    std::string text = ns::DataIO::readText(ns::strings::appendingPathComponent(model, "model.json")).value_or("");
    // Must match the text of model.json to the byte, line break and indentation included. The
    // leading comma belongs to the cut, so the JSON left over stays valid.
    const std::string listing = ",\n        \"listing_\": {\"type\": \"string\"}";
    auto at = text.find(listing);
    // If the model file is laid out differently one day, the test stops here rather than building
    // its "older" store from the current model.
    ASSERT_NE(at, std::string::npos);
    text.erase(at, listing.size());
    std::string older = ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Older.momd");
    auto& fm = ns::FileManager::defaultManager();
    ASSERT_TRUE(fm.createDirectoryAtPath(older, true));
    ASSERT_TRUE(ns::DataIO::writeText(ns::strings::appendingPathComponent(older, "model.json"), text));
    {
        auto oldModel = cd::ManagedObjectModel::modelWithContentsOfFile(older);
        ASSERT_TRUE(oldModel);
        ASSERT_FALSE(oldModel->entityNamed("ZeltoMediaFolder")->attributeNamed("listing_"));
        ASSERT_TRUE(fm.createDirectoryAtPath(engineFolder(), true));
        // The old store is built straight on the Core Data classes, without the engine, which
        // would use the current model. Coordinator and context end with this block, before the
        // engine opens the same file.
        auto coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(oldModel);
        ns::Error error;
        ASSERT_TRUE(coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", enginePath("ZeltoMediaEngine.sqlite"),
                                                            ns::Value(), &error))
            << error.description();
        auto ctx = ns::make<cd::ManagedObjectContext>();
        ctx->setPersistentStoreCoordinator(coordinator);
        ctx->insertNewObject("ZeltoMediaFolder");
        ASSERT_TRUE(ctx->save(&error)) << error.description();
    }
    // With the current version named, the engine keeps the store and has to cope with its older
    // schema.
    ASSERT_TRUE(ns::DataIO::writeText(enginePath("ZeltoMediaEngine.version"), "1.44-12-July-2012"));

    // The first launch opens the old store and writes to the new column; the second shows that the
    // value reached the disk and that the store still opens.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        auto e = ZeltoMediaEngine::sharedEngine();
        EXPECT_FALSE(e->databaseWasInitialized());
        auto rows = e->folders();
        ASSERT_EQ(rows.size(), 1u);
        // The added column takes a listing and keeps it.
        if (launch == 0) {
            rows[0]->setValueForKey("listing_", std::string("kept"));
            e->save();
        } else {
            EXPECT_EQ(rows[0]->valueForKey("listing_").asString(), "kept");
        }
        ns::Singletons::resetAll();
    }
}

TEST(ZeltoMediaEngineStore, SubFoldersAreMadeAsDocumented) {
    auto e = ZeltoMediaEngine::sharedEngine();
    auto& fm = ns::FileManager::defaultManager();
    std::string covers = e->coversFolder();
    EXPECT_TRUE(exists(covers));
    // Removing the folder between two calls tells the two habits apart: the path comes back the
    // same either way, but only one of the getters makes its folder again.
    fm.removeItemAtPath(covers);
    EXPECT_EQ(e->coversFolder(), covers);
    EXPECT_FALSE(exists(covers)); // looked for only once per process
    std::string lwa = e->lyricsWebArchiveStoreURL();
    fm.removeItemAtPath(lwa);
    EXPECT_EQ(e->lyricsWebArchiveStoreURL(), lwa);
    EXPECT_TRUE(exists(lwa)); // made at every request
}

TEST(ZeltoMediaEngineConfiguration, ExtensionSetsAndMediaFolders) {
    auto e = ZeltoMediaEngine::sharedEngine();
    EXPECT_TRUE(e->supportedAudioExtensions().count("flac"));
    EXPECT_TRUE(e->supportedVideoExtensions().count("webm"));
    EXPECT_TRUE(e->supportedImageExtensions().count("tiff"));
    EXPECT_TRUE(e->supportedOtherExtensions().empty());
    // The setter replaces the whole set and turns the names to lower case: "MP4" and "Mkv" are
    // kept as "mp4" and "mkv", and the default "webm" is gone.
    e->setSupportedVideoExtensions({"MP4", "Mkv"});
    EXPECT_EQ(e->supportedVideoExtensions(), (std::set<std::string>{"mp4", "mkv"}));
    // An empty set is taken as it is and does not bring the defaults back.
    e->setSupportedAudioExtensions({});
    EXPECT_TRUE(e->supportedAudioExtensions().empty());

    std::string docs = BPUtils::documentsFolder();
    EXPECT_TRUE(e->isMediaFolder(docs + "/Music"));
    EXPECT_FALSE(e->isMediaFolder(BPUtils::libraryFolder() + "/Music"));
    EXPECT_TRUE(e->isMediaFolder(docs));
    // Whole components: a sibling whose name merely begins the same is outside.
    EXPECT_FALSE(e->isMediaFolder(docs + "2"));
    EXPECT_FALSE(e->isMediaFolder(docs + "2/Music"));
    e->setSubFoldersToSkip({"Skipped"});
    EXPECT_FALSE(e->isMediaFolder(docs + "/Skipped"));
    // The engine's own folder is never indexed.
    e->setMediaFolders({docs, engineFolder() + "/Covers"});
    EXPECT_EQ(e->mediaFolders(), std::set<std::string>{docs});
}

TEST(ZeltoMediaEngineNotifications, QueuedNotificationsOfOneNameArriveOnceWhenIdle) {
    auto e = ZeltoMediaEngine::sharedEngine();
    // Lets whatever the engine's start has queued go out before the observers are added, so the
    // counts cover just the posts made below.
    support::spin();
    int items = 0, albums = 0;
    auto& nc = ns::NotificationCenter::defaultCenter();
    nc.addObserver(ZeltoMediaEngineItemsListUpdatedNotification, ns::Value(), [&](const ns::Notification&) { ++items; });
    nc.addObserver(ZeltoMediaEngineAlbumsListUpdatedNotification, ns::Value(), [&](const ns::Notification&) { ++albums; });
    // Ten posts with the same name and sender wait in the queue as one. The albums post has
    // another name, so it is not merged with them.
    for (int i = 0; i < 10; ++i) ZeltoMediaEngine::postSingleNotificationWithName(ZeltoMediaEngineItemsListUpdatedNotification, ns::Value(e));
    ZeltoMediaEngine::postSingleNotificationWithName(ZeltoMediaEngineAlbumsListUpdatedNotification);
    EXPECT_EQ(items, 0); // nothing before the run loop goes idle
    support::spin();
    EXPECT_EQ(items, 1);
    EXPECT_EQ(albums, 1);
    // Merging covers only posts still waiting: the earlier one has been delivered, so this one is
    // delivered too and the count goes from 1 to 2.
    ZeltoMediaEngine::postSingleNotificationWithName(ZeltoMediaEngineItemsListUpdatedNotification, ns::Value(e));
    support::spin();
    EXPECT_EQ(items, 2);
}

TEST(ZeltoMediaEngineNotifications, MusicLibrarySwitchPostsEvenWithoutAChange) {
    auto e = ZeltoMediaEngine::sharedEngine();
    int posts = 0;
    // Listens for posts sent by this engine.
    ns::NotificationCenter::defaultCenter().addObserver(ZeltoMediaEngineDidChangeIpodLibraryNotification, ns::Value(e),
                                                        [&](const ns::Notification&) { ++posts; });
    e->setIncludeItemsFromIpodLibrary(false);
    e->setIncludeItemsFromIpodLibrary(false);
    // The run loop is not spun before this check, so both posts must have been delivered inside
    // the setter, unlike the queued ones above. The second call sets the value already set and
    // still counts.
    EXPECT_EQ(posts, 2);
}
