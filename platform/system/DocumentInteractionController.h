#pragma once
// "Open in...": a controller for one file presents the menu of the applications
// the desktop registers for the file's kind (its .desktop entries, the default
// first, each with its name and icon) and launches the one the person picks on
// the file. Each sending is recorded (the file and the application).
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"
#include "uikit/ViewController.h"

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

    // For tests of the menu's callers: applications by file extension that
    // stand in for the desktop's registry (an empty list gives the registry back).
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

    struct Choice {
        std::string id, name, iconPath;
    };
    // The applications that take this file, as the menu lists them.
    std::vector<Choice> choices() const;
    std::vector<std::string> applicationsForFile() const;
    // False (no menu) when no application takes the file.
    bool presentOpenInMenuFromRect(const ui::Rect& rect, const ui::View& view, bool animated);
    bool presentOpenInMenuFromBarButtonItem(bool animated);
    bool isMenuPresented() const { return presented_; }
    ui::Rect presentedFromRect() const { return fromRect_; }
    void dismissMenuAnimated(bool animated);

    // --- what the person does in the menu ---
    // False when the application is not in the menu or could not be started.
    bool chooseApplication(const std::string& application);
    // The menu on screen (null while none is, or without a window).
    const ns::Ref<ui::ViewController>& menuController() const { return menu_; }

private:
    bool present();
    ns::Ref<ui::ViewController> menu_;
    std::vector<Choice> shown_;
    std::string path_, name_;
    ns::Weak<DocumentInteractionControllerDelegate> delegate_;
    bool presented_ = false;
    ui::Rect fromRect_;
};

} // namespace sys
