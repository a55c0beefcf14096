#pragma once
// The desktop's clipboard, the X CLIPBOARD selection, on a display connection.
// While it is attached the general pasteboard shares its content with it: what
// is copied here is offered to other programs as text (UTF8_STRING) and
// pictures (image/png), large ones in pieces (INCR), and what another program
// copied is read from it when the pasteboard is asked.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/DisplayConnection.h"

namespace ui {

class Image;

class DesktopClipboard : public ns::Object {
public:
    // Attaches a clipboard on the connection to the general pasteboard (one at a time).
    static ns::Ref<DesktopClipboard> attach(const ns::Ref<DisplayConnection>& connection);
    // The one attached, or null.
    static ns::Ref<DesktopClipboard> attached();
    void detach();
    ~DesktopClipboard() override;

    // Takes the selection for this content (text, a picture or both); false when
    // the display refused it.
    bool own(const std::optional<std::string>& text, const ns::Ref<Image>& image);
    // Another program holds the selection.
    bool ownedElsewhere();
    // What that program offers, in the pasteboard's own type names
    // ("public.utf8-plain-text", "public.png").
    std::vector<std::string> types();
    std::optional<std::string> text();
    std::optional<ns::Bytes> png();

    struct Impl;
    DesktopClipboard();

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace ui
