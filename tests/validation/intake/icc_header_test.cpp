/*
 * Checks how the fields of an ICC profile header are read, which PDF/A profile and output intent
 * rules a header meets, and when a catalog metadata stream is valid. The header tests share one
 * path: icc_header builds a 20-byte header, IccHeader::parse turns it into fields, and the checks
 * under test judge those fields alone. The metadata test stands apart and works directly on flags.
 */
#include <tessik/intake/document_summary.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tessik::model {
namespace {

using namespace std::string_view_literals;

// The first 20 bytes of an ICC profile header with the fields the tests read.
std::string icc_header(unsigned char major, unsigned char minor_byte, std::string_view device_class,
                       std::string_view color_space)
{
    std::string bytes(20, '\0');
    bytes[8] = static_cast<char>(major);
    bytes[9] = static_cast<char>(minor_byte);
    bytes.replace(12, 4, device_class);
    // The color space needs four bytes: with three the result would be 19 bytes long, a length
    // that parse refuses.
    bytes.replace(16, 4, color_space);
    return bytes;
}

TEST(IccHeaderTest, ParsesTheFieldsOfTwentyBytes)
{
    EXPECT_EQ(IccHeader::parse(std::string(19, '\0')), std::nullopt);
    // Only the high half of the minor byte is the minor version, so 0x43 gives 4 and the 3 is
    // dropped. Text behind the twentieth byte is ignored.
    const auto header = IccHeader::parse(icc_header(2, 0x43, "mntr", "RGB ") + "rest of the profile");
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (IccHeader{"mntr", "RGB ", 2, 4}));
    // Signature bytes above 0x7F are Latin-1 characters.
    EXPECT_EQ(IccHeader::parse(icc_header(4, 0, "\xE9tr\xFF", "CMYK"))->device_class, "\xC3\xA9tr\xC3\xBF");
}

struct ConformanceCase {
    std::string_view label;
    unsigned char major;
    std::string_view device_class;
    std::string_view color_space;
    bool pdfa_1_input;
    bool pdfa_2_input;
    bool pdfa_1_output;
    bool pdfa_2_output;
};

TEST(IccHeaderTest, ConformanceTable)
{
    // The sv suffix matters for "RGB\0": as a plain literal it would end at the NUL and be only
    // three bytes long.
    const std::vector<ConformanceCase> cases = {
        {"monitor RGB v2", 2, "mntr", "RGB ", true, true, true, true},
        {"printer CMYK v4", 4, "prtr", "CMYK", false, true, false, true},
        {"printer CMYK v5", 5, "prtr", "CMYK", false, false, false, false},
        {"scanner gray v2", 2, "scnr", "GRAY", true, true, false, false},
        {"colour space Lab v2", 2, "spac", "Lab ", true, true, false, false},
        {"monitor Lab v2", 2, "mntr", "Lab ", true, true, false, false},
        {"link class", 2, "link", "RGB ", false, false, false, false},
        {"case matters", 2, "MNTR", "RGB ", false, false, false, false},
        {"trailing space matters", 2, "mntr", "RGB\0"sv, false, false, false, false},
        {"high byte never matches", 2, "mntr", "RGB\xA0"sv, false, false, false, false},
    };
    for (const ConformanceCase& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        // The result is dereferenced unchecked, which holds because each row's signatures have
        // four bytes and so give a full header.
        const IccHeader header = *IccHeader::parse(icc_header(item.major, 0, item.device_class, item.color_space));
        EXPECT_EQ(header.conforms_to_pdfa_1_input_profile(), item.pdfa_1_input);
        EXPECT_EQ(header.conforms_to_pdfa_2_input_profile(), item.pdfa_2_input);
        EXPECT_EQ(header.conforms_to_pdfa_1_output_intent(), item.pdfa_1_output);
        EXPECT_EQ(header.conforms_to_pdfa_2_output_intent(), item.pdfa_2_output);
    }
}

// The first two rows differ only in the last flag and both are valid, so that flag has no
// influence. The third row clears only the third flag, which is enough to make the stream invalid.
TEST(CatalogMetadataStreamTest, FilterPlaysNoPart)
{
    EXPECT_TRUE((CatalogMetadataStream{true, true, true, true, true}.is_valid()));
    EXPECT_TRUE((CatalogMetadataStream{true, true, true, true, false}.is_valid()));
    EXPECT_FALSE((CatalogMetadataStream{true, true, false, true, false}.is_valid()));
    EXPECT_FALSE((CatalogMetadataStream{true, false, false, false, false}.is_valid()));
}

}  // namespace
}  // namespace tessik::model
