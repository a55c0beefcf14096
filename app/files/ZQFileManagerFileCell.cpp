#include "files/ZQFileManagerFileCell.h"

#include <cstdio>

#include "core/settings/MDSettings.h"
#include "files/ZQFileTypes.h"
#include "foundation/DateFormatter.h"
#include "foundation/PathUtilities.h"
#include "foundation/Properties.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "uikit/Font.h"

namespace {
// Where the action picture is missing the button still needs room to be tapped.
constexpr ui::Float kFallbackButtonSide = 44;
} // namespace

ZQFileManagerFileCell::ZQFileManagerFileCell()
    : ZQFileManagerCell(ui::TableViewCellStyle::Subtitle, kReuseIdentifier) {}

ns::Ref<ZQFileManagerFileCell> ZQFileManagerFileCell::cellFromNib() {
    auto cell = ns::make<ZQFileManagerFileCell>();
    cell->initWithCoder();
    return cell;
}

void ZQFileManagerFileCell::registerNib() { registerNibNamed(kNibName, [] { return cellFromNib(); }); }

ns::Ref<ZQFileManagerFileCell> ZQFileManagerFileCell::self() {
    return std::static_pointer_cast<ZQFileManagerFileCell>(shared_from_this());
}

void ZQFileManagerFileCell::initWithCoder() {
    ZQFileManagerCell::initWithCoder();
    setAccessoryView(createAccessoryButtonForCell(self()));
    createIsPlayingIndicator();
    if (isUseAnimatedNowPlaying()) {
        textLabel()->setFont(ui::Font::systemFontOfSize(17));
        detailTextLabel()->setFont(ui::Font::systemFontOfSize(12));
    }
    // The date ends the line: when the now-playing mark takes its room the line
    // gets smaller rather than losing the time.
    detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
    detailTextLabel()->setMinimumScaleFactor(0.7);
}

ns::Ref<ui::Button> ZQFileManagerFileCell::createAccessoryButtonForCell(const ns::Ref<ZQFileManagerFileCell>& cell) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    auto image = ui::Image::imageNamed(kActionImage);
    button->setBackgroundImage(image);
    ui::Size size = image ? image->size() : ui::Size{kFallbackButtonSide, kFallbackButtonSide};
    button->setFrame(ui::Rect(0, 0, size.width, size.height));
    button->setTag(kActionButtonTag);
    ns::Weak<ZQFileManagerFileCell> weak = cell;
    button->addTarget(
        cell,
        [weak](ns::Object* sender) {
            auto c = weak.lock();
            auto b = sender ? std::dynamic_pointer_cast<ui::Button>(sender->shared_from_this()) : nullptr;
            if (c && b) c->onAccessoryButton(b);
        },
        ui::ControlEventTouchUpInside, kAccessorySelector);
    return button;
}

void ZQFileManagerFileCell::onAccessoryButton(const ns::Ref<ui::Button>& button) {
    auto target = owner();
    if (!target || !ns::Selectors::respondsTo(*target, kAccessorySelector)) return;
    ns::Selectors::perform(*target, kAccessorySelector, {ns::Value(button)});
}

void ZQFileManagerFileCell::setEditMode(bool editing) {
    ZQFileManagerCell::setEditMode(editing);
    if (editing) {
        setAccessoryType(ui::TableViewCellAccessoryType::None);
        setAccessoryView(nullptr);
        return;
    }
    setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
    // The cell's own button stays; anything else set from outside gives way to it.
    if (!accessoryView() || accessoryView()->tag() != kActionButtonTag)
        setAccessoryView(createAccessoryButtonForCell(self()));
}

std::string ZQFileManagerFileCell::detailTextForItem(ZeltoMediaItem& item) {
    char size[64];
    std::snprintf(size, sizeof size, "%.2f MB", double(item.size()) / 1024 / 1024);
    auto date = item.modificationDate();
    std::string when = date ? ns::DateFormatter::localizedStringFromDate(*date, ns::DateFormatterStyle::Short,
                                                                          ns::DateFormatterStyle::Short)
                            : std::string();
    // A file without a date ends with its size, not with an empty column.
    std::string text = when.empty() ? std::string(size) : std::string(size) + " / " + when;
    return item.isAudio() || item.isVideo() ? item.durationAsText() + " / " + text : text;
}

void ZQFileManagerFileCell::showPicture(ZeltoMediaItem& item) {
    auto thumb = thumbnailView();
    if ((item.isVideo() || item.isImage()) && MDSettings::instance()->generateThumbnails()) {
        ns::Bytes data = item.artworkThumb();
        // Thumbnail bytes that do not decode fall back to the icon.
        if (auto image = data.empty() ? nullptr : ui::Image::imageWithData(data)) {
            thumb->setContentMode(ui::ViewContentMode::ScaleAspectFill);
            thumb->setImage(image);
            return;
        }
    }
    thumb->setContentMode(ui::ViewContentMode::Center);
    thumb->setImage(ui::Image::imageNamed(ZQFileTypes::iconForFile(item.path())));
}

void ZQFileManagerFileCell::fillWithRecord(const ns::Value& record, bool editing) {
    auto item = recordValue(record, kItemKey).as<ZeltoMediaItem>();
    if (item) {
        showPicture(*item);
        textLabel()->setText(ns::strings::lastPathComponent(item->path()));
        detailTextLabel()->setText(detailTextForItem(*item));
    } else {
        thumbnailView()->setImage(nullptr);
        textLabel()->setText("");
        detailTextLabel()->setText("");
    }
    applyRowState(record, editing, item && item->isItemCurrentlyPlayed());
}
