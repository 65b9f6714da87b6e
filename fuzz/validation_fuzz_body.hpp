#pragma once

// The work of the whole-validation fuzz target, shared with the test that replays kept inputs.
// The first input byte chooses the profile (its low four bits modulo 10: the nine profiles in
// their order, then the one the document declares) and, with bit 0x10, SafetyLimits::unlimited()
// under a small input cap instead of the defaults; the rest is the PDF. The bytes go through both
// entry families, the full report and the yes-or-no answer, and a report is also written as text
// and JSON. Beyond crashes it aborts when an error has no message, when a report contradicts
// itself (verdict, order or counts of its failures) or names another profile than the one asked
// for, when an error's message is not valid UTF-8 (Python could not raise it), or when the answer
// disagrees with the report: where the report exists the answer equals its
// verdict; where the validation fails the answer is the same error or, having stopped before the
// inspection that raised it, not compliant. A small input is validated once more with every
// repeat done again in full (no reuse of repeated work), and must give the same report or error.
// A document that ends compliant is validated once more with one of its objects made unreadable
// (the first byte of its value overwritten where the cross-reference table points; under PDF/UA-1
// one that something refers to), and must not: an object the load leaves out is never judged
// compliant unseen. Likewise one of its pages' content made unreadable to its end (an unterminated
// string appended, the page's content written again in an incremental update) must not end
// compliant, and the page's content cut in two at a token boundary (two streams in a /Contents
// array, written by the same kind of update) must stay compliant wherever the content written
// again whole in one stream does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/content/content_lexer.hpp>
#include <tessik/engine/json.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/engine/validation_profile.hpp>
#include <tessik/intake/loaded_document.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/utf8.hpp>
#include <tessik/work_ledger.hpp>

#include "fuzz_check.hpp"
#include "shared_reference_mutation.hpp"

