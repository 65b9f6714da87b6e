/*
 * Builds a PDF in memory from object bodies and streams, loads it through the regular document
 * loader and lets a test fetch one dictionary from the result. Objects are written before streams
 * and the cross-reference table after both. Each object gets generation 0, so references inside
 * the bodies must read "n 0 R".
 */
#pragma once

#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.hpp"

// Small documents for the font tests: numbered objects written as text, streams by their data.
namespace tessik::font_test {

// The entries are written without the enclosing << >>; flate asks the builder for a compressed
// stream.
struct StreamObject {
    std::uint32_t number;
    std::string dictionary_entries;
    std::string data;
    bool flate = false;
};

inline pdf::Document load(const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                          const std::vector<StreamObject>& streams = {})
{
    test::PdfBuilder builder;
    builder.header();
    for (const auto& [number, body] : objects) {
        builder.object(number, 0, body);
    }
    for (const StreamObject& stream : streams) {
        test::PdfBuilder::StreamOptions options;
        options.flate = stream.flate;
        builder.stream(stream.number, 0, stream.dictionary_entries, stream.data, options);
    }
    builder.xref_table("<< /Size 1 >>");
    auto document = pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

// The dictionary of object `number` (a dictionary or a stream's dictionary).
inline pdf::Dictionary dictionary(const pdf::Document& document, std::uint32_t number)
{
    const pdf::Object* object = document.find(pdf::ObjectId{number, 0});
    EXPECT_NE(object, nullptr);
    // EXPECT_NE records the failure but does not leave the function, so the null pointer must be
    // caught before it is used.
    if (object == nullptr) {
        return {};
    }
    if (const auto stream = object->as_stream()) {
        return stream->dictionary();
    }
    return object->as_dictionary().value_or(pdf::Dictionary{});
}

inline const limits::SafetyLimits default_limits = limits::SafetyLimits::defaults();

}  // namespace tessik::font_test
