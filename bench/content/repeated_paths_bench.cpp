// Whole validations, under the default limits, of small files that repeat one stream through the
// paths other than forms: a cost that grows with the operators a repeat would run again shows as
// a shape far slower than its one-repeat and empty-stream companions. Arguments: the repeats,
// and the operators of the repeated stream (0 gives what as many empty repeats cost).
//
//   PatternSelectedOften            a tiling pattern selected by scn on one page
//   PagesSharingContents            page objects whose /Contents is one stream
//   PageTreeNamingOnePage           a page tree whose /Kids name one page again and again
//   ContentsArrayListingOneStream   one page whose /Contents array lists one stream again and again
//   Type3FontsSharingAGlyph         Type 3 fonts naming one glyph procedure, each shown 5 times
//   FormOfDistinctImages            a form painting 1,000 distinct 1x1 images, painted again and again
//   PageOfManyKeysListedOften       a page dictionary of many keys (the second argument), listed again
//                                   and again by the page tree
//   ImagesNamedInOneDictionary      a page painting one image under each of many names (the second
//                                   argument) of one resource dictionary, in turn
//   PageListedWithAppearances       a page tree whose /Kids name one page again and again, the page
//                                   holding annotations that each paint an appearance of their own
//                                   (arguments: listings, annotations, and 1 for unlimited limits)
#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_nested.hpp>

#include "pdf_builder.hpp"
#include "repeated_documents.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace tessik;

using bench::repeated;

const test::PdfBuilder::StreamOptions flate = bench::flate_options();

std::string operators(std::size_t count) { return repeated("1 0 0 RG\n", count); }

// What a shape's objects make of the page tree: its /Kids and /Count, and the trailer's /Size.
struct PageTree {
    std::string kids = "3 0 R";
    std::size_t count = 1;
    std::size_t size = 7;
};

// Objects 1 catalog, 2 page tree, 3 the first page; `extra` writes the rest.
template <typename Extra>
std::shared_ptr<const std::string> document(Extra extra)
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    const PageTree tree = extra(builder);
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", tree.kids, tree.count));
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", tree.size));
    return std::make_shared<const std::string>(builder.build());
}

constexpr std::string_view plain_page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>";

std::shared_ptr<const std::string> pattern_selected(std::size_t selections, std::size_t cell_operators)
{
    return document([&](test::PdfBuilder& builder) {
        builder.object(3, 0,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Pattern << /P0 5 0 R >> >>"
                       " /Contents 4 0 R >>");
        builder.stream(4, 0, "", "/Pattern cs\n" + repeated("/P0 scn\n", selections), flate);
        builder.stream(5, 0, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1",
                       operators(cell_operators), flate);
        return PageTree{};
    });
}

std::shared_ptr<const std::string> pages_sharing_contents(std::size_t pages, std::size_t content_operators)
{
    return document([&](test::PdfBuilder& builder) {
        std::string kids;
        for (std::size_t page = 0; page < pages; ++page) {
            const auto number = static_cast<std::uint32_t>(page == 0 ? 3 : 10 + page);
            builder.object(number, 0, plain_page);
            kids += fmt::format("{} 0 R ", number);
        }
        builder.stream(4, 0, "", operators(content_operators), flate);
        return PageTree{kids, pages, 10 + pages};
    });
}

std::shared_ptr<const std::string> page_tree_naming_one_page(std::size_t entries, std::size_t content_operators)
{
    return document([&](test::PdfBuilder& builder) {
        builder.object(3, 0, plain_page);
        builder.stream(4, 0, "", operators(content_operators), flate);
        return PageTree{repeated("3 0 R ", entries), entries};
    });
}

std::shared_ptr<const std::string> contents_array_listing_one_stream(std::size_t entries,
                                                                     std::size_t content_operators)
{
    return document([&](test::PdfBuilder& builder) {
        builder.object(3, 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents [{}] >>",
                                   repeated("4 0 R ", entries)));
        builder.stream(4, 0, "", operators(content_operators), flate);
        return PageTree{};
    });
}

std::shared_ptr<const std::string> type3_fonts_sharing_a_glyph(std::size_t fonts, std::size_t glyph_operators)
{
    return document([&](test::PdfBuilder& builder) {
        std::string names;
        std::string shows = "BT\n";
        for (std::size_t font = 0; font < fonts; ++font) {
            const auto number = static_cast<std::uint32_t>(10 + font);
            names += fmt::format("/T{} {} 0 R ", font, number);
            shows += fmt::format("/T{} 1 Tf {}", font, repeated("(a) Tj ", 5));
            builder.object(number, 0,
                           "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
                           " /CharProcs 5 0 R /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97"
                           " /Widths [1] >>");
        }
        builder.object(3, 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font << {}>> >>"
                                   " /Contents 4 0 R >>",
                                   names));
        builder.stream(4, 0, "", shows + "ET\n", flate);
        builder.object(5, 0, "<< /a 6 0 R >>");
        builder.stream(6, 0, "", "1 0 d0\n" + operators(glyph_operators), flate);
        return PageTree{"3 0 R", 1, 10 + fonts};
    });
}

