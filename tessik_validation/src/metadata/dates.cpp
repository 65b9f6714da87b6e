#include <tessik/metadata/dates.hpp>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include <unicode/uchar.h>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/utf8.hpp>

namespace tessik::metadata {
namespace {

using Units = std::u16string;

constexpr std::int64_t millis_per_second = 1000;
constexpr std::int64_t millis_per_minute = 60 * millis_per_second;
constexpr std::int64_t millis_per_hour = 60 * millis_per_minute;
constexpr std::int64_t millis_per_day = 24 * millis_per_hour;
// Julian day number of 1970-01-01.
constexpr std::int64_t unix_epoch_day = 2440588;
// Julian day number of 1582-10-14 (Gregorian), the last day counted in the Julian calendar.
constexpr std::int64_t last_julian_calendar_day = 2299160;

std::int64_t floor_div(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

std::int64_t floor_mod(std::int64_t value, std::int64_t divisor)
{
    return value - floor_div(value, divisor) * divisor;
}

// Signed 64-bit arithmetic that remembers an overflow instead of wrapping.
class Checked {
public:
    explicit Checked(std::int64_t value) : value_(value) {}

    Checked& add(std::int64_t term) { return take(checked::add(value_, term)); }
    Checked& subtract(std::int64_t term) { return take(checked::subtract(value_, term)); }
    Checked& multiply(std::int64_t factor) { return take(checked::multiply(value_, factor)); }
    // value + factor * term, the product checked too.
    Checked& add_product(std::int64_t factor, std::int64_t term)
    {
        const std::optional<std::int64_t> product = checked::multiply(factor, term);
        return product ? add(*product) : take(std::nullopt);
    }

    std::optional<std::int64_t> value() const { return ok_ ? std::optional(value_) : std::nullopt; }

private:
    Checked& take(std::optional<std::int64_t> result)
    {
        ok_ = ok_ && result.has_value();
        if (ok_) {
            value_ = *result;
        }
        return *this;
    }

    std::int64_t value_;
    bool ok_ = true;
};

// ---------------------------------------------------------------------------------------------
// Text

// Reads the code point at `position` of a UTF-8 text and advances past it; an ill-formed
// sequence reads as U+FFFD, so that every byte string has a reading.
char32_t next_code_point(std::string_view text, std::size_t& position)
{
    const utf8::Step step = utf8::decode_step(text, position);
    position += step.length;
    return step.code_point.value_or(utf8::replacement_character);
}

// The UTF-16 units of a UTF-8 text, or none when there are more than `max_units`.
std::optional<Units> utf16_units(std::string_view text, std::size_t max_units)
{
    Units units;
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t code_point = next_code_point(text, position);
        if (code_point > 0xFFFF) {
            units.push_back(static_cast<char16_t>(0xD7C0 + (code_point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (code_point & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code_point));
        }
        if (units.size() > max_units) {
            return std::nullopt;
        }
    }
    return units;
}

bool is_ascii_digit(char32_t code_point)
{
    return code_point >= U'0' && code_point <= U'9';
}

// A character of general category Nd in the Basic Multilingual Plane (surrogates excluded),
// with its value. Decimal digits come in runs of ten starting at zero, so the digit value is
// also the character's distance from the start of its run, modulo 10.
std::optional<std::int32_t> unicode_decimal_digit(char32_t code_point)
{
    if (is_ascii_digit(code_point)) {
        return static_cast<std::int32_t>(code_point - U'0');
    }
    if (code_point > 0xFFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    const auto character = static_cast<UChar32>(code_point);
    if (u_charType(character) != U_DECIMAL_DIGIT_NUMBER) {
        return std::nullopt;
    }
    return u_charDigitValue(character);
}

// ---------------------------------------------------------------------------------------------
// PDF dates: D:YYYYMMDDHHmmSSOHH'mm, every field at a fixed unit position.

constexpr std::size_t pdf_min_units = 6;
constexpr std::size_t pdf_max_units = 22;
constexpr std::size_t pdf_zone_position = 16;

// `length` Unicode decimal digits from `start`, most significant first.
std::optional<std::int32_t> pdf_digits(const Units& units, std::size_t start, std::size_t length)
{
    if (start + length > units.size()) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    for (std::size_t index = start; index < start + length; ++index) {
        const auto digit = unicode_decimal_digit(units[index]);
        if (!digit) {
            return std::nullopt;
        }
        value = value * 10 + *digit;
    }
    return value;
}

// A two-digit field that may be left out at the end of the text, but not cut in half.
std::optional<std::int32_t> pdf_optional_pair(const Units& units, std::size_t start, std::int32_t fallback)
{
    if (start >= units.size()) {
        return fallback;
    }
    return pdf_digits(units, start, 2);
}

// The zone after the seconds, in minutes east of UTC.
std::optional<std::int32_t> parse_pdf_offset(const Units& units)
{
    if (units.size() <= pdf_zone_position) {
        return 0;
    }
    const char16_t designator = units[pdf_zone_position];
    if (designator != u'Z' && designator != u'+' && designator != u'-') {
        return std::nullopt;
    }
    if (units.size() == pdf_zone_position + 1) {
        return 0;
    }
    const auto hours = pdf_digits(units, pdf_zone_position + 1, 2);
    if (!hours || units.size() > pdf_max_units) {
        return std::nullopt;
    }
    std::int32_t minutes = 0;
    const std::size_t separator = pdf_zone_position + 3;
    if (units.size() > separator) {
        if (units[separator] != u'\'') {
            return std::nullopt;
        }
        if (units.size() > separator + 1) {
            const auto written = pdf_digits(units, separator + 1, 2);
            if (!written) {
                return std::nullopt;
            }
            minutes = *written;
        }
    }
    if (designator == u'Z') {
        return (*hours == 0 && minutes == 0) ? std::optional<std::int32_t>(0) : std::nullopt;
    }
    if (*hours > 23 || minutes > 59) {
        return 0;  // an impossible offset is read as UTC rather than refused
    }
    const std::int32_t magnitude = *hours * 60 + minutes;
    return designator == u'-' ? -magnitude : magnitude;
}

// ---------------------------------------------------------------------------------------------
// XMP dates: ASCII digits, lenient about ranges.

// Every consecutive ASCII digit from `position`, accumulated modulo 2^32 and read as a signed
// 32-bit number, then limited to 0..maximum. None when no digit is there.
std::optional<std::int32_t> gather_xmp_integer(std::string_view bytes, std::size_t& position,
                                               std::int32_t maximum)
{
    const std::size_t start = position;
    std::uint32_t value = 0;
    while (position < bytes.size() && is_ascii_digit(static_cast<unsigned char>(bytes[position]))) {
        value = value * 10U + static_cast<std::uint32_t>(bytes[position] - '0');
        ++position;
    }
    if (position == start) {
        return std::nullopt;
    }
    return std::clamp(static_cast<std::int32_t>(value), 0, maximum);
}

// Reads a required run of digits into `field`; false when there is none.
bool read_xmp_field(std::string_view text, std::size_t& position, std::int32_t maximum, std::int32_t& field)
{
    const auto value = gather_xmp_integer(text, position, maximum);
    if (value) {
        field = *value;
    }
    return value.has_value();
}

bool starts_xmp_zone(char character)
{
    return character == 'Z' || character == '+' || character == '-';
}

// Z, or +hh[:mm] / -hh[:mm], which must end the text.
std::optional<DateZone> read_xmp_zone(std::string_view text, std::size_t position)
{
    const char designator = text[position++];
    std::int32_t offset = 0;
    if (designator != 'Z') {
        std::int32_t hours = 0;
        std::int32_t minutes = 0;
        if (!read_xmp_field(text, position, 23, hours)) {
            return std::nullopt;
        }
        if (position < text.size() && text[position] == ':' && !read_xmp_field(text, ++position, 59, minutes)) {
            return std::nullopt;
        }
        offset = (designator == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    if (position != text.size()) {
        return std::nullopt;
    }
    return DateZone::fixed(offset);
}

// The fraction of a second as milliseconds, its digits scaled to nanoseconds first.
std::optional<std::int32_t> read_xmp_fraction(std::string_view text, std::size_t& position)
{
    constexpr std::size_t nanosecond_digits = 9;
    const std::size_t start = position;
    const auto gathered = gather_xmp_integer(text, position, 999'999'999);
    if (!gathered) {
        return std::nullopt;
    }
    std::int64_t nanoseconds = *gathered;
    for (std::size_t digits = position - start; digits > nanosecond_digits && nanoseconds > 0; --digits) {
        nanoseconds /= 10;
    }
    for (std::size_t digits = position - start; digits < nanosecond_digits; ++digits) {
        nanoseconds *= 10;
    }
    return static_cast<std::int32_t>(nanoseconds / 1'000'000);
}

// Reads the time of day after "T"; the date fields are already in `date`.
std::optional<ParsedDate> read_xmp_time(std::string_view text, std::size_t position, ParsedDate date)
{
    const auto at_end = [&] { return position == text.size(); };
    const auto finish_with_zone = [&]() -> std::optional<ParsedDate> {
        if (at_end()) {
            return date;
        }
        if (!starts_xmp_zone(text[position])) {
            return std::nullopt;
        }
        const auto zone = read_xmp_zone(text, position);
        if (!zone) {
            return std::nullopt;
        }
        date.zone = *zone;
        return date;
    };

    if (!read_xmp_field(text, position, 23, date.hour)) {
        return std::nullopt;
    }
    if (at_end() || text[position] != ':') {
        return finish_with_zone();
    }
    if (!read_xmp_field(text, ++position, 59, date.minute)) {
        return std::nullopt;
    }
    if (at_end() || text[position] != ':') {
        return finish_with_zone();
    }
    if (!read_xmp_field(text, ++position, 59, date.second)) {
        return std::nullopt;
    }
    if (!at_end() && text[position] == '.') {
        const auto millisecond = read_xmp_fraction(text, ++position);
        if (!millisecond) {
            return std::nullopt;
        }
        date.millisecond = *millisecond;
    }
    return finish_with_zone();
}

// ---------------------------------------------------------------------------------------------
// Calendars

// The Julian day number of a date in the Gregorian or, when `julian`, the Julian calendar;
// month 1 to 12, any day (it simply counts on).
std::optional<std::int64_t> gregorian_julian_day(std::int64_t year, std::int64_t month, std::int64_t day,
                                                 bool julian)
{
    const std::int64_t a = month <= 2 ? 1 : 0;
    const auto y = Checked(year).add(4800).subtract(a).value();
    if (!y) {
        return std::nullopt;
    }
    const std::int64_t m = month + 12 * a - 3;
    Checked number(day);
    number.add((153 * m + 2) / 5).add_product(365, *y).add(floor_div(*y, 4));
    if (julian) {
        return number.subtract(32083).value();
    }
    return number.subtract(floor_div(*y, 100)).add(floor_div(*y, 400)).subtract(32045).value();
}

// Julian calendar up to 1582-10-04, Gregorian from 1582-10-15 on.
std::optional<std::int64_t> julian_gregorian_day(std::int64_t year, std::int64_t month, std::int64_t day)
{
    const auto gregorian = gregorian_julian_day(year, month, day, false);
    if (gregorian && *gregorian > last_julian_calendar_day) {
        return gregorian;
    }
    return gregorian_julian_day(year, month, day, true);
}

// Milliseconds since the epoch of a day (as a Julian day number) and the time-of-day fields,
// all of which may run past their usual ranges.
std::optional<std::int64_t> wall_clock_millis(std::int64_t julian_day, const ParsedDate& date)
{
    return Checked(julian_day)
        .subtract(unix_epoch_day)
        .multiply(millis_per_day)
        .add_product(date.hour, millis_per_hour)
        .add_product(date.minute, millis_per_minute)
        .add_product(date.second, millis_per_second)
        .add(date.millisecond)
        .value();
}

// ---------------------------------------------------------------------------------------------
// The host's local time zone, through the C library (which honours TZ).

std::optional<std::int64_t> host_offset_at(std::int64_t utc_seconds)
{
    static std::once_flag zone_loaded;
    std::call_once(zone_loaded, [] { tzset(); });
    // Far beyond any date this module builds; keeps the C library's year field in range.
    constexpr std::int64_t reach = std::int64_t{1} << 50;
    if (utc_seconds < -reach || utc_seconds > reach) {
        return std::nullopt;
    }
    const auto moment = static_cast<std::time_t>(utc_seconds);
    std::tm parts{};
    if (localtime_r(&moment, &parts) == nullptr) {
        return std::nullopt;
    }
    return parts.tm_gmtoff;
}

// The UTC offset (seconds east) that places a wall-clock time of the host's zone. A time
// occurs under one offset normally, under two in an hour repeated when clocks go back (the
// smaller is taken: it gives the later instant) and under none in an hour skipped when clocks
// go forward.
std::optional<std::int64_t> host_offset_of_local_time(std::int64_t local_seconds)
{
    constexpr std::int64_t seconds_per_day = 86400;
    std::optional<std::int64_t> smallest;
    // Every offset in use around a local time is in use within a day of it; keep those under
    // which the local time really occurs.
    for (const std::int64_t shift : {-seconds_per_day, std::int64_t{0}, seconds_per_day}) {
        const auto candidate = host_offset_at(local_seconds + shift);
        if (candidate && host_offset_at(local_seconds - *candidate) == candidate) {
            smallest = smallest ? std::min(*smallest, *candidate) : *candidate;
        }
    }
    return smallest;
}

// For a local time that the host's clocks skip: the offset in force just before the gap,
// found by stepping back a minute at a time for at most three hours.
std::optional<std::int64_t> local_offset_before(std::int64_t local_seconds)
{
    constexpr std::int64_t max_minutes_back = 180;
    for (std::int64_t minutes_back = 1; minutes_back <= max_minutes_back; ++minutes_back) {
        if (const auto offset = host_offset_of_local_time(local_seconds - minutes_back * 60)) {
            return offset;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> local_to_utc_millis(std::int64_t local_millis)
{
    const std::int64_t local_seconds = floor_div(local_millis, millis_per_second);
    auto offset = host_offset_of_local_time(local_seconds);
    if (!offset) {
        offset = local_offset_before(local_seconds);
    }
    if (!offset) {
        return std::nullopt;
    }
    return Checked(local_millis).add_product(-*offset, millis_per_second).value();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<ParsedDate> ParsedDate::from_xmp(std::string_view text)
{
    ParsedDate date{.month_index = -1, .zone = DateZone::local(), .calendar = CalendarKind::ProlepticGregorian};
    if (text.empty()) {
        return date;
    }
    // The year is always read as non-negative: a leading minus is passed over.
    std::size_t position = text.front() == '-' ? 1 : 0;
    if (!read_xmp_field(text, position, 9999, date.year)) {
        return std::nullopt;
    }
    if (position == text.size()) {
        return date;
    }
    std::int32_t month = 0;
    if (text[position] != '-' || !read_xmp_field(text, ++position, 12, month)) {
        return std::nullopt;
    }
    date.month_index = std::max(month, 1) - 1;
    if (position == text.size()) {
        return date;
    }
    if (text[position] != '-' || !read_xmp_field(text, ++position, 31, date.day)) {
        return std::nullopt;
    }
    date.day = std::max(date.day, 1);
    if (position == text.size()) {
        return date;
    }
    if (text[position] != 'T') {
        return std::nullopt;
    }
    return read_xmp_time(text, position + 1, date);
}

std::optional<ParsedDate> ParsedDate::from_pdf(std::string_view text)
{
    // One unit more than the longest date, for the trailing apostrophe that is dropped.
    auto decoded = utf16_units(text, pdf_max_units + 1);
    if (!decoded) {
        return std::nullopt;
    }
    Units& units = *decoded;
    if (!units.starts_with(u"D:") || units.ends_with(u"''")) {
        return std::nullopt;
    }
    if (units.ends_with(u'\'')) {
        units.pop_back();
    }
    if (units.size() < pdf_min_units || units.size() > pdf_max_units) {
        return std::nullopt;
    }
    const auto year = pdf_digits(units, 2, 4);
    const auto month = pdf_optional_pair(units, 6, 1);
    const auto day = pdf_optional_pair(units, 8, 1);
    const auto hour = pdf_optional_pair(units, 10, 0);
    const auto minute = pdf_optional_pair(units, 12, 0);
    const auto second = pdf_optional_pair(units, 14, 0);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    const auto offset = parse_pdf_offset(units);
    if (!offset) {
        return std::nullopt;
    }
    return ParsedDate{
        .year = *year,
        .month_index = *month - 1,
        .day = *day,
        .hour = *hour,
        .minute = *minute,
        .second = *second,
        .millisecond = 0,
        .zone = DateZone::fixed(*offset),
        .calendar = CalendarKind::JulianGregorian,
    };
}

std::optional<std::int64_t> ParsedDate::instant_millis() const
{
    const std::int64_t folded_year = std::int64_t{year} + floor_div(month_index, 12);
    const std::int64_t month = floor_mod(month_index, 12) + 1;

    std::optional<std::int64_t> local_millis;
    if (calendar == CalendarKind::JulianGregorian) {
        if (zone.kind == DateZone::Kind::Local) {
            return std::nullopt;
        }
        const auto julian_day = julian_gregorian_day(folded_year, month, day);
        local_millis = julian_day ? wall_clock_millis(*julian_day, *this) : std::nullopt;
    } else {
        const auto first_of_month = gregorian_julian_day(folded_year, month, 1, false);
        const auto julian_day =
            first_of_month ? Checked(*first_of_month).add(day).subtract(1).value() : std::nullopt;
        local_millis = julian_day ? wall_clock_millis(*julian_day, *this) : std::nullopt;
    }
    if (!local_millis) {
        return std::nullopt;
    }
    if (zone.kind == DateZone::Kind::Local) {
        return local_to_utc_millis(*local_millis);
    }
    return Checked(*local_millis).add_product(-std::int64_t{zone.offset_minutes}, millis_per_minute).value();
}

bool dates_equivalent(std::string_view pdf_date, std::string_view xmp_date)
{
    const auto from_pdf = ParsedDate::from_pdf(pdf_date);
    const auto from_xmp = ParsedDate::from_xmp(xmp_date);
    if (!from_pdf || !from_xmp) {
        return false;
    }
    const auto pdf_instant = from_pdf->instant_millis();
    const auto xmp_instant = from_xmp->instant_millis();
    return pdf_instant && xmp_instant && *pdf_instant == *xmp_instant;
}

std::optional<std::int32_t> xmp_integer_value(std::string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        position = 1;
    }
    if (position == text.size()) {
        return std::nullopt;
    }
    // One past the largest magnitude, which only a negative value may reach.
    constexpr std::int64_t magnitude_limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    while (position < text.size()) {
        const auto digit = unicode_decimal_digit(next_code_point(text, position));
        if (!digit) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + *digit;
        if (magnitude > magnitude_limit) {
            return std::nullopt;
        }
    }
    if (!negative && magnitude == magnitude_limit) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace tessik::metadata
