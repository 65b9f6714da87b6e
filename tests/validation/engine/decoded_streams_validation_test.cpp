#include <tessik/engine/validation.hpp>

#include "filter_encoders.hpp"
#include "object_document.hpp"
#include "pdf_builder.hpp"  // flate_compress

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// Stream data behind two Flate filters (and the filters `after` them, as written), with the
// dictionary's other entries.
std::string twice_flated(std::string_view entries, std::string_view data, std::string_view after = "")
{
    const std::string stored = test::flate_compress(test::flate_compress(data));
    return fmt::format("<< /Filter [/FlateDecode /FlateDecode{}] /Length {} {} >>\nstream\n{}\nendstream", after,
                       stored.size(), entries, stored);
}

std::string plain_stream(std::string_view entries, std::string_view data)
{
    return fmt::format("<< /Length {} {} >>\nstream\n{}\nendstream", data.size(), entries, data);
}

const std::string xmp_packet =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
    "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// A display RGB profile header of version 2.1 followed by zeros: `size` bytes in all.
std::string icc_profile(std::size_t size)
{
    std::string profile(size, '\0');
    profile[8] = 2;
    profile[9] = 0x10;
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, "RGB ");
    return profile;
}

// What one family of streams adds to a one-page document: catalog and page entries, content, and
// the objects from 10 on, whose streams decode to about `size` bytes.
struct Family {
    std::string catalog;
    std::string resources;
    std::string content;
    test::ObjectBodies objects;
    std::string metadata = plain_stream("/Type /Metadata /Subtype /XML", xmp_packet);
    std::string contents = "4 0 R";  // the page's /Contents
};

std::string document_of(const Family& family)
{
    test::ObjectBodies objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R " + family.catalog + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents " + family.contents + " /Resources << " + family.resources +
                " >> >>"},
        {4, plain_stream("", family.content)},
        {5, family.metadata},
    };
    objects.insert(objects.end(), family.objects.begin(), family.objects.end());
    return test::pdf_with_objects(objects, "<< /Root 1 0 R >>");
}

// A page showing one character of a TrueType font whose program is `program` (object 12).
Family font_program_family(std::string program)
{
    return Family{.catalog = "",
                  .resources = "/Font << /F0 10 0 R >>",
                  .content = "BT /F0 12 Tf (a) Tj ET",
                  .objects = {{10, "<< /Type /Font /Subtype /TrueType /BaseFont /F0 /FirstChar 97 /LastChar 97 "
                                   "/Widths [500] /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R >>"},
                              {11, "<< /Type /FontDescriptor /FontName /F0 /Flags 32 /FontBBox [0 0 1 1] "
                                   "/ItalicAngle 0 /Ascent 1 /Descent 0 /CapHeight 1 /StemV 1 /FontFile2 12 0 R >>"},
                              {12, std::move(program)}}};
}

struct FamilyCase {
    std::string_view name;
    std::function<Family(std::size_t size)> make;
    bool reads_whole;  // else only a prefix of fixed length
    // How many streams of the size the family decodes whole.
    std::size_t whole_streams = 1;
};

