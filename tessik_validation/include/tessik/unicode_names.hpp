#pragma once

#include <vector>

#include <tessik/rule_failure.hpp>

namespace tessik::unicode_names {

// Font /BaseFont names and Separation and DeviceN colourant names, reached from the page
// resources, that are not valid UTF-8; sorted, without duplicates.
struct UnicodeNameSummary {
    std::vector<RuleFailure> failures;
};

}  // namespace tessik::unicode_names
