/*
 * Builds two synthetic PDF files through PdfBuilder: a large page tree, and a chain of
 * cross-reference sections that share one stream. The large file takes its object numbers from
 * formulas, so a parent can name its children before they are written. The chain is mostly raw
 * text, with each offset read from the builder's size just before the bytes it points to. In both,
 * the section that startxref names comes last, when the offsets it lists are known.
 */
#include "generated_document.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.hpp"

namespace tessik::test {

namespace {

constexpr int page_count = 5000;
constexpr int pages_per_node = 100;
constexpr int annotations_per_page = 18;

std::string page_content(int page)
{
    std::string content = "BT /F1 12 Tf 72 720 Td\n";
    for (int line = 0; line < 8; ++line) {
        content += fmt::format("(Page {} line {}: the quick brown fox jumps over the lazy dog) Tj 0 -14 Td\n", page, line);
    }
    return content + "ET\n";
}

// page_object is the number of the page that owns the link, written as /P. The doubled backslashes
// put \( and \) into the file, so the literal string holds escaped parentheses.
std::string annotation(int page_object, int index)
{
    return fmt::format("<< /Type /Annot /Subtype /Link /Rect [{} 34.5 {} 890.25] /Border [0 0 1] /P {} 0 R "
                       "/Contents (Link {} \\(see\\) here) /NM <0123456789ABCDEF> /A << /S /URI /URI (https://example.org/{}) >> /F 4 >>",
                       index, index * 2, page_object, index, index);
}

}  // namespace

// Object numbers: 1 catalog, 2 page-tree root, 3 font, then per node of 100 pages one /Pages
// node, and per page the page, its content stream and its annotations.
std::string generated_document(bool object_streams)
{
    PdfBuilder builder;
    builder.header();
    const int nodes = page_count / pages_per_node;
    const int objects_per_page = 2 + annotations_per_page;
    const auto node_number = [](int node) { return 4 + node; };
    // Each page owns a block of 20 consecutive numbers: page 0 is 54, its content 55 and its
    // annotations 56 to 73, so page 1 starts at 74. Passing page_count gives 100054, the first
    // number after all the blocks.
    const auto page_number = [&](int page) { return 4 + nodes + page * objects_per_page; };

    builder.object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int node = 0; node < nodes; ++node) {
        kids += fmt::format("{} 0 R ", node_number(node));
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count));
    builder.object(3, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int node = 0; node < nodes; ++node) {
        std::string node_kids;
        for (int page = node * pages_per_node; page < (node + 1) * pages_per_node; ++page) {
            node_kids += fmt::format("{} 0 R ", page_number(page));
        }
        builder.object(node_number(node), 0,
                       fmt::format("<< /Type /Pages /Parent 2 0 R /Kids [{}] /Count {} >>", node_kids, pages_per_node));
    }
    PdfBuilder::StreamOptions content_options;
    content_options.flate = object_streams;
    PdfBuilder::ObjectStreamOptions packed;
    packed.flate = true;
    for (int page = 0; page < page_count; ++page) {
        const int number = page_number(page);
        std::string annots;
        // Collected in both forms: packed into one object stream per page, or written out one by
        // one.
        std::vector<std::pair<std::uint32_t, std::string>> members;
        for (int index = 0; index < annotations_per_page; ++index) {
            annots += fmt::format("{} 0 R ", number + 2 + index);
            members.emplace_back(number + 2 + index, annotation(number, index));
        }
        builder.object(number, 0,
                       fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                                   "/Contents {} 0 R /Annots [{}] >>",
                                   node_number(page / pages_per_node), number + 1, annots));
        builder.stream(number + 1, 0, "", page_content(page), content_options);
        if (object_streams) {
            // Object streams are numbered after the page blocks, from 100054 to 105053, which
            // leaves 105054 for the cross-reference stream.
            builder.object_stream(static_cast<std::uint32_t>(page_number(page_count) + page), members, packed);
        } else {
            for (const auto& [member, body] : members) {
                builder.object(member, 0, body);
            }
        }
    }
    if (object_streams) {
        PdfBuilder::XrefStreamOptions options;
        options.flate = true;
        builder.xref_stream(static_cast<std::uint32_t>(page_number(page_count) + page_count), "/Root 1 0 R", options);
    } else {
        // The highest number in this form is 100053, so /Size is 100054, one more.
        builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", page_number(page_count)));
    }
    return builder.build();
}

std::string sections_rereading_one_stream(std::size_t sections, std::size_t entries)
{
    PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>").object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Object 5 is written with raw(), so the builder records no entry or offset for it. Its
    // position has to be taken here, before the bytes are appended.
    const std::uint64_t hidden = builder.size();
    // With /W [1 0 0] an entry is a single byte, so this string is `entries` entries of type 7.
    // Without /Index they run from object 0 to /Size minus 1.
    const std::string data = flate_compress(std::string(entries, '\x07'));
    builder.raw(fmt::format("5 0 obj\n<< /Type /XRef /W [1 0 0] /Size {} /Filter /FlateDecode /Length {} >>\n"
                            "stream\n{}\nendstream\nendobj\n",
                            entries, data.size(), data));
    std::string previous;
    // Counts from 1 because the newest table, written after the loop, is the last section: 3
    // sections mean two empty tables here. The oldest has no /Prev and each later one names the
    // table before it. A count of 0 gives the same file as 1.
    for (std::size_t section = 1; section < sections; ++section) {
        const std::uint64_t offset = builder.size();
        builder.raw(fmt::format("xref\ntrailer\n<< /XRefStm {}{} >>\n", hidden, previous));
        previous = fmt::format(" /Prev {}", offset);
    }
    const std::uint64_t newest = builder.size();
    // The listed offsets are padded to ten digits because table entries have a fixed length of 20
    // bytes, line end included.
    builder
        .raw(fmt::format("xref\n0 3\n0000000000 65535 f\r\n{:010} 00000 n\r\n{:010} 00000 n\r\ntrailer\n"
                         "<< /Size 3 /Root 1 0 R /XRefStm {}{} >>\n",
                         builder.offset_of(1), builder.offset_of(2), hidden, previous))
        .end_of_file(newest);
    return builder.build();
}

}  // namespace tessik::test
