#include "extras/releasenotes/ZeltoReleaseNotes.h"

#include <algorithm>

#include "extras/releasenotes/ZeltoReleaseNotesView.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Window.h"

namespace {

struct NotesGlobals : ns::Object {
    std::string appId;
    bool requestRunning = false;
    bool observing = false;
    ns::NotificationCenter::Token activeToken;
    ~NotesGlobals() override {
        if (observing) ns::NotificationCenter::defaultCenter().removeObserver(activeToken);
    }
};

NotesGlobals& globals() { return *ns::Singleton<NotesGlobals>::get(); }

bool systemSupported() { return ui::Device::currentDevice()->systemVersionNumber() >= 7.0; }

// The table's text, else the default table's text of fallback.
std::string tableText(const char* key, const char* fallback) {
    std::string t = ns::localized(key, "ZeltoReleaseNotes");
    return t == key ? ns::localized(fallback) : t;
}

void showLater(const ns::Ref<ZeltoReleaseNotesView>& view) {
    ns::dispatch::after(ZeltoReleaseNotes::kShowDelay, ns::dispatch::mainQueue(), [view] {
        auto window = ui::Application::sharedApplication()->keyWindow();
        if (!window) {
            ns::log("Release notes: no key window to show the popup in");
            return;
        }
        view->showInView(window);
    });
}

} // namespace

void ZeltoReleaseNotes::setAppID(const std::string& appId) { globals().appId = appId; }
std::string ZeltoReleaseNotes::appId() { return globals().appId; }
void ZeltoReleaseNotes::resetAppVersion() { ZeltoReleaseNotesView::resetAppVersion(); }
bool ZeltoReleaseNotes::isRequestRunning() { return globals().requestRunning; }
bool ZeltoReleaseNotes::isViewPresent() { return ZeltoReleaseNotesView::weakSelf() != nullptr; }

void ZeltoReleaseNotes::load() {
    if (!systemSupported()) return;
    auto& g = globals();
    if (g.observing) return;
    g.observing = true;
    g.activeToken = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidBecomeActiveNotification, ns::Value(),
        [](const ns::Notification&) { UIApplicationDidBecomeActiveNotification(); });
}

void ZeltoReleaseNotes::UIApplicationDidBecomeActiveNotification() { showReleaseNotes(); }

bool ZeltoReleaseNotes::isInternetReachable() {
    auto r = net::Reachability::reachabilityWithAddress("0.0.0.0");
    std::uint32_t flags = 0;
    if (!r || !r->getFlags(flags)) return false;
    if (!(flags & net::ReachabilityFlagsReachable)) return false;
    if (!(flags & net::ReachabilityFlagsConnectionRequired)) return true;
    if (flags & net::ReachabilityFlagsIsWWAN) return true;
    return (flags & (net::ReachabilityFlagsConnectionOnTraffic | net::ReachabilityFlagsConnectionOnDemand)) &&
           !(flags & net::ReachabilityFlagsInterventionRequired);
}

std::string ZeltoReleaseNotes::currentAppVersion() { return ns::Bundle::mainBundle()->shortVersion(); }

bool ZeltoReleaseNotes::wasReleaseNotesShownForCurrentVersion() {
    std::string shown = ns::UserDefaults::standardUserDefaults()->stringForKey(ZeltoReleaseNotesView::kShownVersionsKey);
    auto parts = ns::strings::componentsSeparatedByString(shown, "|");
    return std::find(parts.begin(), parts.end(), currentAppVersion()) != parts.end();
}

void ZeltoReleaseNotes::setReleaseNotesShownForCurrentVersion() { ZeltoReleaseNotesView::storeCurrentAppVersionString(); }

std::string ZeltoReleaseNotes::releaseNotesTitle() {
    std::string format = tableText("RELEASE_NOTES_WHATS_NEW", "What's new in version %@");
    // Only the one placeholder is filled; nothing else in the text is read as a format.
    auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, currentAppVersion());
    return format;
}

std::string ZeltoReleaseNotes::closeButtonTitle() { return tableText("RELEASE_NOTES_CANCEL", "Close"); }

void ZeltoReleaseNotes::showReleaseNotes() {
    if (!systemSupported() || wasReleaseNotesShownForCurrentVersion()) return;
    if (isInternetReachable()) showRemoteReleaseNotesView();
    else showLocalReleaseNotesView();
}

void ZeltoReleaseNotes::showLocalReleaseNotesView() {
    std::string text = ns::localized("RELEASE_NOTES_TEXT");
    if (text == "RELEASE_NOTES_TEXT" || !ZeltoReleaseNotesView::isAppVersionUpdated()) return;
    showLater(ZeltoReleaseNotesView::viewWithReleaseNotesTitle(releaseNotesTitle(), text, closeButtonTitle()));
}

void ZeltoReleaseNotes::showRemoteReleaseNotesView() {
    auto& g = globals();
    if (g.appId.empty() || !ZeltoReleaseNotesView::isAppVersionUpdated() || g.requestRunning || isViewPresent())
        return;
    g.requestRunning = true;
    ZeltoReleaseNotesView::setupViewWithAppIdentifier(
        g.appId, releaseNotesTitle(), closeButtonTitle(),
        [](const ns::Ref<ZeltoReleaseNotesView>& view, const std::optional<std::string>&,
           const std::optional<ns::Error>& error) {
            if (auto gl = ns::Singleton<NotesGlobals>::peek()) gl->requestRunning = false;
            if (error) ns::log("Release notes: nothing to show: {}", error->description());
            if (view) showLater(view);
        });
}
