#include "bookmarks/LoginCell.h"

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Label.h"

LoginCell::LoginCell(std::string reuseIdentifier) : LoginCell(std::move(reuseIdentifier), "Name") {
    textField()->setKeyboardType(ui::KeyboardType::EmailAddress);
    textField()->setReturnKeyType(ui::ReturnKeyType::Next);
}

LoginCell::LoginCell(std::string reuseIdentifier, const std::string& label)
    : HostCell(ui::TableViewCellStyle::Value2, std::move(reuseIdentifier)) {
    textLabel()->setText(ns::localized(label, "BPBrowser"));
    indentField(BPUtils::isIOS7AndLater() ? 100 : 74);
}
