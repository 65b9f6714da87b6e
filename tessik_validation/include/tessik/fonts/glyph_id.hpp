#pragma once

#include <cstdint>

namespace tessik::font_embedding {

// Index of a glyph in an embedded font program: into the CharStrings of a CFF program or the
// glyph table of a TrueType program. Real glyph ids are below 65536.
using GlyphId = std::uint32_t;

}  // namespace tessik::font_embedding
