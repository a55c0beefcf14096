#pragma once
// The saved-photos album: the user's Pictures folder (the XDG user directory,
// else ~/Pictures) that images and videos are saved into and whose pictures and
// movies are read back as assets. Saves finish
// on a later run-loop turn, as the platform's do; access may be denied (settable
// for tests), and then every save fails.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ui {
class Image;
}

namespace sys {

inline constexpr const char* AssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
enum AssetsLibraryErrorCode : std::int64_t {
    AssetsLibraryUnknownError = -1,
    AssetsLibraryWriteFailedError = -3300,
    AssetsLibraryWriteDataEncodingError = -3302,
    AssetsLibraryWriteIncompatibleDataError = -3304,
    AssetsLibraryAccessUserDeniedError = -3311,
    AssetsLibraryAccessGloballyDeniedError = -3312,
};

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class PhotoAlbum : public ns::Object {
public:
    struct Asset {
        // "assets-library://asset/asset.JPG?id=IMG_0001&ext=JPG"
        std::string URL;
        std::string path;
        bool isVideo = false;
        std::int64_t size = 0;
    };
    // Called with null on success.
    using Completion = std::function<void(const ns::Error* error)>;

    static ns::Ref<PhotoAlbum> sharedAlbum();
    // The desktop's Pictures folder.
    static std::string picturesFolder();
    explicit PhotoAlbum(std::string folder);

    static AuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(AuthorizationStatus status);

    const std::string& folder() const { return folder_; }

    // Saved as a JPEG of quality 0.9 with its orientation applied.
    void saveImage(const ns::Ref<ui::Image>& image, Completion completion);
    // mp4, m4v, mov and 3gp files that exist.
    static bool isVideoCompatible(const std::string& path);
    // Copied in; the source stays.
    void saveVideoAtPath(const std::string& path, Completion completion);

    // Oldest first.
    std::vector<Asset> assets() const;
    std::optional<Asset> assetForURL(const std::string& URL) const;
    // Up to length bytes of the asset's file from offset (empty at the end); nullopt when it cannot be read.
    std::optional<ns::Bytes> readAsset(const Asset& asset, std::int64_t offset, std::size_t length) const;

private:
    bool reserve(const std::string& ext, std::string& path, ns::Error* error);
    void finish(Completion completion, std::optional<ns::Error> error);
    std::string folder_;
};

// The platform's free functions over the shared album.
void ImageWriteToSavedPhotosAlbum(const ns::Ref<ui::Image>& image, PhotoAlbum::Completion completion);
bool VideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path);
void SaveVideoAtPathToSavedPhotosAlbum(const std::string& path, PhotoAlbum::Completion completion);

} // namespace sys
