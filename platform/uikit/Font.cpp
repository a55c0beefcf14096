#include "uikit/Font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include <unistd.h>

#include <fmt/format.h>

#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "uikit/FontPrivate.h"
#include "uikit/GraphicsContext.h"
#include "uikit/TextLayout.h"

namespace ui {

namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

struct FaceFile {
    const char* file;
    const char* fallbackFamily;
    bool bold;
    bool oblique; // slanted by Cairo: the core font set has no oblique files
};

FaceFile faceFile(Font::Face f) {
    switch (f) {
    case Font::Face::Sans: return {"DejaVuSans.ttf", "DejaVu Sans", false, false};
    case Font::Face::SansBold: return {"DejaVuSans-Bold.ttf", "DejaVu Sans", true, false};
    case Font::Face::SansOblique: return {"DejaVuSans.ttf", "DejaVu Sans", false, true};
    case Font::Face::SansBoldOblique: return {"DejaVuSans-Bold.ttf", "DejaVu Sans", true, true};
    case Font::Face::Mono: return {"DejaVuSansMono.ttf", "DejaVu Sans Mono", false, false};
    case Font::Face::MonoBold: return {"DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono", true, false};
    case Font::Face::Serif: return {"DejaVuSerif.ttf", "DejaVu Serif", false, false};
    case Font::Face::SerifBold: return {"DejaVuSerif-Bold.ttf", "DejaVu Serif", true, false};
    }
    return {"DejaVuSans.ttf", "DejaVu Sans", false, false};
}

std::mutex& faceMutex() {
    static std::mutex m;
    return m;
}

// One Cairo face per installed face for the life of the process.
cairo_font_face_t* faceFor(Font::Face f) {
    static std::map<Font::Face, cairo_font_face_t*> faces;
    std::lock_guard l(faceMutex());
    auto it = faces.find(f);
    if (it != faces.end()) return it->second;
    FaceFile ff = faceFile(f);
    std::string path = std::string(kFontDir) + ff.file;
    FcPattern* pat = FcPatternCreate();
    if (access(path.c_str(), R_OK) == 0) {
        FcPatternAddString(pat, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
        FcPatternAddInteger(pat, FC_INDEX, 0);
    } else {
        // Measurements then differ from other machines; say so once per face.
        ns::log("Font: {} is missing, falling back to fontconfig's {}", path, ff.fallbackFamily);
        FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(ff.fallbackFamily));
        FcPatternAddInteger(want, FC_WEIGHT, ff.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcConfigSubstitute(nullptr, want, FcMatchPattern);
        FcDefaultSubstitute(want);
        FcResult res;
        FcPattern* match = FcFontMatch(nullptr, want, &res);
        FcPatternDestroy(want);
        if (match) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
                FcPatternAddString(pat, FC_FILE, file);
            FcPatternDestroy(match);
        }
    }
    FcPatternAddBool(pat, FC_HINTING, FcFalse);
    FcPatternAddBool(pat, FC_AUTOHINT, FcFalse);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pat);
    FcPatternDestroy(pat);
    // Cairo shares one face among equal patterns, so a slanted face of the same file
    // would slant the upright one too: the slant goes into the font matrix instead.
    faces[f] = face;
    return face;
}

cairo_font_options_t* unhintedOptions() {
    static cairo_font_options_t* o = [] {
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        return fo;
    }();
    return o;
}

enum class Kind { Sans, Mono, Serif };

struct Family {
    const char* key; // lower case, no spaces
    const char* name;
    Kind kind;
    std::vector<std::string> fontNames;
};

