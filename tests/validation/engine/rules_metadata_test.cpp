/*
 * Checks which failures, in which order, follow from the facts about the catalog metadata stream,
 * the parsed XMP and the Info dictionary. Most tests take a document from identified(), change a
 * few facts, run it through metadata_failures() for a profile and compare the result of entries()
 * with failures built by metadata_failure(). The Info test calls validate_info_consistency
 * directly and then confirms that PDF/A-2 skips it. The last two tests parse XMP fixtures first,
 * so they exercise the parser together with the rules.
 */
#include <tessik/engine/rules_metadata.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <tessik/metadata/metadata.hpp>
#include <tessik/intake/document_summary.hpp>

#include "rule_cases.hpp"
#include "test_support.hpp"

namespace tessik::validation {
namespace {

using namespace rule_testing;
using metadata::XmpMetadata;
using report::FailureCategory;
using report::ValidationFailure;

// The two ids differ so that a failure shows which object it blames, the metadata stream or the
// Info dictionary.
constexpr model::PdfObjectId metadata_object{7, 0};
constexpr model::PdfObjectId info_object{9, 0};

// The metadata groups in catalogue order, run exhaustively.
ValidationFailures metadata_failures(const model::PdfDocument& document, report::ValidationProfile profile)
{
    // Left empty: the expected metadata failures follow from the document and the profile alone.
    const model::InspectionSummary inspections;
    const RuleContext context = exhaustive_context(document, inspections, profile);
    ValidationFailures failures;
    // All groups append to the same list, so the order here is the order of the entries the tests
    // compare. Moving a group changes the expected vectors.
    for (RuleGroupFunction group :
         {metadata_stream_structure_rules, metadata_stream_filter_rules, xmp_parse_error_rules,
          xmp_packet_and_schema_rules, pdfa_identification_schema_rules, pdfa_identification_value_rules,
          info_consistency_rules}) {
        group(context, failures);
    }
    return failures;
}

// A document with a sound metadata stream and an XMP packet identifying `part` and `conformance`.
model::PdfDocument identified(std::string part, std::string conformance)
{
    model::PdfDocument document;
    // has_filter is not named and keeps its default; the filter rule is tested by setting it
    // explicitly.
    document.catalog_metadata = {.present = true, .is_stream = true, .type_is_metadata = true, .subtype_is_xml = true};
    document.xmp_object = metadata_object;
    document.info_object = info_object;
    XmpMetadata xmp;
    xmp.pdfa_identification_present = true;
    // One value in each list, because the value rules ask for exactly one. Tests that need none or
    // several overwrite the lists afterwards.
    xmp.pdfa_parts = {part};
    xmp.pdfa_conformances = {conformance};
    // Without this, profiles of parts 2 and 3 would report PDFA1B-XMP-ENCODING-001 in tests about
    // something else.
    xmp.actual_encoding_is_utf8 = true;
    document.xmp = xmp;
    return document;
}

// Builds an expected failure of the Metadata category. The object defaults to the metadata stream;
// callers pass std::nullopt when the document has no such object, or info_object for Info
// failures.
ValidationFailure metadata_failure(std::string rule_id, std::string message,
                                   std::optional<model::PdfObjectId> object_id = metadata_object)
{
    return {std::move(rule_id), std::move(message), object_id, FailureCategory::Metadata};
}

// Copies the entries into a vector, so that == compares whole lists and the result stays valid
// when the argument is a temporary, as in entries(metadata_failures(...)).
std::vector<ValidationFailure> entries(const ValidationFailures& failures)
{
    return {failures.entries().begin(), failures.entries().end()};
}

// Runs three documents under every PDF/A profile: one without metadata, one whose XMP cannot be
// parsed, and one whose packet lacks the identification schema.
TEST(MetadataRulesTest, StreamParseErrorAndIdentificationSchema)
{
    const std::string structure_message =
        "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML";
    const ValidationFailure no_schema =
        metadata_failure("PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema", std::nullopt);
    for (report::ValidationProfile profile : pdfa_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        // With xmp_object unset, both failures have no object id. The filter and parse-error rules
        // stay silent because there is no filter and no parse error to report.
        const model::PdfDocument without_metadata;
        const ValidationFailures missing = metadata_failures(without_metadata, profile);
        EXPECT_EQ(entries(missing),
                  (std::vector{metadata_failure("PDFA1B-METADATA-STRUCTURE-001", structure_message, std::nullopt),
                               no_schema}));
        EXPECT_EQ(missing.failed_checks(), 2u);

        // Breaks three groups at once: the wrong type fails the structure rule, the filter its own
        // rule, and the parse error the XMP rule. xmp itself stays unset, so the schema counts as
        // missing too, this time with object 7 0 since xmp_object is known.
        model::PdfDocument unparsable;
        unparsable.catalog_metadata = {
            .present = true, .is_stream = true, .type_is_metadata = false, .subtype_is_xml = true, .has_filter = true};
        unparsable.xmp_object = metadata_object;
        unparsable.xmp_parse_error = "XML with DTD detected";
        // One failure from each of the four groups, in the order metadata_failures runs them.
        const std::vector<ValidationFailure> expected = {
            metadata_failure("PDFA1B-METADATA-STRUCTURE-001", structure_message),
            metadata_failure("PDFA1B-METADATA-FILTER-001",
                             "the catalog metadata stream dictionary contains a Filter key"),
            metadata_failure("PDFA1B-XMP-001", "XMP metadata cannot be parsed: XML with DTD detected"),
            metadata_failure("PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema")};
        EXPECT_EQ(entries(metadata_failures(unparsable, profile)), expected);

        // A packet without any identification property: the schema is missing, nothing else.
        model::PdfDocument unidentified = identified("1", "B");
        // The part "1" and conformance "B" remain in the packet. They would not match a PDF/A-2 or
        // PDF/A-3 profile, so a single failure shows that the value rules are skipped when the
        // schema is absent.
        unidentified.xmp->pdfa_identification_present = false;
        EXPECT_EQ(rule_ids(metadata_failures(unidentified, profile)), std::vector<std::string>{"PDFA1B-ID-SCHEMA-001"});
    }
}

// One packet with many defects is checked as PDF/A-1 and then as PDF/A-3. The expected lists are
// put together from shared pieces, so the differences between the parts stand out.
TEST(MetadataRulesTest, PacketAndSchemaFindings)
{
    model::PdfDocument document = identified("1", "B");
    XmpMetadata& xmp = *document.xmp;
    xmp.packet_header_has_bytes = true;
    xmp.packet_header_has_encoding = true;
    // Reported for part 3 but not for part 1, as the two expected lists below show.
    xmp.actual_encoding_is_utf8 = false;
    xmp.invalid_predefined_xmp_properties = {"{d}a", "{d}b"};
    xmp.invalid_predefined_xmp_value_types = {"{d}a (undefined)"};
    xmp.undefined_extension_xmp_properties = {"{e}x"};
    xmp.invalid_extension_xmp_value_types = {"{e}x (undefined)", "{e}y (Integer)"};
    // Tests 3 and 9 have rules; 0 and 20 lie outside the known range 1 to 19 and must be passed
    // over without a failure.
    xmp.extension_schema_failed_tests = {0, 3, 9, 20};
    // Part 1 reports only the prefix of the part property; part 3 reports the prefix of the corr
    // property as well.
    xmp.identification_prefix_failed_tests = {4, 7};
    const std::vector<ValidationFailure> common_head = {
        metadata_failure("PDFA1B-XMP-PACKET-BYTES-001", "the XMP packet header contains the forbidden bytes attribute"),
        metadata_failure("PDFA1B-XMP-PACKET-ENCODING-001",
                         "the XMP packet header contains the forbidden encoding attribute")};
    // Each list gives one failure whose message joins its items with ", ", so the two undefined
    // properties {d}a and {d}b make one entry.
    const std::vector<ValidationFailure> predefined = {
        metadata_failure("PDFA1B-XMP-PREDEFINED-PROPERTY-001", "XMP uses undefined predefined-schema properties: {d}a, {d}b"),
        metadata_failure("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
                         "XMP predefined-schema properties use incompatible value shapes: {d}a (undefined)"),
        metadata_failure("PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
                         "XMP extension properties are absent from the current extension schemas: {e}x")};
    // Kept apart from the predefined failures because part 3 puts the general definition rule
    // between them.
    const ValidationFailure shape = metadata_failure(
        "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
        "XMP extension properties use incompatible declared value shapes: {e}x (undefined), {e}y (Integer)");
    const std::vector<ValidationFailure> extension_and_prefix = {
        metadata_failure("PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001",
                         "an extension schema definition has an invalid pdfaSchema:schema field"),
        metadata_failure("PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
                         "an extension-schema property has an invalid or undefined value type"),
        metadata_failure("PDFA1B-ID-PART-PREFIX-001",
                         "the PDF/A identification part property uses a lexical prefix other than pdfaid")};
    const ValidationFailure corr_prefix = metadata_failure(
        "PDFA1B-ID-CORR-PREFIX-001", "the PDF/A identification corr property uses a lexical prefix other than pdfaid");

    // PDF/A-1 expects neither the encoding rule nor the general definition rule nor the corr
    // prefix.
    std::vector<ValidationFailure> part_1 = common_head;
    part_1.insert(part_1.end(), predefined.begin(), predefined.end());
    part_1.push_back(shape);
    part_1.insert(part_1.end(), extension_and_prefix.begin(), extension_and_prefix.end());
    EXPECT_EQ(entries(metadata_failures(document, PdfA1b)), part_1);

    // The packet must name the part of the new profile, or PDFA1B-ID-PART-001 would join the list.
    // Conformance "B" already fits PdfA3b.
    document.xmp->pdfa_parts = {"3"};
    std::vector<ValidationFailure> part_3 = common_head;
    // The encoding failure belongs between the packet header attributes and the property rules.
    part_3.push_back(metadata_failure("PDFA1B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8"));
    part_3.insert(part_3.end(), predefined.begin(), predefined.end());
    // Raised once, although three properties in two lists are undefined, and without naming any of
    // them.
    part_3.push_back(metadata_failure("PDFA1B-XMP-PROPERTY-DEFINITION-001",
                                      "XMP contains a property not defined by a predefined or declared extension schema"));
    part_3.push_back(shape);
    part_3.insert(part_3.end(), extension_and_prefix.begin(), extension_and_prefix.end());
    part_3.push_back(corr_prefix);
    EXPECT_EQ(entries(metadata_failures(document, PdfA3b)), part_3);

    // Only an unlisted predefined property also breaks the general definition rule.
    model::PdfDocument predefined_only = identified("2", "B");
    predefined_only.xmp->invalid_predefined_xmp_properties = {"{d}a"};
    EXPECT_EQ(rule_ids(metadata_failures(predefined_only, PdfA2b)),
              (std::vector<std::string>{"PDFA1B-XMP-PREDEFINED-PROPERTY-001", "PDFA1B-XMP-PROPERTY-DEFINITION-001"}));
}

// The extension-schema tests are numbered from 1 without gaps, up to the schema checks' last
// test, 19; each has a rule of its own under the extension-schema id prefix and a message.
TEST(MetadataRulesTest, ExtensionSchemaRuleTable)
{
    constexpr std::uint8_t last_test = 19;
    // The sets find an id or message used twice, since insert then returns false in second. They
    // store views, so the rule texts must outlive the loop turn that fetched them.
    std::set<std::string_view> rule_ids;
    std::set<std::string_view> messages;
    // Tries every value a byte can hold. The counter is wider than a byte because a std::uint8_t
    // would wrap from 255 to 0 and the loop would never end.
    for (unsigned test = 0; test <= 255; ++test) {
        const auto rule = extension_schema_rule(static_cast<std::uint8_t>(test));
        // A rule must exist for exactly 1 to 19: test 0 and test 20 give nothing, test 19 still
        // gives one.
        ASSERT_EQ(rule.has_value(), test >= 1 && test <= last_test) << test;
        if (!rule) {
            continue;
        }
        const auto& [rule_id, message] = *rule;
        EXPECT_TRUE(rule_id.starts_with("PDFA1B-XMP-EXTENSION-")) << rule_id;
        EXPECT_TRUE(rule_ids.insert(rule_id).second) << rule_id;
        EXPECT_FALSE(message.empty()) << rule_id;
        EXPECT_TRUE(messages.insert(message).second) << message;
    }
}

TEST(MetadataRulesTest, PartAndConformanceValues)
{
    // Declared values, the profile they are checked against, and the failures expected; an empty
    // list of failures means the declaration is accepted.
    struct Case {
        report::ValidationProfile profile;
        std::vector<std::string> parts;
        std::vector<std::string> conformances;
        std::vector<ValidationFailure> expected;
    };
    // Takes the values as the message prints them, with brackets and quotes, such as ["1", "1"].
    const auto part_failure = [](std::string values, std::string expected) {
        return metadata_failure("PDFA1B-ID-PART-001",
                                "XMP declares PDF/A part values " + values + ", expected exactly " + expected);
    };
    // The rule id is a parameter because PdfA2a reports under a PDFA1A id, while the B and U
    // profiles here use a PDFA1B id.
    const auto conformance_failure = [](std::string rule, std::string values, std::string expected) {
        return metadata_failure(rule, "XMP declares PDF/A conformance values " + values + ", expected exactly " + expected);
    };
    // The part is read as a number: "+2" and a fullwidth three are accepted, " 2" with a leading
    // space is not. Conformance is compared exactly, so "b" and "UU" fail. Level A satisfies
    // PdfA1b but not PdfA2b. A repeated value fails even when both copies are right, because
    // exactly one is expected. When part and conformance are both wrong, the part comes first.
    const std::vector<Case> cases = {
        {PdfA1b, {"1"}, {"B"}, {}},
        {PdfA1b, {"1"}, {"A"}, {}},
        {PdfA1a, {"1"}, {"A"}, {}},
        {PdfA2u, {"+2"}, {"U"}, {}},
        {PdfA3b, {"\xEF\xBC\x93"}, {"B"}, {}},  // a fullwidth digit three
        {PdfA2b, {"2"}, {"A"}, {conformance_failure("PDFA1B-ID-CONFORMANCE-001", "[\"A\"]", "one B")}},
        {PdfA1b, {"1"}, {"b"}, {conformance_failure("PDFA1B-ID-CONFORMANCE-001", "[\"b\"]", "one B")}},
        {PdfA2a, {"2"}, {"B"}, {conformance_failure("PDFA1A-ID-CONFORMANCE-001", "[\"B\"]", "one A")}},
        {PdfA3u, {"3"}, {"UU"}, {conformance_failure("PDFA1B-ID-CONFORMANCE-001", "[\"UU\"]", "one U")}},
        {PdfA1b, {"1", "1"}, {}, {part_failure("[\"1\", \"1\"]", "one value 1"),
                                 conformance_failure("PDFA1B-ID-CONFORMANCE-001", "[]", "one B")}},
        {PdfA3a, {"2"}, {"A"}, {part_failure("[\"2\"]", "one value 3")}},
        {PdfA2b, {" 2"}, {"B"}, {part_failure("[\" 2\"]", "one value 2")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(report::as_str(test.profile)) + " " + testing::PrintToString(test.parts));
        // The empty strings are replaced at once; the call is there for the sound stream and the
        // schema flag, without which the value rules would not run.
        model::PdfDocument document = identified("", "");
        document.xmp->pdfa_parts = test.parts;
        document.xmp->pdfa_conformances = test.conformances;
        EXPECT_EQ(entries(metadata_failures(document, test.profile)), test.expected);
    }
}

TEST(MetadataRulesTest, DeclarationWithoutValues)
{
    // Passing std::nullopt instead of a list means the property is not declared at all, which has
    // a message of its own rather than "values []". The predicate accepts everything, so the
    // failure can only come from the missing declaration.
    const std::optional<ValidationFailure> missing = require_single_declared_value(
        std::nullopt, [](std::string_view) { return true; },
        DeclarationCheck{"PDFUA1-ID-PART-001", "PDF/UA part", "pdfuaid:part", "one value 1"}, std::nullopt);
    // ASSERT guards the dereferences that follow.
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->message, "XMP has no pdfuaid:part declaration");
    EXPECT_EQ(missing->category, FailureCategory::Metadata);
}

// Info entries against the XMP of a PDF/A-1 document whose packet carries the given facts.
TEST(MetadataRulesTest, InfoConsistency)
{
    // An XMP date without a zone is read as local time, so the test sets the zone itself instead
    // of depending on the machine. The string describes UTC+1 with summer time at UTC+2 from the
    // last Sunday of March to the last Sunday of October.
    const test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        std::string name;
        std::map<std::string, std::string> info;
        // Unset for a document that has no parsed XMP.
        std::optional<XmpMetadata> xmp;
        std::vector<ValidationFailure> expected;
    };
    // Baseline that agrees with the Info entries below. Each variant copies it and changes only
    // the facts its case is about.
    XmpMetadata facts;
    facts.pdfa_identification_present = true;
    facts.pdfa_parts = {"1"};
    facts.pdfa_conformances = {"B"};
    facts.title_x_default = {"Report"};
    facts.creators = {"Ada"};
    // The number of dc:creator containers is kept apart from their entries, so a second container
    // can be noticed even when the creators list is unchanged.
    facts.creator_container_count = 1;
    facts.description_x_default = {"Figures"};
    facts.keywords = {"a, b"};
    facts.creator_tools = {"Writer"};
    facts.producers = {"Maker 1.0"};
    // 12:00 at +02:00 is 10:00 UTC, the same instant as the CreationDate D:20200601100000Z.
    facts.create_dates = {"2020-06-01T12:00:00+02:00"};
    facts.modify_dates = {"2020-06-01T12:00:00"};  // local time: +02:00 in June