const std::vector<FamilyCase>& family_cases()
{
    static const std::vector<FamilyCase> cases = {
        {"colour profile",
         [](std::size_t size) {
             return Family{.catalog = "",
                           .resources = "/ColorSpace << /CS0 [/ICCBased 10 0 R] >>",
                           .content = "/CS0 cs 0 0 0 sc 0 0 1 1 re f",
                           .objects = {{10, twice_flated("/N 3", icc_profile(size))}}};
         },
         false},
        {"output intent profile",
         [](std::size_t size) {
             return Family{.catalog = "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
                                      "/OutputConditionIdentifier (sRGB) /DestOutputProfile 10 0 R >>]",
                           .resources = "",
                           .content = "",
                           .objects = {{10, twice_flated("/N 3", icc_profile(size))}}};
         },
         false},
        {"metadata packet",
         [](std::size_t size) {
             return Family{.catalog = "",
                           .resources = "",
                           .content = "",
                           .objects = {},
                           .metadata = twice_flated("/Type /Metadata /Subtype /XML",
                                                    xmp_packet + std::string(size - xmp_packet.size(), ' '))};
         },
         true},
        {"XFA packet",
         [](std::size_t size) {
             const std::string open = "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">";
             const std::string close = "</template>";
             return Family{
                 .catalog = "/AcroForm << /Fields [] /XFA 10 0 R >>",
                 .resources = "",
                 .content = "",
                 .objects = {{10, twice_flated("", open + std::string(size - open.size() - close.size(), ' ') + close)}}};
         },
         true},
        {"image data before JPXDecode",
         [](std::size_t size) {
             std::string data(size, '\0');
             data.replace(0, 12, std::string("\0\0\0\x0cjP  \r\n\x87\n", 12));
             return Family{.catalog = "",
                           .resources = "/XObject << /Im0 10 0 R >>",
                           .content = "/Im0 Do",
                           .objects = {{10, twice_flated("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                         "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                                         data, " /JPXDecode")}}};
         },
         true},
        {"tint transforms compared",
         [](std::size_t size) {
             // Stored plain so that both dictionaries, /Length included, agree and the data is compared.
             const std::string entries = "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8";
             return Family{.catalog = "",
                           .resources = "/ColorSpace << /A [/Separation /Spot /DeviceGray 10 0 R] "
                                        "/B [/Separation /Spot /DeviceGray 11 0 R] >>",
                           .content = "/A cs 1 sc /B cs 1 sc",
                           .objects = {{10, plain_stream(entries, std::string(size, 'a'))},
                                       {11, plain_stream(entries, std::string(size, 'b'))}}};
         },
         true, 2},
        {"font program",
         [](std::size_t size) {
             return font_program_family(twice_flated("", std::string(size, '\0')));
         },
         true},
    };
    return cases;
}

struct Spent {
    bool validated = false;
    std::string error;
    std::size_t decoded_bytes = 0;  // the ledger's total
    work_ledger::WorkCounts counts;
};

Spent validate(const std::string& bytes, const limits::SafetyLimits& limits)
{
    work_ledger::WorkLedger work(limits);
    const auto report = validate_bytes_with_mode(std::make_shared<const std::string>(bytes), ValidationProfile::PdfA2b,
                                                 work, ValidationMode::Exhaustive);
    return Spent{.validated = report.has_value(),
               .error = report ? "" : report.error().message(),
               .decoded_bytes = work.decoded_bytes(),
               .counts = work.counts()};
}

// Every stream a check reads is charged to the ledger: whole when the check reads it whole, only
// the prefix it reads otherwise, so that a colour profile costs the same at any decoded size, but for
// what passes between its two Flate steps (the inner data: about a byte per kilobyte of zeros). The
// decoded total bounds them all: a validation fits exactly into what it charges, and one byte less
// ends it with a total limit, never having charged past it.
TEST(DecodedStreamsValidationTest, EveryStreamFamilyIsChargedAsItIsRead)
{
    constexpr std::size_t small = std::size_t{64} << 10;
    constexpr std::size_t large = std::size_t{256} << 10;
    for (const FamilyCase& family : family_cases()) {
        SCOPED_TRACE(std::string(family.name));
        const std::string small_file = document_of(family.make(small));
        const std::string large_file = document_of(family.make(large));
        const Spent small_run = validate(small_file, limits::SafetyLimits::defaults());
        const Spent large_run = validate(large_file, limits::SafetyLimits::defaults());
        ASSERT_TRUE(small_run.validated) << small_run.error;
        ASSERT_TRUE(large_run.validated) << large_run.error;
        const std::size_t growth = large_run.counts.decoded_other_bytes - small_run.counts.decoded_other_bytes;
        const std::size_t read = family.reads_whole ? family.whole_streams * (large - small) : 0;
        EXPECT_GE(growth, read);
        EXPECT_LE(growth, read + (large - small) / 256);

        auto exact = limits::SafetyLimits::defaults();
        exact.max_total_decoded_content_size = large_run.decoded_bytes;
        EXPECT_TRUE(validate(large_file, exact).validated);
        auto short_by_one = exact;
        short_by_one.max_total_decoded_content_size = large_run.decoded_bytes - 1;
        const Spent refused = validate(large_file, short_by_one);
        ASSERT_FALSE(refused.validated);
        EXPECT_TRUE(refused.error.find("total decoded-size limit") != std::string::npos) << refused.error;
        EXPECT_LE(refused.decoded_bytes, short_by_one.max_total_decoded_content_size);
    }
}

// A stream under Flate that decodes to `decoded` and then fails.
std::string breaking_stream(std::string_view entries, std::string_view decoded)
{
    const std::string stored = test::flate_encode_then_fail(decoded);
    return fmt::format("<< /Filter /FlateDecode /Length {} {} >>\nstream\n{}\nendstream", stored.size(), entries,
                       stored);
}

