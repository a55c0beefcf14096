#pragma once
// The older bar's search hint table: earlier searches holding the typed text,
// the service's suggestions, and a row that finds the text in the page. On the
// phone the on-page footer stays above the keyboard.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/SearchData.h"
#include "foundation/Notification.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/TableView.h"

class SearchTableViewDelegate {
public:
    virtual ~SearchTableViewDelegate() = default;
    virtual void didSelectOnPageSearch() {}
    virtual void didSelectSearchTableCellWithString(const std::string& text) { (void)text; }
    virtual void searchTableWillBeginDragging() {}
};

// Posted on the iPad after every reload: the page view grows the popover with it.
inline constexpr const char* BROWSERSEARCHTABLERELOADDATA = "BROWSERSEARCHTABLERELOADDATA";

class SearchTableView : public ui::TableView, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    SearchTableView(const ui::Rect& frame, std::optional<std::string> ID);
    ~SearchTableView() override;

    std::string ID();
    void setID(std::optional<std::string> ID);
    const ns::Ref<SearchData>& searchData() const { return searchData_; }
    const std::vector<std::string>& searchArray() const { return searchArray_; }
    const std::vector<std::string>& googleArray() const { return googleArray_; }
    const std::string& searchString() const { return searchString_; }
    unsigned onPageSearchCount() const { return onPageSearchCount_; }
    const ns::Ref<ui::View>& footerView() const { return footerView_; }
    const ns::Ref<ui::ImageView>& moovableView() const { return moovableView_; }
    const ns::Ref<ui::Label>& footerLabel() const { return footerLabel_; }
    bool isVisibleKeyboard() const { return isVisibleKeyboard_; }
    SearchTableViewDelegate* searchDelegate() const { return delegate_; }
    void setSearchDelegate(SearchTableViewDelegate* d) { delegate_ = d; }

    void updateWithString(const std::string& text, unsigned onPageSearchCount);
    void isNewGoogleData(const std::vector<std::string>& suggestions);
    void reloadData() override;
    // Keeps the on-page footer's background above the keyboard.
    void fixFooterPosition();
    void keyboardNotification(bool visible, double duration);

    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    ui::Float heightForHeaderInSection(ui::TableView&, int section) override;
    ui::Float heightForFooterInSection(ui::TableView&, int section) override;
    ns::Ref<ui::View> viewForFooterInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidScroll(ui::ScrollView&) override { fixFooterPosition(); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { fixFooterPosition(); }
    void layoutSubviews() override;

private:
    void wire();
    std::mutex lock_;
    std::string ID_;
    ns::Ref<SearchData> searchData_;
    std::vector<std::string> searchArray_, googleArray_;
    std::string searchString_;
    unsigned onPageSearchCount_ = 0;
    ns::Ref<ui::View> footerView_, bottomFooterView_;
    ns::Ref<ui::ImageView> moovableView_;
    ns::Ref<ui::Label> footerLabel_;
    bool isVisibleKeyboard_ = false;
    SearchTableViewDelegate* delegate_ = nullptr;
    bool wired_ = false;
    std::vector<ns::NotificationCenter::Token> observers_;
};
