// Runs the document-features inspection (catalog facts, page boxes, catalog entries and the
// structure tree walk) on arbitrary bytes loaded leniently as a PDF document, under small limits
// and with the demand of every profile family. Any result or error is fine; a crash, a hang or
// unbounded memory is not.
#include <tessik/engine/validation_nested.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/structure/document_features.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tessik;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    const auto document = pdf::load_document(bytes, pdf::LoadOptions{.strict = false, .max_decoded_size = 1 << 20});
    if (!document) {
        return 0;
    }
    auto limits = limits::SafetyLimits::defaults();
    limits.max_object_count = 20000;
    limits.max_reference_depth = 64;
    std::vector<PageEntry> pages;
    if (const auto catalog = catalog::resolve_catalog(*document, limits); catalog && *catalog) {
        if (auto collected = page_tree::collect_pages_outside_validation(*document, (*catalog)->dictionary, limits)) {
            pages = std::move(*collected);
        }
    }
    using enum report::ValidationProfile;
    for (const report::ValidationProfile profile : {PdfUa1, PdfA1a, PdfA2a, PdfA3a}) {
        validation::NestedValidations nesting;
        work_ledger::WorkLedger work(limits);
        validation::NestedFileChecker embedded_files(nesting, work);
        const auto demand = document_features::FeatureDemand::for_profile(profile);
        (void)document_features::inspect(*document, pages, work, demand, embedded_files);
    }
    return 0;
}
