#pragma once

// A structure-aware mutation for the whole-validation target: it makes a document use a stream,
// a page or an annotation it already has from more places, as a hostile sender repeats one heavy
// stream to multiply the work of a small file, or makes one of its streams decode to far more
// than it stores, under Flate over Flate. Byte-level mutations almost never write a second
// reference to an object that exists, nor valid compressed data, so without it the fuzzing never
// meets those shapes.
//
// The rewrite reads the bytes lightly: object headers, dictionary entries found by their keys,
// stream data, classic cross-reference tables. It never fails on garbage (it answers nothing
// when it finds no place to rewrite), keeps its result within the size it is given, and moves
// the offsets of classic tables and startxref along with the bytes, so that a document that
// loaded strictly before still does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessik::fuzz {

// The places a mutation adds references from.
enum class SharedReferencePlace : unsigned char {
    page_tree_kids,       // a page repeated in a /Kids array (and /Count raised to match, or not)
    contents_entries,     // a page's /Contents turned into an array that repeats a stream
    pattern_resources,    // a /Pattern resource entry naming a stream, existing entries pointed at it
    xobject_resources,    // the same for /XObject
    glyph_procedures,     // /CharProcs entries pointed at one glyph procedure
    appearances,          // /AP streams pointed at one stream, or an annotation repeated in /Annots
    content_invocations,  // a Do, scn, SCN, sh or Tj repeated inside an unfiltered stream
    embedded_files,       // file specifications of one embedded file, named by the catalog
    twice_filtered,       // an unfiltered stream's data padded by 4 KiB per repeat, under Flate twice
    shared_subtree,       // a child in /Kids, /Names or /Nums named again, or a /Next made an array naming it twice
    long_quoted_text,     // a long string that findings quote, named by many configurations
};
inline constexpr std::size_t shared_reference_place_count = 11;

struct SharedReferenceChoice {
    SharedReferencePlace place = SharedReferencePlace::page_tree_kids;
    std::size_t repeats = 1;  // references or invocations added where a place repeats them
    std::uint32_t pick = 0;   // seeds the choice among candidate sites and objects
};

// The input rewritten so that it uses an existing stream, page or annotation from more places, as
// `choice` says; nothing when the input offers no such place or the result would pass `max_size`
// bytes.
std::optional<std::string> add_shared_reference(std::string_view input, const SharedReferenceChoice& choice,
                                                std::size_t max_size);

// One mutation chosen by `seed`: a place (the next one that applies when the chosen one does not)
// and a number of repeats from one to a few thousand, fewer when the result would pass `max_size`.
std::optional<std::string> add_shared_reference(std::string_view input, std::uint32_t seed, std::size_t max_size);

// The input with an incremental update that writes each of `streams` as a new unfiltered stream
// object and the page whose object header "N G obj" starts at `page_at` again, its dictionary as
// the input writes it with /Contents naming the new streams in order; nothing when no page
// dictionary with /Contents is written there, the input has no trailer to update, or the result
// would pass `max_size` bytes.
std::optional<std::string> with_page_contents_replaced(std::string_view input, std::size_t page_at,
                                                       std::span<const std::string> streams, std::size_t max_size);

}  // namespace tessik::fuzz
