#pragma once

#include <cstddef>
#include <string>

namespace tessik::test {

// What paints the one form that shows Type 0 text, each from a stream of its own.
enum class Type0FormPainters {
    Forms,  // distinct forms, all painted by one page
    Pages,  // distinct pages
};

// What each painter shows itself with the text form's font, before it paints the form.
enum class Type0PainterText {
    None,
    OwnCode,  // one two-byte code, a different one for each painter
    OwnByte,  // one byte, of 256 in turn: the text form's text then starts on a byte of the painter's
};

// A document whose form (compressed) shows `text_bytes` bytes of two-byte codes, the first
// `distinct_codes` in turn (an odd count ends on half a code), painted once by each of `painters`
// painters.
std::string type0_form_document(std::size_t painters, std::size_t text_bytes, std::size_t distinct_codes,
                                Type0FormPainters painted_by,
                                Type0PainterText painter_text = Type0PainterText::None);

}  // namespace tessik::test
