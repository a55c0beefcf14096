#pragma once
// Shows one file in a web view (PDFs drawn by poppler, office documents as the
// PDF a converter makes of them; a type it cannot show says so at once) and puts
// the reader back where they stopped: the
// scroll position of each file is kept by BPBookmarkStorageProvider under the
// file's path, restored 0.5 s after each finished load and stored when the
// viewer goes away or its view is unloaded.
#include <string>

#include "uikit/ActivityIndicatorView.h"
#include "uikit/Geometry.h"
#include "uikit/Label.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"

class MDViewer : public ui::ViewController, public ui::WebViewDelegate {
public:
    MDViewer();
    explicit MDViewer(std::string nibName);
    ~MDViewer() override;

    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    void setWebView(const ns::Ref<ui::WebView>& w) { webView_ = w; }
    // Absolute path of the file shown; also the key of its reading position.
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    const ns::Ref<ui::ActivityIndicatorView>& activityView() const { return activityView_; }
    void setActivityView(const ns::Ref<ui::ActivityIndicatorView>& a) { activityView_ = a; }
    // Shown in place of the page when the file cannot be loaded; null otherwise.
    const ns::Ref<ui::Label>& errorLabel() const { return errorLabel_; }

    // A web view filling the view, with the viewer as its delegate.
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;

    void showActivityView();
    void hideActivityView();
    void restoreState();
    void saveState();

    // Only the viewer's own file among local files; other addresses load.
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

    // The text forms of points and sizes that positions are stored in ("{0, 120}").
    // The key of a file's reading position: its path below the container, so that it
    // survives a move of the container; a path outside it is its own key.
    static std::string bookmarkKeyForPath(const std::string& path);

    static std::string stringFromPoint(ui::Point p);
    static std::string stringFromSize(ui::Size s);
    // Zero for text that is not of that form.
    static ui::Point pointFromString(const std::string& s);
    static ui::Size sizeFromString(const std::string& s);

private:
    void showError(const ns::Error& error);
    // Whether the web view shows files of the path's type (PDFs through poppler).
    bool canBeShown(const std::string& path) const;
    // The error in place of the page, with no busy indicator first.
    void failAtOnce(const std::string& reason);

    ns::Ref<ui::WebView> webView_;
    std::string filePath_;
    std::string shownPath_; // what the web view loads: the file, or the PDF made of it
    ns::Ref<ui::ActivityIndicatorView> activityView_;
    ns::Ref<ui::Label> errorLabel_;
    // A failed load shows nothing worth keeping: the stored position stays.
    bool loadFailed_ = false;
};
