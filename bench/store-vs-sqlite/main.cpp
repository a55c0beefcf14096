// The object store against plain sqlite3 on the media library's shape: insert and
// save 50,000 items, fetch by title prefix, fetch through a relationship key path.
// Both sides use the same schema, indexes, journal mode, page cache and queries' index paths, and
// both reuse their prepared statements.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "coredata/CoreDataErrors.h"
#include "coredata/FetchRequest.h"
#include "coredata/ManagedObject.h"
#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "foundation/Assert.h"

namespace {

constexpr int kItems = 50000;
constexpr int kAlbums = 500;
constexpr int kArtists = 100;
constexpr int kSingers = 200;
constexpr int kPrefixQueries = 300;
constexpr int kRelationQueries = 40;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string title(int i) { return "Track " + std::to_string(i); }
std::string prefix(int q) { return "Track " + std::to_string(1000 + (q * 37) % 4000); }
std::string artist(int a) { return "Artist " + std::to_string(a); }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "store-vs-sqlite: %s\n", what.c_str());
    std::exit(1);
}

// --- The object store ---------------------------------------------------------------

struct ProjectStack {
    ns::Ref<cd::PersistentStoreCoordinator> coordinator;
    ns::Ref<cd::ManagedObjectContext> context;
};

ProjectStack openProject(const ns::Ref<cd::ManagedObjectModel>& model, const std::string& path) {
    ProjectStack s;
    s.coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(model);
    ns::Error error;
    if (!s.coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", path, ns::Value(), &error))
        die(error.description());
    s.context = ns::make<cd::ManagedObjectContext>();
    s.context->setPersistentStoreCoordinator(s.coordinator);
    return s;
}

double projectInsert(const ns::Ref<cd::ManagedObjectModel>& model, const std::string& path) {
    auto s = openProject(model, path);
    auto& ctx = s.context;
    double start = now();
    std::vector<ns::Ref<cd::ManagedObject>> artists, albums, singers;
    for (int a = 0; a < kArtists; ++a) {
        auto o = ctx->insertNewObject("ZeltoMediaArtist");
        o->setValueForKey("title", artist(a));
        artists.push_back(o);
    }
    for (int a = 0; a < kAlbums; ++a) {
        auto o = ctx->insertNewObject("ZeltoMediaAlbum");
        o->setValueForKey("title", "Album " + std::to_string(a));
        o->setValueForKey("year", 1980 + a % 40);
        o->setObjectForKey("artist", artists[static_cast<std::size_t>(a % kArtists)]);
        albums.push_back(o);
    }
    for (int a = 0; a < kSingers; ++a) {
        auto o = ctx->insertNewObject("ZeltoMediaSinger");
        o->setValueForKey("title", "Singer " + std::to_string(a));
        singers.push_back(o);
    }
    for (int i = 0; i < kItems; ++i) {
        auto item = ctx->insertNewObject("ZeltoMediaItem");
        auto in = ctx->insertNewObject("ZeltoMediaItemInternal");
        item->setObjectForKey("internal", in);
        item->setValueForKey("completed", true);
        in->setValueForKey("title", title(i));
        in->setValueForKey("type", i % 4 ? "audio" : "video");
        in->setValueForKey("relativePath", "/Documents/Music/" + title(i) + ".mp3");
        in->setValueForKey("relativeFolder", "/Documents/Music");
        in->setValueForKey("lowerCaseExtension", "mp3");
        in->setValueForKey("size", 3000000 + i);
        in->setValueForKey("duration", 180.0 + i % 120);
        in->setValueForKey("addedDate", ns::Date::fromReference(400000000.0 + i));
        in->setObjectForKey("album", albums[static_cast<std::size_t>(i % kAlbums)]);
        in->setObjectForKey("singer", singers[static_cast<std::size_t>(i % kSingers)]);
    }
    ns::Error error;
    if (!ctx->save(&error)) die(error.description());
    return now() - start;
}

double projectPrefixFetches(const ns::Ref<cd::ManagedObjectModel>& model, const std::string& path, std::size_t& rows) {
    auto s = openProject(model, path);
    double start = now();
    for (int q = 0; q < kPrefixQueries; ++q) {
        auto r = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItemInternal");
        r->setPredicate(ns::Predicate::predicateWithFormat("title BEGINSWITH %@", {prefix(q)}));
        auto found = s.context->executeFetchRequest(r);
        if (!found) die("prefix fetch failed");
        for (auto& o : *found) rows += o->stringForKey("title").size() > 0;
    }
    return now() - start;
}

double projectRelationFetches(const ns::Ref<cd::ManagedObjectModel>& model, const std::string& path, std::size_t& rows) {
    auto s = openProject(model, path);
    double start = now();
    for (int q = 0; q < kRelationQueries; ++q) {
        auto r = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItem");
        r->setPredicate(ns::Predicate::predicateWithFormat("%K == %@", {"internal.album.artist.title", artist(q % kArtists)}));
        auto found = s.context->executeFetchRequest(r);
        if (!found) die("relationship fetch failed");
        for (auto& o : *found) rows += o->boolForKey("completed");
    }
    return now() - start;
}

// --- Plain sqlite3 -------------------------------------------------------------------

void exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) die(std::string("sqlite3: ") + (msg ? msg : ""));
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return s;
}

