/*
 * Checks a fallback that decodes streams whose /Filter is the single name ASCIIHexDecode and
 * declines the rest. Each case builds a stream in an arena, asks for a prefix of the decoded bytes
 * under a size limit, and compares the whole result. That result has three outcomes: decoded
 * bytes, an error text, or success without a value for a stream the fallback does not handle.
 */
#include <tessik/intake/loaded_document.hpp>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::model {
namespace {

using namespace std::string_view_literals;

pdf::Stream stream_with_filter(pdf::Arena& arena, pdf::Object filter, std::string_view data)
{
    // The filter is taken as a general object, so that a test can also pass an array, a reference
    // or null.
    const pdf::DictionaryEntry entry{arena.key("Filter"), filter};
    return arena.stream(arena.dictionary(std::span(&entry, 1)), data, 0);
}

TEST(AsciiHexFallbackTest, DecodesOnlyPlainAsciiHexStreams)
{
    pdf::Arena arena;
    const pdf::Object hex_name = pdf::Name{"ASCIIHexDecode"};
    struct Case {
        std::string_view label;
        std::string_view data;
        std::size_t length;  // of the prefix wanted
        std::size_t limit;
        std::expected<std::optional<std::string>, std::string> result;
    };
    // A length that no data reaches, so that these cases decode to the end and only the limit can
    // stop them.
    const std::size_t all = std::numeric_limits<std::size_t>::max();
    // An odd last digit is completed with a zero: "414" gives 0x41 and 0x40, which is "A@". The
    // completed byte counts against the limit, so "41424" needs three bytes and fails at 2. Length
    // and limit are both counted in decoded bytes, and the limit applies to what is asked for: two
    // bytes out of four pass a limit of 2, while asking for three fails.
    const std::vector<Case> cases = {
        {"digits and white-space", "41 4 2\n6a>ignored", all, 100, std::optional<std::string>("AB\x6A")},
        {"odd last digit gets a zero", "414", all, 100, std::optional<std::string>("A@")},
        {"empty", "", all, 100, std::optional<std::string>("")},
        {"output exactly at the limit", "4142", all, 2, std::optional<std::string>("AB")},
        {"one byte past the limit", "414243", all, 2,
         std::unexpected(std::string("decoded stream exceeds configured limit of 2 bytes"))},
        {"odd digit past the limit", "41424", all, 2,
         std::unexpected(std::string("decoded stream exceeds configured limit of 2 bytes"))},
        {"stray byte", "41G2", all, 100, std::unexpected(std::string("invalid ASCII hexadecimal stream"))},
        {"NUL is no white-space here", "41\0"sv, all, 100, std::unexpected(std::string("invalid ASCII hexadecimal stream"))},
        // A prefix stops the reading: what lies behind it, over the limit or not hexadecimal, is
        // never looked at.
        {"prefix of two", "414243", 2, 100, std::optional<std::string>("AB")},
        {"prefix before a stray byte", "4142 G", 2, 100, std::optional<std::string>("AB")},
        {"prefix within the limit", "41424344", 2, 2, std::optional<std::string>("AB")},
        {"prefix longer than the data", "41 4", 10, 100, std::optional<std::string>("A@")},
        {"prefix past the limit", "414243", 3, 2,
         std::unexpected(std::string("decoded stream exceeds configured limit of 2 bytes"))},
        {"empty prefix", "G", 0, 100, std::optional<std::string>("")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        EXPECT_EQ(decode_ascii_hex_prefix(stream_with_filter(arena, hex_name, item.data), item.length, item.limit),
                  item.result);
    }
    // Anything but the single name is not this fallback's business.
    const std::vector<pdf::Object> other_filters = {
        arena.array(std::span(&hex_name, 1)), pdf::Name{"FlateDecode"}, pdf::ObjectId{4, 0}, pdf::Object()};
    // Even an array that holds nothing but the right name is declined, and a reference is declined
    // as it stands.
    for (const pdf::Object& filter : other_filters) {
        // The data is valid hexadecimal, so the absent value can only be due to the filter.
        const auto result = decode_ascii_hex_prefix(stream_with_filter(arena, filter, "41"), 20, 100);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
    }
    const auto unfiltered = decode_ascii_hex_prefix(arena.stream(pdf::Dictionary{}, "41", 0), 20, 100);
    ASSERT_TRUE(unfiltered);
    EXPECT_EQ(*unfiltered, std::nullopt);
}

}  // namespace
}  // namespace tessik::model