const std::vector<Family>& families() {
    static const std::vector<Family> f = {
        {"helvetica", "Helvetica", Kind::Sans,
         {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Helvetica-Light",
          "Helvetica-LightOblique"}},
        {"helveticaneue", "Helvetica Neue", Kind::Sans,
         {"HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-Italic", "HelveticaNeue-BoldItalic",
          "HelveticaNeue-Medium", "HelveticaNeue-MediumItalic", "HelveticaNeue-Light", "HelveticaNeue-LightItalic",
          "HelveticaNeue-UltraLight", "HelveticaNeue-Thin", "HelveticaNeue-CondensedBold",
          "HelveticaNeue-CondensedBlack"}},
        {"arial", "Arial", Kind::Sans, {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"}},
        {"arialmt", "Arial", Kind::Sans, {}},
        {"verdana", "Verdana", Kind::Sans, {"Verdana", "Verdana-Bold", "Verdana-Italic", "Verdana-BoldItalic"}},
        {"trebuchetms", "Trebuchet MS", Kind::Sans,
         {"TrebuchetMS", "TrebuchetMS-Bold", "TrebuchetMS-Italic", "Trebuchet-BoldItalic"}},
        {"trebuchet", "Trebuchet MS", Kind::Sans, {}},
        {"gillsans", "Gill Sans", Kind::Sans, {"GillSans", "GillSans-Bold", "GillSans-Italic", "GillSans-Light"}},
        {"futura", "Futura", Kind::Sans, {"Futura-Medium", "Futura-MediumItalic", "Futura-CondensedExtraBold"}},
        {"avenir", "Avenir", Kind::Sans, {"Avenir-Book", "Avenir-Medium", "Avenir-Heavy", "Avenir-Light"}},
        {"avenirnext", "Avenir Next", Kind::Sans,
         {"AvenirNext-Regular", "AvenirNext-Medium", "AvenirNext-Bold", "AvenirNext-DemiBold"}},
        {"markerfelt", "Marker Felt", Kind::Sans, {"MarkerFelt-Thin", "MarkerFelt-Wide"}},
        {"noteworthy", "Noteworthy", Kind::Sans, {"Noteworthy-Light", "Noteworthy-Bold"}},
        {"optima", "Optima", Kind::Sans, {"Optima-Regular", "Optima-Bold", "Optima-Italic", "Optima-BoldItalic"}},
        {"dejavusans", "DejaVu Sans", Kind::Sans, {"DejaVuSans", "DejaVuSans-Bold"}},
        {"courier", "Courier", Kind::Mono, {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}},
        {"couriernew", "Courier New", Kind::Mono,
         {"CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"}},
        {"couriernewps", "Courier New", Kind::Mono, {}},
        {"couriernewpsmt", "Courier New", Kind::Mono, {}},
        {"menlo", "Menlo", Kind::Mono, {"Menlo-Regular", "Menlo-Bold", "Menlo-Italic", "Menlo-BoldItalic"}},
        {"americantypewriter", "American Typewriter", Kind::Mono,
         {"AmericanTypewriter", "AmericanTypewriter-Bold"}},
        {"dejavusansmono", "DejaVu Sans Mono", Kind::Mono, {"DejaVuSansMono", "DejaVuSansMono-Bold"}},
        {"georgia", "Georgia", Kind::Serif, {"Georgia", "Georgia-Bold", "Georgia-Italic", "Georgia-BoldItalic"}},
        {"timesnewroman", "Times New Roman", Kind::Serif,
         {"TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT"}},
        {"timesnewromanps", "Times New Roman", Kind::Serif, {}},
        {"timesnewromanpsmt", "Times New Roman", Kind::Serif, {}},
        {"palatino", "Palatino", Kind::Serif, {"Palatino-Roman", "Palatino-Bold", "Palatino-Italic"}},
        {"baskerville", "Baskerville", Kind::Serif, {"Baskerville", "Baskerville-Bold", "Baskerville-Italic"}},
        {"dejavuserif", "DejaVu Serif", Kind::Serif, {"DejaVuSerif", "DejaVuSerif-Bold"}},
    };
    return f;
}

std::string lowerNoSpace(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Font::Face faceOf(Kind kind, bool bold, bool italic) {
    switch (kind) {
    case Kind::Mono: return bold ? Font::Face::MonoBold : Font::Face::Mono;
    case Kind::Serif: return bold ? Font::Face::SerifBold : Font::Face::Serif;
    case Kind::Sans: break;
    }
    if (bold) return italic ? Font::Face::SansBoldOblique : Font::Face::SansBold;
    return italic ? Font::Face::SansOblique : Font::Face::Sans;
}

// UTF-8 decoding of valid text (see validUTF8).
template <class F> void forEachCodepoint(const std::string& s, F&& f) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        char32_t cp;
        int len;
        if (c < 0x80) cp = c, len = 1;
        else if ((c >> 5) == 6) cp = c & 0x1f, len = 2;
        else if ((c >> 4) == 14) cp = c & 0x0f, len = 3;
        else cp = c & 0x07, len = 4;
        for (int k = 1; k < len && i + k < n; ++k) cp = (cp << 6) | (p[i + k] & 0x3f);
        f(cp);
        i += len;
    }
}

} // namespace

