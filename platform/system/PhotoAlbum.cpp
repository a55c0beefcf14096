/*
 * Saves images and videos into one folder under numbered names, and lists that folder's pictures
 * and movies as assets with addresses built from their file names. A save does its work in the
 * call itself, passing an access check, an input check, the claiming of a name and the write, and
 * leaves at the first step that fails; the outcome is always reported through a block queued on
 * the main run loop. No index is kept: the address lookup and the choice of the next number both
 * rest on a fresh scan of the folder. The authorization status is one shared value that gates
 * saves but not reads.
 */
#include "system/PhotoAlbum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include <glib.h>

#include "foundation/Container.h"
#include "foundation/PercentEscapes.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/Image.h"

namespace sys {

namespace {

// Lives in a singleton, so all albums share one status; it starts as Authorized, so saves work
// until a caller sets something else.
struct Access {
    AuthorizationStatus status = AuthorizationStatus::Authorized;
};

std::string upper(std::string s) {
    // The cast matters for bytes above 127, as in UTF-8 names: toupper is undefined for negative
    // values.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only a dot after the last slash counts: "/a.b/clip" gives "", "/a/clip.mov" gives "mov".
std::string extensionOf(const std::string& path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

bool isVideoExtension(const std::string& ext) {
    std::string e = upper(ext);
    return e == "MP4" || e == "M4V" || e == "MOV" || e == "3GP";
}

// Repeats the four kinds of isVideoExtension. A video kind added there but not here could be saved
// yet would never be listed.
bool isAlbumExtension(const std::string& ext) {
    static const char* const kinds[] = {"JPG", "JPEG", "PNG", "GIF", "BMP", "TIF", "TIFF", "HEIC", "MP4", "M4V", "MOV", "3GP"};
    std::string e = upper(ext);
    return std::find(std::begin(kinds), std::end(kinds), e) != std::end(kinds);
}

ns::Error albumError(std::int64_t code, const std::string& what) { return ns::Error(AssetsLibraryErrorDomain, code, what); }

// True means the caller must stop, with error filled in. NotDetermined passes as permission, since
// only Denied and Restricted refuse.
bool accessDenied(ns::Error* error) {
    auto s = PhotoAlbum::authorizationStatus();
    if (s == AuthorizationStatus::Denied || s == AuthorizationStatus::Restricted) {
        ns::setError(error, albumError(s == AuthorizationStatus::Denied ? AssetsLibraryAccessUserDeniedError
                                                                        : AssetsLibraryAccessGloballyDeniedError,
                                       "User denied access"));
        return true;
    }
    return false;
}

} // namespace

std::string PhotoAlbum::picturesFolder() {
    // GLib gives null when no Pictures directory is configured. The path need not exist yet;
    // reserve creates the folder on the first save.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); dir && *dir) return dir;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : g_get_home_dir()) + "/Pictures";
}

ns::Ref<PhotoAlbum> PhotoAlbum::sharedAlbum() {
    return ns::Singleton<PhotoAlbum>::get([] { return ns::make<PhotoAlbum>(picturesFolder()); });
}

PhotoAlbum::PhotoAlbum(std::string folder) : folder_(std::move(folder)) {}

AuthorizationStatus PhotoAlbum::authorizationStatus() {
    return ns::Singleton<Access>::get([] { return ns::make<Access>(); })->status;
}

void PhotoAlbum::setAuthorizationStatus(AuthorizationStatus status) {
    ns::Singleton<Access>::get([] { return ns::make<Access>(); })->status = status;
}

// On success an empty file already stands at path, and the caller must fill it or unlink it.
bool PhotoAlbum::reserve(const std::string& ext, std::string& path, ns::Error* error) {
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(folder_, true)) {
        ns::setError(error, albumError(AssetsLibraryWriteFailedError, "the album cannot be made"));
        return false;
    }
    // The next free number, claimed with O_EXCL so two saves never share a file.
    int next = 1;
    for (const auto& a : assets()) {
        auto slash = a.path.rfind('/');
        int n = 0;
        // Images and videos share one run of numbers: with IMG_0007.JPG present, next becomes 8
        // and a movie is saved as IMG_0008.MP4. Names of another form, such as holiday.png, leave
        // next alone.
        if (std::sscanf(a.path.c_str() + slash + 1, "IMG_%d", &n) == 1) next = std::max(next, n + 1);
    }
    for (int tries = 0; tries < 10000; ++tries, ++next) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.%s", next, upper(ext).c_str());
        path = folder_ + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // A taken name only moves on to the next number, which covers a file that appeared after
        // the scan. Any other error, such as a folder without write permission, would meet the
        // next number too, so the loop ends.
        if (errno != EEXIST) break;
    }
    ns::setError(error, albumError(AssetsLibraryWriteFailedError, "no room in the album"));
    return false;
}

void PhotoAlbum::finish(Completion completion, std::optional<ns::Error> error) {
    if (!completion) return;
    // The block runs after the caller has returned, so it owns copies of both. The error pointer
    // handed to completion is good only during that call.
    ns::RunLoop::main().performBlock([completion, error] { completion(error ? &*error : nullptr); });
}

void PhotoAlbum::saveImage(const ns::Ref<ui::Image>& image, Completion completion) {
    ns::Error err;
    if (accessDenied(&err)) return finish(completion, err);
    if (!image) return finish(completion, albumError(AssetsLibraryWriteIncompatibleDataError, "no image"));
    auto jpeg = ui::JPEGRepresentation(image, 0.9);
    // Encoding comes before reserve, so an image that cannot be encoded leaves no file behind.
    if (jpeg.empty()) return finish(completion, albumError(AssetsLibraryWriteDataEncodingError, "the image cannot be encoded"));
    std::string path;
    if (!reserve("JPG", path, &err)) return finish(completion, err);
    // The claimed file must go when the write fails, or it would be listed as a picture.
    if (!ns::DataIO::writeFile(path, jpeg, true, &err)) {
        ::unlink(path.c_str());
        return finish(completion, albumError(AssetsLibraryWriteFailedError, err.localizedDescription()));
    }
    finish(completion, std::nullopt);
}

bool PhotoAlbum::isVideoCompatible(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a regular file passes, while a folder named x.mov does not.
    return isVideoExtension(extensionOf(path)) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void PhotoAlbum::saveVideoAtPath(const std::string& path, Completion completion) {
    ns::Error err;
    if (accessDenied(&err)) return finish(completion, err);
    if (!isVideoCompatible(path))
        return finish(completion, albumError(AssetsLibraryWriteIncompatibleDataError, "the video cannot be saved"));
    std::string dest;
    if (!reserve(extensionOf(path), dest, &err)) return finish(completion, err);
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    // Inserting a stream buffer that yields no characters sets failbit on out, so an empty source
    // ends as a failed copy and its claimed file is removed.
    out << in.rdbuf();
    // Flushing before the test brings out errors of data still buffered, such as a full disk.
    out.flush();
    if (!in || !out) {
        out.close();
        ::unlink(dest.c_str());
        return finish(completion, albumError(AssetsLibraryWriteFailedError, "the video cannot be copied"));
    }
    finish(completion, std::nullopt);
}

std::vector<PhotoAlbum::Asset> PhotoAlbum::assets() const {
    std::vector<Asset> out;
    std::vector<std::pair<std::int64_t, std::string>> names;
    for (const auto& name : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder_)) {
        if (name.empty() || name[0] == '.' || !isAlbumExtension(extensionOf(name))) continue;
        struct stat st;
        if (::stat((folder_ + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // The time comes first in the pair, so the plain sort goes by modification time in
        // nanoseconds and settles ties by name. A file edited later moves towards the end.
        names.emplace_back(std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, name);
    }
    // Oldest first; the user's own pictures of the folder are assets too.
    std::sort(names.begin(), names.end());
    for (const auto& [when, name] : names) {
        (void)when;
        std::string path = folder_ + "/" + name;
        struct stat st;
        // The file may have been deleted since the first pass; it is then left out.
        if (::stat(path.c_str(), &st) != 0) continue;
        std::string ext = upper(extensionOf(name));
        // The name is escaped so that the address keeps its shape; "ext=" stays last.
        std::string id = ns::strings::percentEncode(name.substr(0, name.rfind('.')));
        Asset a;
        a.URL = "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
        a.path = path;
        a.isVideo = isVideoExtension(ext);
        a.size = st.st_size;
        out.push_back(a);
    }
    return out;
}

// The text must equal what assets builds, upper-case extension included. When two files yield the
// same address, as x.jpg and x.JPG do, the older one is returned.
std::optional<PhotoAlbum::Asset> PhotoAlbum::assetForURL(const std::string& URL) const {
    for (auto& a : assets())
        if (a.URL == URL) return a;
    return std::nullopt;
}

std::optional<ns::Bytes> PhotoAlbum::readAsset(const Asset& asset, std::int64_t offset, std::size_t length) const {
    if (offset < 0) return std::nullopt;
    std::ifstream in(asset.path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(offset);
    // Seeking beyond the end of a file normally succeeds; it is the read below that then gets
    // nothing.
    if (!in) return ns::Bytes();
    ns::Bytes b(length);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(length));
    // Cuts the buffer to what was read: offset 8 and length 4 in a 10-byte file give 2 bytes.
    b.resize(static_cast<std::size_t>(in.gcount()));
    return b;
}

void ImageWriteToSavedPhotosAlbum(const ns::Ref<ui::Image>& image, PhotoAlbum::Completion completion) {
    PhotoAlbum::sharedAlbum()->saveImage(image, std::move(completion));
}

bool VideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) { return PhotoAlbum::isVideoCompatible(path); }

void SaveVideoAtPathToSavedPhotosAlbum(const std::string& path, PhotoAlbum::Completion completion) {
    PhotoAlbum::sharedAlbum()->saveVideoAtPath(path, std::move(completion));
}

} // namespace sys
