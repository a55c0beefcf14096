#pragma once
// Plays a remote media link in a page with an audio element before it is
// downloaded; "Download" opens the "Save to..." dialog for the link.
#include <optional>
#include <string>

#include "downloads/ui/BPDownloadSaveToDelegate.h"
#include "uikit/AlertView.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"

class BPMediaPreviewViewController : public ui::ViewController,
                                     public ui::NavigationBarDelegate,
                                     public ui::AlertViewDelegate,
                                     public BPDownloadSaveToDelegate {
public:
    // The bar sits attached to the top of the screen (the platform's value).
    static constexpr int kBarPositionTopAttached = 3;

    BPMediaPreviewViewController() = default;
    ~BPMediaPreviewViewController() override;

    void setURLToOpen(std::optional<std::string> url) { URLToOpen_ = std::move(url); }
    const std::optional<std::string>& URLToOpen() const { return URLToOpen_; }
    void setFileName(std::optional<std::string> name) { fileName_ = std::move(name); }
    const std::optional<std::string>& fileName() const { return fileName_; }
    bool autorename() const { return autorename_; }
    void setAutorename(bool on) { autorename_ = on; }
    bool canDownload() const { return canDownload_; }
    void setCanDownload(bool on) { canDownload_ = on; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidUnload();
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    int positionForBar() const { return kBarPositionTopAttached; }

    void playMedia();
    void downloadClick();
    void doneButtonClick();
    void showDownloadSaveTo(const std::optional<std::string>& fileName, const std::string& url);
    void saveToControllerDidDismiss() override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;

    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    const ns::Ref<ui::NavigationBar>& navigationBar() const { return navigationBar_; }

private:
    ns::Ref<ui::WebView> webView_;
    ns::Ref<ui::NavigationBar> navigationBar_;
    bool autorename_ = false;
    bool canDownload_ = true;
    std::optional<std::string> URLToOpen_;
    std::optional<std::string> fileName_;
};
