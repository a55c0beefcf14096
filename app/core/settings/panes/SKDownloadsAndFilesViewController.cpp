/*
 * Backs the settings pane for downloads and files with values to show and handlers to run. The
 * first pane constructed registers the names through which its getters, switch handlers and row
 * actions are reached. The switch getters read the current value on each call, from MDSettings or
 * from the shared Services object, and the pane keeps no copy of its own. A handler writes to the
 * same place its getter reads, and some then notify other parts of the app or call them directly.
 * Services is one process-wide object that the shell can replace, so the code fetches it anew for
 * each use.
 */
#include "core/ZQAppNotifications.h"
#include "core/settings/panes/SKDownloadsAndFilesViewController.h"

#include <fmt/format.h>

#include <mutex>

#include "core/settings/MDSettings.h"
#include "core/settings/kit/SKPaneBindings.h"
#include "core/settings/panes/SKSimultaneousCountViewController.h"
#include "core/ZQIdleTimerManager.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"

namespace {

// Heard by the main tab bar, which may offer to pause cellular downloads.
constexpr const char* kEnable3GChanged = "SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED";
// Heard by the file lists.
// 0: the filing of finished downloads shows its auto-rename notice.
constexpr const char* kAutorenameDontShowAgain = "AUTORENAME_DONTSHOWAGAIN";
// The two values the capitalisation switch writes to MDSettings: on stores 1, off stores 2.
// Neither is 0, so this setting can't be tested against zero like the other switches in the pane.
constexpr int kCapitalizeWords = 1;
constexpr int kCapitalizeSentences = 2;

std::string text(const std::string& key, const char* table = "Trovane") { return ns::localized(key, table); }

void registerPaneKeys() {
    // The bindings belong to the class and not to one pane, so only the first construction adds
    // them. A second thread arriving meanwhile waits in call_once until the whole set is
    // registered.
    static std::once_flag once;
    std::call_once(once, [] {
        using P = SKDownloadsAndFilesViewController;
        namespace b = SKPaneBindings;
        // The quoted names are what the pane file binds to. Renaming a method only needs the
        // pointer here changed, but changing a string breaks the row that refers to it.
        b::toggle("enable3gDownloadingEnabled", &P::enable3gDownloadingEnabled, "Enable3gDownloadingSwitch",
                  &P::didChangeEnable3gDownloadingSwitchWithValue);
        b::toggle("clearFinishedDownloadsEnabled", &P::clearFinishedDownloadsEnabled, "ClearFinishedDownloadsSwitch",
                  &P::didChangeClearFinishedDownloadsSwitchWithValue);
        b::toggle("autorenameEnabled", &P::autorenameEnabled, "AutorenameSwitch", &P::didChangeAutorenameSwitchWithValue);
        b::toggle("preventSleepModeEnabled", &P::preventSleepModeEnabled, "PreventSleepModeSwitch",
                  &P::didChangePreventSleepModeSwitchWithValue);
        b::toggle("thumbnailsEnabled", &P::thumbnailsEnabled, "ThumbnailsSwitch", &P::didChangeThumbnailsSwitchWithValue);
        b::toggle("capitalizeEnabled", &P::capitalizeEnabled, "CapitalizeSwitch", &P::didChangeCapitalizeSwitchWithValue);
        b::condition("isAutorename", &P::isAutorename);
        b::condition("isWriteTagsToFiles", &P::isWriteTagsToFiles);
        b::keyPath("simultaneousCount", &P::simultaneousCount);
        b::keyPath("WriteTagsToFiles", &P::WriteTagsToFiles);
        b::keyPath("WriteTagsToFilesFooter", &P::WriteTagsToFilesFooter);
        b::keyPath("filesString", &P::filesString);
        b::action("simultaneousDownloadsAction", &P::simultaneousDownloadsAction);
        b::action("writeTagsAction", &P::writeTagsAction);
    });
}

// The pane file names this class. The shell installs the services, which keeps
// this file, and so the registration, in the program.
const bool registered = [] {
    // Runs while the program's static objects are initialized, so the class can be found by its
    // name before any pane has been constructed.
    SKViewController::registerClass<SKDownloadsAndFilesViewController>("SKDownloadsAndFilesViewController");
    return true;
}();

// Services takes its on/off value as a 32-bit number; this reduces a switch value to exactly 1 or
// 0.
std::int32_t flag(const ns::Value& v) { return v.asBool() ? 1 : 0; }

} // namespace

ns::Ref<SKDownloadsAndFilesViewController::Services> SKDownloadsAndFilesViewController::Services::shared() {
    return ns::Singleton<Services>::get();
}

void SKDownloadsAndFilesViewController::Services::setShared(ns::Ref<Services> services) {
    // A null argument puts a plain Services back, whose built-in defaults answer, instead of
    // leaving no object. The methods here call through shared() without a null check and depend on
    // that.
    ns::Singleton<Services>::set(services ? std::move(services) : ns::make<Services>());
}

SKDownloadsAndFilesViewController::SKDownloadsAndFilesViewController() {
    (void)registered;
    registerPaneKeys();
}

bool SKDownloadsAndFilesViewController::enable3gDownloadingEnabled() const {
    return MDSettings::instance()->enable3GDownload() != 0;
}

