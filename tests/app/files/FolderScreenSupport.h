#pragma once
// What the folder-screen cases share: real files under Documents with their
// library items, the Files tab shown in a window, and a player stand-in that
// records what the screens asked of it.
#include <string>
#include <vector>

#include "files/FileMenu.h"
#include "files/MDFolderViewController.h"
#include "files/ZQFileManagerNavigationControllerForTabBar.h"
#include "files/ZQFilesServices.h"
#include "core/ZQAppNotifications.h"
#include "foundation/Date.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"

namespace folderscreen {

std::string doc(const std::string& relative);
// Writes size bytes of contents' first byte, or contents itself when given.
void writeFile(const std::string& path, std::size_t size, const std::string& contents = "");
std::string readFile(const std::string& path);
bool exists(const std::string& path);

struct File {
    std::string path; // below Documents
    std::string type = ZeltoMediaItem::kAudio;
    std::size_t size = 16;
    double modifiedUnix = 1700000000;
    std::string contents = "";
};
ns::Ref<ZeltoMediaItem> makeItem(const File& file);
// A PNG picture of w x h pixels.
std::string pngBytes(int w, int h);

class RecordingServices : public ZQFilesServices {
public:
    bool playable = true;
    std::vector<ns::Ref<ZeltoMediaItem>> items;
    ns::Ref<ZeltoMediaItem> current;
    int plays = 0, shows = 0, stops = 0;
    bool playing = false;
    std::vector<std::vector<ns::Ref<ZeltoMediaItem>>> addedToPlaylist;

    bool canPlayAudioFile(const std::string&) override { return playable; }
    bool canPlayVideoFile(const std::string&) override { return playable; }
    std::vector<ns::Ref<ZeltoMediaItem>> playerItems() override { return items; }
    void setPlayerItems(const std::vector<ns::Ref<ZeltoMediaItem>>& i) override { items = i; }
    ns::Ref<ZeltoMediaItem> playerCurrentItem() override { return current; }
    void setPlayerCurrentItem(const ns::Ref<ZeltoMediaItem>& i) override { current = i; }
    bool playerPlay() override {
        ++plays;
        playing = true;
        return true;
    }
    bool isPlayerPlaying() override { return playing; }
    void playerStop() override {
        ++stops;
        playing = false;
    }
    void showPlayer(const ns::Ref<ui::ViewController>&, bool) override { ++shows; }
    bool presentAddToPlaylist(const std::vector<ns::Ref<ZeltoMediaItem>>& i, const ns::Ref<ui::ViewController>&) override {
        addedToPlaylist.push_back(i);
        return true;
    }
};

// Settles and waits for a library update to end.
void idle();

// The Files tab inside a tab bar controller in a key window.
struct Tab {
    Tab();
    ns::Ref<ZQFileManagerNavigationControllerForTabBar> nav;
    ns::Ref<ui::TabBarController> tabs;
    ns::Ref<ui::Window> window;
    ns::Ref<RecordingServices> services = ns::make<RecordingServices>();

    ns::Ref<MDFolderViewController> top() const;
    // The row names as shown, section by section.
    std::vector<std::string> rows() const;
    // Section titles as the table gives them ("" for none).
    std::vector<std::string> headers() const;
    // Taps the rows (in edit mode, selects them).
    void select(const std::vector<std::string>& names);
    // The buttons of the top sheet, in order.
    static std::vector<std::string> sheetButtons();
    // Puts text into the top alert's field (as a paste would) and taps the button.
    static void answer(const std::string& text, const std::string& button = "OK");
    static std::string alertMessage();
};

} // namespace folderscreen