namespace tessik::fuzz {

// The input cap under unlimited limits: small enough that every decoded stream stays small too.
inline constexpr std::uint64_t unlimited_input_cap = 8192;
inline constexpr unsigned char unlimited_selector_bit = 0x10;

struct ValidationFuzzCase {
    validation::ValidationOptions options;
    std::string_view pdf;
};

inline ValidationFuzzCase validation_fuzz_case(std::string_view input)
{
    if (input.empty()) {
        return {{.limits = limits::SafetyLimits::defaults(), .profile = std::nullopt}, input};
    }
    const auto selector = static_cast<unsigned char>(input.front());
    const std::size_t choice = (selector & 0x0F) % (report::all_validation_profiles.size() + 1);
    ValidationFuzzCase result{
        .options = {.limits = limits::SafetyLimits::defaults(), .profile = std::nullopt},
        .pdf = input.substr(1),
    };
    if (choice < report::all_validation_profiles.size()) {
        result.options.profile = report::all_validation_profiles[choice];
    }
    if ((selector & unlimited_selector_bit) != 0) {
        result.options.limits = limits::SafetyLimits::unlimited();
        result.options.limits.max_input_size = unlimited_input_cap;
    }
    return result;
}

inline void check_report(const report::ValidationReport& report, const validation::ValidationOptions& options)
{
    require(report.is_compliant == report.failures.empty(), "a report is compliant exactly when nothing failed");
    const auto by_rule = [](const report::ValidationFailure& left, const report::ValidationFailure& right) {
        return left.rule_id < right.rule_id;
    };
    require(std::ranges::is_sorted(report.failures, by_rule), "failures are sorted by rule id");
    std::size_t failed_rules = 0;
    for (std::size_t i = 0; i < report.failures.size(); ++i) {
        failed_rules += i == 0 || report.failures[i].rule_id != report.failures[i - 1].rule_id ? 1 : 0;
    }
    require(report.rules.failed == failed_rules, "the failed rule count is the number of distinct failed rules");
    require(report.rules.failed <= report.rules.total && report.rules.passed + report.rules.failed == report.rules.total,
            "passed and failed rules add up to the profile's total");
    require(!options.profile || report.profile == *options.profile, "a report names the profile asked for");
    static_cast<void>(report::text_report(report));
    const auto json = json::write_json(json::json_report(report));
    require(json.has_value(), "every report is written as JSON");
}

// Inputs up to this size are also validated with every repeat done again in full.
inline constexpr std::size_t done_again_input_cap = std::size_t{64} << 10;

// The report as text and JSON, or the error's message.
inline std::string written(const ValidationResult<report::ValidationReport>& result)
{
    if (!result) {
        return "error: " + result.error().message();
    }
    const auto json = json::write_json(json::json_report(*result));
    return report::text_report(*result) + "\n" + (json ? *json : "json: " + json.error());
}

inline void check_done_again_in_full(const ValidationFuzzCase& item,
                                     const ValidationResult<report::ValidationReport>& reused)
{
    if (item.pdf.size() > done_again_input_cap) {
        return;
    }
    work_ledger::WorkLedger work(item.options.limits);
    const auto in_full = validation::validate_bytes_with_mode(pdf::InputBytes::lent(item.pdf), item.options.profile,
                                                              work, validation::ValidationMode::Exhaustive, false);
    // Repeats done in full are form invocations and content run again where replays are neither,
    // and the two runs charge the work meter differently: either may stop at one of those bounds
    // where the other goes on.
    const auto stopped_by_repeats = [](const ValidationResult<report::ValidationReport>& result) {
        const PdfError* error = result ? nullptr : result.error().get_if<PdfError>();
        return error != nullptr && (error->is<error::FormInvocationLimit>() || error->is<error::WorkMeterCeiling>());
    };
    if (stopped_by_repeats(in_full) || stopped_by_repeats(reused)) {
        return;
    }
    require(written(in_full) == written(reused), "reusing repeated work leaves the report as it is");
}

// Where the value of the object written "N G obj" at offset starts; nothing when no header of
// that object is there.
inline std::optional<std::size_t> object_value_start(std::string_view pdf, std::size_t offset, pdf::ObjectId id)
{
    const std::string header = std::to_string(id.number) + " " + std::to_string(id.generation) + " obj";
    if (offset > pdf.size() || !pdf.substr(offset).starts_with(header)) {
        return std::nullopt;
    }
    std::size_t value = offset + header.size();
    while (value < pdf.size() && pdf::is_pdf_whitespace(static_cast<unsigned char>(pdf[value]))) {
        ++value;
    }
    return value < pdf.size() ? std::optional(value) : std::nullopt;
}

// The bytes with the value of the object that an in-use entry of the loaded document points at
// made unparseable in place: its first byte becomes a letter, which makes an unknown keyword of
// it. Nothing when no header of the entry's object stands at its offset.
inline std::optional<std::string> with_object_unreadable(std::string_view bytes, const pdf::Document& loaded,
                                                         const pdf::XrefEntry& entry)
{
    if (entry.kind != pdf::XrefEntry::Kind::InUse || entry.offset >= bytes.size() - loaded.header_offset()) {
        return std::nullopt;
    }
    const auto start = object_value_start(bytes, loaded.header_offset() + static_cast<std::size_t>(entry.offset),
                                          pdf::ObjectId{entry.number, entry.generation});
    if (!start) {
        return std::nullopt;
    }
    std::string changed(bytes);
    changed[*start] = 'X';
    return changed;
}

// The document with one of its objects made unreadable, chosen by the document's size among
// those the strict load reads at their offsets; nothing when there is none.
// With `referred_only`, only among the objects that something refers to: PDF/UA-1 judges a
// document with an unread object that nothing refers to as it is.
inline std::optional<std::string> with_one_object_unreadable(std::string_view bytes, const limits::SafetyLimits& limits,
                                                             bool referred_only)
{
    const auto loaded = pdf::load_document(pdf::InputBytes::lent(bytes),
                                           pdf::LoadOptions{.strict = true, .max_decoded_size = limits.max_decoded_stream_size});
    if (!loaded) {
        return std::nullopt;
    }
    std::vector<pdf::ObjectId> listed;
    for (const pdf::XrefEntry& entry : loaded->xref_entries()) {
        listed.push_back(pdf::ObjectId{entry.number, entry.generation});
    }
    const std::vector<bool> referred = referred_only ? model::referred_objects(*loaded, listed) : std::vector<bool>();
    std::vector<const pdf::XrefEntry*> entries;
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const pdf::XrefEntry& entry = loaded->xref_entries()[index];
        if (entry.kind == pdf::XrefEntry::Kind::InUse && (!referred_only || referred[index])) {
            entries.push_back(&entry);
        }
    }
    // Tried from the chosen one on, so that an entry that cannot be changed passes the turn on.
    for (std::size_t tried = 0; tried < entries.size(); ++tried) {
        const pdf::XrefEntry& entry = *entries[(bytes.size() + tried) % entries.size()];
        if (auto changed = with_object_unreadable(bytes, *loaded, entry)) {
            return changed;
        }
    }
    return std::nullopt;
}