std::shared_ptr<const std::string> form_of_distinct_images(std::size_t paints, std::size_t images)
{
    return document([&](test::PdfBuilder& builder) {
        builder.object(3, 0,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Fm0 5 0 R >> >>"
                       " /Contents 4 0 R >>");
        builder.stream(4, 0, "", repeated("/Fm0 Do\n", paints), flate);
        std::string names;
        std::string paint;
        for (std::size_t image = 0; image < images; ++image) {
            const auto number = static_cast<std::uint32_t>(10 + image);
            names += fmt::format("/Im{} {} 0 R ", image, number);
            paint += fmt::format("/Im{} Do\n", image);
            builder.stream(number, 0,
                           "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                           " /BitsPerComponent 8",
                           "a");
        }
        builder.stream(5, 0,
                       fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << {}>> >>",
                                   names),
                       paint, flate);
        return PageTree{"3 0 R", 1, 10 + images};
    });
}

std::shared_ptr<const std::string> page_of_many_keys_listed(std::size_t listings, std::size_t keys)
{
    return document([&](test::PdfBuilder& builder) {
        std::string entries;
        for (std::size_t key = 0; key < keys; ++key) {
            entries += fmt::format("/K{} 0 ", key);
        }
        builder.object(3, 0, fmt::format("<< {}/Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>", entries));
        builder.stream(4, 0, "", "", flate);
        return PageTree{repeated("3 0 R ", listings), listings};
    });
}

std::shared_ptr<const std::string> images_named_in_one_dictionary(std::size_t paints, std::size_t names)
{
    return document([&](test::PdfBuilder& builder) {
        std::string entries;
        for (std::size_t name = 0; name <= names; ++name) {
            entries += fmt::format("/Im{} 5 0 R ", name);
        }
        std::string content;
        for (std::size_t paint = 0; paint < paints; ++paint) {
            content += fmt::format("/Im{} Do\n", paint % (names + 1));
        }
        builder.object(3, 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << {}>> >>"
                                   " /Contents 4 0 R >>",
                                   entries));
        builder.stream(4, 0, "", content, flate);
        builder.stream(5, 0, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                       "a");
        return PageTree{};
    });
}

// Objects 10 + 2i: the annotations, each painting the appearance stream that follows it.
std::shared_ptr<const std::string> page_listed_with_appearances(std::size_t listings, std::size_t annotations)
{
    return document([&](test::PdfBuilder& builder) {
        std::string annots;
        for (std::size_t annotation = 0; annotation < annotations; ++annotation) {
            const auto number = static_cast<std::uint32_t>(10 + 2 * annotation);
            annots += fmt::format("{} 0 R ", number);
            builder.object(number, 0,
                           fmt::format("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N {} 0 R >> >>",
                                       number + 1));
            builder.stream(number + 1, 0, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                           "0 0 1 rg 0 0 10 10 re f\n");
        }
        builder.object(3, 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [{}] >>", annots));
        return PageTree{repeated("3 0 R ", listings), listings, 10 + 2 * annotations};
    });
}

using bench::validate;

template <auto Shape>
void shape(benchmark::State& state)
{
    validate(state, Shape(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))));
}

// Each shape at its size, with one repeat, and with as many repeats of an empty stream.
void sizes(benchmark::internal::Benchmark* benchmark, std::int64_t repeats, std::int64_t operators)
{
    benchmark->Args({repeats, operators})->Args({1, operators})->Args({repeats, 0});
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1);
}

void page_listed_with_appearances_shape(benchmark::State& state)
{
    const bool unlimited = state.range(2) != 0;
    validate(state,
             page_listed_with_appearances(static_cast<std::size_t>(state.range(0)),
                                          static_cast<std::size_t>(state.range(1))),
             true, unlimited ? limits::SafetyLimits::unlimited() : limits::SafetyLimits::defaults());
}

BENCHMARK(shape<pattern_selected>)->Name("PatternSelectedOften")->Apply([](auto* b) { sizes(b, 10000, 100000); });
BENCHMARK(shape<pages_sharing_contents>)->Name("PagesSharingContents")->Apply([](auto* b) { sizes(b, 5000, 100000); });
BENCHMARK(shape<page_tree_naming_one_page>)->Name("PageTreeNamingOnePage")->Apply([](auto* b) {
    sizes(b, 50000, 100000);
});
BENCHMARK(shape<contents_array_listing_one_stream>)->Name("ContentsArrayListingOneStream")->Apply([](auto* b) {
    sizes(b, 50000, 100000);
});
BENCHMARK(shape<type3_fonts_sharing_a_glyph>)->Name("Type3FontsSharingAGlyph")->Apply([](auto* b) {
    sizes(b, 2000, 100000);
});
BENCHMARK(shape<form_of_distinct_images>)->Name("FormOfDistinctImages")->Apply([](auto* b) {
    sizes(b, 10000, 1000);
});
BENCHMARK(shape<page_of_many_keys_listed>)->Name("PageOfManyKeysListedOften")->Apply([](auto* b) {
    sizes(b, 10000, 100000);
});
BENCHMARK(shape<images_named_in_one_dictionary>)->Name("ImagesNamedInOneDictionary")->Apply([](auto* b) {
    sizes(b, 30000, 30000);
});

BENCHMARK(page_listed_with_appearances_shape)
    ->Name("PageListedWithAppearances")
    ->ArgsProduct({{1, 10, 1000}, {1, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
