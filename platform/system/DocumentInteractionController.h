#pragma once
// "Open in...": a controller for one file presents the menu of the applications
// that take its kind of file, and sends the file to the one the person picks.
// The installed applications and the file extensions they take are set by tests;
// each sending is recorded (the file and the application).
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {
class View;
}

namespace sys {

class DocumentInteractionController;

class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerWillPresentOpenInMenu(DocumentInteractionController&) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) {}
    virtual void willBeginSendingToApplication(DocumentInteractionController&, const std::string& application) {
        (void)application;
    }
    virtual void didEndSendingToApplication(DocumentInteractionController&, const std::string& application) {
        (void)application;
    }
};

class DocumentInteractionController : public ns::Object {
public:
    struct Application {
        std::string name;
        std::vector<std::string> extensions; // lower case, "*" for every file
    };
    struct Sending {
        std::string path, application;
    };

    static ns::Ref<DocumentInteractionController> interactionControllerWithURL(const std::string& path);
    explicit DocumentInteractionController(std::string path);

    // For tests: the applications on the device (none until set).
    static void setInstalledApplications(std::vector<Application> apps);
    // Files sent, oldest first, until the next test.
    static std::vector<Sending> sentFiles();

    const std::string& path() const { return path_; }
    void setPath(const std::string& p) { path_ = p; }
    // The file name, unless set.
    std::string name() const;
    void setName(const std::string& n) { name_ = n; }

    DocumentInteractionControllerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<DocumentInteractionControllerDelegate>& d) { delegate_ = d; }

    // The applications that take this file.
    std::vector<std::string> applicationsForFile() const;
    // False (no menu) when no application takes the file.
    bool presentOpenInMenuFromRect(const ui::Rect& rect, const ui::View& view, bool animated);
    bool presentOpenInMenuFromBarButtonItem(bool animated);
    bool isMenuPresented() const { return presented_; }
    ui::Rect presentedFromRect() const { return fromRect_; }
    void dismissMenuAnimated(bool animated);

    // --- what the person does in the menu ---
    // False when the application is not in the menu.
    bool chooseApplication(const std::string& application);

private:
    std::string path_, name_;
    ns::Weak<DocumentInteractionControllerDelegate> delegate_;
    bool presented_ = false;
    ui::Rect fromRect_;
};

} // namespace sys
