#pragma once
// One host's saved logins with the host's own saving switch; a login opens the
// login editor, a swipe deletes it.
#include "bookmarks/HostStorage.h"
#include "uikit/Switch.h"
#include "uikit/TableViewController.h"

class HostStorageViewController : public ui::TableViewController {
public:
    explicit HostStorageViewController(const ns::Ref<HostStorage>& hostStorage);

    static void showWithHostStorage(const ns::Ref<HostStorage>& hostStorage, const ns::Ref<ui::ViewController>& vc);

    const ns::Ref<ui::Switch>& topSwitch() const { return topSwitch_; }
    const ns::Ref<HostStorage>& hostStorage() const { return hostStorage_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override { return ip.section() == 1; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;

private:
    ns::Ref<ui::Switch> topSwitch_;
    ns::Ref<HostStorage> hostStorage_;
};
