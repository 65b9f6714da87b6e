#pragma once

// The operators of content streams as the executor tells them apart.

#include <cstdint>
#include <string_view>

namespace tessik::content_support {

// What the executor does with an operator. Operators defined by PDF 1.4 that need no action are
// Ignored; anything else is Undefined (and is still dispatched, to nothing).
enum class ContentOperator : std::uint8_t {
    Undefined,
    Ignored,
    Save,                // q
    Restore,             // Q
    StrokeGray,          // G
    FillGray,            // g
    StrokeRgb,           // RG
    FillRgb,             // rg
    StrokeCmyk,          // K
    FillCmyk,            // k
    StrokeColorSpace,    // CS
    FillColorSpace,      // cs
    StrokeColorPattern,  // SCN
    FillColorPattern,    // scn
    RenderingIntent,     // ri
    GraphicsState,       // gs
    Font,                // Tf
    RenderingMode,       // Tr
    ShowText,            // Tj TJ ' "
    PaintXObject,        // Do
    Shading,             // sh
    InlineImage,         // BI
    Stroke,              // S s
    Fill,                // f F f*
    FillStroke,          // B b B* b*
    BeginMarked,         // BMC
    BeginMarkedProperties,  // BDC
    MarkedPoint,         // DP
    EndMarked,           // EMC
};

// The operator's meaning; exact and case-sensitive.
ContentOperator content_operator(std::string_view text);

}  // namespace tessik::content_support
