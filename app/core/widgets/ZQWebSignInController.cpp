/*
 * Builds a web view that fills the screen, puts Cancel in the bar and starts the sign-in page.
 * loadView has to run first, since viewDidLoad uses the web view it makes.
 */
#include "core/widgets/ZQWebSignInController.h"

#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/BarButtonItem.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

void ZQWebSignInController::loadView() {
    auto view = ns::make<ui::View>(ui::Screen::mainScreen()->bounds());
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_ = ns::make<ui::WebView>(view->bounds());
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_->setScalesPageToFit(true);
    view->addSubview(webView_);
    setView(view);
}

void ZQWebSignInController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A strong capture would let the button keep the controller alive; with the weak one, a press
    // after the controller is gone does nothing.
    ns::Weak<ZQWebSignInController> weak = self<ZQWebSignInController>();
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr,
                                                                          [weak](ns::Object*) {
                                                                              if (auto s = weak.lock()) s->cancelPressed();
                                                                          }));
    // Set before the load, so the first navigation already reaches the subclass.
    webView_->setDelegate(ns::Weak<ui::WebViewDelegate>(self<ZQWebSignInController>()));
    // If the string yields no URL, nothing is loaded.
    if (auto url = ns::URL::URLWithString(signInPageURL())) webView_->loadRequest(ns::URLRequest::requestWithURL(url));
}