// The same under Flate twice: the inner data, which fails, is handed on by the outer step.
std::string twice_breaking_stream(std::string_view entries, std::string_view decoded)
{
    const std::string stored = test::flate_compress(test::flate_encode_then_fail(decoded));
    return fmt::format("<< /Filter [/FlateDecode /FlateDecode] /Length {} {} >>\nstream\n{}\nendstream",
                       stored.size(), entries, stored);
}

struct BreakingCase {
    std::string name;
    Family family;  // its stream breaks after `breaks_after` bytes
    bool content;   // else another kind of stream
};

// Streams that break after `breaks_after` bytes, under Flate once or twice: a page's content, a
// form, a font program (which the validity test and the glyph checks both read) and an embedded
// file.
std::vector<BreakingCase> breaking_cases(std::size_t breaks_after)
{
    const std::string zeros(breaks_after, '\0');
    std::vector<BreakingCase> cases;
    for (const auto& [under, breaking] :
         {std::pair{" under Flate", &breaking_stream}, std::pair{" under Flate twice", &twice_breaking_stream}}) {
        const auto named = [under](std::string_view name) { return std::string(name) + under; };
        cases.push_back({named("page content"),
                         {.catalog = "",
                          .resources = "",
                          .content = "",
                          .objects = {{10, breaking("", zeros)}},
                          .contents = "[4 0 R 10 0 R]"},
                         true});
        cases.push_back({named("form content"),
                         {.catalog = "",
                          .resources = "/XObject << /Fm0 10 0 R >>",
                          .content = "/Fm0 Do",
                          .objects = {{10, breaking("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", zeros)}}},
                         true});
        cases.push_back({named("font program"), font_program_family(breaking("", zeros)), false});
        cases.push_back(
            {named("embedded file"),
             {.catalog = "/Names << /EmbeddedFiles << /Names [(a.pdf) 10 0 R] >> >>",
              .resources = "",
              .content = "",
              .objects = {{10, "<< /Type /Filespec /F (a.pdf) /UF (a.pdf) /AFRelationship /Source /EF << /F 11 0 R >> >>"},
                          {11, breaking("/Type /EmbeddedFile /Subtype /application#2Fpdf", "%PDF-1.7\n" + zeros)}}},
             false});
    }
    return cases;
}

// A decode that fails is charged what it produced, as content or as another stream, once: the
// data is decoded once, whichever step breaks, and a check that reads the stream after another
// meets the refusal without decoding it again. The room left in the total caps the decode before it
// fails: the validation then ends with that kind's total limit.
TEST(DecodedStreamsValidationTest, EveryFailedDecodeIsChargedWhatItProducedOnce)
{
    constexpr std::size_t breaks_after = std::size_t{1} << 20;
    // A first guess of the output's size, let go when the data decodes past it, and a second attempt
    // with room for all that refuses the data, charged at least as much.
    constexpr std::size_t first_guess = std::size_t{1} << 20;
    constexpr std::size_t chunk = std::size_t{64} << 10;
    for (const BreakingCase& breaking : breaking_cases(breaks_after)) {
        SCOPED_TRACE(breaking.name);
        const std::string file = document_of(breaking.family);
        const Spent spent = validate(file, limits::SafetyLimits::defaults());
        ASSERT_TRUE(spent.validated) << spent.error;
        const std::size_t charged =
            breaking.content ? spent.counts.decoded_content_bytes : spent.counts.decoded_other_bytes;
        // The reader hands on its output a chunk at a time and keeps back what is in hand when the
        // data breaks.
        EXPECT_GE(charged, breaks_after - chunk);
        EXPECT_LE(charged, breaks_after + 2 * first_guess + chunk);

        auto short_of_it = limits::SafetyLimits::defaults();
        short_of_it.max_total_decoded_content_size = breaks_after / 2;
        const Spent refused = validate(file, short_of_it);
        ASSERT_FALSE(refused.validated);
        const PdfError total = breaking.content ? PdfError(error::TotalContentDecodeLimit{breaks_after / 2})
                                                : PdfError(error::TotalDecodedStreamLimit{breaks_after / 2});
        EXPECT_EQ(refused.error, total.message());
        EXPECT_LE(refused.decoded_bytes, breaks_after / 2);
    }
}

}  // namespace
}  // namespace tessik::validation
