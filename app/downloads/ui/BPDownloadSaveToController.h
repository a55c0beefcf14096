/*
 * Declares the dialog's controller, which is also the data source and delegate of its table and
 * the delegate of its name field. The opener fills in the delegate, the name and either URL or
 * URLs before the view loads, and viewDidLoad copies the name and addresses to the shared manager.
 * Save and Cancel both end in closeDialog, which sends the delegate a will call before the
 * dismissal and a did call after it. closeDialog and flashRow are static and take what they work
 * on as arguments, so they need no instance of this class.
 */
#pragma once
// The "Save to..." dialog: the proposed file name (editable) and the destination
// folder (chosen in the folder chooser); Save queues the download or downloads
// and closes, Cancel closes. Hosted in a BPDownloadSaveToNavigationController.
#include <optional>
#include <string>
#include <vector>

#include "downloads/ui/BPDownloadSaveToDelegate.h"
#include "foundation/IndexPath.h"
#include "uikit/TableView.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"

class BPDownloadSaveToFileNameCell;

class BPDownloadSaveToController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public ui::TextFieldDelegate {
public:
    BPDownloadSaveToController();

    // The strong reference taken here ends with the call, so the raw pointer is good only while
    // someone else owns the delegate. Use delegateRef to lock it for longer.
    BPDownloadSaveToDelegate* delegate() const { return delegate_.lock().get(); }
    const ns::Weak<BPDownloadSaveToDelegate>& delegateRef() const { return delegate_; }
    void setDelegate(const ns::Weak<BPDownloadSaveToDelegate>& d) { delegate_ = d; }
    const std::optional<std::string>& fileName() const { return fileName_; }
    void setFileName(std::optional<std::string> n) { fileName_ = std::move(n); }
    const std::optional<std::string>& URL() const { return URL_; }
    // Takes precedence over URLs: the manager's queue looks at the list only when this is not set.
    void setURL(std::optional<std::string> u) { URL_ = std::move(u); }
    const std::optional<std::vector<std::string>>& URLs() const { return URLs_; }
    void setURLs(std::optional<std::vector<std::string>> u) { URLs_ = std::move(u); }
    bool autorename() const { return autorename_; }
    // Locks the name field and adds the footer about renaming. It is read while the table is drawn
    // and is not passed to the manager, so set it before the view loads.
    void setAutorename(bool on) { autorename_ = on; }
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }

    void onCancel();
    void onSave();
    void textFieldFileNameDonePressed();

    // Closes the whole dialog with the will/did pair of Save or Cancel.
    static void closeDialog(ui::ViewController& from, const ns::Weak<BPDownloadSaveToDelegate>& delegate, bool saved);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;

    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;
    bool textFieldShouldReturn(ui::TextField&) override;

    // Flashes the row last tapped when it is on screen (the folder screens share it).
    static void flashRow(const ns::Ref<ui::TableView>& table, const std::optional<ns::IndexPath>& ip);

private:
    ns::Ref<BPDownloadSaveToFileNameCell> nameCell();
    // Weak, so the dialog does not keep its opener alive; calls to a delegate that is gone are
    // skipped.
    ns::Weak<BPDownloadSaveToDelegate> delegate_;
    std::optional<std::string> fileName_;
    std::optional<std::string> URL_;
    std::optional<std::vector<std::string>> URLs_;
    bool autorename_ = false;
    ns::Ref<ui::TableView> tableView_;
    // Holds the tapped row until the next viewWillAppear, which flashes and clears it.
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
};
