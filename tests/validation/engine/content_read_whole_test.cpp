// Every content stream the walk reaches is read to its end or reported: a stray token is passed
// over and what follows is still judged, a string, array or dictionary that never closes is a
// finding (under PDF/UA-1 the parse error of an unreadable document), and the streams of one
// /Contents array are one sequence of tokens, cut anywhere between two tokens. Each writing is
// judged beside its control, the same document written plainly: report and yes/no.
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/work_ledger.hpp>

#include "filter_encoders.hpp"
#include "pdf_builder.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;
using test::PdfBuilder;
using enum ValidationProfile;

constexpr std::string_view xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">
<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>
</rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";

constexpr std::string_view cmyk_painting = "0 0 1 0 k 0 0 10 10 re f";

// One page with a font (Helvetica, not embedded) and a form /Fm1 whose content is `form`; the
// page's /Contents are the streams `contents`, one stream alone or an array of them.
struct Page {
    std::vector<std::string> contents;
    std::string form = "q Q";
    std::string content_entries = "";  // of each content stream's dictionary
};

std::string document(const Page& page)
{
    std::string contents_value;
    if (page.contents.size() == 1) {
        contents_value = "10 0 R";
    } else {
        contents_value = "[";
        for (std::size_t index = 0; index < page.contents.size(); ++index) {
            contents_value += fmt::format(" {} 0 R", 10 + index);
        }
        contents_value += " ]";
    }
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0,
                fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents {} "
                            "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
                            contents_value))
        .object(5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .stream(6, 0, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", page.form)
        .stream(7, 0, "/Type /Metadata /Subtype /XML", xmp);
    for (std::size_t index = 0; index < page.contents.size(); ++index) {
        builder.stream(static_cast<std::uint32_t>(10 + index), 0, page.content_entries, page.contents[index]);
    }
    return builder.xref_table("<< /Size 20 /Root 1 0 R /ID [<0123456789abcdef> <0123456789abcdef>] >>").build();
}

ValidationOptions options_for(ValidationProfile profile)
{
    return ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile};
}

struct Verdict {
    std::multiset<std::string> rules;  // without the profile's prefix
    bool compliant = false;
};

// The report's rules and the yes/no answer, which must agree with it.
Verdict judge(const std::string& pdf, ValidationProfile profile)
{
    const auto report = validate_pdf_bytes(pdf, options_for(profile));
    EXPECT_TRUE(report.has_value()) << report.error().message();
    if (!report) {
        return {};
    }
    Verdict verdict{{}, report->is_compliant};
    for (const report::ValidationFailure& failure : report->failures) {
        verdict.rules.insert(failure.rule_id.substr(failure.rule_id.find('-') + 1));
    }
    const auto answer = is_pdf_compliant_bytes(std::make_shared<const std::string>(pdf), options_for(profile));
    EXPECT_TRUE(answer.has_value()) << answer.error().message();
    if (answer) {
        EXPECT_EQ(*answer, report->is_compliant);
    }
    return verdict;
}

constexpr std::string_view device_cmyk = "DEVICE-CMYK-001";
constexpr std::string_view content_syntax = "INDIRECT-OBJECT-SYNTAX-001";

// One unbalanced token in content that paints DeviceCMYK, in the page's stream or in a form it
// paints: the painting is judged as in the control, and the token is reported. A closer is passed
// over; an opener that never closes is reported, and what it swallows before the painting is not
// read (the painting comes first then).
TEST(ContentReadWholeTest, OneUnbalancedTokenHidesNothing)
{
    struct Case {
        const char* token;
        bool opener;
    };
    const Case cases[] = {{"(", true}, {")", false}, {"<<", true}, {">>", false},
                          {"[", true}, {"]", false}, {"{", false}, {"}", false}, {">", false}};
    for (const bool in_form : {false, true}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(fmt::format("{} in {}", test.token, in_form ? "a form" : "the page"));
            const std::string written = test.opener ? fmt::format("q {} Q {}", cmyk_painting, test.token)
                                                    : fmt::format("q {} {} Q", test.token, cmyk_painting);
            const std::string control = fmt::format("q {} Q", cmyk_painting);
            const auto page = [&](const std::string& content) {
                return in_form ? Page{{"q /Fm1 Do Q"}, content} : Page{{content}};
            };
            const Verdict plain = judge(document(page(control)), PdfA2b);
            const Verdict marred = judge(document(page(written)), PdfA2b);
            EXPECT_FALSE(plain.compliant);
            EXPECT_FALSE(marred.compliant);
            EXPECT_EQ(plain.rules.count(std::string(device_cmyk)), 1u);
            EXPECT_EQ(marred.rules.count(std::string(device_cmyk)), 1u);
            EXPECT_EQ(plain.rules.count(std::string(content_syntax)), 0u);
            EXPECT_EQ(marred.rules.count(std::string(content_syntax)), 1u);
        }
    }
}

