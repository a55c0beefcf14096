#pragma once
// The photo album's multi-picker: the album's pictures and movies as rows that
// a tap checks and unchecks; "Done" hands over the checked assets, each as a
// dictionary holding its address under "UIImagePickerControllerReferenceURL",
// "Cancel" hands over nothing. The caller dismisses the picker.
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "foundation/Value.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"

namespace sys {

class AssetsPickerController : public ui::NavigationController {
public:
    // nullopt: cancelled.
    using Completion = std::function<void(AssetsPickerController&, std::optional<std::vector<ns::Value>> assets)>;

    AssetsPickerController();
    void setCompletion(Completion c) { completion_ = std::move(c); }
    void viewDidLoad() override;

    // What the rows' taps and the buttons do.
    void toggleAsset(std::size_t index);
    void done();
    void cancel();

private:
    void finish(std::optional<std::vector<ns::Value>> assets);
    Completion completion_;
    ns::Ref<ui::ViewController> list_;
};

} // namespace sys
