/*
 * Turns a library playlist into an exchange file and back, and works out which media files must
 * travel with it. writePlaylist stores the items' relative paths and the content type; the title
 * is not in the file but in its name, which fileNameForPlaylist escapes and createPlaylistWithPath
 * decodes again. Of the two path functions, one lists what to fetch from an exchange file, the
 * other what to send from a live playlist. No state is kept here between calls, and the library
 * changes only in createPlaylistWithPath.
 */
#include "transfer/dropbox/PlaylistUtil.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/Container.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"

namespace {

// Gives -1 for a character that is no hex digit, which the decoder takes as "not an escape".
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr const char* kDocumentsPrefix = "/Documents";

} // namespace

std::string PlaylistUtil::stringByAddingPercentEscapesForCharacters(const std::string& chars, const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (chars.find(c) == std::string::npos) {
            out += c;
            continue;
        }
        // Room for "%", two digits and the ending null. The cast below keeps a byte above 0x7F
        // from being sign-extended into more than two digits.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

std::string PlaylistUtil::stringByRemovingPercentEscapes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two characters after the "%". Decoded output is not scanned again:
        // "%252F" gives "%2F", not "/", so this undoes the escaping exactly as long as "%" was
        // among the escaped characters.
        int hi = s[i] == '%' && i + 2 < s.size() ? hexDigit(s[i + 1]) : -1;
        int lo = hi >= 0 ? hexDigit(s[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string PlaylistUtil::fileNameForPlaylist(const ZeltoMediaPlaylist& playlist) {
    // The content type and "plist" form a single extension, so the import takes both off in one
    // step.
    return stringByAddingPercentEscapesForCharacters(kEscapedCharacters, playlist.title()) + "." +
           playlist.contentType() + "plist";
}

std::string PlaylistUtil::localPlaylistFolder() {
    auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    // An empty result means that no Caches folder was found.
    return caches.empty() ? "" : ns::strings::appendingPathComponent(caches.front(), DropboxPlaylistFolder);
}

bool PlaylistUtil::writePlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist, const std::string& path, ns::Error* error) {
    if (!playlist) return false;
    ns::Value items = ns::Value::array();
    for (auto& item : playlist->items())
        if (item) items.push(ns::Value(item->relativePath()));
    ns::Value file = ns::Value::dict({{"items", items}, {"contentType", playlist->contentType()}});
    ns::Bytes bytes = ns::PropertyList::write(file, ns::PropertyList::Format::XML, error);
    if (bytes.empty()) return false;
    // Written in place, replacing what is there.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // The stream remembers a failed open or write, and close() flushes what is still buffered, so
    // one test after it covers all three.
    if (!out) {
        if (error) *error = ns::Error(ns::CocoaErrorDomain, 512, "Cannot write the playlist file " + path);
        return false;
    }
    return true;
}

ns::Ref<ZeltoMediaPlaylist> PlaylistUtil::createPlaylistWithPath(const std::string& path, ns::Error* error) {
    auto fail = [&](const std::string& why, int code = 259,
                    const std::string& description = "The playlist file cannot be read") -> ns::Ref<ZeltoMediaPlaylist> {
        // Every refusal goes through here, so it is logged and reported in the same form, and the
        // caller can return the null at once.
        ns::log("PlaylistUtil: cannot import {}: {}", path, why);
        if (error)
            *error = ns::Error(ns::CocoaErrorDomain, code,
                               ns::Value::dict({{ns::LocalizedDescriptionKey, description},
                                                {"path", path},
                                                {"error", why}}));
        return nullptr;
    };
    auto engine = ZeltoMediaEngine::sharedEngine();
    if (!engine) return fail("no library");
    ns::Error readError;
    ns::Value file = ns::PropertyList::readFile(path, &readError);
    // A damaged file must not cost the playlist it would replace.
    if (!file.isDict()) return fail(file.isNull() ? readError.description() : "not a dictionary");
    if (!file["items"].isArray() && !file["items"].isNull()) return fail("\"items\" is not a list");
    // Decoding comes last: "Road%2FTrip.audioplist" loses its extension, then becomes "Road/Trip".
    // Decoded first, the slash would count as a path separator and leave only "Trip".
    std::string title =
        stringByRemovingPercentEscapes(ns::strings::deletingPathExtension(ns::strings::lastPathComponent(path)));
    ns::Ref<ZeltoMediaPlaylist> old;
    // The first playlist with this title is the one replaced; others that share it stay.
    for (auto& candidate : ZeltoMediaEnginePlaylists::standardPlaylists(*engine)) {
        if (candidate && candidate->title() == title) {
            old = candidate;
            break;
        }
    }
    // Found items keep the order of the file, repeats included; entries that lead to no item are
    // dropped.
    std::vector<ns::Ref<ZeltoMediaItem>> found;
    if (file["items"].isArray())
        for (auto& entry : file["items"].asArray())
            if (entry.isString() && !entry.asString().empty())
                if (auto item = engine->itemForPath(entry.asString())) found.push_back(item);
    // A file that reads but names nothing found here (no or misspelt "items",
    // entries that are no paths) is no reason to empty a playlist.
    if (found.empty() && old && !old->items().empty())
        return fail("it names no item of the library; the playlist \"" + title + "\" stays as it is",
                    PlaylistUtilNoItemsError, "The playlist file names no item of the library");
    // The new playlist exists, whole, before the old one goes.
    auto playlist = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine);
    if (!playlist) return fail("the library cannot make a playlist");
    playlist->addItems(found);
    if (file["contentType"].isString()) playlist->setContentType(file["contentType"].asString());
    playlist->setTitle(title);
    // The comparison keeps the playlist just filled from being removed, should it be the same
    // object as the old one. Saving comes last, so it covers both the addition and the removal.
    if (old && old != playlist) old->remove();
    engine->save();
    return playlist;
}

std::vector<std::string> PlaylistUtil::downloadablePathsForPlaylist(const std::string& path) {
    ns::Value file = ns::PropertyList::readFile(path);
    std::set<std::string> paths;
    const std::string prefix = kDocumentsPrefix;
    if (file["items"].isArray()) {
        for (auto& entry : file["items"].asArray()) {
            if (!entry.isString()) continue;
            const std::string& p = entry.asString();
            // The prefix must end at a folder boundary: "/Documents2/a.mp3" shares the first ten
            // characters, but the next one is "2" and not "/", so it is skipped.
            if (p.compare(0, prefix.size(), prefix) != 0 || (p.size() > prefix.size() && p[prefix.size()] != '/'))
                continue;
            std::string remote = "/Files" + p.substr(prefix.size());
            // Only the last component is escaped; folder names go as they are.
            // "/Documents/Live/Why?.mp3" becomes "/Files/Live/Why?.mp3" and then
            // "/Files/Live/Why%3F.mp3".
            std::string folder = ns::strings::deletingLastPathComponent(remote);
            std::string name = stringByAddingPercentEscapesForCharacters(kEscapedCharacters,
                                                                         ns::strings::lastPathComponent(remote));
            paths.insert(ns::strings::appendingPathComponent(folder, name));
        }
    }
    // The set drops repeats and sorts, so the playlist's order is lost here.
    return {paths.begin(), paths.end()};
}

std::vector<std::string> PlaylistUtil::uploadablePaths(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    std::set<std::string> paths;
    if (playlist) {
        for (auto& item : playlist->items()) {
            if (!item || item->isIPOD()) continue;
            std::string p = item->path();
            // stat only tests that the path exists; a missing file is left out without an error.
            struct stat st;
            if (!p.empty() && ::stat(p.c_str(), &st) == 0) paths.insert(p);
        }
    }
    return {paths.begin(), paths.end()};
}