void SKDownloadsAndFilesViewController::didChangeEnable3gDownloadingSwitchWithValue(const ns::Value& value) {
    // The value is stored before the notification goes out, so an observer that reads the setting
    // in response sees the new state. The notification carries the pane's table view.
    SKPaneBindings::storeSwitch(&MDSettings::setEnable3GDownload, value.asBool());
    ns::NotificationCenter::defaultCenter().post(kEnable3GChanged, ns::Value(ns::Ref<ns::Object>(tableView())));
}

bool SKDownloadsAndFilesViewController::clearFinishedDownloadsEnabled() const {
    // Until the shell installs its own Services the default answers 1, so the switch shows on.
    return Services::shared()->clearFinishedDownloads() != 0;
}

void SKDownloadsAndFilesViewController::didChangeClearFinishedDownloadsSwitchWithValue(const ns::Value& value) {
    Services::shared()->setClearFinishedDownloads(flag(value));
}

bool SKDownloadsAndFilesViewController::autorenameEnabled() const {
    return MDSettings::instance()->autoRenameOnDownload() != 0;
}

void SKDownloadsAndFilesViewController::didChangeAutorenameSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setAutoRenameOnDownload, value.asBool());
    // Turning auto-rename on also clears the user's "don't show again" choice, so the notice can
    // appear once more. Turning it off leaves that choice as it was.
    if (value.asBool()) ns::UserDefaults::standardUserDefaults()->setInteger(0, kAutorenameDontShowAgain);
}

bool SKDownloadsAndFilesViewController::preventSleepModeEnabled() const {
    return MDSettings::instance()->disableSleepOnDownload() != 0;
}

void SKDownloadsAndFilesViewController::didChangePreventSleepModeSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setDisableSleepOnDownload, value.asBool());
    // Storing the setting alone would not affect the device now, so the idle timer manager is told
    // at once, in both directions.
    if (value.asBool())
        ZQIdleTimerManager::instance()->activateForDownloads();
    else
        ZQIdleTimerManager::instance()->deactivateForDownloads();
}

std::string SKDownloadsAndFilesViewController::simultaneousCount() const {
    // The row shows the number as plain text; with the default Services, which answers 5, that is
    // "5".
    return fmt::format("{}", Services::shared()->simultaneousCount());
}

void SKDownloadsAndFilesViewController::simultaneousDownloadsAction(const ns::Value& cell) {
    openPicker(ns::make<SKSimultaneousCountViewController>(), cell);
}

bool SKDownloadsAndFilesViewController::thumbnailsEnabled() const {
    return MDSettings::instance()->generateThumbnails() != 0;
}

void SKDownloadsAndFilesViewController::didChangeThumbnailsSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setGenerateThumbnails, value.asBool());
    // Posted after the setting is stored, so file lists that rebuild their items on it work with
    // the new thumbnail choice.
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS);
}

bool SKDownloadsAndFilesViewController::capitalizeEnabled() const {
    // Only the stored value 1 shows as on. With 2, or a value this pane never writes such as 0,
    // the switch shows off.
    return MDSettings::instance()->capitalizationType() == kCapitalizeWords;
}

void SKDownloadsAndFilesViewController::didChangeCapitalizeSwitchWithValue(const ns::Value& value) {
    auto settings = MDSettings::instance();
    // Two named values are written here instead of a 1 or 0 flag, so the handler sets and saves
    // the setting itself and doesn't go through storeSwitch.
    settings->setCapitalizationType(value.asBool() ? kCapitalizeWords : kCapitalizeSentences);
    settings->save();
}

std::string SKDownloadsAndFilesViewController::WriteTagsToFiles() const {
    return text("Write Tags to Files", "ZeltoMedia");
}

std::string SKDownloadsAndFilesViewController::WriteTagsToFilesFooter() const {
    return text("Tap this button in order to write tags (title, artist, cover art, etc) to all MP3 files", "ZeltoMedia");
}

ns::Value SKDownloadsAndFilesViewController::filesString() const {
    // The null is a real null value and not an empty string, so the reader can tell "no title"
    // from a blank one. While isWriteTagsToFiles() answers false, the result is the localized
    // "Files".
    if (isWriteTagsToFiles()) return ns::Value();
    return ns::Value(text("Files"));
}

void SKDownloadsAndFilesViewController::writeTagsAction(const ns::Value&) {
    auto t = [](const char* key) { return text(key, "ZeltoMedia"); };
    ZeltoMediaAlertView::showSingleAlertWithIdentifier(
        "WriteTagsToFiles", t("Write Tags to Files"), t("The process may take a while."),
        [](ZeltoMediaAlertView& alert, std::uint32_t index) {
            // The alert reports the tapped button as an unsigned index while the cancel index is
            // compared as an int, hence the cast. Cancel ends here and nothing is queued.
            if (int(index) == alert.cancelButtonIndex()) return;
            // The rewrite is queued on the main queue half a second after the tap. The block
            // captures nothing, so it still runs if the pane has been closed by then, and it uses
            // whichever Services is installed at that moment.
            ns::dispatch::after(0.5, ns::dispatch::mainQueue(), [] { Services::shared()->writeTagsToFile(); });
        },
        t("Cancel"), {t("OK")});
}
