#pragma once

#include <functional>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

// The keyed trees, name trees (/Names) and number trees (/Nums): one shape, walked as one object
// walk.
namespace tessik::keyed_tree {

// Which values a tree takes as nodes below its root; the root is one however it is written.
enum class Nodes : unsigned char {
    DictionaryBased,       // every kid that resolves to a dictionary or a stream
    IndirectDictionaries,  // only a kid written as a reference that resolves to a dictionary
};

// What tells one kind of keyed tree from the other.
struct TreeKind {
    std::string_view entries_key;  // the node's array of keys and values
    Nodes nodes;
};

// The EmbeddedFiles name tree is inspected for the file specifications it holds, so a kid written
// in place counts as much as any; a number-tree search follows the kids the format allows.
inline constexpr TreeKind name_tree{"Names", Nodes::DictionaryBased};
inline constexpr TreeKind number_tree{"Nums", Nodes::IndirectDictionaries};

// Offered one node's entries array as written (key, value, key, value...); true stops the walk.
using EntriesVisit = std::function<PdfResult<bool>(pdf::Array entries)>;

// Offers each node's entries array to `visit`, depth first in document order: a node's entries
// before its /Kids, each kid's subtree before the next kid. A node, or an indirect entries array,
// that several paths reach is read once; a node among its own ancestors fails the walk with
// ReferenceDepth. The root and each kid read are steps of the walk (walk_visits); each entry
// offered is counted in walk_leaf_entries. Gives true when a visit stopped the walk; a visit's error ends it
// with that error.
PdfResult<bool> visit_entries(const pdf::Document& document, work_ledger::WorkLedger& work, const pdf::Object& root,
                              const TreeKind& kind, const EntriesVisit& visit);

}  // namespace tessik::keyed_tree
