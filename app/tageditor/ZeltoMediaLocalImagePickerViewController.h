#pragma once
// A full-screen grid of image thumbnails to pick one cover from: in scan mode
// the image files of the library's media folders (found on a background
// thread, thumbnails made on demand for the rows on screen), in delegate mode
// what the delegate supplies. A tap hands the full image to the delegate and
// closes; Cancel hands over nil.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "tageditor/ZeltoMediaLocalImagePickerViewControllerDelegate.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/ImageView.h"
#include "uikit/TableView.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

// One grid slot, with a spinner while its thumbnail is made.
class __724872734_UIImageView : public ui::ImageView {
public:
    explicit __724872734_UIImageView(const ui::Rect& frame);
    const ns::Ref<ui::ActivityIndicatorView>& activity() const { return activity_; }
    void layoutSubviews() override;

private:
    ns::Ref<ui::ActivityIndicatorView> activity_;
};

class ZeltoMediaLocalImagePickerViewController : public ui::ViewController,
                                                 public ui::TableViewDataSource,
                                                 public ui::TableViewDelegate {
public:
    ZeltoMediaLocalImagePickerViewController();
    ~ZeltoMediaLocalImagePickerViewController() override;

    bool useFileDelegate() const { return useFileDelegate_; }
    void setUseFileDelegate(bool on) { useFileDelegate_ = on; }
    ZeltoMediaLocalImagePickerViewControllerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ZeltoMediaLocalImagePickerViewControllerDelegate>& d);
    const std::vector<std::string>& imagePaths() const { return imagePaths_; }
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::Toolbar>& toolbar() const { return toolbar_; }
    unsigned selectedIndex() const { return selectedIndex_; }
    unsigned imagesPerRow() const { return imagesPerRow_; }
    bool isScanning() const { return isScanning_; }
    bool isDelegateMode() const;

    unsigned imageCount() const;
    ns::Ref<ui::Image> imageThumbAtIndex(unsigned index) const;
    ns::Ref<ui::Image> imageAtIndex(unsigned index) const;
    // The image files under folders, skipping those directly inside a folder named in skip (any thread).
    static std::vector<std::string> scan(const std::set<std::string>& folders, const std::set<std::string>& skip);
    void reload();
    void adjust();
    void adjustForOrientation(ui::InterfaceOrientation o);
    void cancel();
    void clicked(const ns::Ref<ui::View>& slot);
    // A square thumbnail of side T (points of the image); placeholder for huge images.
    static ns::Ref<ui::Image> squareThumbnailForImage(const ns::Ref<ui::Image>& image, ui::Float side);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return rowHeight_; }

private:
    void scanFinished(std::vector<std::string> paths);
    void queueThumbnail(const ns::IndexPath& ip, unsigned n, const ns::Ref<__724872734_UIImageView>& slot);

    unsigned imagesPerRow_ = 4;
    ui::Float rowHeight_ = 80;
    bool noFilesAlertWasShown_ = false;
    bool isScanning_ = false;
    std::shared_ptr<std::map<std::string, std::string>> queuedTasks_ = std::make_shared<std::map<std::string, std::string>>();
    std::shared_ptr<std::mutex> queuedLock_ = std::make_shared<std::mutex>();
    bool useFileDelegate_ = false;
    std::vector<std::string> imagePaths_;
    ns::Weak<ZeltoMediaLocalImagePickerViewControllerDelegate> delegate_;
    ns::Ref<ui::TableView> tableView_;
    ns::Ref<ui::Toolbar> toolbar_;
    unsigned selectedIndex_ = 0;
    ns::NotificationCenter::Token orientationToken_ = 0;
    ns::Ref<ui::View> hud_;
};
