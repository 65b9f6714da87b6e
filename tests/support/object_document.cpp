/*
 * Writes the numbered objects in the given order, adds a table and the trailer text exactly as
 * passed, and can load the resulting bytes as a document.
 */
#include "object_document.hpp"

#include "pdf_builder.hpp"

#include <memory>
#include <stdexcept>

namespace tessik::test {

std::string pdf_with_objects(const ObjectBodies& objects, std::string_view trailer)
{
    PdfBuilder builder;
    builder.header();
    for (const auto& [number, body] : objects) {
        builder.object(number, 0, body);
    }
    builder.xref_table(trailer);
    return builder.build();
}

pdf::Document load_objects(const ObjectBodies& objects, std::string_view trailer)
{
    auto document = pdf::load_document(std::make_shared<const std::string>(pdf_with_objects(objects, trailer)),
                                       pdf::LoadOptions{});
    if (!document) {
        throw std::runtime_error("test document does not load: " + document.error().message);
    }
    // The document sits inside the result object, so without the move this return would copy it.
    return std::move(*document);
}

}  // namespace tessik::test
