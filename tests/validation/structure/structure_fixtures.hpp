#pragma once

// Small documents for the structure tests: loaded object graphs, and whole PDF/A files that
// embed further files.

#include <tessik/intake/object_resolution.hpp>
#include <tessik/pdf/document.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_builder.hpp"

namespace tessik::test {

// One object of a test document: a body, or a stream when `stream_data` is set.
struct TestObject {
    std::uint32_t number;
    std::string body;  // the object, or the stream's dictionary entries
    std::optional<std::string> stream_data = std::nullopt;
    bool flate = false;
};

inline std::string document_bytes(const std::vector<TestObject>& objects, std::string_view trailer)
{
    PdfBuilder builder;
    builder.header();
    for (const TestObject& object : objects) {
        if (object.stream_data) {
            PdfBuilder::StreamOptions options;
            options.flate = object.flate;
            builder.stream(object.number, 0, object.body, *object.stream_data, options);
        } else {
            builder.object(object.number, 0, object.body);
        }
    }
    builder.xref_table(trailer);
    return builder.build();
}

// The loaded document; the test fails when it does not load.
inline pdf::Document load_document(std::string bytes)
{
    auto document = pdf::load_document(std::make_shared<const std::string>(std::move(bytes)), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

inline pdf::Document load_test_objects(const std::vector<TestObject>& objects)
{
    return load_document(document_bytes(objects, "<< /Size 1 /Root 1 0 R >>"));
}

// The dictionary of object `number` (a stream's included); empty when there is none.
inline pdf::Dictionary dictionary_of(const pdf::Document& document, std::uint32_t number)
{
    const pdf::Object* object = document.find(pdf::ObjectId{number, 0});
    EXPECT_NE(object, nullptr) << "object " << number;
    return object != nullptr ? object_resolution::dictionary_based(*object).value_or(pdf::Dictionary{})
                             : pdf::Dictionary{};
}

inline pdf::Object reference_to(std::uint32_t number) { return pdf::Object(pdf::ObjectId{number, 0}); }

inline std::string pdfa_metadata(int part)
{
    return fmt::format("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
                       "<pdfaid:part>{}</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>\n"
                       "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>",
                       part);
}

// What pdfa_file writes besides the PDF/A essentials.
struct PdfaFile {
    int part = 1;
    // Embedded (compressed) as a file named through the EmbeddedFiles name tree, by `copies`
    // specifications with a stream each, all with /F, /UF and, as asked, a MIME type and
    // /AFRelationship, and listed in the catalog's /AF when `associated`.
    std::optional<std::string> embedded = std::nullopt;
    std::uint32_t copies = 1;
    bool mime_type = true;
    bool relationship = true;
    bool associated = false;
    std::string catalog_entries = "";
    // Written into the page dictionary (for example "/Annots [10 0 R]"), the page's content, and
    // objects added after the essentials (numbered from 10 up, clear of the embedded files).
    std::string page_entries = "";
    std::string page_contents = "";
    std::vector<TestObject> objects = {};
};

// A PDF/A file of conformance level B with one empty page.
inline std::string pdfa_file(const PdfaFile& file)
{
    std::string names;
    std::string associated;
    std::vector<TestObject> embedded_objects;
    if (file.embedded) {
        for (std::uint32_t copy = 0; copy < file.copies; ++copy) {
            const std::uint32_t specification = 6 + 2 * copy;
            names += fmt::format(" (inner{}.pdf) {} 0 R", copy, specification);
            associated += fmt::format(" {} 0 R", specification);
            embedded_objects.push_back(
                {specification, fmt::format("<< /Type /Filespec /F (inner.pdf) /UF (inner.pdf){} /EF << /F {} 0 R >> >>",
                                            file.relationship ? " /AFRelationship /Source" : "", specification + 1)});
            embedded_objects.push_back({specification + 1,
                                        file.mime_type ? "/Type /EmbeddedFile /Subtype /application#2Fpdf"
                                                       : "/Type /EmbeddedFile",
                                        *file.embedded, true});
        }
        names = fmt::format(" /Names << /EmbeddedFiles << /Names [{}] >> >>", names);
        associated = file.associated ? fmt::format(" /AF [{}]", associated) : "";
    }
    std::vector<TestObject> objects = {
        {1, fmt::format("<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R{}{} {} >>", names, associated,
                        file.catalog_entries)},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R {} >>",
                        file.page_entries)},
        {4, "", file.page_contents},
        {5, "/Type /Metadata /Subtype /XML", pdfa_metadata(file.part)},
    };
    objects.insert(objects.end(), embedded_objects.begin(), embedded_objects.end());
    objects.insert(objects.end(), file.objects.begin(), file.objects.end());
    std::uint32_t size = 6;
    for (const TestObject& object : objects) {
        size = std::max(size, object.number + 1);
    }
    return document_bytes(objects, fmt::format("<< /Size {} /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                                               "<00112233445566778899AABBCCDDEEFF>] >>",
                                               size));
}

inline std::string pdfa_file(int part) { return pdfa_file(PdfaFile{.part = part}); }

}  // namespace tessik::test
