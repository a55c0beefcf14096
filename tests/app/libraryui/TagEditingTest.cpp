// The lists hand their checked objects to the tag editor and follow it as its
// delegate: stepping through the list, and a reload when it closes.
#include "LibraryScreensFixture.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"

using namespace librarytest;

namespace {

struct FakeEditor : ZeltoMediaTagEditor {
    std::vector<ns::Ref<ns::Object>> objects;
    ns::Ref<ns::Object> current;
    ns::Weak<ZeltoMediaTagEditorDelegate> delegate;
    ns::Ref<ui::ViewController> screen = ns::make<ui::ViewController>();
    bool done = false;
    void setCurrentItem(const ns::Ref<ns::Object>& o) override { current = o, objects = {o}; }
    void setMultiItems(const std::vector<ns::Ref<ns::Object>>& o) override { objects = o, current = o.front(); }
    ns::Ref<ns::Object> currentItem() const override { return current; }
    void setDelegate(const ns::Weak<ZeltoMediaTagEditorDelegate>& d) override { delegate = d; }
    void reload() override {}
    bool doneClicked() const override { return done; }
    bool modified() const override { return false; }
    ns::Ref<ui::ViewController> editorViewController() override { return screen; }
};

} // namespace

class TagEditing : public LibraryScreens {
protected:
    void SetUp() override {
        LibraryScreens::SetUp();
        ZeltoMediaTagEditorServices::install([this] {
            last = std::make_shared<FakeEditor>();
            return last;
        });
    }
    void TearDown() override {
        ZeltoMediaTagEditorServices::install(nullptr);
        LibraryScreens::TearDown();
    }
    std::shared_ptr<FakeEditor> last;
};

TEST_F(TagEditing, EditTagHandsTheCheckedFileSongsToTheEditor) {
    song("one");
    song("two");
    fixtures::makeIpodSong("device song");
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    T::tap("Edit");
    T::settle();
    T::tap("Select All");
    ASSERT_TRUE(screen->editTagBarButtonItem()->isEnabled());
    ASSERT_TRUE(T::tap("Edit Tag"));
    T::settle();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->objects.size(), 2u) << "the device's songs are left out";
    auto d = last->delegate.lock();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tagEditornNeedsNumberOfItems(*last), 2u);
    auto second = d->tagEditorQueryNext(*last);
    EXPECT_NE(second, last->current);
    last->current = second;
    EXPECT_EQ(d->tagEditorQueryNext(*last), last->objects.front()) << "wraps from the last to the first";
    // Closed without Done: the checks stay.
    d->tagEditorDidClose(*last);
    T::settle();
    EXPECT_FALSE(screen->currentlySelectedItems().empty());
}

TEST_F(TagEditing, AVideoListNeverEnablesEditTag) {
    video("clip");
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    screen->setVideoList(true);
    show(screen);
    T::tap("Edit");
    T::settle();
    T::tap("Select All");
    EXPECT_TRUE(screen->deleteBarButtonItem()->isEnabled());
    EXPECT_FALSE(screen->editTagBarButtonItem()->isEnabled());
}

TEST_F(TagEditing, TheDisclosureOfAnAlbumsSongOpensTheEditorOnThatSong) {
    fixtures::makeItem({.path = "Music/x.mp3", .title = "x", .album = "Pair", .artist = "Duo", .track = 1});
    fixtures::makeItem({.path = "Music/y.mp3", .title = "y", .album = "Pair", .artist = "Duo", .track = 2});
    auto screen = ZeltoMediaItemsViewController::initWithAlbum(engine->albums().front(), nullptr);
    show(screen);
    auto row = T::findRow("y");
    ASSERT_TRUE(row);
    auto disclosure = row->accessoryView();
    ASSERT_TRUE(disclosure);
    ASSERT_TRUE(T::tap(disclosure));
    T::settle();
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->current);
    EXPECT_EQ(ns::cast<ZeltoMediaItem>(last->current)->title(), "y");
    EXPECT_EQ(screen->tagItems().size(), 2u) << "the editor steps through the album's songs";
}
