/*
 * Creates library items and playlists through the shared engine and puts a screen into a window,
 * so that tests can work it by taps and read the result back as text. The free functions build on
 * the container that the fixture's base class sets up, so call them from a running test. The
 * fixture installs its fake players after the base setup, and what it shows stays alive through
 * its own fields until TearDown lets go of it before the base class cleans up.
 */
#pragma once
// The library screens over a real library in the test container, shown in a
// window inside a tab bar and navigation controller, with the player playing
// through fake low-level players.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlayerFixtures.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "libraryui/ZeltoMediaPlaylistsViewController.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "uikit/AlertView.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace librarytest {

namespace T = ui::testing;
using EP = ZeltoMediaEnginePlaylists;

// The path comes from the title: song("a") is stored as Music/a.mp3, so two songs with one title
// would share a path. An empty album or singer is left unset instead of being stored as an empty
// text.
inline ns::Ref<ZeltoMediaItem> song(const std::string& title, const std::string& album = "",
                                    const std::string& singer = "") {
    fixtures::ItemFile f{.path = "Music/" + title + ".mp3", .title = title};
    if (!album.empty()) f.album = album;
    if (!singer.empty()) f.singer = singer;
    return fixtures::makeItem(f);
}

inline ns::Ref<ZeltoMediaItem> video(const std::string& title) {
    return fixtures::makeItem({.path = "Video/" + title + ".mp4", .type = ZeltoMediaItem::kVideo, .title = title});
}

inline std::vector<ns::Ref<ZeltoMediaItem>> songs(int n) {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    // The letter wraps after 26 songs while the number goes on, so titles stay unique: index 0
    // gives "song a0", index 26 gives "song a26".
    for (int i = 0; i < n; ++i) out.push_back(song("song " + std::string(1, char('a' + i % 26)) + std::to_string(i)));
    return out;
}

inline ns::Ref<ZeltoMediaPlaylist> standardPlaylist(const std::string& title, const std::string& content = "audio",
                                                    const std::vector<ns::Ref<ZeltoMediaItem>>& items = {}) {
    auto p = EP::emptyPlaylist(*ZeltoMediaEngine::sharedEngine());
    p->setTitle(title);
    p->setContentType(content);
    if (!items.empty()) p->addItems(items);
    // Saved once, after the title, the content type and the items are all in place.
    ZeltoMediaEngine::sharedEngine()->save();
    return p;
}

inline ns::Ref<ZeltoMediaPlaylist> smartPlaylist(const std::string& type, const std::string& content = "audio") {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto p = engine->managedObjectContext()->insertNewObject<ZeltoMediaPlaylist>("ZeltoMediaPlaylist");
    p->setType(type);
    p->setContentType(content);
    engine->save();
    return p;
}

// The texts of the rows a table shows, section by section, row by row.
inline std::vector<std::string> rowTexts(ui::TableView& table) {
    std::vector<std::string> out;
    for (int s = 0; s < table.numberOfSections(); ++s)
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
            auto ip = ns::IndexPath::indexPathForRow(r, s);
            // A table holds cells only for rows in sight, so each row is scrolled in first. This
            // leaves the table at its last row; a test that needs the top must set the offset
            // again.
            table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::None, false);
            auto cell = table.cellForRowAtIndexPath(ip);
            // A row without a cell still takes its place in the list, so the texts after it keep
            // their positions.
            out.push_back(cell ? cell->textLabel()->text() : "?");
        }
    return out;
}

inline std::vector<std::string> titles(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i->title());
    return out;
}

// The top alert's message or title, empty when none is up.
inline ns::Ref<ui::AlertView> topAlert() {
    auto up = ui::AlertView::visibleAlerts();
    return up.empty() ? nullptr : up.back();
}

class LibraryScreens : public playertest::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        players.install();
        // A static setting outlives a test, so each one starts with it set back.
        ZeltoMediaPlaylistsViewController::setDisableAudioSupport(false);
    }
    void TearDown() override {
        window = nullptr;
        tabs = nullptr;
        PlayerTest::TearDown();
    }
    // Shows root in a navigation controller, the one tab of a tab bar.
    ns::Ref<ui::NavigationController> show(const ns::Ref<ui::ViewController>& root) {
        // A root that is already a navigation controller is used as it is, and any other is
        // wrapped; the result is the controller to push further screens onto.
        auto nav = ns::cast<ui::NavigationController>(root);
        if (!nav) nav = ns::make<ui::NavigationController>(root);
        tabs = ns::make<ui::TabBarController>();
        tabs->setViewControllers({nav});
        window = T::showWindow(tabs);
        T::settle();
        return nav;
    }
    playertest::FakePlayers players;
    ns::Ref<ui::TabBarController> tabs;
    ns::Ref<ui::Window> window;
};

} // namespace librarytest
