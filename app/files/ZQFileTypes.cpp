#include "files/ZQFileTypes.h"

#include <initializer_list>

#include "core/BPUtils.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "uikit/Device.h"

namespace {

struct Group {
    ZQFileType type;
    const char* icon;
    std::initializer_list<const char*> extensions;
};

// In the order the entries are written; "mpv" appears once.
const Group kGroups[] = {
    {ZQFileTypeVideo, "filetype_video.png",
     {"mp4", "m4v", "mov", "3gp", "3g2", "flv", "mkv", "f4v", "mpv", "avi", "divx", "wmv", "dv", "gxf", "mpeg",
      "mpg", "mpeg4", "m2p", "m2v", "mt2s", "m2ts", "mts", "mxf", "ogm", "ogv", "vob", "webm", "rm"}},
    {ZQFileTypeImage, "filetype_img.png", {"png", "jpg", "jpeg", "bmp", "gif"}},
    {ZQFileTypeArchive, "filetype_arch.png", {"zip", "rar", "gzip", "tar", "cbr", "cbz", "toc"}},
    {ZQFileTypeAudio, "filetype_audio.png", {"aiff", "mp3", "wav", "m4a", "m4b", "aac", "ape", "wma", "flac", "ogg"}},
    {ZQFileTypeDoc, "filetype_doc.png", {"doc"}},
    {ZQFileTypeDocx, "filetype_doc.png", {"docx"}},
    {ZQFileTypePdf, "filetype_pdf.png", {"pdf"}},
    {ZQFileTypeRtf, "filetype_rtf.png", {"rtf"}},
    {ZQFileTypeTxt, "filetype_txt.png", {"txt"}},
    {ZQFileTypeXls, "filetype_xls.png", {"xls"}},
    {ZQFileTypeXlsx, "filetype_xls.png", {"xlsx"}},
    {ZQFileTypePps, "filetype_ppt.png", {"pps", "ppsx"}},
    {ZQFileTypePpt, "filetype_ppt.png", {"ppt", "pptx"}},
    {ZQFileTypeHtm, "filetype_htm.png", {"htm"}},
    {ZQFileTypeHtml, "filetype_html.png", {"html"}},
    {ZQFileTypePages, "filetype_pages.png", {"pages"}},
    {ZQFileTypeWebArchive, "filetype_archivemac.png", {"webarchive"}},
    {ZQFileTypeKeynote, "filetype_key.png", {"key"}},
    {ZQFileTypeNumbers, "filetype_numb.png", {"numbers"}},
};

ns::Value entry(ZQFileType type, const char* icon) {
    return ns::Value::dict({{ZQFileTypes::kTypeKey, ns::Value(static_cast<int>(type))},
                            {ZQFileTypes::kIconKey, ns::Value(std::string(icon))}});
}

struct Table : ns::Object {
    ns::Value::Dictionary entries;
    Table() {
        for (const auto& g : kGroups)
            for (const char* ext : g.extensions) entries.emplace(ext, entry(g.type, g.icon));
    }
};

const ns::Value* lookup(const std::string& key) {
    const auto& table = ZQFileTypes::getFileTypes();
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

const ns::Value::Dictionary& ZQFileTypes::getFileTypes() {
    auto table = ns::Singleton<Table>::get();
    // HLS playlists the download manager saves play as videos where the system can play them.
    if (BPUtils::compareVersions(ui::Device::currentDevice()->systemVersion(), "5.0") >= 0)
        table->entries.insert_or_assign("m3u8", entry(ZQFileTypeVideo, "filetype_video.png"));
    return table->entries;
}

ZQFileType ZQFileTypes::typeOfFile(const std::string& file) {
    if (file.empty()) return ZQFileTypeUnknown;
    std::string lower = ns::strings::lowercase(file);
    std::string ext = ns::strings::pathExtension(lower);
    const ns::Value* e = lookup(ext.empty() ? lower : ext);
    return e ? static_cast<ZQFileType>(e->asDict().at(kTypeKey).asInt()) : ZQFileTypeUnknown;
}

std::string ZQFileTypes::iconForFile(const std::string& file) {
    if (file.empty()) return kUnknownIcon;
    const ns::Value* e = lookup(ns::strings::pathExtension(ns::strings::lowercase(file)));
    return e ? e->asDict().at(kIconKey).asString() : kUnknownIcon;
}

std::string ZQFileTypes::getExtensionsByType(int type, const std::string& separator) {
    std::string out;
    bool first = true;
    for (const auto& [ext, e] : getFileTypes()) {
        if (e.asDict().at(kTypeKey).asInt() != type) continue;
        if (!first) out += separator;
        out += ext;
        first = false;
    }
    return out;
}
