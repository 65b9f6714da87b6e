#pragma once

// Dates of the document Info dictionary (PDF dates, "D:YYYYMMDDHHmmSSOHH'mm") and of XMP
// (ISO 8601 subsets), turned into instants so that the two can be compared, and the integers
// of the identification schemas.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessik::metadata {

// The time zone of a parsed date: a fixed offset, or the host's local time zone for XMP dates
// written without one.
struct DateZone {
    enum class Kind : std::uint8_t { Fixed, Local };

    Kind kind = Kind::Fixed;
    std::int32_t offset_minutes = 0;  // east of UTC; meaningful for Fixed only

    static constexpr DateZone fixed(std::int32_t minutes) { return DateZone{Kind::Fixed, minutes}; }
    static constexpr DateZone local() { return DateZone{Kind::Local, 0}; }

    bool operator==(const DateZone&) const = default;
};

enum class CalendarKind : std::uint8_t {
    // Julian calendar before 1582-10-15, Gregorian from then on (PDF dates).
    JulianGregorian,
    // Gregorian rules for every year (XMP dates).
    ProlepticGregorian,
};

// A date broken into its fields. The fields are not checked against each other: a day 31 in
// February or a month_index of 12 are kept and carry over into the following days or months
// when the instant is computed.
struct ParsedDate {
    std::int32_t year = 0;
    std::int32_t month_index = 0;  // month - 1; -1 when an XMP date names no month
    std::int32_t day = 0;          // 0 when an XMP date names no day
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;  // always 0 for PDF dates
    DateZone zone;
    CalendarKind calendar = CalendarKind::ProlepticGregorian;

    // Reads an XMP date, [-]YYYY[-MM[-DD[Thh[:mm[:ss[.s]]][zone]]]] with ASCII digits only.
    // Out-of-range fields are limited rather than refused; dates without a zone are Local.
    static std::optional<ParsedDate> from_xmp(std::string_view text);

    // Reads a PDF date from its decoded text (UTF-8). Every field may be written with any
    // Unicode decimal digit of the Basic Multilingual Plane; a date without a zone is UTC.
    static std::optional<ParsedDate> from_pdf(std::string_view text);

    // Milliseconds since 1970-01-01T00:00:00Z, or none when the date has no instant (an
    // arithmetic overflow, a Local PDF date, a local time the host's zone cannot place).
    // A Local date uses the host's time zone as the C library knows it: TZ is read once, by
    // the first call; a program that changes TZ later must call tzset() itself.
    std::optional<std::int64_t> instant_millis() const;

    bool operator==(const ParsedDate&) const = default;
};

// True only when both texts are dates and they name the same instant to the millisecond.
bool dates_equivalent(std::string_view pdf_date, std::string_view xmp_date);

// An optional sign and one or more Unicode decimal digits, nothing else, within the range of
// a signed 32-bit integer. The text is UTF-8.
std::optional<std::int32_t> xmp_integer_value(std::string_view text);

}  // namespace tessik::metadata
