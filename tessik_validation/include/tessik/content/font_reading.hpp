#pragma once

// What the content executor asks of the fonts it shows text with. Fonts lie above content (they
// read what the content walk records), so the font layer answers through this interface, handed
// to the walk by whoever runs it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/content/shown_text.hpp>
#include <tessik/error.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::content_support {

// The distinct glyph names that shown bytes select through a Type 3 font's encoding, sorted byte
// by byte; bytes without a name are left out.
using GlyphNamesShown = std::function<std::vector<std::string>(std::string_view shown_bytes)>;

class FontReading {
public:
    virtual ~FontReading() = default;

    // An empty record of the text shown with the font (a reference or a dictionary, as the
    // resources hold it), reading its codes as the font does.
    virtual ShownText reading(const pdf::Object& font) = 0;
    // The glyph names of a Type 3 font's encoding, read once: the executor asks them of every
    // text the font shows.
    virtual PdfResult<GlyphNamesShown> type3_glyph_names(const pdf::Dictionary& font) = 0;
};

}  // namespace tessik::content_support
