#include "system/AssetsPickerController.h"

#include "foundation/Localized.h"
#include "system/PhotoAlbum.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Label.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TableViewCell.h"

namespace sys {

namespace {

constexpr const char* kReferenceURLKey = "UIImagePickerControllerReferenceURL";

class AssetList : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<PhotoAlbum::Asset> assets = PhotoAlbum::sharedAlbum()->assets();
    std::set<std::size_t> checked;
    ns::Weak<AssetsPickerController> picker;
    ns::Ref<ui::TableView> table;

    void loadView() override {
        auto frame = ui::Screen::mainScreen()->applicationFrame();
        table = ns::make<ui::TableView>(ui::Rect(0, 0, frame.width(), frame.height()), ui::TableViewStyle::Plain);
        table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        table->setDataSource(weakSelf<AssetList>());
        table->setDelegate(weakSelf<AssetList>());
        setView(table);
    }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(assets.size()); }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("asset");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "asset");
        auto row = static_cast<std::size_t>(ip.row());
        const auto& a = assets[row];
        auto slash = a.path.find_last_of('/');
        cell->textLabel()->setText(slash == std::string::npos ? a.path : a.path.substr(slash + 1));
        cell->setAccessoryType(checked.count(row) ? ui::TableViewCellAccessoryType::Checkmark
                                                  : ui::TableViewCellAccessoryType::None);
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override {
        if (auto p = picker.lock()) p->toggleAsset(static_cast<std::size_t>(ip.row()));
    }
};

} // namespace

AssetsPickerController::AssetsPickerController() : ui::NavigationController(ns::make<AssetList>()) {
    list_ = viewControllers().front();
}

void AssetsPickerController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    auto list = std::static_pointer_cast<AssetList>(list_);
    list->picker = weakSelf<AssetsPickerController>();
    list->setTitle(ns::localized("Photos", "Trovane"));
    auto weak = weakSelf<AssetsPickerController>();
    list->navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        ns::localized("Cancel", "Trovane"), ui::BarButtonItemStyle::Bordered, nullptr, [weak](ns::Object*) {
            if (auto p = weak.lock()) p->cancel();
        }));
    list->navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        ns::localized("Done", "Trovane"), ui::BarButtonItemStyle::Done, nullptr, [weak](ns::Object*) {
            if (auto p = weak.lock()) p->done();
        }));
}

void AssetsPickerController::toggleAsset(std::size_t index) {
    auto list = std::static_pointer_cast<AssetList>(list_);
    if (index >= list->assets.size()) return;
    if (!list->checked.erase(index)) list->checked.insert(index);
    if (list->table) list->table->reloadData();
}

void AssetsPickerController::done() {
    auto list = std::static_pointer_cast<AssetList>(list_);
    std::vector<ns::Value> picked;
    for (auto i : list->checked) picked.push_back(ns::Value::dict({{kReferenceURLKey, ns::Value(list->assets[i].URL)}}));
    finish(std::move(picked));
}

void AssetsPickerController::cancel() { finish(std::nullopt); }

void AssetsPickerController::finish(std::optional<std::vector<ns::Value>> assets) {
    auto keep = self<AssetsPickerController>();
    auto c = std::move(completion_);
    completion_ = nullptr;
    if (c) c(*this, std::move(assets));
}

} // namespace sys
