#pragma once
// Shared pieces of the shell tests.
#include "foundation/Object.h"
#include "uikit/TableView.h"

namespace shelltest {

// One launch of the product as the process entry makes it, after a previous
// process (fresh singletons, same container).
void launch();

// A data source of no rows that counts how often a table asked for them.
struct CountingSource : ns::Object, ui::TableViewDataSource {
    int numberOfRowsInSection(ui::TableView&, int) override {
        ++asked;
        return 0;
    }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return nullptr; }
    int asked = 0;
};

} // namespace shelltest
