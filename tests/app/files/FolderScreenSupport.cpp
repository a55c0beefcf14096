#include "FolderScreenSupport.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/BPUtils.h"
#include "files/ZQFileManagerCell.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/TextField.h"
#include "uikit/testing/Testing.h"

namespace folderscreen {

namespace t = ui::testing;

std::string doc(const std::string& relative) {
    return ns::strings::appendingPathComponent(BPUtils::documentsFolder(), relative);
}

void writeFile(const std::string& path, std::size_t size, const std::string& contents) {
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true);
    std::string body = contents.empty() ? std::string(size, 'A') : contents;
    fm.createFileAtPath(path, ns::Bytes(body.begin(), body.end()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return ns::FileManager::defaultManager().fileExistsAtPath(path); }

std::string pngBytes(int w, int h) {
    auto data = ui::PNGRepresentation(
        ZQFileManagerCell::imageWithColor(ui::Color::blueColor(), ui::Size{double(w), double(h)}));
    return std::string(data.begin(), data.end());
}

ns::Ref<ZeltoMediaItem> makeItem(const File& file) {
    std::string path = doc(file.path);
    writeFile(path, file.size, file.contents);
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto folder = ZeltoMediaFolder::folderForPath(ns::strings::deletingLastPathComponent(path), true);
    (void)folder;
    auto item = ZeltoMediaItem::createForPath(engine->managedObjectContext(), path, file.type, [&](ZeltoMediaItem& i) {
        i.setModificationDate(ns::Date::fromUnix(file.modifiedUnix));
    });
    EXPECT_TRUE(item) << file.path;
    return item;
}

Tab::Tab() {
    ZQFilesServices::setShared(services);
    ZeltoMediaEngine::sharedEngine();
    nav = ZQFileManagerNavigationControllerForTabBar::makeFilesTab();
    tabs = ns::make<ui::TabBarController>();
    tabs->setViewControllers({nav});
    window = t::showWindow(tabs);
    idle();
}

void idle() {
    t::settle();
    t::runUntil([] { return !ZeltoMediaEngine::sharedEngine()->isScanning(); }, 60);
}

ns::Ref<MDFolderViewController> Tab::top() const { return ns::cast<MDFolderViewController>(nav->topViewController()); }

std::vector<std::string> Tab::rows() const {
    std::vector<std::string> out;
    auto screen = top();
    auto table = screen->tableView();
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
            if (auto rec = screen->itemForIndexPath(ns::IndexPath::indexPathForRow(r, s))) out.push_back(rec->name);
    return out;
}

std::vector<std::string> Tab::headers() const {
    std::vector<std::string> out;
    auto screen = top();
    auto table = screen->tableView();
    for (int s = 0; s < table->numberOfSections(); ++s) out.push_back(screen->titleForHeaderInSection(*table, s).value_or(""));
    return out;
}

void Tab::select(const std::vector<std::string>& names) {
    for (auto& n : names) EXPECT_TRUE(t::tapRow(n)) << n;
}

std::vector<std::string> Tab::sheetButtons() {
    std::vector<std::string> out;
    auto sheet = ui::ActionSheet::topSheet();
    if (!sheet) return out;
    for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
    return out;
}

void Tab::answer(const std::string& text, const std::string& button) {
    auto alert = ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    auto field = alert->textFieldAtIndex(0);
    ASSERT_TRUE(field);
    field->setText(text);
    ASSERT_TRUE(t::tap(button));
    t::settle();
}

std::string Tab::alertMessage() {
    auto alert = ui::AlertView::topAlert();
    return alert ? alert->message() : std::string();
}

} // namespace folderscreen
