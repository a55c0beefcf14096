#pragma once
// The small list of saved logins under the login field of the login alert:
// the logins that begin with the typed text, 30 points a row, at most 90 high.
#include <string>
#include <vector>

#include "uikit/TableView.h"

class LoginHintTableViewDelegate {
public:
    virtual ~LoginHintTableViewDelegate() = default;
    virtual void didSelectLogin(const std::string& login) = 0;
};

class LoginHintTableView : public ui::TableView, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    LoginHintTableView() : ui::TableView(ui::Rect(0, 0, 262, 0), ui::TableViewStyle::Plain) {}
    // Call once after making it (it is its own data source and delegate).
    void initWithLogins(std::vector<std::string> logins, LoginHintTableViewDelegate* delegate);
    // Every login for an empty text, else those beginning with it (letter case counts).
    void updateWithString(const std::string& text);

    const std::vector<std::string>& loginArray() const { return loginArray_; }
    const std::vector<std::string>& visibleArray() const { return visibleArray_; }
    LoginHintTableViewDelegate* hintDelegate() const { return hintDelegate_; }

    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return 30; }
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

private:
    std::vector<std::string> loginArray_;
    std::vector<std::string> visibleArray_;
    LoginHintTableViewDelegate* hintDelegate_ = nullptr;
};
