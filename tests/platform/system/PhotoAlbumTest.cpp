#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "system/PhotoAlbum.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "support/Desktop.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"

namespace {

using sys::PhotoAlbum;

ns::Ref<ui::Image> redImage(int w, int h) {
    auto bm = ui::Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm->setPixel(x, y, {255, 0, 0, 255});
    return ui::Image::imageWithCGImage(bm);
}

// Runs a save and returns its error code (0 for success); the completion must come later, not inside the call.
template <class Save> std::int64_t saved(Save save) {
    std::optional<std::int64_t> code;
    save([&](const ns::Error* e) { code = e ? e->code() : 0; });
    EXPECT_FALSE(code) << "the completion came inside the call";
    support::spin();
    EXPECT_TRUE(code);
    return code.value_or(-12345);
}

TEST(PhotoAlbum, ImagesAndVideosAreSavedAndReadBackAsAssets) {
    auto album = PhotoAlbum::sharedAlbum();
    EXPECT_TRUE(album->assets().empty());
    EXPECT_EQ(saved([&](auto c) { sys::ImageWriteToSavedPhotosAlbum(redImage(8, 6), c); }), 0);

    support::TempDir dir;
    std::string video = dir.write("clip.mov", std::string(20000, 'v'));
    std::string text = dir.write("notes.txt", "hello");
    EXPECT_TRUE(sys::VideoAtPathIsCompatibleWithSavedPhotosAlbum(video));
    EXPECT_FALSE(sys::VideoAtPathIsCompatibleWithSavedPhotosAlbum(text));
    EXPECT_FALSE(sys::VideoAtPathIsCompatibleWithSavedPhotosAlbum(dir.file("missing.mp4")));
    EXPECT_EQ(saved([&](auto c) { sys::SaveVideoAtPathToSavedPhotosAlbum(video, c); }), 0);
    EXPECT_EQ(saved([&](auto c) { sys::SaveVideoAtPathToSavedPhotosAlbum(text, c); }),
              sys::AssetsLibraryWriteIncompatibleDataError);
    EXPECT_EQ(saved([&](auto c) { album->saveImage(nullptr, c); }), sys::AssetsLibraryWriteIncompatibleDataError);

    auto assets = album->assets();
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].URL, "assets-library://asset/asset.JPG?id=IMG_0001&ext=JPG");
    EXPECT_FALSE(assets[0].isVideo);
    EXPECT_EQ(assets[1].URL, "assets-library://asset/asset.MOV?id=IMG_0002&ext=MOV");
    EXPECT_TRUE(assets[1].isVideo);
    EXPECT_EQ(assets[1].size, 20000);
    EXPECT_EQ(assets[0].path.rfind(album->folder(), 0), 0u);

    // The saved image is a JPEG of the picture.
    auto photo = ui::Image::imageWithContentsOfFile(assets[0].path);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->size(), (ui::Size{8, 6}));
    EXPECT_GT(photo->pixelAt(4, 3).r, 230);

    // Reading in blocks gives the whole file, then an empty block.
    auto found = album->assetForURL(assets[1].URL);
    ASSERT_TRUE(found);
    std::size_t total = 0;
    for (std::int64_t off = 0;; off += 8192) {
        auto block = album->readAsset(*found, off, 8192);
        ASSERT_TRUE(block);
        if (block->empty()) break;
        total += block->size();
    }
    EXPECT_EQ(total, 20000u);
    EXPECT_FALSE(album->assetForURL("assets-library://asset/asset.JPG?id=IMG_0099&ext=JPG"));
}

TEST(PhotoAlbum, IsTheUsersPicturesFolderWithTheirOwnPicturesAmongTheAssets) {
    auto album = PhotoAlbum::sharedAlbum();
    EXPECT_EQ(album->folder(), support::desktopRoot() + "/Pictures");
    EXPECT_EQ(PhotoAlbum::picturesFolder(), album->folder());
    support::TempDir dir;
    std::string own = album->folder() + "/Holiday & Co.png";
    {
        std::ofstream(own, std::ios::binary) << "not decoded here";
        std::ofstream(album->folder() + "/notes.txt") << "not a picture";
        std::ofstream(album->folder() + "/.hidden.jpg") << "hidden";
    }
    EXPECT_EQ(saved([&](auto c) { sys::ImageWriteToSavedPhotosAlbum(redImage(4, 4), c); }), 0);
    auto assets = album->assets();
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].path, own);
    EXPECT_EQ(assets[0].URL, "assets-library://asset/asset.PNG?id=Holiday%20%26%20Co&ext=PNG");
    EXPECT_EQ(assets[1].path, album->folder() + "/IMG_0001.JPG") << "exports land in Pictures";
    auto found = album->assetForURL(assets[0].URL);
    ASSERT_TRUE(found);
    EXPECT_EQ(album->readAsset(*found, 0, 100), (ns::Bytes{'n', 'o', 't', ' ', 'd', 'e', 'c', 'o', 'd', 'e', 'd', ' ',
                                                          'h', 'e', 'r', 'e'}));
}

TEST(PhotoAlbum, DeniedAccessFailsEverySave) {
    for (auto [status, code] : {std::pair{sys::AuthorizationStatus::Denied, sys::AssetsLibraryAccessUserDeniedError},
                                std::pair{sys::AuthorizationStatus::Restricted, sys::AssetsLibraryAccessGloballyDeniedError}}) {
        PhotoAlbum::setAuthorizationStatus(status);
        EXPECT_EQ(PhotoAlbum::authorizationStatus(), status);
        EXPECT_EQ(saved([&](auto c) { sys::ImageWriteToSavedPhotosAlbum(redImage(2, 2), c); }), code);
    }
    EXPECT_TRUE(PhotoAlbum::sharedAlbum()->assets().empty());
}

} // namespace
