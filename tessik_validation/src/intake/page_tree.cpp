#include <tessik/intake/page_tree.hpp>

#include <unordered_set>

#include <tessik/intake/object_resolution.hpp>

namespace tessik::page_tree {
namespace {

using object_resolution::object_id_of;

// The depth-first walk over /Kids arrays with an explicit stack. The stack holds the /Pages nodes
// whose kids are being walked, so the ancestors of a node are exactly the identifiers on it.
class PageTreeWalk {
public:
    PageTreeWalk(const pdf::Document& document, const limits::SafetyLimits& limits)
        : document_(document), limits_(limits)
    {
    }

    PdfResult<std::vector<PageEntry>> run(const pdf::Object& root)
    {
        if (auto visited = visit(root, 0); !visited) {
            return std::unexpected(std::move(visited.error()));
        }
        while (!open_.empty()) {
            OpenNode& node = open_.back();
            if (node.next == node.kids.size()) {
                if (node.id) {
                    ancestors_.erase(*node.id);
                }
                open_.pop_back();
                continue;
            }
            const pdf::Object& kid = node.kids[node.next++];
            if (auto visited = visit(kid, node.depth + 1); !visited) {
                return std::unexpected(std::move(visited.error()));
            }
        }
        // The list lives as long as the validation: give back what its growth left spare.
        pages_.shrink_to_fit();
        return std::move(pages_);
    }

private:
    struct OpenNode {
        pdf::Array kids;
        std::size_t next;
        std::size_t depth;
        std::optional<PdfObjectId> id;  // removed from the ancestors when the node is done
    };

    // One node at a depth: a page is listed, a /Pages node with kids is opened.
    PdfResult<void> visit(const pdf::Object& node, std::size_t depth)
    {
        if (depth >= limits_.max_reference_depth) {
            return std::unexpected(PdfError(error::ReferenceDepth{limits_.max_reference_depth}));
        }
        if (++steps_ > limits_.max_object_count) {
            return std::unexpected(PdfError(error::TooManyObjects{steps_, limits_.max_object_count}));
        }
        std::optional<PdfObjectId> id;
        if (const auto reference = node.as_reference()) {
            id = object_id_of(*reference);
            if (!ancestors_.insert(*id).second) {
                return std::unexpected(PdfError(error::ReferenceDepth{limits_.max_reference_depth}));
            }
        }
        auto opened = visit_node(node, id, depth);
        if (id && !(opened && *opened)) {
            ancestors_.erase(*id);
        }
        if (!opened) {
            return std::unexpected(std::move(opened.error()));
        }
        return {};
    }

    // True when the node was opened (and stays among the ancestors until its kids are done).
    PdfResult<bool> visit_node(const pdf::Object& node, const std::optional<PdfObjectId>& id, std::size_t depth)
    {
        const pdf::Object* resolved = &node;
        if (id) {
            const auto found = object_resolution::resolve_optional(document_, node, limits_.max_reference_depth);
            if (!found) {
                return std::unexpected(found.error());
            }
            resolved = *found;
        }
        const auto dictionary = resolved == nullptr ? std::nullopt : resolved->as_dictionary();
        if (!dictionary) {
            return false;
        }
        const pdf::Object* type = dictionary->find("Type");
        if (type != nullptr && type->is_name("Page")) {
            pages_.push_back(id ? PageEntry(*id) : PageEntry(*dictionary));
            return false;
        }
        if (type == nullptr || !type->is_name("Pages")) {
            return std::unexpected(PdfError(error::UnexpectedObject{"page tree node has a missing or unrecognized /Type"}));
        }
        const pdf::Object* kids = dictionary->find("Kids");
        if (kids == nullptr) {
            return false;
        }
        const auto kids_resolved = object_resolution::resolve_optional(document_, *kids, limits_.max_reference_depth);
        if (!kids_resolved) {
            return std::unexpected(kids_resolved.error());
        }
        const auto array = *kids_resolved == nullptr ? std::nullopt : (*kids_resolved)->as_array();
        if (!array) {
            return false;
        }
        open_.push_back(OpenNode{*array, 0, depth, id});
        return true;
    }

    const pdf::Document& document_;
    const limits::SafetyLimits& limits_;
    std::size_t steps_ = 0;
    std::unordered_set<PdfObjectId> ancestors_;
    std::vector<OpenNode> open_;
    std::vector<PageEntry> pages_;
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
                                                const limits::SafetyLimits& limits)
{
    const pdf::Object* pages = catalog.find("Pages");
    if (pages == nullptr) {
        return std::vector<PageEntry>{};
    }
    return PageTreeWalk(document, limits).run(*pages);
}

}  // namespace tessik::page_tree