sqlite3* openPeer(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open the peer database");
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=NORMAL");
    exec(db, "PRAGMA cache_size=-" + std::to_string(cd::PersistentStore::kCacheKiB));
    return db;
}

void bindText(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

double peerInsert(const std::string& path) {
    sqlite3* db = openPeer(path);
    exec(db, "CREATE TABLE artist (pk INTEGER PRIMARY KEY, title TEXT, wikipage TEXT)");
    exec(db, "CREATE TABLE album (pk INTEGER PRIMARY KEY, title TEXT, year INTEGER, artist INTEGER)");
    exec(db, "CREATE TABLE singer (pk INTEGER PRIMARY KEY, title TEXT)");
    exec(db, "CREATE TABLE item (pk INTEGER PRIMARY KEY, completed INTEGER, isSystem INTEGER, folder INTEGER, internal INTEGER)");
    exec(db, "CREATE TABLE internal (pk INTEGER PRIMARY KEY, addedDate REAL, artwork TEXT, artworkThumb TEXT, bitrate INTEGER,"
             " duration REAL, legalLyrics TEXT, legalLyricsURL TEXT, legalLyricsWebArchive TEXT, lowerCaseExtension TEXT,"
             " lyrics TEXT, modificationDate REAL, playDate REAL, playsCount INTEGER, playsCountThisDay INTEGER, rating REAL,"
             " relativeFolder TEXT, relativePath TEXT, size INTEGER, title TEXT, track INTEGER, type TEXT, album INTEGER,"
             " item INTEGER, singer INTEGER)");
    for (const char* index : {"artist(title)", "album(title)", "album(artist)", "singer(title)", "item(folder)",
                              "item(internal)", "internal(title)", "internal(type)", "internal(relativePath)",
                              "internal(relativeFolder)", "internal(album)", "internal(item)", "internal(singer)"}) {
        std::string name = std::string("i_") + index;
        for (char& c : name)
            if (c == '(' || c == ')') c = '_';
        exec(db, "CREATE INDEX \"" + name + "\" ON " + index);
    }
    double start = now();
    exec(db, "BEGIN");
    sqlite3_stmt* art = prepare(db, "INSERT INTO artist (pk, title) VALUES (?1, ?2)");
    for (int a = 0; a < kArtists; ++a) {
        sqlite3_bind_int64(art, 1, a + 1);
        bindText(art, 2, artist(a));
        sqlite3_step(art);
        sqlite3_reset(art);
    }
    sqlite3_stmt* alb = prepare(db, "INSERT INTO album (pk, title, year, artist) VALUES (?1, ?2, ?3, ?4)");
    for (int a = 0; a < kAlbums; ++a) {
        sqlite3_bind_int64(alb, 1, a + 1);
        bindText(alb, 2, "Album " + std::to_string(a));
        sqlite3_bind_int64(alb, 3, 1980 + a % 40);
        sqlite3_bind_int64(alb, 4, a % kArtists + 1);
        sqlite3_step(alb);
        sqlite3_reset(alb);
    }
    sqlite3_stmt* sing = prepare(db, "INSERT INTO singer (pk, title) VALUES (?1, ?2)");
    for (int a = 0; a < kSingers; ++a) {
        sqlite3_bind_int64(sing, 1, a + 1);
        bindText(sing, 2, "Singer " + std::to_string(a));
        sqlite3_step(sing);
        sqlite3_reset(sing);
    }
    sqlite3_stmt* item = prepare(db, "INSERT INTO item (pk, completed, isSystem, internal) VALUES (?1, 1, 0, ?1)");
    sqlite3_stmt* in = prepare(db,
                               "INSERT INTO internal (pk, title, type, relativePath, relativeFolder, lowerCaseExtension,"
                               " size, duration, addedDate, album, singer, item, track, bitrate, playsCount, rating)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?1, 0, 0, 0, 0)");
    for (int i = 0; i < kItems; ++i) {
        sqlite3_bind_int64(item, 1, i + 1);
        sqlite3_step(item);
        sqlite3_reset(item);
        sqlite3_bind_int64(in, 1, i + 1);
        bindText(in, 2, title(i));
        bindText(in, 3, i % 4 ? "audio" : "video");
        bindText(in, 4, "/Documents/Music/" + title(i) + ".mp3");
        bindText(in, 5, "/Documents/Music");
        bindText(in, 6, "mp3");
        sqlite3_bind_int64(in, 7, 3000000 + i);
        sqlite3_bind_double(in, 8, 180.0 + i % 120);
        sqlite3_bind_double(in, 9, 400000000.0 + i);
        sqlite3_bind_int64(in, 10, i % kAlbums + 1);
        sqlite3_bind_int64(in, 11, i % kSingers + 1);
        sqlite3_step(in);
        sqlite3_reset(in);
    }
    for (auto* s : {art, alb, sing, item, in}) sqlite3_finalize(s);
    exec(db, "COMMIT");
    double t = now() - start;
    sqlite3_close(db);
    return t;
}

// A row read into memory, as an application would keep it.
struct InternalRow {
    std::int64_t pk = 0;
    std::string title, type, relativePath, relativeFolder, extension;
    std::int64_t size = 0, album = 0, singer = 0;
    double duration = 0, added = 0;
};

std::string text(sqlite3_stmt* s, int c) {
    const unsigned char* t = sqlite3_column_text(s, c);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, c))) : "";
}

