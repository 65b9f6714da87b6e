#pragma once

#include <map>
#include <memory>

#include <tessik/content/font_reading.hpp>
#include <tessik/content/shown_text.hpp>
#include <tessik/error.hpp>
#include <tessik/fonts/cmap.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

namespace tessik::font_embedding {

// How a font's shown text is read: a Type 0 font's through the decoder of its /Encoding, any
// other through single bytes. `decoders` holds the decoders of indirect /Encoding values already
// read. A font that cannot be read (an error resolving it, its /Subtype or its /Encoding) is read
// through single bytes: the font inspection meets the same error and reports it. It also reads
// the encodings of Type 3 fonts, whose glyph procedures the content walk runs.
class ShownTextReader final : public content_support::FontReading {
public:
    // The CMap streams it decodes are charged to `work`.
    ShownTextReader(const pdf::Document& document, work_ledger::WorkLedger& work)
        : document_(document), work_(work), limits_(work.limits())
    {
    }

    // An empty record for the font (a reference or a dictionary, as the resources hold it).
    content_support::ShownText reading(const pdf::Object& font) override;
    PdfResult<content_support::GlyphNamesShown> type3_glyph_names(const pdf::Dictionary& font) override;

private:
    std::shared_ptr<const content_support::ShownCodeDecoder> type0_decoder(const pdf::Object& encoding);

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    PredefinedCmapCache predefined_;
    std::map<pdf::ObjectId, std::shared_ptr<const content_support::ShownCodeDecoder>> decoders_;
};

}  // namespace tessik::font_embedding
