#pragma once

// Small documents and hand-filled content summaries for the colour inspection tests.

#include <tessik/content/content_summary.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::test {

using Objects = std::vector<std::pair<std::uint32_t, std::string>>;

inline pdf::Document load_objects(const Objects& objects)
{
    auto document = pdf::load_document(std::make_shared<const std::string>(file_of_objects(objects)), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

inline pdf::Document load_bytes(std::string bytes)
{
    auto document = pdf::load_document(std::make_shared<const std::string>(std::move(bytes)), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

// The stored object with this number (generation 0).
inline const pdf::Object& object_of(const pdf::Document& document, std::uint32_t number)
{
    const pdf::Object* object = document.find({number, 0});
    EXPECT_NE(object, nullptr) << "object " << number;
    return *object;
}

// Records a selection the way the content walk does, `count` times.
inline void select(content_support::ContentExecutionSummary& summary, const pdf::Object& value,
                   std::string_view context, std::size_t count = 1)
{
    summary.selected_color_spaces.add({value, summary.store->text(context), {}, 0}, count);
}

}  // namespace tessik::test
