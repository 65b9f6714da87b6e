/*
 * Checks how PDF and XMP date texts are read and turned into instants, in milliseconds since 1970.
 * Reading and computing are separate steps: a text first becomes a ParsedDate with its fields as
 * written, and instant_millis then carries over excess values and applies the zone. One table runs
 * both steps under a chosen host zone, and further tests look at the fields alone, at extreme
 * values built by hand, at the comparison of two texts, and at integer texts.
 */
#include <tessik/metadata/dates.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tessik::metadata {
namespace {

using test::ScopedTimeZone;

// Milliseconds since 1970 of a valid proleptic Gregorian date and time in UTC, computed by
// the standard library as an independent reference.
std::int64_t utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0, int millis = 0)
{
    using namespace std::chrono;
    const sys_days days{year{y} / month{m} / day{d}};
    // The hour is widened before it is multiplied, so the sum runs in 64 bits. Ten o'clock adds
    // (10 * 60 + 0) * 60 * 1000 = 36000000. Dates before 1970 give negative counts.
    return duration_cast<milliseconds>(days.time_since_epoch()).count() +
           ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000 + millis;
}

// No clash with std::chrono::hours, because the chrono names are brought in only inside utc.
constexpr std::int64_t hours(std::int64_t count)
{
    return count * 3600 * 1000;
}

// Chooses the reading function, from_pdf or from_xmp. The same digits can mean different instants
// in the two.
enum class Syntax { Pdf, Xmp };

// What a text should give. Reading and having an instant are told apart, because a text can be
// well formed and still name a local time that has no instant.
struct Outcome {
    bool parses;
    std::optional<std::int64_t> instant;
};
const Outcome no_date{false, std::nullopt};
const Outcome no_instant{true, std::nullopt};
Outcome at(std::int64_t millis)
{
    return Outcome{true, millis};
}

struct DateCase {
    Syntax syntax;
    const char* text;
    Outcome expected;
    // Matters just for XMP texts without a zone of their own; a PDF text without one is read as
    // UTC.
    const char* zone = "UTC0";
};

// In these POSIX zone texts the sign counts westwards: CET-1 is one hour ahead of UTC and EST5
// five hours behind. M3.5.0 is the last Sunday of March, M3.2.0 the second one, and a change takes
// place at 02:00 unless a slash gives another hour.
constexpr const char* central_europe = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* us_eastern = "EST5EDT,M3.2.0,M11.1.0";
// Clocks jump from 00:00 to 04:00 on the last Sunday of March: a four-hour gap.
constexpr const char* four_hour_gap = "AAA0BBB-4,M3.5.0/0,M10.5.0/0";

