// Documents whose every page paints the same shared forms (a letterhead, a background, a logo and
// a footer), as archives hold them by the thousand: each form is decoded once and executed once,
// its later paints replayed, so neither the total decoded size nor the form invocations stop
// them, however many pages repeat the paint.
//
// Each one is a compliant PDF/A-2b fixture with an incremental update that replaces its page tree
// by the generated pages; the forms only build paths, so they need no font or colour space.

#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/engine/validation_profile.hpp>
#include <tessik/work_ledger.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf_builder.hpp"
#include "test_support.hpp"

namespace tessik::validation {
namespace {

// The fixture's catalog (1) names its page tree (3), which the update writes again.
constexpr std::uint32_t page_tree = 3;
constexpr std::uint32_t first_new_object = 24;
constexpr std::size_t pages_per_node = 50;

struct SharedForms {
    const char* name;
    std::size_t pages;
    std::size_t forms;       // painted by every page, each once
    std::size_t form_bytes;  // the content of each form
};

// Paths built and ended without painting, as many as fill `bytes`.
std::string form_content(std::size_t bytes, std::size_t form)
{
    std::string content;
    for (std::size_t step = 0; content.size() < bytes; ++step) {
        content += fmt::format("{} {} m {} {} l {} {} l h n\n", form, step % 500, step % 300, form + 7, step % 90, 11);
    }
    return content;
}

std::string shared_forms_document(const SharedForms& shape)
{
    const std::string original = test::read_fixture("real/ghostscript_pdfa2b.pdf");
    test::PdfBuilder update;
    update.raw(original);
    test::PdfBuilder::StreamOptions compressed;
    compressed.flate = true;
    std::uint32_t next = first_new_object;
    std::string xobjects;
    for (std::size_t form = 0; form < shape.forms; ++form) {
        const std::uint32_t number = next++;
        update.stream(number, 0, "/Type /XObject /Subtype /Form /BBox [0 0 595 842]",
                      form_content(shape.form_bytes, form), compressed);
        xobjects += fmt::format(" /Fm{} {} 0 R", form, number);
    }
    std::string paints = "q\n";
    for (std::size_t form = 0; form < shape.forms; ++form) {
        paints += fmt::format("/Fm{} Do\n", form);
    }
    paints += "Q\n";
    const std::size_t nodes = (shape.pages + pages_per_node - 1) / pages_per_node;
    const std::uint32_t first_node = next;
    next += static_cast<std::uint32_t>(nodes);
    std::vector<std::string> node_kids(nodes);
    for (std::size_t page = 0; page < shape.pages; ++page) {
        const std::uint32_t content = next++;
        const std::uint32_t object = next++;
        const std::size_t node = page / pages_per_node;
        // Each page's own content: its number, and the shared paints.
        update.stream(content, 0, "", fmt::format("% page {}\n{}", page + 1, paints));
        update.object(object, 0,
                      fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 595 842] /Resources << /XObject <<{} >> >> "
                                  "/Contents {} 0 R >>",
                                  first_node + node, xobjects, content));
        node_kids[node] += fmt::format(" {} 0 R", object);
    }
    std::string root_kids;
    for (std::size_t node = 0; node < nodes; ++node) {
        const std::size_t count = std::min(pages_per_node, shape.pages - node * pages_per_node);
        update.object(first_node + static_cast<std::uint32_t>(node), 0,
                      fmt::format("<< /Type /Pages /Parent {} 0 R /Kids [{} ] /Count {} >>", page_tree,
                                  node_kids[node], count));
        root_kids += fmt::format(" {} 0 R", first_node + node);
    }
    update.object(page_tree, 0, fmt::format("<< /Type /Pages /Kids [{} ] /Count {} >>", root_kids, shape.pages));
    // The original's last section starts where its startxref says.
    const std::size_t startxref = original.rfind("startxref");
    const std::uint64_t previous = std::stoull(original.substr(startxref + 9));
    update.xref_table(fmt::format("<< /Size {} /Root 1 0 R /Info 2 0 R /Prev {} "
                                  "/ID [<9B02A627A0782E73E9D273EAC50797E4><9B02A627A0782E73E9D273EAC50797E4>] >>",
                                  next, previous));
    return update.build();
}

// A letter run on one shared letterhead, a report on one large background, and pages that each
// paint five small shared forms: compliant under PDF/A-2b, as a report and as a yes/no answer,
// under the default limits, although painting every page in full would pass the total decoded
// size (letterhead and background) or the form invocations (small forms).
TEST(SharedFormsTest, PagesPaintingSharedFormsAreJudgedUnderTheDefaultLimits)
{
    const SharedForms shapes[] = {
        {"letter run", 3000, 1, 200 << 10},
        {"report background", 600, 1, 1 << 20},
        {"five small forms", 4000, 5, 2 << 10},
    };
    const auto defaults = limits::SafetyLimits::defaults();
    for (const SharedForms& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto bytes = std::make_shared<const std::string>(shared_forms_document(shape));
        // What running every paint in full would take, beyond what the limits allow.
        const std::size_t paints = shape.pages * shape.forms;
        EXPECT_TRUE(paints * shape.form_bytes > defaults.max_total_decoded_content_size ||
                    paints > defaults.max_form_invocations);

        work_ledger::WorkLedger work(defaults);
        const auto report =
            validate_bytes_with_mode(bytes, report::ValidationProfile::PdfA2b, work, ValidationMode::Exhaustive);
        ASSERT_TRUE(report.has_value()) << report.error().message();
        EXPECT_TRUE(report->is_compliant) << (report->failures.empty() ? "" : report->failures.front().rule_id);
        EXPECT_EQ(work.form_invocations(), shape.forms);
        EXPECT_LT(work.decoded_bytes(), bytes->size() + shape.forms * shape.form_bytes + (std::size_t{1} << 20));
        EXPECT_LT(work.work_charged(), work.work_ceiling() / 50);

        const auto answer = validate_bytes_lazy(bytes, report::ValidationProfile::PdfA2b, defaults);
        ASSERT_TRUE(answer.has_value()) << answer.error().message();
        EXPECT_TRUE(answer->is_compliant);
    }
}

}  // namespace
}  // namespace tessik::validation
