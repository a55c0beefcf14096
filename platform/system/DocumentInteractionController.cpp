/*
 * Shows a menu of the applications that take one file, hands the file to the one picked and
 * records what was sent. present() takes the choices once into shown_, and both the table rows and
 * chooseApplication() work from that snapshot. A tapped row comes back by application name through
 * a weak owner; chooseApplication() then launches, records, dismisses and tells the delegate.
 * presented_ gates this: choosing or dismissing while no menu is up does nothing.
 */
#include "system/DocumentInteractionController.h"

#include <algorithm>
#include <mutex>

#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "system/DesktopApps.h"
#include "system/LowerCaseExtension.h"
#include "system/SystemScreens.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"

namespace sys {

namespace {
// Shared by all controllers in the process; both lists are read and written under the mutex.
struct DocState {
    std::mutex mutex;
    std::vector<DocumentInteractionController::Application> apps;
    std::vector<DocumentInteractionController::Sending> sent;
};
ns::Ref<DocState> docState() { return ns::Singleton<DocState>::get([] { return ns::make<DocState>(); }); }

// The menu: one row per application (icon and name), Cancel in the bar.
class OpenInList : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // A copy of the controller's shown_, so row numbers stay valid whatever the controller does
    // while the table is up.
    std::vector<DocumentInteractionController::Choice> choices;
    // Weak, because the controller's menu_ leads to this list and a strong reference back would
    // keep both alive.
    ns::Weak<DocumentInteractionController> owner;

    void loadView() override {
        auto frame = ui::Screen::mainScreen()->applicationFrame();
        auto table = ns::make<ui::TableView>(ui::Rect(0, 0, frame.width(), frame.height()), ui::TableViewStyle::Plain);
        table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        table->setDataSource(weakSelf<OpenInList>());
        table->setDelegate(weakSelf<OpenInList>());
        setView(table);
    }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(choices.size()); }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("app");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "app");
        const auto& c = choices[static_cast<std::size_t>(ip.row())];
        cell->textLabel()->setText(c.name);
        // An empty path and an image that does not load both end at the fallback icon below.
        auto icon = c.iconPath.empty() ? nullptr : ui::Image::imageWithContentsOfFile(c.iconPath);
        cell->imageView()->setImage(icon ? icon : ui::Image::imageNamed("filetype_unknown"));
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) override {
        t.deselectRowAtIndexPath(ip, true);
        auto row = static_cast<std::size_t>(ip.row());
        if (row >= choices.size()) return;
        // A copy, because choosing dismisses the menu and may let go of this list before the call
        // returns.
        std::string name = choices[row].name;
        if (auto o = owner.lock()) o->chooseApplication(name);
    }
};

} // namespace

ns::Ref<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(const std::string& path) {
    return ns::make<DocumentInteractionController>(path);
}

DocumentInteractionController::DocumentInteractionController(std::string path) : path_(std::move(path)) {}

void DocumentInteractionController::setInstalledApplications(std::vector<Application> apps) {
    auto s = docState();
    std::lock_guard l(s->mutex);
    s->apps = std::move(apps);
}

std::vector<DocumentInteractionController::Sending> DocumentInteractionController::sentFiles() {
    auto s = docState();
    std::lock_guard l(s->mutex);
    return s->sent;
}