// Parses every text under its host zone and compares the instant.
TEST(DatesTest, DateTextsAndTheirInstants)
{
    // The instant most well-formed texts should reach, by whatever way they write it: 12:00 at
    // +02, 05:30 at -04:30 and 06:00 in New York summer time are all 10:00 UTC.
    const std::int64_t june_first_ten = utc(2020, 6, 1, 10);
    // A PDF offset of 25 hours or 75 minutes counts as none at all, so "+05'75" leaves 10:00
    // unchanged. XMP limits instead: "+99:00" becomes 23 hours, and 10:00 less 23 hours is 11:00
    // the day before. A lone XMP "2020" has month index -1 and day 0, so it means the day before 1
    // December 2019. The fraction .1234567891 is cut to 999999999 and then scaled by ten digits,
    // which leaves 99 milliseconds. In the four-hour gap 02:30 still has an instant, but 03:30 has
    // none.
    const std::vector<DateCase> cases = {
        // PDF dates: zones, truncation, apostrophes.
        {Syntax::Pdf, "D:20200601100000Z", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601100000", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601100000", at(june_first_ten), central_europe},
        {Syntax::Pdf, "D:20200601120000+02'00'", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601120000+02'00", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601120000+02'00''", no_date},
        {Syntax::Pdf, "D:20200601120000+02", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601120000+02'", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601053000-04'30", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601100000+", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601100000+25'00", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601100000+05'75", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601100000Z00'00", at(june_first_ten)},
        {Syntax::Pdf, "D:20200601100000Z01'00", no_date},
        {Syntax::Pdf, "D:20200601100000Z00'30", no_date},
        {Syntax::Pdf, "D:20200601100000+0200", no_date},
        {Syntax::Pdf, "D:20200601100000+2", no_date},
        {Syntax::Pdf, "D:20200601100000+02'0", no_date},
        {Syntax::Pdf, "D:20200601100000+02'00'x", no_date},
        {Syntax::Pdf, "D:20200601100000X", no_date},
        {Syntax::Pdf, "D:2020060110", at(june_first_ten)},
        {Syntax::Pdf, "D:2020", at(utc(2020, 1, 1))},
        {Syntax::Pdf, "D:2020'", at(utc(2020, 1, 1))},
        {Syntax::Pdf, "D:20201", no_date},
        {Syntax::Pdf, "D:202", no_date},
        {Syntax::Pdf, "D:2020a6", no_date},
        {Syntax::Pdf, "D:20200601Z", no_date},
        {Syntax::Pdf, "20200601100000Z", no_date},
        {Syntax::Pdf, "", no_date},
        // Unicode decimal digits anywhere in a PDF date, but only in the Basic Multilingual Plane.
        {Syntax::Pdf, "D:\uFF12\uFF10\uFF12\uFF100601100000Z", at(june_first_ten)},
        {Syntax::Pdf, "D:\u0662\u0660\u0662\u06600601100000Z", at(june_first_ten)},
        {Syntax::Pdf, "D:2020060112\u0966\u0966\u0966\u0966+\u0660\u0662'00", at(june_first_ten)},
        {Syntax::Pdf, "D:\U0001D7D0020", no_date},
        {Syntax::Pdf, "D:2020\xFF\xFE", no_date},
        // Fields are not range-checked; they carry over.
        {Syntax::Pdf, "D:20201301", at(utc(2021, 1, 1))},
        {Syntax::Pdf, "D:20200230", at(utc(2020, 3, 1))},
        {Syntax::Pdf, "D:20200600", at(utc(2020, 5, 31))},
        {Syntax::Pdf, "D:2020060124", at(utc(2020, 6, 2))},
        // Leap years: Gregorian rules from 15 October 1582, Julian before.
        {Syntax::Pdf, "D:2000022912", at(utc(2000, 2, 29, 12))},
        {Syntax::Pdf, "D:19000229", at(utc(1900, 3, 1))},
        {Syntax::Pdf, "D:13000229", at(utc(1300, 3, 8))},
        {Syntax::Pdf, "D:15821015", at(utc(1582, 10, 15))},
        {Syntax::Pdf, "D:15821004", at(utc(1582, 10, 14))},
        {Syntax::Pdf, "D:15821014", at(utc(1582, 10, 24))},

        // XMP dates: every precision, with and without a zone.
        {Syntax::Xmp, "2020-06-01T12:00+02:00", at(june_first_ten)},
        {Syntax::Xmp, "2020-06-01T12:00:00+02:00", at(june_first_ten)},
        {Syntax::Xmp, "2020-06-01T10Z", at(june_first_ten)},
        {Syntax::Xmp, "2020-06-01T05:30-04:30", at(june_first_ten)},
        {Syntax::Xmp, "2020-06-01T12+02", at(june_first_ten)},
        {Syntax::Xmp, "2020-06-01T15:30+5:30", at(june_first_ten)},
        {Syntax::Xmp, "2020-06-01T10:00:00.5Z", at(june_first_ten + 500)},
        {Syntax::Xmp, "2020-06-01T10:00:00.123456Z", at(june_first_ten + 123)},
        {Syntax::Xmp, "2020-06-01T10:00:00.0009Z", at(june_first_ten)},
        // More than nine fraction digits are limited before they are scaled.
        {Syntax::Xmp, "2020-06-01T10:00:00.1234567891Z", at(june_first_ten + 99)},
        {Syntax::Xmp, "2020-06-01T10:00:00", at(june_first_ten)},
        {Syntax::Xmp, "2020-06-01T12:00:00", at(june_first_ten), central_europe},
        {Syntax::Xmp, "2020-06-01T06:00", at(june_first_ten), us_eastern},
        {Syntax::Xmp, "-2020-06-01T10:00Z", at(june_first_ten)},
        // Missing month and day count back from the first of the month and of the year.
        {Syntax::Xmp, "2020", at(utc(2019, 11, 30))},
        {Syntax::Xmp, "2020", at(utc(2019, 11, 29, 23)), central_europe},
        {Syntax::Xmp, "2020-06", at(utc(2020, 5, 31))},
        {Syntax::Xmp, "2020-06-01", at(utc(2020, 6, 1))},
        {Syntax::Xmp, "", at(utc(-1, 11, 30))},
        // Out-of-range fields are limited, then carry over.
        {Syntax::Xmp, "2020-13-45", at(utc(2020, 12, 31))},
        {Syntax::Xmp, "2020-00-00", at(utc(2020, 1, 1))},
        {Syntax::Xmp, "2020-02-31", at(utc(2020, 3, 2))},
        {Syntax::Xmp, "2021-02-31", at(utc(2021, 3, 3))},
        {Syntax::Xmp, "2020-06-01T99:99:99Z", at(utc(2020, 6, 1, 23, 59, 59))},
        {Syntax::Xmp, "2020-06-01T10:00+99:00", at(utc(2020, 5, 31, 11))},
        {Syntax::Xmp, "99999-01-01T00:00Z", at(utc(9999, 1, 1))},
        // Digits accumulate modulo 2^32: 4294967297 is read as 1.
        {Syntax::Xmp, "4294967297-01-01T00:00Z", at(utc(1, 1, 1))},
        {Syntax::Xmp, "2000-02-29", at(utc(2000, 2, 29))},
        {Syntax::Xmp, "1900-02-29", at(utc(1900, 3, 1))},
        // Proleptic Gregorian: the same text as the last Julian PDF day lies ten days earlier.
        {Syntax::Xmp, "1582-10-04T00:00Z", at(utc(1582, 10, 4))},
        // Malformed XMP dates.
        {Syntax::Xmp, "2020-06-01T10:30:15x+02:00", no_date},
        {Syntax::Xmp, "2020-06-01T10x+02:00", no_date},
        {Syntax::Xmp, "2020-06-01T", no_date},
        {Syntax::Xmp, "2020-06-01T10:", no_date},
        {Syntax::Xmp, "2020-06-01T10:00:00.Z", no_date},
        {Syntax::Xmp, "2020-06-01T10:00+", no_date},
        {Syntax::Xmp, "2020-06-01T10:00+05:", no_date},
        {Syntax::Xmp, "2020-06-01T10:00+05x", no_date},
        {Syntax::Xmp, "2020-06-01T10:00Zjunk", no_date},
        {Syntax::Xmp, "2020-06-01 10:00", no_date},
        {Syntax::Xmp, "2020-", no_date},
        {Syntax::Xmp, "2020/06", no_date},
        {Syntax::Xmp, "-", no_date},
        {Syntax::Xmp, "\uFF12\uFF10\uFF12\uFF10", no_date},

        // Local times in a spring gap take the offset in force before it; in the repeated
        // autumn hour they take the later instant.
        {Syntax::Xmp, "2021-03-28T02:30", at(utc(2021, 3, 28, 1, 30)), central_europe},
        {Syntax::Xmp, "2021-03-28T03:00", at(utc(2021, 3, 28, 1)), central_europe},
        {Syntax::Xmp, "2021-10-31T02:30", at(utc(2021, 10, 31, 1, 30)), central_europe},
        {Syntax::Xmp, "2021-10-31T03:00", at(utc(2021, 10, 31, 2)), central_europe},
        {Syntax::Xmp, "2021-03-14T02:30", at(utc(2021, 3, 14, 7, 30)), us_eastern},
        {Syntax::Xmp, "2021-11-07T01:30", at(utc(2021, 11, 7, 6, 30)), us_eastern},
        {Syntax::Xmp, "2021-03-28T02:30", at(utc(2021, 3, 28, 2, 30)), four_hour_gap},
        {Syntax::Xmp, "2021-03-28T03:30", no_instant, four_hour_gap},
        {Syntax::Xmp, "2021-03-28T03:30Z", at(utc(2021, 3, 28, 3, 30)), four_hour_gap},
        {Syntax::Pdf, "D:202103280330", at(utc(2021, 3, 28, 3, 30)), four_hour_gap},
    };
    for (const DateCase& item : cases) {
        SCOPED_TRACE(testing::Message() << item.text << " in " << item.zone);
        // Has to live until the end of the turn: a local date keeps only the mark that it is
        // local, so the host zone is still needed when the instant is computed.
        const ScopedTimeZone zone(item.zone);
        const auto parsed =
            item.syntax == Syntax::Pdf ? ParsedDate::from_pdf(item.text) : ParsedDate::from_xmp(item.text);
        ASSERT_EQ(parsed.has_value(), item.expected.parses);
        if (parsed) {
            // Both sides are optional, so a case that expects no instant passes only if none is
            // computed.
            EXPECT_EQ(parsed->instant_millis(), item.expected.instant);
        }
    }
}

// The fields as read, before any carrying over.
TEST(DatesTest, ParsedFields)
{
    const auto pdf = ParsedDate::from_pdf("D:19991332251299-05'30");
    ASSERT_TRUE(pdf);
    // The digits are split by position alone: 1999, 13, 32, 25, 12, 99. Month 13 becomes index 12,
    // as the index starts at zero, and the zone is -(5 * 60 + 30) = -330 minutes. Nothing is
    // refused or limited at this stage.
    EXPECT_EQ(*pdf, (ParsedDate{.year = 1999,
                                .month_index = 12,
                                .day = 32,
                                .hour = 25,
                                .minute = 12,
                                .second = 99,
                                .millisecond = 0,
                                .zone = DateZone::fixed(-330),
                                .calendar = CalendarKind::JulianGregorian}));

    const auto year_only = ParsedDate::from_xmp("2020");
    ASSERT_TRUE(year_only);
    // In XMP an absent month or day is read as 0, not 1, hence index -1 and day 0. These values
    // account for the instant in November 2019 in the table above.
    EXPECT_EQ(*year_only, (ParsedDate{.year = 2020,
                                      .month_index = -1,
                                      .day = 0,
                                      .zone = DateZone::local(),
                                      .calendar = CalendarKind::ProlepticGregorian}));

    const auto full = ParsedDate::from_xmp("2020-06-01T12:34:56.789-01:15");
    ASSERT_TRUE(full);
    // The sign applies to the whole offset: -01:15 is -(60 + 15) = -75 minutes, not -60 + 15.
    EXPECT_EQ(*full, (ParsedDate{.year = 2020,
                                 .month_index = 5,
                                 .day = 1,
                                 .hour = 12,
                                 .minute = 34,
                                 .second = 56,
                                 .millisecond = 789,
                                 .zone = DateZone::fixed(-75),
                                 .calendar = CalendarKind::ProlepticGregorian}));
}

// Dates built by hand can hold any field values: no wrapped results, and a PDF-calendar date
// needs a fixed zone.
TEST(DatesTest, InstantsThatCannotBeComputed)
{
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
    for (const CalendarKind calendar : {CalendarKind::JulianGregorian, CalendarKind::ProlepticGregorian}) {
        // The offset is subtracted from the local time, so the least offset pushes the largest
        // fields further up. The second date does the same downwards. Each must give no instant,
        // in either calendar.
        const ParsedDate huge{.year = most, .month_index = most, .day = most, .hour = most,
                              .zone = DateZone::fixed(least), .calendar = calendar};
        EXPECT_EQ(huge.instant_millis(), std::nullopt);
        const ParsedDate tiny{.year = least, .month_index = least, .day = least, .hour = least,
                              .zone = DateZone::fixed(most), .calendar = calendar};
        EXPECT_EQ(tiny.instant_millis(), std::nullopt);
    }
    // The same demand on the path through the host's zone, where the year lies far beyond what can
    // be computed.
    const ParsedDate far_local{.year = most, .month_index = 0, .day = most, .zone = DateZone::local()};
    EXPECT_EQ(far_local.instant_millis(), std::nullopt);

    const ParsedDate local_pdf{.year = 2020, .month_index = 0, .day = 1, .zone = DateZone::local(),
                               .calendar = CalendarKind::JulianGregorian};
    // An ordinary date, so the local zone is the only reason for having no instant.
    EXPECT_EQ(local_pdf.instant_millis(), std::nullopt);
    const ParsedDate fixed_pdf{.year = 2020, .month_index = 0, .day = 1, .zone = DateZone::fixed(60),
                               .calendar = CalendarKind::JulianGregorian};
    // The same date with a fixed zone does work: midnight at 60 minutes ahead of UTC is 23:00 UTC
    // on the day before.
    EXPECT_EQ(fixed_pdf.instant_millis(), utc(2020, 1, 1) - hours(1));
}

struct EquivalenceCase {
    const char* pdf;
    const char* xmp;
    bool equivalent;
};

TEST(DatesTest, InfoAndXmpDatesCompareToTheMillisecond)
{
    // Makes local time differ from UTC, without which the cases that lack a zone could not tell
    // the two readings apart. In June, 12:00 here is 10:00 UTC.
    const ScopedTimeZone zone(central_europe);
    // The comparison is exact to the millisecond: .5 of a second makes two dates differ, while
    // .0009 is cut to zero milliseconds and does not. A text that cannot be read matches nothing,
    // on either side.
    const std::vector<EquivalenceCase> cases = {
        {"D:20200601100000Z", "2020-06-01T12:00+02:00", true},
        {"D:20200601100000", "2020-06-01T12:00+02:00", true},
        {"D:20200601120000+02'00'", "2020-06-01T10:00:00Z", true},
        // A zone-less XMP date is local time; a zone-less PDF date is UTC.
        {"D:20200601100000", "2020-06-01T12:00:00", true},
        {"D:20200601100000", "2020-06-01T10:00:00", false},
        {"D:20200601100000Z", "2020-06-01T10:00:00.5Z", false},
        {"D:20200601100000Z", "2020-06-01T10:00:00.0009Z", true},
        {"D:20200601100001Z", "2020-06-01T10:00:00Z", false},
        // A year alone means different instants in the two syntaxes.
        {"D:2020", "2020", false},
        {"D:2020", "2020-01-01T00:00Z", true},
        {"D:15821004", "1582-10-14T00:00Z", true},
        {"D:15821004", "1582-10-04T00:00Z", false},
        {"D:20200601100000Z", "not a date", false},
        {"not a date", "2020-06-01T10:00Z", false},
    };
    for (const EquivalenceCase& item : cases) {
        SCOPED_TRACE(testing::Message() << item.pdf << " vs " << item.xmp);
        EXPECT_EQ(dates_equivalent(item.pdf, item.xmp), item.equivalent);
    }

    // Two dates without an instant are never equivalent.
    const ScopedTimeZone gap(four_hour_gap);
    // The PDF text has a zone and so an instant. The XMP text is local and falls into the part of
    // the gap that has none, so nothing can match it.
    EXPECT_FALSE(dates_equivalent("D:20210328033000Z", "2021-03-28T03:30"));
}

// An empty value means that the text is refused, which is not the same as reading it as 0.
struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;
};

TEST(DatesTest, XmpIntegerTexts)
{
    const std::vector<IntegerCase> cases = {
        {"2", 2},
        {"+2", 2},
        {"-2", -2},
        {"0", 0},
        {"-0", 0},
        {"0000000000000000000042", 42},
        {"\uFF12", 2},
        {"1\u0663", 13},
        {"-\u0967\u0968", -12},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-2", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2.0", std::nullopt},
        {"1e3", std::nullopt},
        {"\u00B2", std::nullopt},
        {"\u2162", std::nullopt},
        {"\U0001D7D0", std::nullopt},
        {"\xEF\xBC", std::nullopt},
        {"2\xFF", std::nullopt},
    };
    for (const IntegerCase& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(xmp_integer_value(item.text), item.value);
    }
}

}  // namespace
}  // namespace tessik::metadata
