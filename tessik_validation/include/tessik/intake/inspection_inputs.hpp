#pragma once

#include <cstdint>
#include <span>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>

// What the inspection entries of the staged pipeline receive: the loaded document, the page
// list, the validation's work ledger (which holds its limits) and, for the optional inspections,
// whether they have anything to look at. Declared apart so that the summary headers need not pull
// in the object model.

namespace tessik::pdf {
class Document;
}  // namespace tessik::pdf

namespace tessik::page_tree {
class PageEntry;
}  // namespace tessik::page_tree

namespace tessik::model {

// Whether an optional inspection has anything to look at. Every inspection that takes a need
// skips its work only for NotApplicable; Required and Unknown both run it.
enum class InspectionNeed : std::uint8_t {
    Required = 0,
    NotApplicable = 1,
    Unknown = 2,  // not decided yet
};

}  // namespace tessik::model