std::string validUTF8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    std::string out;
    out.reserve(n);
    while (i < n) {
        unsigned c = p[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if (ok) {
            // Overlong forms, surrogates and values past Unicode are invalid too.
            static constexpr char32_t minOf[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < minOf[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) ok = false;
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp == 0) {
            ++i; // Cairo reads text up to a NUL; drop it instead
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

struct Font::Cache {
    std::mutex mutex;
    cairo_scaled_font_t* scaled = nullptr;
    cairo_font_extents_t extents{};
    Float capHeight = 0, xHeight = 0;
    std::unordered_map<char32_t, Float> advances;

    Cache(Face face, Float size) {
        cairo_matrix_t fm, ctm;
        FontPrivate::fontMatrix(face, size, &fm);
        cairo_matrix_init_identity(&ctm);
        scaled = cairo_scaled_font_create(faceFor(face), &fm, &ctm, unhintedOptions());
        cairo_scaled_font_extents(scaled, &extents);
        cairo_text_extents_t te;
        cairo_scaled_font_text_extents(scaled, "H", &te);
        capHeight = -te.y_bearing;
        cairo_scaled_font_text_extents(scaled, "x", &te);
        xHeight = -te.y_bearing;
    }
    ~Cache() { cairo_scaled_font_destroy(scaled); }

    static std::shared_ptr<Cache> get(Face face, Float size) {
        static std::mutex m;
        static std::map<std::pair<Face, Float>, std::shared_ptr<Cache>> caches;
        std::lock_guard l(m);
        auto& slot = caches[{face, size}];
        if (!slot) {
            // Shrinking text to fit makes many sizes; fonts keep their own caches alive.
            if (caches.size() > 512) {
                caches.clear();
                return caches[{face, size}] = std::make_shared<Cache>(face, size);
            }
            slot = std::make_shared<Cache>(face, size);
        }
        return slot;
    }
};

Font::Font(std::string name, std::string family, Face face, Float pointSize)
    : name_(std::move(name)), family_(std::move(family)), face_(face),
      size_(std::isfinite(pointSize) && pointSize > 0 ? pointSize : 12), cache_(Cache::get(face_, size_)) {}

Font::~Font() = default;

ns::Ref<Font> Font::systemFontOfSize(Float size) { return ns::make<Font>("Helvetica", "Helvetica", Face::Sans, size); }

ns::Ref<Font> Font::boldSystemFontOfSize(Float size) {
    return ns::make<Font>("Helvetica-Bold", "Helvetica", Face::SansBold, size);
}

ns::Ref<Font> Font::italicSystemFontOfSize(Float size) {
    return ns::make<Font>("Helvetica-Oblique", "Helvetica", Face::SansOblique, size);
}

ns::Ref<Font> Font::fontWithName(const std::string& name, Float size) {
    if (name.empty()) return nullptr;
    auto dash = name.find('-');
    std::string familyPart = name.substr(0, dash);
    std::string style = dash == std::string::npos ? "" : lowerNoSpace(name.substr(dash + 1));
    std::string key = lowerNoSpace(familyPart);
    const Family* fam = nullptr;
    for (const auto& f : families())
        if (key == f.key) fam = &f;
    if (!fam) return nullptr;
    auto has = [&](const char* w) { return style.find(w) != std::string::npos; };
    bool bold = has("bold") || has("medium") || has("heavy") || has("black") || has("wide") || has("semibold");
    bool italic = has("italic") || has("oblique");
    return ns::make<Font>(name, fam->name, faceOf(fam->kind, bold, italic), size);
}

std::vector<std::string> Font::familyNames() {
    std::vector<std::string> out;
    for (const auto& f : families())
        if (!f.fontNames.empty()) out.push_back(f.name);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Font::fontNamesForFamilyName(const std::string& family) {
    for (const auto& f : families())
        if (f.name == family && !f.fontNames.empty()) return f.fontNames;
    return {};
}

Float Font::ascender() const { return cache_->extents.ascent; }
Float Font::descender() const { return -cache_->extents.descent; }
Float Font::lineHeight() const { return cache_->extents.height; }
Float Font::capHeight() const { return cache_->capHeight; }
Float Font::xHeight() const { return cache_->xHeight; }

ns::Ref<Font> Font::fontWithSize(Float size) const { return ns::make<Font>(name_, family_, face_, size); }

bool Font::isEqual(const ns::Ref<Font>& other) const {
    return other && other->name_ == name_ && other->size_ == size_;
}

Float Font::advanceOf(char32_t c) const {
    std::lock_guard l(cache_->mutex);
    auto it = cache_->advances.find(c);
    if (it != cache_->advances.end()) return it->second;
    Float adv = 0;
    if (c == '\t') {
        // A tab advances as four spaces.
        cairo_text_extents_t te;
        cairo_scaled_font_text_extents(cache_->scaled, " ", &te);
        adv = 4 * te.x_advance;
    } else if (c >= 0x20 && c != 0x7f) {
        std::string s;
        ns::strings::appendUTF8(s, c);
        cairo_text_extents_t te;
        cairo_scaled_font_text_extents(cache_->scaled, s.c_str(), &te);
        adv = te.x_advance;
    }
    cache_->advances.emplace(c, adv);
    return adv;
}

Float Font::widthOfString(const std::string& text) const {
    Float w = 0;
    forEachCodepoint(text, [&](char32_t c) { w += advanceOf(c); });
    return w;
}

cairo_font_face_t* FontPrivate::fontFace(Font::Face face) { return faceFor(face); }

void FontPrivate::fontMatrix(Font::Face face, Float size, cairo_matrix_t* m) {
    bool oblique = faceFile(face).oblique;
    // The shear Cairo's own synthetic oblique uses.
    cairo_matrix_init(m, size, 0, oblique ? -0.2 * size : 0, size, 0, 0);
}

std::string Font::description() const {
    return fmt::format("<UIFont> font-family: \"{}\"; font-weight: {}; font-style: {}; font-size: {:g}pt", family_,
                       (face_ == Face::SansBold || face_ == Face::SansBoldOblique || face_ == Face::MonoBold ||
                        face_ == Face::SerifBold)
                           ? "bold"
                           : "normal",
                       (face_ == Face::SansOblique || face_ == Face::SansBoldOblique) ? "italic" : "normal", size_);
}

// --- measuring ---

Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font) {
    if (!font) return {};
    return TextLayout::singleLine(text, font, 0, LineBreakMode::Clip).size();
}

Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font, Size constrainedTo, LineBreakMode mode) {
    if (!font) return {};
    return TextLayout(text, font, constrainedTo, mode).size();
}

Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font, Float forWidth, LineBreakMode mode) {
    if (!font) return {};
    return TextLayout::singleLine(text, font, forWidth, mode).size();
}

Size sizeWithAttributes(const std::string& text, const ns::Ref<Font>& font) {
    if (!font) return {};
    TextLayout t(text, font, Size(), LineBreakMode::WordWrap);
    return {t.usedWidth(), static_cast<Float>(t.lines().size()) * font->lineHeight()};
}

namespace {
ns::Ref<Font> shrunkFont(const std::string& text, const ns::Ref<Font>& font, Float minFontSize, Float width) {
    if (!(width > 0)) return font;
    std::string line = validUTF8(text.substr(0, text.find('\n')));
    Float w = font->widthOfString(line);
    if (w <= width || w <= 0) return font;
    // Advances grow in proportion to the size (the fonts are unhinted).
    Float size = std::max(minFontSize, font->pointSize() * width / w);
    size = std::min(size, font->pointSize());
    if (size <= 0) return font;
    return font->fontWithSize(size);
}
} // namespace

Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font, Float minFontSize, Float* actualFontSize,
                  Float forWidth, LineBreakMode mode) {
    if (!font) {
        if (actualFontSize) *actualFontSize = 0;
        return {};
    }
    auto f = shrunkFont(text, font, minFontSize, forWidth);
    if (actualFontSize) *actualFontSize = f->pointSize();
    return TextLayout::singleLine(text, f, forWidth, mode).size();
}

// --- drawing ---

Size drawAtPoint(const std::string& text, Point point, const ns::Ref<Font>& font) {
    return drawAtPoint(text, point, 0, font, LineBreakMode::Clip);
}

Size drawAtPoint(const std::string& text, Point point, Float forWidth, const ns::Ref<Font>& font,
                 LineBreakMode mode) {
    if (!font) return {};
    auto layout = TextLayout::singleLine(text, font, forWidth, mode);
    if (auto ctx = currentContext()) {
        Float w = forWidth > 0 ? forWidth : layout.usedWidth();
        layout.draw(*ctx, Rect(point.x, point.y, w, font->lineHeight()), TextAlignment::Left);
    }
    return layout.size();
}

Size drawAtPoint(const std::string& text, Point point, Float forWidth, const ns::Ref<Font>& font, Float minFontSize,
                 Float* actualFontSize, LineBreakMode mode, BaselineAdjustment adjustment) {
    if (!font) {
        if (actualFontSize) *actualFontSize = 0;
        return {};
    }
    auto f = shrunkFont(text, font, minFontSize, forWidth);
    if (actualFontSize) *actualFontSize = f->pointSize();
    Point at = point;
    if (f->pointSize() != font->pointSize()) {
        if (adjustment == BaselineAdjustment::AlignBaselines) at.y += font->ascender() - f->ascender();
        else if (adjustment == BaselineAdjustment::AlignCenters) at.y += (font->lineHeight() - f->lineHeight()) / 2;
    }
    return drawAtPoint(text, at, forWidth, f, mode);
}

Size drawInRect(const std::string& text, const Rect& rect, const ns::Ref<Font>& font, LineBreakMode mode,
                TextAlignment alignment) {
    if (!font) return {};
    TextLayout layout(text, font, rect.size, mode);
    if (auto ctx = currentContext()) layout.draw(*ctx, rect, alignment);
    return layout.size();
}

} // namespace ui