inline void check_unreadable_object_not_compliant(const ValidationFuzzCase& item)
{
    const bool may_apply_ua = !item.options.profile || *item.options.profile == report::ValidationProfile::PdfUa1;
    const auto changed = with_one_object_unreadable(item.pdf, item.options.limits, may_apply_ua);
    if (!changed) {
        return;
    }
    const auto full = validation::validate_pdf_bytes(*changed, item.options);
    require(!full || !full->is_compliant, "a document with an object left unread is not compliant");
    const auto answer = validation::is_pdf_compliant_bytes(std::make_shared<const std::string>(*changed), item.options);
    require(!answer || !*answer, "a document with an object left unread is not compliant");
}

// The decoded bytes of a page's /Contents, the streams of an array joined by a line break; nothing
// when one does not decode or is not a stream.
inline std::optional<std::string> decoded_contents(const pdf::Document& document, const pdf::Dictionary& page,
                                                   std::size_t max_decoded)
{
    const pdf::Object* contents = page.find("Contents");
    if (contents == nullptr) {
        return std::nullopt;
    }
    const pdf::Object value = document.resolve(*contents);
    const auto array = value.as_array();
    const std::span<const pdf::Object> parts = array ? *array : std::span<const pdf::Object>(&value, 1);
    std::string joined;
    for (const pdf::Object& part : parts) {
        const auto stream = document.resolve(part).as_stream();
        if (!stream) {
            return std::nullopt;
        }
        const auto data = document.decode_stream(*stream, max_decoded);
        if (!data) {
            return std::nullopt;
        }
        joined += joined.empty() ? "" : "\n";
        joined += *data;
    }
    return joined;
}

// A page of the page tree written plainly in the bytes: where its object starts, and its content.
struct PageContent {
    std::size_t page_at = 0;
    std::string content;
};

// The page chosen by `choice` among the pages whose object the cross-reference data places at an
// offset and whose content decodes (the next one that does when the chosen one does not).
inline std::optional<PageContent> page_content(std::string_view bytes, const limits::SafetyLimits& limits,
                                               std::size_t choice)
{
    const auto loaded = pdf::load_document(pdf::InputBytes::lent(bytes),
                                           pdf::LoadOptions{.strict = true, .max_decoded_size = limits.max_decoded_stream_size});
    const pdf::Object* root = loaded ? loaded->trailer().find("Root") : nullptr;
    const auto catalog = root ? loaded->resolve(*root).as_dictionary() : std::nullopt;
    if (!catalog) {
        return std::nullopt;
    }
    const auto pages = page_tree::collect_pages_outside_validation(*loaded, *catalog, limits);
    if (!pages || pages->empty()) {
        return std::nullopt;
    }
    std::map<pdf::ObjectId, std::uint64_t> offsets;
    for (const pdf::XrefEntry& entry : loaded->xref_entries()) {
        if (entry.kind == pdf::XrefEntry::Kind::InUse) {
            offsets[pdf::ObjectId{entry.number, entry.generation}] = entry.offset;
        }
    }
    for (std::size_t tried = 0; tried < pages->size(); ++tried) {
        const page_tree::PageEntry& page = (*pages)[(choice + tried) % pages->size()];
        const auto id = page.object_id();
        const auto offset = id ? offsets.find(pdf::ObjectId{id->object_number, id->generation}) : offsets.end();
        const auto dictionary = page.resolve(*loaded);
        auto content = offset != offsets.end() && dictionary
                           ? decoded_contents(*loaded, *dictionary, limits.max_decoded_stream_size)
                           : std::nullopt;
        if (content && offset->second < bytes.size() - loaded->header_offset()) {
            return PageContent{.page_at = loaded->header_offset() + static_cast<std::size_t>(offset->second),
                               .content = std::move(*content)};
        }
    }
    return std::nullopt;
}

// Room for a page's content written again, twice over, in an update.
inline std::size_t room_for_update(std::string_view bytes, const PageContent& page)
{
    return bytes.size() + 2 * page.content.size() + 4096;
}

