#pragma once
// The history screen inside the bookmarks navigator: the current user's history
// by day as it was when the screen was made; a row opens its address in the
// browser, "Clear" empties the browsing and search history after confirmation.
#include <functional>

#include "foundation/Object.h"
#include "uikit/ActionSheet.h"
#include "uikit/BarButtonItem.h"
#include "uikit/TableViewController.h"

class HistoryFolder;

class HistoryViewController : public ui::TableViewController, public ui::ActionSheetDelegate {
public:
    HistoryViewController();

    // The browser's search history is cleared through this, installed at start-up
    // (the browser owns that store).
    static void setSearchHistoryClearer(std::function<void()> clearer);

    const ns::Ref<HistoryFolder>& node() const { return node_; }
    // Made when the view loads.
    const ns::Ref<ui::BarButtonItem>& closeButton() const { return closeItem_; }
    const ns::Ref<ui::BarButtonItem>& clearButton() const { return clearItem_; }

    // "Done": closes the whole bookmarks navigator.
    void close();
    // "Clear": asks first.
    void clear();

    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    void didDismissWithButtonIndex(ui::ActionSheet&, int buttonIndex) override;

private:
    ns::Ref<ns::Object> itemAt(const ns::IndexPath& ip) const;
    void setToolbarEnabled(bool enabled);

    ns::Ref<HistoryFolder> node_;
    ns::Ref<ui::BarButtonItem> closeItem_, clearItem_;
};
