#include "bookmarks/ChangeTitleViewController.h"

#include "core/BPUtils.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"

ChangeTitleViewController::ChangeTitleViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {}

ns::Ref<ChangeTitleViewController> ChangeTitleViewController::initWithName(const std::optional<std::string>& name) {
    auto vc = ns::make<ChangeTitleViewController>();
    vc->setTitle(ns::localized("Edit Title", "BPBrowser"));
    vc->name_ = name.value_or("");
    return vc;
}

ns::Ref<ChangeTitleViewController> ChangeTitleViewController::initWithUrl(const std::optional<std::string>& url) {
    auto vc = ns::make<ChangeTitleViewController>();
    vc->setTitle(ns::localized("Edit Address", "BPBrowser"));
    vc->url_ = url.value_or("");
    return vc;
}

const ns::Ref<TextCell>& ChangeTitleViewController::cell() {
    if (cell_) return cell_;
    cell_ = ns::make<TextCell>(ui::TableViewCellStyle::Default, "TextCell");
    auto& field = cell_->textField();
    field->setDelegate(weakSelf<ChangeTitleViewController>());
    if (BPUtils::isIOS7AndLater()) {
        ui::Rect f = field->frame();
        const ui::Float right = f.origin.x + f.size.width;
        f.origin.x = tableView()->separatorInset().left;
        f.size.width = right - f.origin.x;
        field->setFrame(f);
    }
    if (name_) {
        field->setText(*name_);
        field->setAutocapitalizationType(ui::TextAutocapitalizationType::Words);
    } else {
        field->setText(url_.value_or(""));
        field->setKeyboardType(ui::KeyboardType::URL);
        field->setPlaceholder(ns::localized("Address", "BPBrowser"));
    }
    return cell_;
}

ns::Ref<ui::TableViewCell> ChangeTitleViewController::cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) {
    auto& c = cell();
    c->textField()->becomeFirstResponder();
    return c;
}

bool ChangeTitleViewController::textFieldShouldReturn(ui::TextField&) {
    if (auto nav = navigationControllerRef()) nav->popViewControllerAnimated(true);
    return true;
}

void ChangeTitleViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    cell()->textField()->becomeFirstResponder();
}

void ChangeTitleViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    const std::string text = cell()->textField()->text();
    const bool isName = name_.has_value();
    auto delegate = delegate_;
    ns::dispatch::async(ns::dispatch::mainQueue(), [delegate, text, isName] {
        auto d = delegate.lock();
        if (!d) return;
        if (isName) d->newName(text);
        else d->newUrl(text);
    });
}