// "/music/song.mp3" gives "song.mp3"; a path without a slash is returned whole.
std::string DocumentInteractionController::name() const {
    if (!name_.empty()) return name_;
    auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::vector<DocumentInteractionController::Choice> DocumentInteractionController::choices() const {
    std::vector<Choice> out;
    {
        auto s = docState();
        std::lock_guard l(s->mutex);
        if (!s->apps.empty()) {
            // Compared exactly with the listed extensions, hence their lower-case rule. A file
            // without an extension matches "*" alone.
            std::string ext = lowerCaseExtension(path_);
            for (const auto& a : s->apps)
                for (const auto& e : a.extensions)
                    if (e == "*" || (!ext.empty() && e == ext)) {
                        out.push_back({"", a.name, ""});
                        break;
                    }
            return out;
        }
    }
    // Reached after the lock is released, so the registry is not searched while other threads wait
    // for the state.
    for (auto& a : DesktopApps::appsForFile(path_)) out.push_back({a.id, a.name, a.iconPath});
    return out;
}

std::vector<std::string> DocumentInteractionController::applicationsForFile() const {
    std::vector<std::string> out;
    for (auto& c : choices()) out.push_back(c.name);
    return out;
}

bool DocumentInteractionController::present() {
    shown_ = choices();
    if (shown_.empty()) return false;
    // Keeps the controller alive through the delegate call, which may drop the last outside
    // reference.
    auto keep = self<DocumentInteractionController>();
    if (auto d = delegate_.lock()) d->documentInteractionControllerWillPresentOpenInMenu(*this);
    presented_ = true;
    auto list = ns::make<OpenInList>();
    list->choices = shown_;
    list->owner = weakSelf<DocumentInteractionController>();
    list->setTitle(ns::localized("Open in...", "Trovane"));
    // Weak for the same reason as the list's owner: the button belongs to the menu that this
    // controller holds.
    auto weak = weakSelf<DocumentInteractionController>();
    list->navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        ns::localized("Cancel", "Trovane"), ui::BarButtonItemStyle::Bordered, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->dismissMenuAnimated(true);
        }));
    auto nav = ns::make<ui::NavigationController>(list);
    // When no screen can be shown menu_ stays null, yet presented_ is true, so chooseApplication()
    // works without a window.
    if (presentSystemScreen(nav)) menu_ = nav;
    return true;
}

bool DocumentInteractionController::presentOpenInMenuFromBarButtonItem(bool) {
    // A menu already up is taken down first, so the delegate hears of its dismissal before the
    // next presentation, even if that one then finds no applications.
    if (presented_) dismissMenuAnimated(false);
    return present();
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const ui::Rect& rect, const ui::View&, bool animated) {
    if (!presentOpenInMenuFromBarButtonItem(animated)) return false;
    fromRect_ = rect;
    return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool) {
    if (!presented_) return;
    // Cleared before anything else is called, so a dismissal from within the delegate returns at
    // once and is not reported twice.
    presented_ = false;
    auto keep = self<DocumentInteractionController>();
    // Taken out of the member first: menuController() is already null when the delegate is told.
    auto menu = std::move(menu_);
    menu_ = nullptr;
    dismissSystemScreen(menu);
    if (auto d = delegate_.lock()) d->documentInteractionControllerDidDismissOpenInMenu(*this);
}

bool DocumentInteractionController::chooseApplication(const std::string& application) {
    if (!presented_) return false;
    auto it = std::find_if(shown_.begin(), shown_.end(), [&](const Choice& c) { return c.name == application; });
    if (it == shown_.end()) return false;
    // A copy, because the delegate called next may present again and replace shown_, leaving the
    // iterator dangling.
    Choice choice = *it;
    auto keep = self<DocumentInteractionController>();
    // The platform's order: sending begins, the menu goes, sending ends.
    if (auto d = delegate_.lock()) d->willBeginSendingToApplication(*this, application);
    std::string why;
    bool sent = choice.id.empty() || DesktopApps::launchFile(choice.id, path_, &why);
    if (sent) {
        // The lock ends with this block, before the dismissal and the delegate run code that may
        // ask for sentFiles().
        auto s = docState();
        std::lock_guard l(s->mutex);
        s->sent.push_back({path_, application});
    } else {
        ns::log("Open in {}: {}", application, why);
    }
    dismissMenuAnimated(true);
    // Called after a failed launch as well; the failure shows in the return value and the log.
    if (auto d = delegate_.lock()) d->didEndSendingToApplication(*this, application);
    return sent;
}

} // namespace sys
