#pragma once

#include <optional>
#include <string>

#include <tessik/object_id.hpp>

namespace tessik {

// One finding of an inspection: the indirect object it is about, when it was reached through a
// reference, and the full English description, starting with where the object was reached.
struct RuleFailure {
    std::optional<PdfObjectId> object_id;
    std::string description;

    bool operator==(const RuleFailure&) const = default;
};

}  // namespace tessik
