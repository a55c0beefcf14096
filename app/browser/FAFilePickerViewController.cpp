#include "browser/FAFilePickerViewController.h"

#include <cstdio>
#include <filesystem>

#include "core/BPUtils.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"

FAFilePickerViewController::FAFilePickerViewController(std::string path)
    : ui::TableViewController(ui::TableViewStyle::Plain), path_(std::move(path)) {
    setTitle(ns::strings::lastPathComponent(path_));
}

ns::Ref<FAFilePickerViewController> FAFilePickerViewController::showWithPath(
    const std::string& path, const ns::Ref<ui::ViewController>& controller,
    const ns::Weak<FAFilePickerViewControllerDelegate>& delegate) {
    auto picker = ns::make<FAFilePickerViewController>(path);
    picker->setDelegate(delegate);
    if (controller) controller->presentViewController(ns::make<ui::NavigationController>(picker), true);
    return picker;
}

std::string FAFilePickerViewController::sizeText(std::uint64_t bytes) {
    char text[64];
    if (bytes < 1024) std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024ull * 1024) std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
    else if (bytes < 1024ull * 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MB", double(bytes / 1024) / 1024);
    else std::snprintf(text, sizeof text, "%.1f GB", double(bytes / (1024 * 1024)) / 1024);
    return text;
}

void FAFilePickerViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto weak = weakSelf<FAFilePickerViewController>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
            auto s = weak.lock();
            if (!s) return;
            if (auto nav = s->navigationControllerRef()) nav->dismissViewControllerAnimated(true);
        }));
}

void FAFilePickerViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    reloadEntries();
    tableView()->reloadData();
}

void FAFilePickerViewController::reloadEntries() {
    array_.clear();
    std::vector<std::string> files;
    for (auto& name : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(path_)) {
        const std::string full = ns::strings::appendingPathComponent(path_, name);
        if (!ns::FileManager::defaultManager().fileExistsAtPath(full)) continue;
        // Folders go to the front one by one, so they come in reverse order.
        if (BPUtils::pathIsFolder(full)) array_.insert(array_.begin(), name);
        else files.push_back(name);
    }
    array_.insert(array_.end(), files.begin(), files.end());
}

std::string FAFilePickerViewController::pathOf(std::size_t row) const {
    return row < array_.size() ? ns::strings::appendingPathComponent(path_, array_[row]) : std::string();
}

ns::Ref<ui::TableViewCell> FAFilePickerViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                              const ns::IndexPath& ip) {
    static const std::string kIdentifier = "FAFilePickerCell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kIdentifier);
    const auto row = std::size_t(ip.row());
    const std::string full = pathOf(row);
    cell->textLabel()->setText(row < array_.size() ? array_[row] : std::string());
    if (BPUtils::pathIsFolder(full)) {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->detailTextLabel()->setText("");
    } else {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        std::error_code ec;
        auto size = std::filesystem::file_size(full, ec);
        cell->detailTextLabel()->setText(sizeText(ec ? 0 : size));
    }
    return cell;
}

void FAFilePickerViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    const std::string full = pathOf(std::size_t(ip.row()));
    if (full.empty()) return;
    auto nav = navigationControllerRef();
    if (BPUtils::pathIsFolder(full)) {
        auto picker = ns::make<FAFilePickerViewController>(full);
        picker->setDelegate(delegate_);
        if (nav) nav->pushViewController(picker, true);
        return;
    }
    if (auto d = delegate_.lock()) d->FADidSelectFileAtPath(full);
    if (nav) nav->dismissViewControllerAnimated(true);
}
