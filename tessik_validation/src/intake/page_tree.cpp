#include <tessik/intake/page_tree.hpp>

#include <unordered_set>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>

namespace tessik::page_tree {
namespace {

using object_walk::NoState;
using PageTreeStep = object_walk::Step<NoState>;

// The page tree's visitor: a page is listed, a /Pages node hands on its /Kids. A page object met
// again is listed again at the cost of one entry, without being read again; a /Pages node met again
// by another path is not walked again (its pages are listed once), and one that is its own ancestor
// fails with ReferenceDepth.
class PageTree {
public:
    explicit PageTree(object_walk::ObjectWalk& walk) : walk_(walk) {}

    PdfResult<object_walk::Visit<NoState>> first(const PageTreeStep& step)
    {
        using Visit = object_walk::Visit<NoState>;
        const pdf::Object* resolved = &step.written;
        if (step.id) {
            const auto found = object_resolution::resolve_optional(walk_.document(), step.written,
                                                                   walk_.limits().max_reference_depth);
            if (!found) {
                return std::unexpected(found.error());
            }
            resolved = *found;
        }
        const auto dictionary = resolved == nullptr ? std::nullopt : resolved->as_dictionary();
        if (!dictionary) {
            return Visit::not_a_node();
        }
        const pdf::Object* type = dictionary->find("Type");
        if (type != nullptr && type->is_name("Page")) {
            if (step.id) {
                pages_.push_back(PageEntry(*step.id));
                page_objects_.insert(*step.id);
            } else {
                pages_.push_back(PageEntry(*dictionary));
            }
            return Visit::leaf();
        }
        if (type == nullptr || !type->is_name("Pages")) {
            return std::unexpected(PdfError(error::UnexpectedObject{"page tree node has a missing or unrecognized /Type"}));
        }
        const pdf::Object* kids = dictionary->find("Kids");
        if (kids == nullptr) {
            return Visit::leaf();
        }
        return Visit::node(object_walk::Children<NoState>::array(kids));
    }

    void again(const PageTreeStep& step)
    {
        if (page_objects_.contains(*step.id)) {
            pages_.push_back(PageEntry(*step.id));
        }
    }

    std::vector<PageEntry> take_pages() &&
    {
        // The list lives as long as the validation: give back what its growth left spare.
        pages_.shrink_to_fit();
        return std::move(pages_);
    }

private:
    object_walk::ObjectWalk& walk_;
    std::vector<PageEntry> pages_;
    std::unordered_set<PdfObjectId> page_objects_;
};

}  // namespace

std::optional<pdf::Dictionary> PageEntry::resolve(const pdf::Document& document) const
{
    if (const auto* direct = std::get_if<Direct>(&value_)) {
        return *direct;
    }
    const pdf::Object* object = document.find(object_resolution::reader_id_of(std::get<PdfObjectId>(value_)));
    return object == nullptr ? std::nullopt : object->as_dictionary();
}

std::optional<PdfObjectId> PageEntry::object_id() const
{
    if (const auto* id = std::get_if<PdfObjectId>(&value_)) {
        return *id;
    }
    return std::nullopt;
}

PdfResult<std::vector<PageEntry>> collect_pages(const pdf::Document& document, const pdf::Dictionary& catalog,
                                                work_ledger::WorkLedger& work)
{
    const pdf::Object* pages = catalog.find("Pages");
    if (pages == nullptr) {
        return std::vector<PageEntry>{};
    }
    object_walk::ObjectWalk walk(document, work);
    PageTree tree(walk);
    // The root stands one level down, so that a page max_reference_depth levels below it is too deep.
    if (auto walked = object_walk::walk_depth_first(walk, *pages, 1, NoState{}, tree, object_walk::OnCycle::Fail);
        !walked) {
        return std::unexpected(std::move(walked.error()));
    }
    return std::move(tree).take_pages();
}

PdfResult<std::vector<PageEntry>> collect_pages_outside_validation(const pdf::Document& document,
                                                                   const pdf::Dictionary& catalog,
                                                                   const limits::SafetyLimits& limits)
{
    work_ledger::WorkLedger work(limits);
    return collect_pages(document, catalog, work);
}

}  // namespace tessik::page_tree
