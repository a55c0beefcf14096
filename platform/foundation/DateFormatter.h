#pragma once
// Dates to text and back (the platform's NSDateFormatter) over ICU: a fixed
// pattern ("yyyy-MM-dd", "dd.MM.yyyy HH:mm", the Unicode date-pattern syntax)
// or date and time styles, in a locale and a time zone that default to the
// current ones when the formatter is made. Safe to use from several threads.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Locale.h"
#include "foundation/Object.h"
#include "foundation/TimeZone.h"

namespace ns {

enum class DateFormatterStyle { None = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };

class DateFormatter : public Object {
public:
    DateFormatter();
    ~DateFormatter() override;

    // Setting a pattern replaces the styles; setting a style replaces the
    // pattern with the locale's pattern for the styles.
    const std::string& dateFormat() const { return format_; }
    void setDateFormat(const std::string& format);
    DateFormatterStyle dateStyle() const { return dateStyle_; }
    void setDateStyle(DateFormatterStyle style);
    DateFormatterStyle timeStyle() const { return timeStyle_; }
    void setTimeStyle(DateFormatterStyle style);

    const Locale& locale() const { return locale_; }
    void setLocale(const Locale& locale);
    const TimeZone& timeZone() const { return timeZone_; }
    void setTimeZone(const TimeZone& zone);
    // Lenient parsing accepts text that only roughly fits (off by default).
    bool isLenient() const { return lenient_; }
    void setLenient(bool lenient);

    std::string stringFromDate(Date date) const;
    // The whole text must fit the pattern; nullopt otherwise.
    std::optional<Date> dateFromString(const std::string& text) const;

    // The current locale and default time zone.
    static std::string localizedStringFromDate(Date date, DateFormatterStyle dateStyle, DateFormatterStyle timeStyle);
    // The locale's pattern for a template of fields ("yMMMd" -> "MMM d, y" in en_US).
    static std::string dateFormatFromTemplate(const std::string& tmpl, const Locale& locale);

    // HTTP dates: "Sun, 06 Nov 1994 08:49:37 GMT". Parsing also takes the
    // RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime forms.
    static std::string httpDateString(Date date);
    static std::optional<Date> dateFromHTTPDateString(const std::string& text);

private:
    struct Impl;
    void rebuild() const;
    void applyStyles();

    std::string format_;
    DateFormatterStyle dateStyle_ = DateFormatterStyle::None;
    DateFormatterStyle timeStyle_ = DateFormatterStyle::None;
    bool usesStyles_ = false;
    Locale locale_;
    TimeZone timeZone_;
    bool lenient_ = false;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Impl> impl_;
};

} // namespace ns
