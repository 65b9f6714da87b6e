#include <tessik/intake/document_summary.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessik::model {
namespace {

struct HeaderCase {
    IccHeader header;
    bool pdfa_1_input, pdfa_2_input, pdfa_1_output, pdfa_2_output;
};

// Output intents accept only output and display devices without Lab; the ICC version bound is
// below 3 for PDF/A-1 and below 5 after it; signatures compare exactly, case and padding included.
TEST(IccHeaderTest, ConformanceByClassColourSpaceAndVersion)
{
    const std::vector<HeaderCase> cases = {
        {{"prtr", "CMYK", 2, 1}, true, true, true, true},
        {{"mntr", "RGB ", 4, 0}, false, true, false, true},
        {{"mntr", "GRAY", 5, 0}, false, false, false, false},
        {{"scnr", "RGB ", 2, 0}, true, true, false, false},
        {{"spac", "Lab ", 2, 0}, true, true, false, false},
        {{"prtr", "Lab ", 2, 0}, true, true, false, false},
        {{"prtr", "RGB", 2, 0}, false, false, false, false},
        {{"PRTR", "CMYK", 2, 0}, false, false, false, false},
        {{"link", "CMYK", 2, 0}, false, false, false, false},
        {{"prtr", "XYZ ", 2, 0}, false, false, false, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.header.device_class + "/" + c.header.color_space + "/" + std::to_string(c.header.version_major));
        EXPECT_EQ(c.header.conforms_to_pdfa_1_input_profile(), c.pdfa_1_input);
        EXPECT_EQ(c.header.conforms_to_pdfa_2_input_profile(), c.pdfa_2_input);
        EXPECT_EQ(c.header.conforms_to_pdfa_1_output_intent(), c.pdfa_1_output);
        EXPECT_EQ(c.header.conforms_to_pdfa_2_output_intent(), c.pdfa_2_output);
    }
}

}  // namespace
}  // namespace tessik::model
