#pragma once
// Picks a file of the device for a web form: a folder's entries, folders first;
// a folder opens its own list, a file is handed to the delegate.
#include <string>
#include <vector>

#include "uikit/TableViewController.h"

class FAFilePickerViewControllerDelegate {
public:
    virtual ~FAFilePickerViewControllerDelegate() = default;
    virtual void FADidSelectFileAtPath(const std::string&) {}
};

class FAFilePickerViewController : public ui::TableViewController {
public:
    // initWithPath:
    explicit FAFilePickerViewController(std::string path);

    // A picker for the folder in a navigation controller, presented over controller.
    static ns::Ref<FAFilePickerViewController> showWithPath(const std::string& path,
                                                            const ns::Ref<ui::ViewController>& controller,
                                                            const ns::Weak<FAFilePickerViewControllerDelegate>& delegate);

    const std::string& path() const { return path_; }
    const std::vector<std::string>& array() const { return array_; }
    void setDelegate(const ns::Weak<FAFilePickerViewControllerDelegate>& d) { delegate_ = d; }

    // "1023 B", "1.5 KB", "1.5 MB", "1.0 GB".
    static std::string sizeText(std::uint64_t bytes);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfRowsInSection(ui::TableView&, int) override { return int(array_.size()); }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

private:
    void reloadEntries();
    std::string pathOf(std::size_t row) const;

    std::string path_;
    std::vector<std::string> array_;
    ns::Weak<FAFilePickerViewControllerDelegate> delegate_;
};
