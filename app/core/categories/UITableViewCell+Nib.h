#pragma once
// Table cells from "interface files". There are none on this platform: a nib
// name is registered with a factory that makes its top-level objects, and
// cellWithNibName picks the first of them of the wanted class with the wanted
// reuse identifier.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "uikit/TableViewCell.h"

class UITableViewCellNib {
public:
    using Factory = std::function<std::vector<ns::Ref<ns::Object>>()>;

    // Registers (or replaces) what loading the nib gives.
    static void registerNib(const std::string& nibName, Factory factory);
    static bool hasNib(const std::string& nibName);

    // The first top-level object of the nib that is a T (or subclass) whose reuse
    // identifier equals reuseIdentifier; null when none or when the nib is unknown.
    // The bundle is accepted for the platform's signature (null: the main bundle).
    template <class T = ui::TableViewCell>
    static ns::Ref<T> cellWithNibName(const std::string& nibName, const ns::Ref<ns::Bundle>& bundle,
                                      const std::string& reuseIdentifier) {
        for (auto& o : load(nibName, bundle))
            if (auto cell = std::dynamic_pointer_cast<T>(o); cell && cell->reuseIdentifier() == reuseIdentifier)
                return cell;
        return nullptr;
    }

private:
    static std::vector<ns::Ref<ns::Object>> load(const std::string& nibName, const ns::Ref<ns::Bundle>& bundle);
};
