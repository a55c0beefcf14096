#pragma once
// "Print" of the file menu: hands files to the system's print panel.
#include <string>
#include <vector>

#include "uikit/Geometry.h"
#include "uikit/View.h"

class PrintManager {
public:
    PrintManager() = delete;
    // Never PostScript ("ps" in any case); otherwise what the print panel takes.
    static bool canPrintFile(const std::string& path);
    static void printFile(const std::string& path, const ui::Rect& rect, const ns::Ref<ui::View>& view);
    static std::size_t canPrintFiles(const std::vector<std::string>& paths);
    static void printFiles(const std::vector<std::string>& paths, const ui::Rect& rect, const ns::Ref<ui::View>& view);
};
