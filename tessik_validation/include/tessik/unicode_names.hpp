#pragma once

#include <vector>

#include <tessik/report.hpp>

namespace tessik::unicode_names {

using report::RuleFailure;

// Font /BaseFont names and Separation and DeviceN colourant names, reached from the page
// resources, that are not valid UTF-8; sorted, without duplicates.
struct UnicodeNameSummary {
    std::vector<RuleFailure> failures;
};

}  // namespace tessik::unicode_names