// Content that cannot be read to its end: under PDF/A a finding naming the stream, under PDF/UA-1
// the parse error of an unreadable document. A stray closer is read past under PDF/UA-1, which has
// no rule on how content is written.
TEST(ContentReadWholeTest, UnclosedContentIsAnErrorUnderUa1)
{
    const std::string unclosed = document(Page{{"q 0 g 0 0 10 10 re f Q ("}});
    const auto report = validate_pdf_bytes(unclosed, options_for(PdfUa1));
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), error::ValidationErrorKind::Parser);
    EXPECT_NE(report.error().message().find("cannot be read to its end"), std::string::npos)
        << report.error().message();
    // The yes/no answer stops at the first failure, which may come before the content is read.
    const auto answer = is_pdf_compliant_bytes(std::make_shared<const std::string>(unclosed), options_for(PdfUa1));
    if (answer) {
        EXPECT_FALSE(*answer);
    } else {
        EXPECT_EQ(answer.error(), report.error());
    }

    const auto pdfa = validate_pdf_bytes(unclosed, options_for(PdfA1b));
    ASSERT_TRUE(pdfa.has_value());
    const auto named = std::ranges::find_if(pdfa->failures, [](const report::ValidationFailure& failure) {
        return failure.rule_id.ends_with(content_syntax);
    });
    ASSERT_NE(named, pdfa->failures.end());
    EXPECT_EQ(named->object_id, (model::PdfObjectId{10, 0}));

    EXPECT_TRUE(validate_pdf_bytes(document(Page{{"q 0 g ) 0 0 10 10 re f Q"}}), options_for(PdfUa1)).has_value());
}

// A /Contents array cut between any two tokens reads as the one stream it was cut from: an
// operation's operands, an open TJ array, a BDC's property list or a string carry over. A document
// that fails font embedding still fails it; tagging is judged on the BDC with its operands.
TEST(ContentReadWholeTest, ContentsArrayIsOneSequenceOfTokens)
{
    struct Case {
        const char* name;
        std::vector<std::string> contents;
    };
    const std::string text = "BT /F1 12 Tf 10 10 Td [(Ab) -20 (cd)] TJ ET";
    const std::string tagged = "/P <</MCID 0>> BDC BT /F1 12 Tf (A) Tj ET EMC /Artifact BMC 0 g 0 0 5 5 re f EMC";
    const Case cases[] = {
        {"inside a TJ array", {"BT /F1 12 Tf 10 10 Td [(Ab) -20", "(cd)] TJ ET"}},
        {"inside a TJ string", {"BT /F1 12 Tf 10 10 Td [(A", "b) -20 (cd)] TJ ET"}},
        {"before an operator", {"BT /F1 12 Tf 10 10", "Td [(Ab) -20 (cd)] TJ ET"}},
        {"three ways", {"BT /F1", "12 Tf 10 10 Td [(Ab", ") -20 (cd)]", "TJ ET"}},
        {"between a BDC and its operands", {"/P <</MCID 0>>", "BDC BT /F1 12 Tf (A) Tj ET EMC /Artifact BMC 0 g 0 0 5 5 re f EMC"}},
        {"inside a property list", {"/P <</MCID", "0>> BDC BT /F1 12 Tf (A) Tj ET EMC /Artifact BMC 0 g 0 0 5 5 re f EMC"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string whole;
        for (const std::string& part : test.contents) {
            whole += (whole.empty() ? "" : "\n") + part;
        }
        for (const ValidationProfile profile : {PdfA2b, PdfUa1}) {
            SCOPED_TRACE(std::string(report::as_str(profile)));
            const Verdict control = judge(document(Page{{whole}}), profile);
            const Verdict cut = judge(document(Page{test.contents}), profile);
            EXPECT_EQ(cut.rules, control.rules);
            EXPECT_EQ(cut.compliant, control.compliant);
            if (profile == PdfA2b && whole.find("TJ") != std::string::npos) {
                EXPECT_EQ(cut.rules.count("FONT-EMBEDDING-001"), 1u);
            }
        }
    }
    // An array that ends inside an open string is content that cannot be read to its end.
    const Verdict unclosed = judge(document(Page{{text, "BT /F1 12 Tf [(A"}}), PdfA2b);
    EXPECT_EQ(unclosed.rules.count(std::string(content_syntax)), 1u);
}

// A Flate stream whose data inflates whole but whose check value is wrong is judged on what it
// inflates to, as readers show it.
TEST(ContentReadWholeTest, WrongCheckValueIsReadAsInflated)
{
    const std::string content = fmt::format("q {} Q", cmyk_painting);
    const std::string data = test::flate_encode(content);
    std::string flawed = data;
    flawed.back() = static_cast<char>(flawed.back() ^ 0x5A);
    const Verdict control = judge(document(Page{{data}, "q Q", "/Filter /FlateDecode"}), PdfA2b);
    const Verdict read = judge(document(Page{{flawed}, "q Q", "/Filter /FlateDecode"}), PdfA2b);
    EXPECT_EQ(control.rules.count(std::string(device_cmyk)), 1u);
    EXPECT_EQ(read.rules, control.rules);
    EXPECT_FALSE(read.compliant);
}

// /Contents arrays that list one another twice, 25 deep: each array is followed once, so the walk
// visits each entry once instead of two to the power of the depth.
TEST(ContentReadWholeTest, ContentsArraysListingOneAnotherAreFollowedOnce)
{
    constexpr std::uint32_t levels = 25;
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 10 0 R /Resources << >> >>");
    for (std::uint32_t level = 0; level < levels; ++level) {
        builder.object(10 + level, 0, fmt::format("[{0} 0 R {0} 0 R]", 11 + level));
    }
    builder.stream(10 + levels, 0, "", fmt::format("q {} Q", cmyk_painting));
    const std::string pdf = builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", 11 + levels)).build();
    for (const ValidationMode mode : {ValidationMode::Exhaustive, ValidationMode::Lazy}) {
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const auto report = validate_bytes_with_mode(pdf::InputBytes::lent(pdf), PdfA2b, work, mode);
        ASSERT_TRUE(report.has_value()) << report.error().message();
        EXPECT_FALSE(report->is_compliant);
        // Each array's two entries and the value itself, in each pass over the page's content.
        EXPECT_LE(work.counts().visited_content_entries, 8 * levels);
    }
}

}  // namespace
}  // namespace tessik::validation