    XmpMetadata two_titles = facts;
    two_titles.title_x_default = {"Report", "Report"};
    XmpMetadata bag_creator = facts;
    bag_creator.creator_container_count = 2;
    XmpMetadata invalid_create_date = facts;
    invalid_create_date.create_dates = {"soon"};
    // The same unreadable date as in the next variant, but recorded as having an invalid value
    // type. That record is what keeps it out of the comparison.
    invalid_create_date.invalid_predefined_xmp_value_types = {"{http://ns.adobe.com/xap/1.0/}CreateDate (date)"};
    XmpMetadata unchecked_create_date = facts;
    unchecked_create_date.create_dates = {"soon"};
    XmpMetadata no_dates = facts;
    no_dates.create_dates = {};

    // Trapped is included to show that an Info entry outside the compared set causes no failure.
    const std::map<std::string, std::string> agreeing = {
        {"Title", "Report"},     {"Author", "Ada"},       {"Subject", "Figures"},
        {"Keywords", "a, b"},    {"Creator", "Writer"},   {"Producer", "Maker 1.0"},
        {"CreationDate", "D:20200601100000Z"},            {"ModDate", "D:20200601120000+02'00'"},
        {"Trapped", "/False"}};
    // Info failures point at the Info dictionary, not at the metadata stream.
    const auto info_failure = [](std::string rule, std::string message) {
        return metadata_failure(std::move(rule), std::move(message), info_object);
    };
    // Only entries present in Info are compared, so most rows list just one or two. Dates agree by
    // instant: 11:00 at +01:00 equals 12:00 local summer time, both 10:00 UTC, whereas 12:00Z is
    // two hours later and fails. Two equal titles still fail, as does a second creator container.
    // Without XMP, title and author fail but CreationDate does not, just as with an empty date
    // list.
    const std::vector<Case> cases = {
        {"all agree", agreeing, facts, {}},
        {"dates in other zones agree", {{"CreationDate", "D:20200601120000+02'00"}, {"ModDate", "D:20200601110000+01'00'"}},
         facts, {}},
        {"a PDF date without zone is UTC", {{"CreationDate", "D:20200601100000"}}, facts, {}},
        {"another instant", {{"ModDate", "D:20200601120000Z"}}, facts,
         {info_failure("PDFA1B-INFO-MODDATE-001",
                       "Info ModDate \"D:20200601120000Z\" is not equivalent to xmp:ModifyDate [\"2020-06-01T12:00:00\"]")}},
        {"unparsable PDF date", {{"CreationDate", "yesterday"}}, facts,
         {info_failure("PDFA1B-INFO-CREATIONDATE-001", "Info CreationDate \"yesterday\" is not equivalent to "
                                                       "xmp:CreateDate [\"2020-06-01T12:00:00+02:00\"]")}},
        {"an invalid XMP date is not compared", {{"CreationDate", "D:2020"}}, invalid_create_date, {}},
        {"an XMP date not recorded invalid is compared", {{"CreationDate", "D:2020"}}, unchecked_create_date,
         {info_failure("PDFA1B-INFO-CREATIONDATE-001",
                       "Info CreationDate \"D:2020\" is not equivalent to xmp:CreateDate [\"soon\"]")}},
        {"no XMP date", {{"CreationDate", "D:2020"}}, no_dates, {}},
        {"two titles", {{"Title", "Report"}}, two_titles,
         {info_failure("PDFA1B-INFO-TITLE-001",
                       "Info Title \"Report\" is not equivalent to dc:title['x-default'] [\"Report\", \"Report\"]")}},
        {"different texts in order",
         {{"Title", "Other"}, {"Author", "Bob"}, {"Subject", "s"}, {"Keywords", "k"}, {"Creator", "c"}, {"Producer", "p"}},
         facts,
         {info_failure("PDFA1B-INFO-TITLE-001",
                       "Info Title \"Other\" is not equivalent to dc:title['x-default'] [\"Report\"]"),
          info_failure("PDFA1B-INFO-AUTHOR-001",
                       "Info Author \"Bob\" does not equal the sole dc:creator entry Some([\"Ada\"])"),
          info_failure("PDFA1B-INFO-SUBJECT-001",
                       "Info Subject \"s\" is not equivalent to dc:description['x-default'] [\"Figures\"]"),
          info_failure("PDFA1B-INFO-KEYWORDS-001", "Info Keywords \"k\" is not equivalent to pdf:Keywords [\"a, b\"]"),
          info_failure("PDFA1B-INFO-CREATOR-001", "Info Creator \"c\" is not equivalent to xmp:CreatorTool [\"Writer\"]"),
          info_failure("PDFA1B-INFO-PRODUCER-001",
                       "Info Producer \"p\" is not equivalent to pdf:Producer [\"Maker 1.0\"]")}},
        {"two creator containers", {{"Author", "Ada"}}, bag_creator,
         {info_failure("PDFA1B-INFO-AUTHOR-001",
                       "Info Author \"Ada\" does not equal the sole dc:creator entry Some([\"Ada\"])")}},
        {"no XMP", {{"Title", "Report"}, {"Author", "Ada"}, {"CreationDate", "D:2020"}}, std::nullopt,
         {info_failure("PDFA1B-INFO-TITLE-001", "Info Title \"Report\" is not equivalent to dc:title['x-default'] []"),
          info_failure("PDFA1B-INFO-AUTHOR-001", "Info Author \"Ada\" does not equal the sole dc:creator entry None")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        model::PdfDocument document;
        document.info.values = test.info;
        document.info_object = info_object;
        document.xmp = test.xmp;
        ValidationFailures failures;
        // Called directly because the comparison itself takes no profile; the choice by profile is
        // made around it, in the rule group.
        validate_info_consistency(document, failures);
        EXPECT_EQ(entries(failures), test.expected);

        // Only PDF/A-1 compares the Info dictionary with the XMP.
        document.catalog_metadata = {.present = true, .is_stream = true, .type_is_metadata = true, .subtype_is_xml = true};
        // Reuses the document for a PDF/A-2 run through all groups, where the same disagreements
        // must stay unreported. Rows without XMP are left out, as there is no packet to adapt.
        if (document.xmp) {
            document.xmp->actual_encoding_is_utf8 = true;
            document.xmp->pdfa_parts = {"2"};
            // Other failures may occur, for example from the recorded invalid value type, so only
            // ids with the Info prefix are ruled out.
            for (const std::string& rule_id : rule_ids(metadata_failures(document, PdfA2b))) {
                EXPECT_FALSE(rule_id.starts_with("PDFA1B-INFO-")) << rule_id;
            }
        }
    }
}

TEST(MetadataRulesTest, PacketsWrittenForPdfAOutputPass)
{
    struct Case {
        const char* fixture;
        report::ValidationProfile profile;
    };
    // Each fixture is checked against the part it was written for, as a wrong part would itself be
    // a failure.
    for (const Case& test : {Case{"xmp/ghostscript-pdfa1.xmp", PdfA1b}, Case{"xmp/ghostscript-pdfa2.xmp", PdfA2b},
                             Case{"xmp/ghostscript-pdfa2-discarded-docinfo.xmp", PdfA2b}}) {
        SCOPED_TRACE(test.fixture);
        const PdfResult<XmpMetadata> xmp = metadata::parse_xmp(test::read_fixture(test.fixture));
        // A fixture that does not parse ends the whole test, since the dereference below needs a
        // value.
        ASSERT_TRUE(xmp.has_value());
        model::PdfDocument document = identified("", "");
        // Replaces everything identified() put into the packet, including the schema and encoding
        // flags, so those now come from the parser. Only the stream flags and object ids remain
        // from the helper.
        document.xmp = *xmp;
        // These values matter for the PDF/A-1 fixture, whose run compares them with the packet.
        // The two dates are one instant written in two zones: 15:53:02 at +01:00 is 14:53:02 UTC.
        document.info.values = {{"Title", "Quarterly report"},  {"Author", "Ada Lovelace"},
                                {"Subject", "Figures"},         {"Keywords", "tessik, fixtures"},
                                {"Creator", "UnknownApplication"}, {"Producer", "GPL Ghostscript 10.00.0"},
                                {"CreationDate", "D:20261214145302Z"}, {"ModDate", "D:20261214155302+01'00'"}};
        // Compared with an empty vector rather than asked for emptiness, so that a mismatch is
        // reported with the entries themselves.
        EXPECT_EQ(entries(metadata_failures(document, test.profile)), std::vector<ValidationFailure>{});
    }
}

// Packets that declare pdfaid:year or pdf:Trapped in an extension schema for the predefined
// namespace, as LaTeX and ConTeXt write them, break no metadata rule.
TEST(MetadataRulesTest, PacketsDeclaringPropertiesOfPredefinedSchemasPass)
{
    struct Case {
        const char* fixture;
        report::ValidationProfile profile;
    };
    // One fixture per property: pdfaid:year under PDF/A-2 and pdf:Trapped under PDF/A-1.
    for (const Case& test : {Case{"xmp/latex-pdfa2-pdfaid-year.xmp", PdfA2b},
                             Case{"xmp/context-pdfa1-pdf-trapped.xmp", PdfA1b}}) {
        SCOPED_TRACE(test.fixture);
        const PdfResult<XmpMetadata> xmp = metadata::parse_xmp(test::read_fixture(test.fixture));
        ASSERT_TRUE(xmp.has_value());
        // Info stays empty here, so the PDF/A-1 run has no entries to compare and the result
        // depends on the packet alone.
        model::PdfDocument document = identified("", "");
        document.xmp = *xmp;
        EXPECT_EQ(entries(metadata_failures(document, test.profile)), std::vector<ValidationFailure>{});
    }
}

}  // namespace
}  // namespace tessik::validation
