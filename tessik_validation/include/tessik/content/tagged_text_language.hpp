#pragma once

// The marked content whose language comes from the structure tree: found by the structure walk,
// read by the content walk. Declared apart so that neither needs the other's headers.

#include <cstdint>
#include <set>
#include <utility>

#include <tessik/object_id.hpp>

namespace tessik::content_support {

// (page, marked-content identifier) pairs whose marked content gets a language through the
// structure tree; handed to the content walk.
using TaggedTextLanguage = std::set<std::pair<model::PdfObjectId, std::int64_t>>;

}  // namespace tessik::content_support
