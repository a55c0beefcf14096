// The peer of the video index: what a probe-per-file indexer does. Walks a
// folder, opens every video with avformat_open_input and
// avformat_find_stream_info, and writes the fields the library keeps (path,
// folder, name, kind, size, date, duration, width, height, title) into SQLite in
// one transaction; an archive is written from its directory entry alone.
// Prints "RATE <files per second>" and the peak memory.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER DATABASE\n", argv[0]);
        return 2;
    }
    // Otherwise libav would print its messages about odd or damaged files to stderr during the
    // walk.
    av_log_set_level(AV_LOG_QUIET);
    // Both sets hold extensions in lower case and without the dot; the lookup below brings each
    // file's extension to that form first.
    const std::set<std::string> videos = {"mp4", "m4v", "mov", "3gp", "3g2", "flv", "mkv", "f4v", "mpv", "avi",
                                          "divx", "wmv", "dv", "gxf", "mpeg", "mpg", "mpeg4", "m2p", "m2v", "mt2s",
                                          "m2ts", "mts", "mxf", "ogm", "ogv", "vob", "webm", "rm"};
    const std::set<std::string> others = {"zip", "gzip", "rar", "tar", "cbr", "cbz", "toc"};
    // The clock starts before the database is opened, so the schema, the walk and the commit all
    // count in the rate.
    auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) return 1;
    // The journal mode comes first because SQLite cannot switch to WAL inside a transaction. BEGIN
    // comes last and stays open until the COMMIT after the loop; without it each INSERT would be a
    // transaction of its own.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE item (path TEXT PRIMARY KEY, folder TEXT, name TEXT, kind TEXT, "
                 "size INTEGER, date REAL, duration REAL, width INTEGER, height INTEGER, title TEXT);"
                 "CREATE INDEX item_folder ON item(folder); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    // Prepared once and reused for each row; ?1 to ?10 follow the column order of the table.
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)", -1, &ins, nullptr);
    long files = 0, failed = 0;
    for (auto it = fs::recursive_directory_iterator(argv[1]); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string path = it->path().string();
        std::string ext = it->path().extension().string();
        // "Trip.MP4" gives ".MP4", then "MP4", then "mp4". A name without an extension stays
        // empty, matches neither set and is skipped.
        if (!ext.empty()) ext.erase(0, 1);
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which bytes of a non-ASCII name can be.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        bool video = videos.count(ext) != 0;
        if (!video && !others.count(ext)) continue;
        // These defaults are what an archive or an unreadable video is stored with; a failed probe
        // still gets its row.
        double duration = 0;
        int width = 0, height = 0;
        std::string title = it->path().stem().string();
        if (video) {
            AVFormatContext* fmt = nullptr;
            // A failed open leaves no context to close, so avformat_close_input belongs to this
            // branch alone, whether or not the stream info is found.
            if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) == 0) {
                if (avformat_find_stream_info(fmt, nullptr) >= 0) {
                    // The container's duration counts in units of 1/AV_TIME_BASE second: 90500000
                    // becomes 90.5. An unknown one stays 0.
                    if (fmt->duration != AV_NOPTS_VALUE) duration = double(fmt->duration) / AV_TIME_BASE;
                    // The first video stream decides the size; later ones are ignored.
                    for (unsigned s = 0; s < fmt->nb_streams; ++s)
                        if (fmt->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                            width = fmt->streams[s]->codecpar->width;
                            height = fmt->streams[s]->codecpar->height;
                            break;
                        }
                    // The entry belongs to fmt, so its text is copied into title before the
                    // context is closed. Without a title tag the file's stem remains.
                    if (auto* t = av_dict_get(fmt->metadata, "title", nullptr, 0)) title = t->value;
                } else {
                    ++failed;
                }
                avformat_close_input(&fmt);
            } else {
                ++failed;
            }
        }
        // Counted from the epoch of the library's file clock, which the standard does not tie to
        // the Unix one.
        auto mtime = it->last_write_time().time_since_epoch();
        // SQLITE_TRANSIENT has SQLite take its own copy. The folder and name below come from
        // temporaries that are gone before sqlite3_step runs.
        sqlite3_bind_text(ins, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, it->path().parent_path().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, it->path().filename().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, video ? "video" : "other", -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins, 5, static_cast<sqlite3_int64>(it->file_size()));
        sqlite3_bind_double(ins, 6, std::chrono::duration<double>(mtime).count());
        sqlite3_bind_double(ins, 7, duration);
        sqlite3_bind_int(ins, 8, width);
        sqlite3_bind_int(ins, 9, height);
        sqlite3_bind_text(ins, 10, title.c_str(), -1, SQLITE_TRANSIENT);
        // An INSERT returns no rows, so success is SQLITE_DONE; a path already in the table breaks
        // the primary key and ends the run.
        if (sqlite3_step(ins) != SQLITE_DONE) return 1;
        // A stepped statement must be reset before it can be bound again. Old bindings survive the
        // reset, but all ten are set anew for each row.
        sqlite3_reset(ins);
        ++files;
    }
    // Finalized before the close, since sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage u{};
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024 for megabytes.
    getrusage(RUSAGE_SELF, &u);
    std::printf("probe loop over %ld files (%ld unreadable): %.2f s, %.0f files/s, peak memory %.1f MB\n", files, failed,
                seconds, files / seconds, u.ru_maxrss / 1024.0);
    std::printf("RATE %.0f\n", files / seconds);
    return 0;
}