// The document with the content of the page chosen by `choice` written again in one unfiltered
// stream, with an unterminated string at its end.
inline std::optional<std::string> with_page_content_unterminated(std::string_view bytes, const limits::SafetyLimits& limits,
                                                                 std::size_t choice)
{
    const auto page = page_content(bytes, limits, choice);
    if (!page) {
        return std::nullopt;
    }
    const std::string streams[] = {page->content + "\n("};
    return with_page_contents_replaced(bytes, page->page_at, streams, room_for_update(bytes, *page));
}

// Where content may be cut in two between tokens, as the content lexer reads them: after each
// token before the first inline image (whose data is no tokens).
inline std::vector<std::size_t> token_boundaries(std::string_view content)
{
    std::vector<std::size_t> ends;
    std::size_t cursor = 0;
    while (const auto token = content_support::scan_content_token(content, cursor)) {
        const std::string_view text = content.substr(token->start, token->end - token->start);
        if (token->end <= cursor || (token->kind == content_support::ContentTokenKind::Bare && text == "BI")) {
            break;
        }
        ends.push_back(token->end);
        cursor = token->end;
    }
    return ends;
}

// The document with the content of the page chosen by `choice` written again: whole in one
// unfiltered stream (`whole`), and cut in two at the token boundary `choice` picks (`split`).
struct SplitContent {
    std::string whole;
    std::string split;
};

inline std::optional<SplitContent> with_page_content_split(std::string_view bytes, const limits::SafetyLimits& limits,
                                                          std::size_t choice)
{
    const auto page = page_content(bytes, limits, choice);
    const auto boundaries = page ? token_boundaries(page->content) : std::vector<std::size_t>();
    if (boundaries.empty()) {
        return std::nullopt;
    }
    const std::size_t cut = boundaries[choice % boundaries.size()];
    const std::string whole[] = {page->content};
    const std::string halves[] = {page->content.substr(0, cut), page->content.substr(cut)};
    auto rewritten = with_page_contents_replaced(bytes, page->page_at, whole, room_for_update(bytes, *page));
    auto split = with_page_contents_replaced(bytes, page->page_at, halves, room_for_update(bytes, *page));
    if (!rewritten || !split) {
        return std::nullopt;
    }
    return SplitContent{.whole = std::move(*rewritten), .split = std::move(*split)};
}

// Whether both entry families (`both`), or either of them, end compliant; an error is not.
inline bool said_compliant(const std::string& pdf, const validation::ValidationOptions& options, bool both)
{
    const auto full = validation::validate_pdf_bytes(pdf, options);
    const auto answer = validation::is_pdf_compliant_bytes(std::make_shared<const std::string>(pdf), options);
    const bool report_says = full && full->is_compliant;
    const bool answer_says = answer && *answer;
    return both ? report_says && answer_says : report_says || answer_says;
}

inline void check_page_content_changes(const ValidationFuzzCase& item)
{
    if (const auto unterminated = with_page_content_unterminated(item.pdf, item.options.limits, item.pdf.size())) {
        require(!said_compliant(*unterminated, item.options, false),
                "a page whose content is not read to its end is not compliant");
    }
    const auto split = with_page_content_split(item.pdf, item.options.limits, item.pdf.size());
    if (split && said_compliant(split->whole, item.options, true)) {
        require(said_compliant(split->split, item.options, true),
                "a page's content cut in two at a token boundary stays compliant");
    }
}

inline void validate_both_ways(std::string_view input)
{
    const ValidationFuzzCase item = validation_fuzz_case(input);
    const auto full = validation::validate_pdf_bytes(item.pdf, item.options);
    check_done_again_in_full(item, full);
    const auto answer = validation::is_pdf_compliant_bytes(std::make_shared<const std::string>(item.pdf), item.options);
    if (full) {
        check_report(*full, item.options);
        require(answer.has_value() && *answer == full->is_compliant, "the answer agrees with the report");
        if (full->is_compliant) {
            check_unreadable_object_not_compliant(item);
            check_page_content_changes(item);
        }
        return;
    }
    require(!full.error().message().empty(), "a validation error has a message");
    require(utf8::is_valid(full.error().message()), "a validation error's message is valid UTF-8");
    if (answer) {
        require(!*answer, "an answer where the report failed is not compliant");
    } else {
        require(answer.error().message() == full.error().message(), "both entry families fail alike");
    }
}

}  // namespace tessik::fuzz
