#pragma once
// The web page of a support action (bug report, suggestions, help): the page of
// the maker's server with the device, system and application versions in its
// query. Mode 2 is presented modally and has its own close button.
#include <string>

#include "uikit/Button.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"

class MDReportViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    enum ReportMode : int { ReportModeBugs = 0, ReportModeSuggestions = 1, ReportModeHelpModal = 2, ReportModeHelp = 3 };

    // initWithNibName:bundle: — the screen's views are made in code.
    explicit MDReportViewController(std::string nibName = "MDReportViewController");
    ~MDReportViewController() override;

    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    int reportMode() const { return reportMode_; }
    void setReportMode(int mode) { reportMode_ = mode; }
    const std::string& URL() const { return URL_; }
    void setURL(std::string url) { URL_ = std::move(url); }
    const ns::Ref<ui::Button>& closeButton() const { return closeButton_; }

    // "devname=<model>&iosver=<system version>&appver=<short version>", unescaped.
    static std::string reportParams();
    // The address that viewDidLoad loads: URL?reportParams, escaped as a whole.
    std::string reportAddress() const;
    // Once; a tap dismisses the presented screen.
    void createCloseButton();
    void closePressed();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;

    // --- the web view ---
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

    // The load's timeout in seconds.
    static constexpr double kTimeout = 20;

private:
    void releaseWebView();

    ns::Ref<ui::WebView> webView_;
    int reportMode_ = ReportModeBugs;
    std::string URL_;
    ns::Ref<ui::Button> closeButton_;
};
