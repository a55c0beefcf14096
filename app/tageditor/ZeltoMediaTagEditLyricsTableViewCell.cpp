/*
 * Wraps a multi-line text view in a table cell and makes the cell that view's delegate. Set-up has
 * two steps: the constructor makes the view, then create() adds what needs a weak reference to the
 * finished cell. The editing callbacks change the view's height by 50 points, while
 * layoutSubviews() sets the whole frame again from the content view's bounds.
 */
#include "tageditor/ZeltoMediaTagEditLyricsTableViewCell.h"

#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Label.h"
#include "uikit/Toolbar.h"

ZeltoMediaTagEditLyricsTableViewCell::ZeltoMediaTagEditLyricsTableViewCell(ui::TableViewCellStyle style,
                                                                           std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    textView_ = ns::make<ui::TextView>(ui::Rect());
    textView_->setBackgroundColor(ui::Color::clearColor());
    auto font = textLabel()->font();
    textView_->setFont(font ? font->fontWithSize(15) : ui::Font::systemFontOfSize(15));
    contentView()->addSubview(textView_);
}

// A cell built with the constructor alone has neither the delegate nor the Done bar.
ns::Ref<ZeltoMediaTagEditLyricsTableViewCell> ZeltoMediaTagEditLyricsTableViewCell::create(
    ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto cell = ns::make<ZeltoMediaTagEditLyricsTableViewCell>(style, reuseIdentifier);
    auto weak = cell->weakSelf<ZeltoMediaTagEditLyricsTableViewCell>();
    cell->textView_->setDelegate(weak);
    auto bar = ns::make<ui::Toolbar>(ui::Rect(0, 0, 320, 44));
    bar->setBarStyle(ui::BarStyle::BlackTranslucent);
    // The weak capture keeps the button from owning the cell, and a tap after the cell is gone
    // does nothing.
    auto done = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
        if (auto c = weak.lock()) c->hideKeyBoard();
    });
    // The flexible space comes first and pushes Done to the right edge.
    bar->setItems({ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace), done});
    cell->textView_->setInputAccessoryView(bar);
    return cell;
}

void ZeltoMediaTagEditLyricsTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    auto b = contentView()->bounds();
    // Leaves 10 points on each side, so a 320 by 200 content view gives a 300 by 180 text view.
    textView_->setFrame(ui::Rect(10, 10, b.width() - 20, b.height() - 20));
}

bool ZeltoMediaTagEditLyricsTableViewCell::textViewShouldEndEditing(ui::TextView&) { return true; }

void ZeltoMediaTagEditLyricsTableViewCell::hideKeyBoard() { textView_->resignFirstResponder(); }

// The origin stays put and the bottom edge moves up: a height of 180 becomes 130.
void ZeltoMediaTagEditLyricsTableViewCell::textViewDidBeginEditing(ui::TextView& view) {
    auto f = view.frame();
    ui::View::animateWithDuration(0.3, [&view, f] {
        view.setFrame(ui::Rect(f.origin.x, f.origin.y, f.size.width, f.size.height - 50));
    });
}

void ZeltoMediaTagEditLyricsTableViewCell::textViewDidEndEditing(ui::TextView& view) {
    auto f = view.frame();
    ui::View::animateWithDuration(0.3, [&view, f] {
        view.setFrame(ui::Rect(f.origin.x, f.origin.y, f.size.width, f.size.height + 50));
    });
}