double peerPrefixFetches(const std::string& path, std::size_t& rows) {
    sqlite3* db = openPeer(path);
    double start = now();
    // Prepared once and reused, as a program written against the C API would.
    sqlite3_stmt* s = prepare(db,
                              "SELECT pk, title, type, relativePath, relativeFolder, lowerCaseExtension, size, duration,"
                              " addedDate, album, singer FROM internal WHERE title >= ?1 AND title < ?2 ORDER BY pk");
    for (int q = 0; q < kPrefixQueries; ++q) {
        std::string p = prefix(q);
        bindText(s, 1, p);
        bindText(s, 2, p + "\xF4\x90\x80\x80");
        std::vector<InternalRow> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            InternalRow r;
            r.pk = sqlite3_column_int64(s, 0);
            r.title = text(s, 1);
            r.type = text(s, 2);
            r.relativePath = text(s, 3);
            r.relativeFolder = text(s, 4);
            r.extension = text(s, 5);
            r.size = sqlite3_column_int64(s, 6);
            r.duration = sqlite3_column_double(s, 7);
            r.added = sqlite3_column_double(s, 8);
            r.album = sqlite3_column_int64(s, 9);
            r.singer = sqlite3_column_int64(s, 10);
            out.push_back(std::move(r));
        }
        sqlite3_reset(s);
        for (auto& r : out) rows += !r.title.empty();
    }
    sqlite3_finalize(s);
    double t = now() - start;
    sqlite3_close(db);
    return t;
}

