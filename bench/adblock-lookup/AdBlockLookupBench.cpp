// Host lookups per second in the ad-block list, against a list of 50,000 hosts:
// listed hosts, their subdomains and hosts that are not listed, in turn.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/ABBlackList.h"

namespace {

// Steady clock: a change of the system time cannot stretch or cut the run. Just differences
// between two readings mean anything.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool makeList(const std::string& path, int hosts) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    // One transaction around all the inserts spares a commit per row.
    sqlite3_exec(db, "CREATE TABLE blacklist (host TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO blacklist VALUES (?)", -1, &st, nullptr);
    for (int i = 0; i < hosts; ++i) {
        std::string h = "ads" + std::to_string(i) + ".example" + std::to_string(i % 97) + ".net";
        // SQLITE_TRANSIENT makes SQLite copy the text, since h is gone after this pass of the
        // loop.
        sqlite3_bind_text(st, 1, h.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    // The statement must be finalized first, or sqlite3_close refuses to close the connection.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

} // namespace

int main() {
    char dir[] = "/tmp/adblock-lookup-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string path = std::string(dir) + "/adblock.sqlite";
    const int kHosts = 50000;
    if (!makeList(path, kHosts)) return 1;
    std::vector<std::string> asked;
    for (int i = 0; i < 30; ++i) {
        // The stride shares no factor with 50,000, so the 30 picks differ and scatter over the
        // list: i = 7 gives 55433 % 50000 = 5433, host "ads5433.example1.net".
        int n = (i * 7919) % kHosts;
        asked.push_back("ads" + std::to_string(n) + ".example" + std::to_string(n % 97) + ".net");
        asked.push_back("cdn.ads" + std::to_string(n) + ".example" + std::to_string(n % 97) + ".net");
        asked.push_back("www.site" + std::to_string(n) + ".org");
    }
    // A listed host, a subdomain of one and a host that is not listed, in turn.
    int listed = 0, lookups = 0;
    double start = now(), end = start + 3;
    // The clock is read once per pass of 90 hosts, so a pass that has begun is finished and the
    // run may slightly exceed three seconds.
    while (now() < end) {
        for (auto& h : asked) {
            if (ABBlackList::containsHostInDatabase(h, path)) ++listed;
            ++lookups;
        }
    }
    double seconds = now() - start;
    // Whole passes keep lookups a multiple of 90, so the division is exact: 10 passes make 900
    // lookups, of which 600 must be listed.
    if (listed != lookups / 3 * 2) {
        std::printf("adblock-lookup: wrong answers (%d listed of %d)\n", listed, lookups);
        return 1;
    }
    std::printf("adblock-lookup: %.0f lookups/s\n", lookups / seconds);
    // rmdir removes just an empty directory, so the database goes first.
    unlink(path.c_str());
    rmdir(dir);
    return 0;
}
