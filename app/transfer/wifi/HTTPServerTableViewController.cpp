/*
 * Runs the Wi-Fi transfer screen: a switch that starts and stops the shared HTTPServer, and a row
 * with the address to type. Turning the switch on configures and starts the server, then has the
 * device's addresses looked up on another thread; the answer arrives as a notification, from which
 * the shown text is made and kept in httpAddress_. The rows are rebuilt from the server's state
 * and that text at each reload. lock_ keeps the switch handler and the address handler from
 * running at the same time. Leaving the screen stops the server.
 */
#include "transfer/wifi/HTTPServerTableViewController.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "core/DReachability.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "foundation/Thread.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/HTTPServerCells.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/localhostAddresses.h"

namespace {

constexpr const char* kServerName = "NuvalkPro";
constexpr std::uint16_t kPort = 8080;

std::string text(const std::string& key) { return ns::localized(key, "Trovane"); }

// Fills in the first "%@" only; a translation without one comes back unchanged.
std::string replaced(std::string format, const std::string& value) {
    auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

} // namespace

HTTPServerTableViewController::HTTPServerTableViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {
    setTitle(text("Wi-Fi Transfer"));
}

HTTPServerTableViewController::~HTTPServerTableViewController() {
    // Uses peek and a null check, since instance() would create a server only to stop it.
    if (auto server = ns::Singleton<HTTPServer>::peek()) server->stop();
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void HTTPServerTableViewController::registerScreen() {
    SKViewController::registerScreenClass("HTTPServerTableViewController",
                                          [] { return ns::make<HTTPServerTableViewController>(); });
}

// Prefers "en0", then "en1". Otherwise, of "lo", "eth0" and "wlan0", it picks "wlan0" wherever it
// stands in the list, and "eth0" if there is no wireless one. An empty name means that nothing
// usable was found.
std::string HTTPServerTableViewController::shownInterface(const ns::Value& addresses) {
    if (!addresses.isDict()) return "";
    for (const char* name : {"en0", "en1"})
        if (addresses[name].isString()) return name;
    // Elsewhere interfaces have other names: take a wireless one, else any but loopback.
    std::string wired;
    for (auto& [name, value] : addresses.asDict()) {
        if (name == "www" || name == "lo" || !value.isString() || value.asString().rfind("127.", 0) == 0) continue;
        if (name.rfind("wl", 0) == 0) return name;
        if (wired.empty()) wired = name;
    }
    return wired;
}

std::string HTTPServerTableViewController::noConnectionText() const { return text("Wifi: No Connection!") + "\n"; }

void HTTPServerTableViewController::configureServerOnce() {
    auto server = HTTPServer::instance();
    // The document root doubles as the mark of a configured server, so a second call changes
    // nothing, while a new shared instance made after destroy() is set up again.
    if (!server->documentRoot().empty()) return;
    server->setType("_http._tcp.");
    server->setPort(kPort);
    server->setConnectionClass<MyHTTPConnection>();
    server->setDocumentRoot(BPUtils::documentsFolder());
    server->setName(kServerName);
    std::string title = replaced(text("Files From %@"), kServerName);
    server->setBrsTitle(title);
    server->setHeaderTitle(title);
    server->setHeaderText(replaced(text("The following files are hosted live from the %@ Documents folder"), kServerName));
    server->setBrsIconFilePath(ns::Bundle::mainBundle()->pathForResource("app_icon_72", "png", "images"));
}

void HTTPServerTableViewController::startListing() {
    auto& center = ns::NotificationCenter::defaultCenter();
    // Drops the earlier registration, or each further start would make the handler run once more
    // per answer.
    if (resolvedToken_) center.removeObserver(resolvedToken_);
    ns::Weak<HTTPServerTableViewController> weak = self<HTTPServerTableViewController>();
    // The leading "::" picks the notification's name over the method of the same name. The
    // observer is registered before the thread starts, so that even a quick answer finds it, and
    // the weak link keeps the registration from holding the screen alive.
    resolvedToken_ = center.addObserver(weak, ::LocalhostAdressesResolved, ns::Value(), [weak](const ns::Notification& n) {
        if (auto s = weak.lock()) s->LocalhostAdressesResolved(n);
    });
    ns::Thread::detachNewThreadWithBlock([] { localhostAddresses::list(); });
}

// Takes no lock itself: onOffPressed and LocalhostAdressesResolved already hold lock_ when they
// call it. Resetting httpAddress_ blanks the address row at the next reload, which is left to the
// caller.
void HTTPServerTableViewController::stopServer() {
    if (auto server = ns::Singleton<HTTPServer>::peek()) server->stop();
    httpAddress_.reset();
}

void HTTPServerTableViewController::reload() {
    if (isViewLoaded()) tableView()->reloadData();
}

void HTTPServerTableViewController::onOffPressed(ui::Switch& sender) {
    std::lock_guard l(lock_);
    auto server = HTTPServer::instance();
    bool on = sender.isOn();
    // Nothing to do when the server is already in the state asked for.
    if (on == server->serverIsRun()) return;
    if (on) {
        configureServerOnce();
        ns::Error error;
        // After a failed start the error text takes the place of the address, and the reload below
        // sets the switch back to off, because the row follows serverIsRun(). Turning it on again
        // then makes a new attempt.
        startFailed_ = !server->start(&error);
        if (startFailed_) {
            ns::log("Wi-Fi transfer: cannot start the server: {}", error.description());
            httpAddress_ = error.localizedDescription();
        }
        startListing();
    } else {
        startFailed_ = false;
        stopServer();
    }
    reload();
}

void HTTPServerTableViewController::LocalhostAdressesResolved(const ns::Notification& n) {
    std::lock_guard l(lock_);
    addresses_ = n.object;
    auto server = HTTPServer::instance();
    // An off server has no address to show: the row stays empty.
    std::optional<std::string> shown;
    if (server->serverIsRun()) {
        std::string name = shownInterface(addresses_);
        std::string address = name.empty() ? "" : addresses_[name].asString();
        // The index page's links use this host, so it follows each answer, even to "" when no
        // interface fits.
        setHTTPServerLinkHost(address);
        // Uses the port the server really listens on.
        shown = address.empty() ? noConnectionText() : "http://" + address + ":" + std::to_string(server->port()) + "\n";
    }
    // The on/off row as it shows now (none when it is scrolled away or not loaded).
    ns::Ref<HTTPServerOnOffCell> onOffRow;
    if (isViewLoaded()) {
        auto rows = tableView()->indexPathsForVisibleRows();
        auto first = ns::IndexPath::indexPathForRow(0, 0);
        if (std::find(rows.begin(), rows.end(), first) != rows.end())
            onOffRow = std::dynamic_pointer_cast<HTTPServerOnOffCell>(tableView()->cellForRowAtIndexPath(first));
    }
    // A server that could not listen keeps saying why until the switch is turned again.
    bool keepError = startFailed_ && !server->serverIsRun();
    if (!keepError) {
        // The switch may have been turned off while the lookup ran. Stopping here clears the
        // address, so a late answer cannot put one beside a switch that is off. Without a visible
        // row there is no switch to ask, and the answer is taken.
        if (onOffRow && !onOffRow->onOff()->isOn()) stopServer();
        else httpAddress_ = shown;
    }
    reload();
}

void HTTPServerTableViewController::transferUploadComplete(const ns::Notification& n) {
    std::string path = n.userInfo[WIFI_TRANSFER_FILE_PATH].asString();
    if (path.empty()) return;
    // Adds the uploaded file to the library at once; without a library the file just stays on
    // disk.
    if (auto engine = ZeltoMediaEngine::sharedEngine()) engine->addItemAtPath(path);
}

void HTTPServerTableViewController::didChangeReachability(const ns::Notification&) {
    ns::Weak<HTTPServerTableViewController> weak = self<HTTPServerTableViewController>();
    // The reload is passed to the main queue, and the screen may be gone by the time it runs,
    // hence the weak link. Reloading is enough: the address row asks isWIFI() anew each time it is
    // built, and httpAddress_ keeps its text for when Wi-Fi returns.
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        auto s = weak.lock();
        if (s && s->httpAddress_ && !s->httpAddress_->empty()) s->reload();
    });
}

void HTTPServerTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The shared server may already be running when this screen is made; its address is not known
    // here yet, so it is looked up.
    if (auto server = ns::Singleton<HTTPServer>::peek(); server && server->serverIsRun()) startListing();
}

void HTTPServerTableViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    auto& center = ns::NotificationCenter::defaultCenter();
    center.post(WIFI_TRANSFER_DID_START);
    ns::Weak<HTTPServerTableViewController> weak = self<HTTPServerTableViewController>();
    if (uploadToken_) center.removeObserver(uploadToken_);
    uploadToken_ = center.addObserver(weak, WIFI_TRANSFER_UPLOAD_COMPLETE, ns::Value(), [weak](const ns::Notification& n) {
        if (auto s = weak.lock()) s->transferUploadComplete(n);
    });
    // This registration is not ended in viewWillDisappear, so without the removal each further
    // appearance would add another.
    if (reachabilityToken_) center.removeObserver(reachabilityToken_);
    reachabilityToken_ =
        center.addObserver(weak, REACHABILITYWIFICHANGEDNOTIFICATION, ns::Value(), [weak](const ns::Notification& n) {
            if (auto s = weak.lock()) s->didChangeReachability(n);
        });
    DReachability::instance();
}

void HTTPServerTableViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    reload();
}

void HTTPServerTableViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    // Stopped before the notification below, so its observers find the server already off.
    stopServer();
    auto& center = ns::NotificationCenter::defaultCenter();
    center.post(WIFI_TRANSFER_DID_DINISH);
    if (uploadToken_) center.removeObserver(uploadToken_);
    // 0 stands for "not registered", which the check in viewWillAppear relies on.
    uploadToken_ = 0;
}

unsigned HTTPServerTableViewController::supportedInterfaceOrientations() { return ui::InterfaceOrientationMaskAll; }

std::optional<std::string> HTTPServerTableViewController::titleForFooterInSection(ui::TableView&, int) {
    return text("Wifi http transfer will be turned off automatically if you leave this screen.");
}

ui::Float HTTPServerTableViewController::heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    // HTTPServerAddressCell needs the 100: its second label begins 50 down and takes what is left.
    return ip.row() == 0 ? 44 : 100;
}

ns::Ref<ui::TableViewCell> HTTPServerTableViewController::cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    ui::Float left = tv.separatorInset().left;
    if (ip.row() == 0) {
        auto cell = std::dynamic_pointer_cast<HTTPServerOnOffCell>(tv.dequeueReusableCellWithIdentifier("onoffcell"));
        // The handler is attached only to a new cell. A reused one still has it, and adding it
        // again would call onOffPressed several times for one turn of the switch.
        if (!cell) {
            cell = ns::make<HTTPServerOnOffCell>("onoffcell");
            // The table holds the cell and this screen holds the table, so a strong link in the
            // handler would close a cycle.
            ns::Weak<HTTPServerTableViewController> weak = self<HTTPServerTableViewController>();
            cell->onOff()->addTarget(
                self<HTTPServerTableViewController>(),
                [weak](ns::Object* sender) {
                    auto s = weak.lock();
                    if (auto* onOff = dynamic_cast<ui::Switch*>(sender); s && onOff) s->onOffPressed(*onOff);
                },
                ui::ControlEventValueChanged, "onOffPressed:");
        }
        cell->setLabelLeft(left);
        cell->label()->setText(text("Status"));
        auto server = ns::Singleton<HTTPServer>::peek();
        // Set from the server and not from the last touch, so a failed start shows as off.
        cell->onOff()->setOn(server && server->serverIsRun());
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<HTTPServerAddressCell>(tv.dequeueReusableCellWithIdentifier("addresscell"));
    if (!cell) cell = ns::make<HTTPServerAddressCell>("addresscell");
    cell->setLabelLeft(left);
    cell->label()->setText(text("Type the following address in your computer's web browser:"));
    std::string shown;
    // Without a stored text the row stays blank. Off Wi-Fi, the "no connection" text covers
    // whatever is stored, an error included, without changing it.
    if (httpAddress_) shown = DReachability::instance()->isWIFI() ? *httpAddress_ : noConnectionText();
    cell->addressLabel()->setText(shown);
    return cell;
}
