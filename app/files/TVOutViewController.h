#pragma once
// "TV Out" of the file menu: plays local video files through a web view's video
// element, which starts by itself and goes full screen once its metadata is in;
// the wireless video route may take it. With a second screen connected, the
// same page plays there.
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"

class TVOutViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    TVOutViewController();
    ~TVOutViewController() override;

    const ns::Ref<ui::WebView>& videoView() const { return videoView_; }
    const std::vector<std::string>& files() const { return files_; }
    void loadFile(const std::string& path) { loadFiles({path}); }
    void loadFiles(const std::vector<std::string>& paths);
    // The page for the files.
    std::string videoTag() const;
    // The web view on the second screen, while one is connected.
    const ns::Ref<ui::WebView>& externalVideoView() const { return externalView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    void reset();
    void setUp(const ns::Ref<ui::WebView>& view);
    void updateExternalScreen();
    // The page as a local file of its own, so that the engine may read the videos.
    void writePage();
    void removePage();

    ns::Ref<ui::WebView> videoView_;
    ns::Ref<ui::WebView> externalView_;
    std::vector<std::string> files_;
    std::string pageFile_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
