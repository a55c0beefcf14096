#include "downloads/ui/BPSaveToFolderList.h"

#include "core/BPUtils.h"
#include "downloads/ui/BPSaveToIndentationCell.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"

namespace BPSaveToFolderList {

void makePlainFolder(std::vector<ns::Value>& list, const ns::Ref<ZeltoMediaFolder>& folder, int level,
                     const std::string& markedPath) {
    for (auto& child : folder->folders()) {
        ns::Value entry;
        std::string path = BPUtils::relativePathFromAbsolutePath(child->fullPath());
        entry["path"] = path;
        entry["name"] = child->name();
        entry["level"] = std::int64_t(level);
        if (ns::strings::isEqualFolded(markedPath, path, false, true)) entry["selected"] = std::int64_t(1);
        list.push_back(entry);
        makePlainFolder(list, child, level + 1, markedPath);
    }
}

std::vector<ns::Value> build(const std::string& markedPath) {
    std::vector<ns::Value> list;
    auto root = ZeltoMediaFolder::rootFolder();
    ns::Value entry;
    std::string rootPath = BPUtils::relativePathFromAbsolutePath(root ? root->fullPath() : BPUtils::documentsFolder());
    entry["path"] = rootPath;
    entry["name"] = ns::localized("Files", "BPBrowser");
    entry["level"] = std::int64_t(0);
    if (markedPath == BPUtils::relativePathFromAbsolutePath(BPUtils::documentsFolder())) entry["selected"] = std::int64_t(1);
    list.push_back(entry);
    if (root) makePlainFolder(list, root, 1, markedPath);
    return list;
}

ns::Ref<ui::TableViewCell> cell(ui::TableView& table, const ns::Value& entry) {
    static const std::string kIdentifier = "cell";
    auto c = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!c) {
        if (BPUtils::isIOS7AndLater())
            c = ns::make<BPSaveToIndentationCell>(ui::TableViewCellStyle::Default, kIdentifier);
        else
            c = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, kIdentifier);
        c->imageView()->setImage(ui::Image::imageNamed("files/folder"));
        c->setIndentationWidth(15);
    }
    c->textLabel()->setText(entry["name"].asString());
    c->setIndentationLevel(static_cast<int>(entry["level"].asInt()));
    c->setAccessoryType(entry.contains("selected") ? ui::TableViewCellAccessoryType::Checkmark
                                                   : ui::TableViewCellAccessoryType::None);
    c->setNeedsLayout();
    return c;
}

int markedRow(const std::vector<ns::Value>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].contains("selected")) return static_cast<int>(i);
    return -1;
}

int moveMark(std::vector<ns::Value>& list, int row) {
    int old = markedRow(list);
    if (old >= 0) list[static_cast<std::size_t>(old)].remove("selected");
    list[static_cast<std::size_t>(row)]["selected"] = std::int64_t(1);
    return old;
}

} // namespace BPSaveToFolderList
