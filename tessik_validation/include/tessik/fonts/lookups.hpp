#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// Typed reads shared by the font checks. A missing, unresolvable or mistyped value is absent;
// only object resolution (ReferenceDepth) fails.
namespace tessik::font_embedding {

// The entry resolved, when it is a name.
PdfResult<std::optional<std::string_view>> resolved_name(const pdf::Document& document,
                                                         const pdf::Dictionary& dictionary, std::string_view key,
                                                         const limits::SafetyLimits& limits);

// The object resolved, when it is an integer.
PdfResult<std::optional<std::int64_t>> resolved_integer(const pdf::Document& document,
                                                        const limits::SafetyLimits& limits,
                                                        const pdf::Object& object);

// The object resolved, when it is a number: an integer rounded to the nearest float, a real as
// it is (the reader holds reals in single precision).
PdfResult<std::optional<float>> resolved_float(const pdf::Document& document, const limits::SafetyLimits& limits,
                                               const pdf::Object& object);

// The value of a dictionary entry resolved; nullptr when the key is missing or the value leads
// nowhere.
PdfResult<const pdf::Object*> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                             std::string_view key, const limits::SafetyLimits& limits);

// The font's /FontDescriptor resolved, when it is a dictionary.
PdfResult<std::optional<pdf::Dictionary>> font_descriptor_dictionary(const pdf::Document& document,
                                                                     const pdf::Dictionary& font,
                                                                     const limits::SafetyLimits& limits);

// A font program named by a descriptor entry (/FontFile, /FontFile2, /FontFile3): the entry as
// written (the key of the program caches) and the stream it resolves to.
struct DescriptorStream {
    const pdf::Object* source;
    pdf::Stream stream;
};

// The descriptor entry, when it resolves to a stream.
PdfResult<std::optional<DescriptorStream>> descriptor_stream(const pdf::Document& document,
                                                             const pdf::Dictionary& descriptor, std::string_view key,
                                                             const limits::SafetyLimits& limits);

}  // namespace tessik::font_embedding
