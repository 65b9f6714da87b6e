#include <tessik/intake/validation_preparation.hpp>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/loaded_document.hpp>
#include <tessik/intake/syntax_repair.hpp>

#include <algorithm>
#include <vector>

namespace tessik::model {

namespace {

using LoadResult = std::expected<pdf::Document, pdf::Error>;

PdfResult<void> check_input_size(std::string_view bytes, const limits::SafetyLimits& limits)
{
    if (bytes.size() > limits.max_input_size) {
        return std::unexpected(error::InputTooLarge{bytes.size(), limits.max_input_size});
    }
    return {};
}

// A scan of the whole input (the raw index, the repair) is charged as the loader charges its own.
PdfResult<void> charge_scan(work_ledger::WorkLedger& work, std::string_view bytes)
{
    return work.charge_work(bytes.size() / fixed_ceilings::scanned_bytes_per_work_unit + 1);
}

PdfResult<pdf::Document> loaded(LoadResult result) { return std::move(*result); }

PdfResult<pdf::Document> rejected(const LoadResult& strict_input) { return std::unexpected(PdfError::parse(strict_input.error())); }

// The strict errors a lenient load can get past: an object missing at its offset is looked for
// in the bytes, and cross-reference data that cannot be used is rebuilt by scanning the file.
bool lenient_may_recover(const pdf::Error& strict_error)
{
    return strict_error.kind == pdf::ErrorKind::InvalidIndirectObject || strict_error.kind == pdf::ErrorKind::BrokenXref;
}

// Order of attempts when repair changed something. The copy comes first; a file with junk
// before its header is then read as it is, leniently first; otherwise the input is read
// strictly and, only when a lenient load may get past its error, leniently and then the copy
// leniently. Whatever fails, the strict load of the input gives the error.
// The options of the loads of the input, and of the repaired copy.
struct CopyLoads {
    const pdf::LoadOptions& strict;
    const pdf::LoadOptions& lenient;
    const pdf::LoadOptions& strict_copy;
    const pdf::LoadOptions& lenient_copy;
};

PdfResult<pdf::Document> load_with_copy(const pdf::InputBytes& input, const pdf::InputBytes& copy,
                                        const CopyLoads& options, const DocumentLoader& loader)
{
    const pdf::LoadOptions& strict = options.strict;
    const pdf::LoadOptions& lenient = options.lenient;
    if (auto result = loader(copy, options.strict_copy)) {
        return loaded(std::move(result));
    }
    if (syntax::header_is_offset(input.view())) {
        if (auto result = loader(input, lenient)) {
            return loaded(std::move(result));
        }
        auto strict_input = loader(input, strict);
        return strict_input ? loaded(std::move(strict_input)) : rejected(strict_input);
    }
    auto strict_input = loader(input, strict);
    if (strict_input) {
        return loaded(std::move(strict_input));
    }
    if (!lenient_may_recover(strict_input.error())) {
        return rejected(strict_input);
    }
    if (auto result = loader(input, lenient)) {
        return loaded(std::move(result));
    }
    if (auto result = loader(copy, options.lenient_copy)) {
        return loaded(std::move(result));
    }
    return rejected(strict_input);
}

PdfResult<pdf::Document> load_without_copy(const pdf::InputBytes& input,
                                           const pdf::LoadOptions& strict, const pdf::LoadOptions& lenient,
                                           const DocumentLoader& loader)
{
    auto strict_input = loader(input, strict);
    if (strict_input) {
        return loaded(std::move(strict_input));
    }
    if (lenient_may_recover(strict_input.error())) {
        if (auto result = loader(input, lenient)) {
            return loaded(std::move(result));
        }
    }
    return rejected(strict_input);
}

}  // namespace

PdfResult<pdf::Document> load_document(pdf::InputBytes bytes, work_ledger::WorkLedger& work,
                                       const syntax::RawScanIndex& raw_scan, const DocumentLoader& loader)
{
    const limits::SafetyLimits& limits = work.limits();
    if (auto size = check_input_size(bytes.view(), limits); !size) {
        return std::unexpected(size.error());
    }
    // The outermost document's size sets the work meter's ceiling; its embedded files share it.
    work.meter_input(bytes.view().size());
    if (auto count = raw_scan.enforce_object_limit(limits); !count) {
        return std::unexpected(count.error());
    }
    // Every attempt decodes its object streams and cross-reference streams afresh; together they
    // decode no more than the ledger has room for, and all of it is charged. Every attempt charges
    // the work meter what it parses, so that loads repeated for retries and for files embedded
    // many times end at its ceiling.
    pdf::LoadDecodeTotal decoded{.limit = work.decoded_bytes_left()};
    pdf::ReadMeter* meter = work.read_meter().get();
    const pdf::LoadOptions strict{.strict = true,
                                  .max_decoded_size = limits.max_decoded_stream_size,
                                  .decode_total = &decoded,
                                  .meter = meter};
    const pdf::LoadOptions lenient{.strict = false,
                                   .max_decoded_size = limits.max_decoded_stream_size,
                                   .decode_total = &decoded,
                                   .meter = meter};
    if (auto charged = charge_scan(work, bytes.view()); !charged) {
        return std::unexpected(charged.error());
    }
    const syntax::LoadingRepair repair = syntax::loading_repair(bytes.view());
    auto document = [&] {
        if (!repair.copy) {
            return load_without_copy(bytes, strict, lenient, loader);
        }
        // Loads of the copy name the objects its rewritten entries lead to.
        pdf::LoadOptions strict_copy = strict;
        pdf::LoadOptions lenient_copy = lenient;
        strict_copy.placed_by_repair = repair.placed;
        lenient_copy.placed_by_repair = repair.placed;
        return load_with_copy(bytes, pdf::InputBytes(repair.copy),
                              CopyLoads{strict, lenient, strict_copy, lenient_copy}, loader);
    }();
    // A load that the meter stopped failed for that, whatever error the attempts gave.
    if (auto metered = work.work_meter_check(); !metered) {
        return std::unexpected(metered.error());
    }
    if (auto charged = work.charge_decoded_stream(decoded.decoded); !charged || decoded.exhausted) {
        return std::unexpected(PdfError(error::TotalDecodedStreamLimit{limits.max_total_decoded_content_size}));
    }
    // Every object the validation reads from here on is charged to its work meter.
    if (document) {
        document->meter_reads(work.read_meter());
    }
    return document;
}

PdfResult<pdf::Document> load_document(pdf::InputBytes bytes, work_ledger::WorkLedger& work,
                                       const syntax::RawScanIndex& raw_scan)
{
    return load_document(std::move(bytes), work, raw_scan, [](pdf::InputBytes buffer, const pdf::LoadOptions& options) {
        return pdf::load_document(std::move(buffer), options);
    });
}

PdfResult<ValidationPreparation> PdfDocument::prepare_for_validation_with_font_summary(
    pdf::InputBytes bytes, work_ledger::WorkLedger& work, bool include_font_summary)
{
    const limits::SafetyLimits& limits = work.limits();
    if (auto size = check_input_size(bytes.view(), limits); !size) {
        return std::unexpected(size.error());
    }
    // The scan is charged under the ceiling this input sets.
    work.meter_input(bytes.view().size());
    if (auto charged = charge_scan(work, bytes.view()); !charged) {
        return std::unexpected(charged.error());
    }
    auto raw_scan = syntax::scan_raw_index(bytes.view(), limits);
    if (!raw_scan) {
        return std::unexpected(raw_scan.error());
    }
    auto document = load_document(bytes, work, *raw_scan);
    if (!document) {
        return std::unexpected(document.error());
    }
    if (auto count = enforce_object_limit(*document, limits); !count) {
        return std::unexpected(count.error());
    }

    std::optional<std::vector<page_tree::PageEntry>> pages;
    if (!encryption_status(*document).encrypt_entry_remains) {
        const auto catalog = catalog::resolve_catalog(*document, limits);
        if (!catalog) {
            return std::unexpected(catalog.error());
        }
        if (!*catalog) {
            pages.emplace();
        } else {
            auto collected = page_tree::collect_pages(*document, (*catalog)->dictionary, work);
            if (!collected) {
                return std::unexpected(collected.error());
            }
            pages = std::move(*collected);
        }
    }
    const std::optional<std::size_t> page_count = pages ? std::optional(pages->size()) : std::nullopt;
    auto normalized = PdfDocument::normalize(*document, work, page_count, include_font_summary);
    if (!normalized) {
        return std::unexpected(normalized.error());
    }
    return ValidationPreparation{
        .document = std::move(*document),
        .pages = std::move(pages),
        .normalized = std::move(*normalized),
        .raw_scan = std::move(*raw_scan),
    };
}

PdfResult<ValidationPreparation> PdfDocument::prepare_for_validation(pdf::InputBytes bytes,
                                                                     work_ledger::WorkLedger& work)
{
    return prepare_for_validation_with_font_summary(std::move(bytes), work, true);
}

PdfResult<ValidationPreparation> PdfDocument::prepare_for_validation_without_font_summary(
    pdf::InputBytes bytes, work_ledger::WorkLedger& work)
{
    return prepare_for_validation_with_font_summary(std::move(bytes), work, false);
}

}  // namespace tessik::model
