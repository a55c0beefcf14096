#include "foundation/DateFormatter.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <array>

#include "foundation/ICUTextPrivate.h"
#include "foundation/TimeZoneImpl.h"

namespace ns {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatterStyle style) {
    switch (style) {
    case DateFormatterStyle::None: return icu::DateFormat::kNone;
    case DateFormatterStyle::Short: return icu::DateFormat::kShort;
    case DateFormatterStyle::Medium: return icu::DateFormat::kMedium;
    case DateFormatterStyle::Long: return icu::DateFormat::kLong;
    case DateFormatterStyle::Full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

UDate toUDate(Date d) { return d.timeIntervalSince1970() * 1000.0; }
Date fromUDate(UDate d) { return Date::fromUnix(d / 1000.0); }

} // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter() : locale_(Locale::currentLocale()), timeZone_(TimeZone::defaultTimeZone()) {}

DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(const std::string& format) {
    std::lock_guard l(mutex_);
    format_ = format;
    usesStyles_ = false;
    impl_.reset();
}

void DateFormatter::setDateStyle(DateFormatterStyle style) {
    std::lock_guard l(mutex_);
    dateStyle_ = style;
    applyStyles();
}

void DateFormatter::setTimeStyle(DateFormatterStyle style) {
    std::lock_guard l(mutex_);
    timeStyle_ = style;
    applyStyles();
}

void DateFormatter::setLocale(const Locale& locale) {
    std::lock_guard l(mutex_);
    locale_ = locale;
    if (usesStyles_) applyStyles();
    impl_.reset();
}

void DateFormatter::setTimeZone(const TimeZone& zone) {
    std::lock_guard l(mutex_);
    timeZone_ = zone;
    impl_.reset();
}

void DateFormatter::setLenient(bool lenient) {
    std::lock_guard l(mutex_);
    lenient_ = lenient;
    impl_.reset();
}

// Called with the lock held.
void DateFormatter::applyStyles() {
    usesStyles_ = true;
    impl_.reset();
    format_.clear();
    if (dateStyle_ == DateFormatterStyle::None && timeStyle_ == DateFormatterStyle::None) return;
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle_), icuStyle(timeStyle_), icu::Locale(locale_.localeIdentifier().c_str())));
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(f.get())) {
        icu::UnicodeString pattern;
        format_ = fromICU(simple->toPattern(pattern));
    }
}

// Called with the lock held.
void DateFormatter::rebuild() const {
    if (impl_) return;
    impl_ = std::make_unique<Impl>();
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(toICU(format_), icu::Locale(locale_.localeIdentifier().c_str()), status);
    if (U_FAILURE(status)) {
        // A pattern ICU refuses formats as nothing and parses nothing.
        return;
    }
    f->adoptTimeZone(timeZone_.impl().clone().release());
    f->setLenient(lenient_);
    impl_->format = std::move(f);
}

std::string DateFormatter::stringFromDate(Date date) const {
    std::lock_guard l(mutex_);
    if (format_.empty()) return std::string();
    rebuild();
    if (!impl_->format) return std::string();
    icu::UnicodeString out;
    impl_->format->format(toUDate(date), out);
    return fromICU(out);
}

std::optional<Date> DateFormatter::dateFromString(const std::string& text) const {
    std::lock_guard l(mutex_);
    if (format_.empty() || text.empty()) return std::nullopt;
    rebuild();
    if (!impl_->format) return std::nullopt;
    icu::UnicodeString input = toICU(text);
    icu::ParsePosition pos(0);
    UDate d = impl_->format->parse(input, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
    return fromUDate(d);
}

std::string DateFormatter::localizedStringFromDate(Date date, DateFormatterStyle dateStyle, DateFormatterStyle timeStyle) {
    DateFormatter f;
    f.setDateStyle(dateStyle);
    f.setTimeStyle(timeStyle);
    return f.stringFromDate(date);
}

std::string DateFormatter::dateFormatFromTemplate(const std::string& tmpl, const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.localeIdentifier().c_str()), status));
    if (U_FAILURE(status) || !gen) return tmpl;
    icu::UnicodeString best = gen->getBestPattern(toICU(tmpl), status);
    if (U_FAILURE(status)) return tmpl;
    return fromICU(best);
}

namespace {

// Fixed-format formatters of HTTP dates, one set per thread.
struct HTTPFormats {
    std::unique_ptr<icu::SimpleDateFormat> out;
    std::array<std::unique_ptr<icu::SimpleDateFormat>, 5> in;

    HTTPFormats() {
        static const char* patterns[] = {
            "EEE, dd MMM yyyy HH:mm:ss zzz",   // RFC 1123
            "EEEE, dd-MMM-yy HH:mm:ss zzz",    // RFC 850
            "EEE, dd-MMM-yyyy HH:mm:ss zzz",   // cookies
            "EEE MMM d HH:mm:ss yyyy",         // asctime
            "dd MMM yyyy HH:mm:ss zzz",        // without the weekday
        };
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale posix("en_US_POSIX");
        out = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("EEE, dd MMM yyyy HH:mm:ss 'GMT'"), posix, status);
        out->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
        for (std::size_t i = 0; i < in.size(); ++i) {
            status = U_ZERO_ERROR;
            in[i] = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(patterns[i]), posix, status);
            if (U_FAILURE(status)) {
                in[i].reset();
                continue;
            }
            in[i]->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
            in[i]->setLenient(false);
        }
    }
};

HTTPFormats& httpFormats() {
    thread_local HTTPFormats formats;
    return formats;
}

} // namespace

std::string DateFormatter::httpDateString(Date date) {
    icu::UnicodeString out;
    httpFormats().out->format(toUDate(date), out);
    return fromICU(out);
}

std::optional<Date> DateFormatter::dateFromHTTPDateString(const std::string& text) {
    // Runs of spaces read as one ("Sun Nov  6 08:49:37 1994").
    std::string tidy;
    for (char c : text) {
        if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
        tidy += c;
    }
    while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
    if (tidy.empty()) return std::nullopt;
    icu::UnicodeString input = toICU(tidy);
    for (auto& f : httpFormats().in) {
        if (!f) continue;
        icu::ParsePosition pos(0);
        UDate d = f->parse(input, pos);
        if (pos.getErrorIndex() < 0 && pos.getIndex() == input.length()) return fromUDate(d);
    }
    return std::nullopt;
}

} // namespace ns
