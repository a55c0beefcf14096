#pragma once
// Test doubles shared by the settings kit's tests.
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/Label.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"

namespace support {

// A settings object that keeps any key.
class DictionaryObject : public ns::Object {
public:
    ns::Value::Dictionary values;
    bool kvcGet(const std::string& key, ns::Value& out) const override {
        auto it = values.find(key);
        out = it == values.end() ? ns::Value() : it->second;
        return true;
    }
    bool kvcSet(const std::string& key, const ns::Value& v) override {
        values[key] = v;
        return true;
    }
};

// The titles of a table's rows as its cells show them, section by section.
inline std::vector<std::string> rowTitles(const ns::Ref<ui::TableView>& table) {
    std::vector<std::string> out;
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
            out.push_back(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(r, s))->textLabel()->text());
    return out;
}

} // namespace support
