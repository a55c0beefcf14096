#include "playerscreen/ZeltoMediaEqualizerViewController.h"

#include <algorithm>
#include <atomic>

#include "core/BPUtils.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "uikit/Application.h"
#include "uikit/Device.h"

namespace {
std::atomic<int> liveScreens{0};
} // namespace

ns::Ref<ZeltoMediaEqualizerViewController> ZeltoMediaEqualizerViewController::initWithMediaPlayerController(
    const ns::Ref<ZeltoMediaPlayerController>& c) {
    if (!c) return nullptr;
    auto vc = ns::make<ZeltoMediaEqualizerViewController>(c);
    if (ui::Device::currentDevice()->isPad()) {
        ns::Weak<ZeltoMediaEqualizerViewController> weak = vc;
        vc->tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
            ui::ApplicationWillResignActiveNotification, ns::Value(), [weak](const ns::Notification&) {
                if (auto s = weak.lock()) s->hideController();
            }));
    }
    return vc;
}

ZeltoMediaEqualizerViewController::ZeltoMediaEqualizerViewController(ns::Ref<ZeltoMediaPlayerController> c)
    : player_(std::move(c)) {
    readPlayer();
    ++liveScreens;
}

ZeltoMediaEqualizerViewController::~ZeltoMediaEqualizerViewController() {
    --liveScreens;
    if (deleteAction_) {
        auto a = std::move(deleteAction_);
        a();
    }
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
}

bool ZeltoMediaEqualizerViewController::isVisible() { return liveScreens > 0; }

void ZeltoMediaEqualizerViewController::readPlayer() {
    auto& low = player_->lowLevelPlayer();
    if (low && low->responds(ZeltoMediaLowPlayerOptional::equalizerPresets)) {
        playerClass_ = low->className();
        presets_ = low->equalizerPresets();
        presetIndex_ = low->currentEqualizerPreset();
    } else {
        playerClass_.clear();
        presets_.clear();
        presetIndex_ = 0;
    }
}

void ZeltoMediaEqualizerViewController::loadView() {
    auto v = ns::make<ui::View>(ui::Rect(0, 0, 320, 460));
    navigationBar_ = ns::make<ui::NavigationBar>();
    navigationBar_->setFrame(ui::Rect(0, 0, 320, 44));
    navigationBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    navigationItem_ = ns::make<ui::NavigationItem>();
    ns::Weak<ZeltoMediaEqualizerViewController> weak = self<ZeltoMediaEqualizerViewController>();
    navigationItem_->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object* sender) {
        if (auto s = weak.lock()) s->actionDone(sender);
    }));
    navigationBar_->pushNavigationItem(navigationItem_);
    tableView_ = ns::make<ui::TableView>(ui::Rect(0, 44, 320, 416), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(ns::Weak<ui::TableViewDataSource>(self<ZeltoMediaEqualizerViewController>()));
    tableView_->setDelegate(ns::Weak<ui::TableViewDelegate>(self<ZeltoMediaEqualizerViewController>()));
    v->addSubview(tableView_);
    v->addSubview(navigationBar_);
    setView(v);
}

void ZeltoMediaEqualizerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (BPUtils::isIOS7AndLater()) {
        ui::Rect sb = ui::Application::sharedApplication()->statusBarFrame();
        ui::Float s = std::min(sb.width(), sb.height());
        ui::Rect n = navigationBar_->frame();
        navigationBar_->setFrame(ui::Rect(n.x(), n.y(), n.width(), n.height() + s));
        ui::Rect t = tableView_->frame();
        tableView_->setFrame(ui::Rect(t.x(), t.y() + s, t.width(), t.height() - s));
    }
    tableView_->reloadData();
    navigationItem_->setTitle(ZeltoMediaLocalized("Equalizer"));
    if (presetIndex_ < presets_.size())
        tableView_->scrollToRowAtIndexPath(ns::IndexPath::indexPathForRow(int(presetIndex_), 0), ui::TableViewScrollPosition::Middle,
                                           false);
}

void ZeltoMediaEqualizerViewController::dismiss(bool animated) {
    if (auto p = popover_.lock()) {
        popover_.reset();
        p->dismissPopoverAnimated(animated);
        if (auto release = std::move(releasePopover_)) release();
        return;
    }
    dismissViewControllerAnimated(animated);
}

void ZeltoMediaEqualizerViewController::actionDone(ns::Object*) { dismiss(true); }

void ZeltoMediaEqualizerViewController::hideController() { dismiss(false); }

int ZeltoMediaEqualizerViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? int(presets_.size()) : 0;
}

ns::Ref<ui::TableViewCell> ZeltoMediaEqualizerViewController::cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    auto cell = tv.dequeueReusableCellWithIdentifier("cell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    unsigned row = unsigned(ip.row());
    cell->textLabel()->setText(row < presets_.size() ? presets_[row] : std::string());
    cell->setAccessoryType(row == presetIndex_ ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    return cell;
}

void ZeltoMediaEqualizerViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    player_->setEqualizerPresetIndex(unsigned(ip.row()), playerClass_);
    readPlayer();
    tv.reloadData();
}
