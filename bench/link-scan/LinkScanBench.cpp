// The media-link scan of a 2 MB page: the page's HTML (links to video files among
// ordinary markup, some escaped, some with queries) searched for video links as
// the "Download all" action does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "downloads/logic/BPDownloadFileTypes.h"
#include "downloads/ui/BPDownloadHelper.h"

namespace {

// Whole rows are appended until the page reaches `bytes`, so it ends slightly above that. The text
// depends on the row number alone, which makes every run scan the same page.
std::string makePage(std::size_t bytes, int& links) {
    std::string page = "<html><head><title>Clips</title></head><body>";
    int i = 0;
    while (page.size() < bytes) {
        page += "<div class=\"row\"><p>Paragraph " + std::to_string(i) +
                " with some ordinary text, a <a href=\"/page" + std::to_string(i) + ".html\">page link</a> and an image "
                "<img src=\"http://img.example/p" + std::to_string(i) + ".jpg\"></p>";
        // Rows 0, 20, 40 and so on carry a quoted link; only these are counted in `links`.
        if (i % 20 == 0) {
            page += "<a href=\"http://media.example/v/" + std::to_string(i) + ".mp4\">clip</a>";
            ++links;
        }
        // Rows 0, 97, 194 and so on hold a percent-encoded address, where %3A%2F%2F stands for
        // "://". They are left out of `links`, so `found` may differ from it.
        if (i % 97 == 0) page += "<script>var u='http%3A%2F%2Fmedia.example%2Fe" + std::to_string(i) + ".mp4';</script>";
        page += "</div>\n";
        ++i;
    }
    return page + "</body></html>";
}

} // namespace

int main() {
    int links = 0;
    // 2 << 20 is 2097152 bytes; page and extension list are built once, outside the timed rounds.
    std::string page = makePage(2 << 20, links);
    std::string formats = BPDownloadFileTypes::videoExtensionsString("|");
    std::vector<double> ms;
    std::size_t found = 0;
    for (int round = 0; round < 7; ++round) {
        auto start = std::chrono::steady_clock::now();
        // Each round scans the same page, so the last count stands for all.
        found = BPDownloadHelper::findLinksInHTML(formats, page).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Seven sorted rounds put the exact median at index 3.
    std::sort(ms.begin(), ms.end());
    std::printf("page: %zu bytes, %d quoted video links (+ escaped ones), found %zu\n", page.size(), links, found);
    std::printf("rounds: best %.1f ms, median %.1f ms, worst %.1f ms\n", ms.front(), ms[ms.size() / 2], ms.back());
    std::printf("link-scan: %.1f ms\n", ms[ms.size() / 2]);
    return 0;
}