double peerRelationFetches(const std::string& path, std::size_t& rows) {
    sqlite3* db = openPeer(path);
    double start = now();
    sqlite3_stmt* s = prepare(db,
                              "SELECT item.pk, item.completed, item.isSystem, item.folder, item.internal FROM item"
                              " LEFT JOIN internal ON internal.pk = item.internal LEFT JOIN album ON album.pk = internal.album"
                              " LEFT JOIN artist ON artist.pk = album.artist WHERE artist.title = ?1 ORDER BY item.pk");
    for (int q = 0; q < kRelationQueries; ++q) {
        bindText(s, 1, artist(q % kArtists));
        struct ItemRow {
            std::int64_t pk, folder, internal;
            bool completed, system;
        };
        std::vector<ItemRow> out;
        while (sqlite3_step(s) == SQLITE_ROW)
            out.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4),
                           sqlite3_column_int(s, 1) != 0, sqlite3_column_int(s, 2) != 0});
        sqlite3_reset(s);
        for (auto& r : out) rows += r.completed;
    }
    sqlite3_finalize(s);
    double t = now() - start;
    sqlite3_close(db);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    std::string modelPath = "resources/ZeltoMediaEngine.momd";
    std::string dir = "/tmp";
    bool keep = false; // --keep leaves both files for a look at their schemas and plans
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep") keep = true;
        else if (a == "--model" && i + 1 < argc) modelPath = argv[++i];
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    }
    ns::Error error;
    auto model = cd::ManagedObjectModel::modelWithContentsOfFile(modelPath, &error);
    if (!model) die(error.description());
    std::string projectPath = dir + "/store-vs-sqlite-project.sqlite";
    std::string peerPath = dir + "/store-vs-sqlite-peer.sqlite";
    // Each side runs each step kRounds times, alternating which goes first
    // (project, peer; peer, project; ...), and each ratio is the median of the
    // rounds' own ratios, so that a busy machine disturbs both sides alike.
    constexpr int kRounds = 9;
    auto removeFiles = [&] {
        for (const auto& p : {projectPath, peerPath})
            for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((p + suffix).c_str());
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    auto load = [] {
        char text[64] = "?";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(text, sizeof text, f)) text[0] = 0;
            std::fclose(f);
        }
        std::string s(text);
        for (int field = 0, i = 0; i < int(s.size()); ++i)
            if (s[std::size_t(i)] == ' ' && ++field == 3) return s.substr(0, std::size_t(i));
        return s;
    };
    std::printf("store-vs-sqlite: %d items, %d albums, %d album artists, %d performers, medians of %d alternating rounds"
                " (load %s)\n",
                kItems, kAlbums, kArtists, kSingers, kRounds, load().c_str());
    std::vector<double> pInsert, qInsert, pPrefix, qPrefix, pRelation, qRelation;
    for (int round = 0; round < kRounds; ++round) {
        removeFiles();
        if (round % 2) {
            qInsert.push_back(peerInsert(peerPath));
            pInsert.push_back(projectInsert(model, projectPath));
        } else {
            pInsert.push_back(projectInsert(model, projectPath));
            qInsert.push_back(peerInsert(peerPath));
        }
        std::printf("round %d insert: store %.1f ms, sqlite3 %.1f ms\n", round + 1, pInsert.back() * 1000,
                    qInsert.back() * 1000);
    }
    std::size_t pRows = 0, qRows = 0, pRel = 0, qRel = 0;
    for (int round = 0; round < kRounds; ++round) {
        pRows = qRows = pRel = qRel = 0;
        if (round % 2) {
            qPrefix.push_back(peerPrefixFetches(peerPath, qRows));
            pPrefix.push_back(projectPrefixFetches(model, projectPath, pRows));
            qRelation.push_back(peerRelationFetches(peerPath, qRel));
            pRelation.push_back(projectRelationFetches(model, projectPath, pRel));
        } else {
            pPrefix.push_back(projectPrefixFetches(model, projectPath, pRows));
            qPrefix.push_back(peerPrefixFetches(peerPath, qRows));
            pRelation.push_back(projectRelationFetches(model, projectPath, pRel));
            qRelation.push_back(peerRelationFetches(peerPath, qRel));
        }
        std::printf("round %d fetches: prefix store %.1f ms, sqlite3 %.1f ms; relationship store %.1f ms, sqlite3 %.1f ms\n",
                    round + 1, pPrefix.back() * 1000, qPrefix.back() * 1000, pRelation.back() * 1000,
                    qRelation.back() * 1000);
    }
    if (pRows != qRows || pRel != qRel)
        die("the two sides found different rows (" + std::to_string(pRows) + "/" + std::to_string(qRows) + ", " +
            std::to_string(pRel) + "/" + std::to_string(qRel) + ")");

    auto ratios = [&](const std::vector<double>& project, const std::vector<double>& peer) {
        std::vector<double> r;
        for (std::size_t i = 0; i < project.size(); ++i) r.push_back(peer[i] / project[i]);
        return median(r);
    };
    auto line = [](const char* what, double project, double peer, double ratio, const std::string& unit, double count) {
        std::printf("%-44s store %9.1f ms (%10.0f %s/s)   sqlite3 %9.1f ms (%10.0f %s/s)   ratio %.3f\n", what,
                    project * 1000, count / project, unit.c_str(), peer * 1000, count / peer, unit.c_str(), ratio);
    };
    double rI = ratios(pInsert, qInsert), rP = ratios(pPrefix, qPrefix), rR = ratios(pRelation, qRelation);
    line("insert and save 50,000 items", median(pInsert), median(qInsert), rI, "items", kItems);
    line("fetch by title prefix (x300)", median(pPrefix), median(qPrefix), rP, "rows", static_cast<double>(pRows));
    line("fetch by internal.album.artist.title (x40)", median(pRelation), median(qRelation), rR, "rows",
         static_cast<double>(pRel));
    double mean = std::cbrt(rI * rP * rR);
    std::printf("load at the end: %s\n", load().c_str());
    if (!keep) removeFiles();
    std::printf("store-vs-sqlite: ratio %.3f vs sqlite3\n", mean);
    return 0;
}
