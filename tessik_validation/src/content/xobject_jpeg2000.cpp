/*
 * Reads the channel count, bit depths and colour specifications out of JPEG 2000 headers and
 * judges them, without decoding the image. read_jpeg2000_facts sends data that starts as a raw
 * codestream to parse_j2k_siz and walks anything else as boxes; failed_jpeg2000_checks then turns
 * the facts into numbered failures. Damaged or cut-off headers raise no error: facts that could
 * not be read stay unset, and the checks pass over them.
 */
#include <tessik/content/xobject_jpeg2000.hpp>

#include <tessik/fixed_ceilings.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tessik::xobject {
namespace {

constexpr std::size_t box_header_size = 8;
// Nesting beyond this is passed over instead of walked.
constexpr std::size_t max_box_nesting = fixed_ceilings::jpeg2000_box_nesting;

// The caller makes sure that offset + 1 lies inside bytes. The casts keep a byte such as 0xFF at
// 255 where char is signed, instead of spreading ones over the high bits.
std::uint32_t read_u16(std::string_view bytes, std::size_t offset)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset])) << 8) |
           static_cast<unsigned char>(bytes[offset + 1]);
}

std::uint32_t read_u32(std::string_view bytes, std::size_t offset)
{
    return (read_u16(bytes, offset) << 16) | read_u16(bytes, offset + 2);
}

// A component's bit depth from its BPC or Ssiz byte: the low seven bits hold depth minus one (the
// high bit marks signed samples).
std::uint32_t depth_of(char byte) { return (static_cast<unsigned char>(byte) & 0x7Fu) + 1; }

void read_image_header(std::string_view content, Jpeg2000Facts& facts)
{
    // Height and width fill bytes 0 to 7, the channel count 8 and 9, and the depth byte is 10, so
    // 11 bytes are needed. A depth byte of 0x07 gives 8.
    if (content.size() > 10) {
        facts.channels = read_u16(content, 8);
        facts.depths.push_back(depth_of(content[10]));
    }
}

void read_colour_specification(std::string_view content, Jpeg2000Facts& facts)
{
    if (content.size() <= 2) {
        return;
    }
    const auto method = static_cast<std::uint8_t>(content[0]);
    facts.methods.push_back(method);
    if (content[2] == 1) {
        ++facts.approx_one;
    }
    // An enumerated colour space comes only with method 1 and takes bytes 3 to 6.
    if (content.size() > 6 && method == 1) {
        facts.enum_cs = read_u32(content, 3);
    }
}

}  // namespace

void parse_jp2_boxes(std::string_view bytes, Jpeg2000Facts& facts)
{
    // Each level holds the bytes still to walk at that nesting; entering a superbox pushes its
    // content, so the order of boxes is that of a depth-first walk.
    std::array<std::string_view, max_box_nesting> levels{};
    std::size_t depth = 1;
    levels[0] = bytes;
    while (depth > 0) {
        std::string_view& rest = levels[depth - 1];
        if (rest.size() < box_header_size) {
            --depth;
            continue;
        }
        const std::uint32_t length = read_u32(rest, 0);
        // Lengths 0 (to the end of the file) and 1 (a 64-bit length follows) are not followed.
        if (length < box_header_size || length > rest.size()) {
            --depth;
            continue;
        }
        const std::string_view type = rest.substr(4, 4);
        const std::string_view content = rest.substr(box_header_size, length - box_header_size);
        // The level moves past the box before its content is pushed, so the walk later resumes
        // behind a superbox, even when the content is broken off early.
        rest.remove_prefix(length);
        if (type == "ihdr") {
            read_image_header(content, facts);
        } else if (type == "colr") {
            read_colour_specification(content, facts);
        } else if ((type == "jp2h" || type == "jp2c") && depth < max_box_nesting) {
            levels[depth++] = content;
        }
    }
}

std::optional<CodestreamSize> parse_j2k_siz(std::string_view bytes)
{
    constexpr std::string_view siz_marker("\xFF\x51", 2);
    const std::size_t marker = bytes.find(siz_marker);
    if (marker == std::string_view::npos || bytes.size() - marker < 4) {
        return std::nullopt;
    }
    const std::size_t segment_length = read_u16(bytes, marker + 2);  // Lsiz, counting itself
    constexpr std::size_t fixed_content = 36;                         // Rsiz to Csiz
    // The segment must fit in the bytes behind the marker and measure at least 38 before any
    // component. Three components make it 38 + 3 * 3 = 47.
    if (segment_length > bytes.size() - marker - 2 || segment_length < 2 + fixed_content) {
        return std::nullopt;
    }
    const std::string_view content = bytes.substr(marker + 4, segment_length - 2);
    CodestreamSize size{.channels = read_u16(content, fixed_content - 2), .depths = {}};
    for (std::size_t component = 0; component < size.channels; ++component) {
        const std::size_t ssiz = fixed_content + 3 * component;
        // The count may claim more components than the segment holds. A length of 47 leaves 45
        // bytes of content with depth bytes at 36, 39 and 42; a fourth would sit at 45, so the
        // loop stops.
        if (ssiz >= content.size()) {
            break;
        }
        size.depths.push_back(depth_of(content[ssiz]));
    }
    return size;
}

Jpeg2000Facts read_jpeg2000_facts(std::string_view bytes)
{
    Jpeg2000Facts facts;
    if (bytes.starts_with(std::string_view("\xFF\x4F", 2))) {
        if (auto size = parse_j2k_siz(bytes)) {
            facts.channels = size->channels;
            facts.depths = std::move(size->depths);
        }
    } else {
        parse_jp2_boxes(bytes, facts);
    }
    return facts;
}

// Each check adds at most one entry, under the number by which the caller files it.
std::vector<std::pair<std::size_t, std::string>> failed_jpeg2000_checks(const Jpeg2000Facts& facts)
{
    std::vector<std::pair<std::size_t, std::string>> failed;
    if (facts.channels && *facts.channels != 1 && *facts.channels != 3 && *facts.channels != 4) {
        failed.emplace_back(0, fmt::format("has {} colour channels", *facts.channels));
    }
    if (facts.methods.size() >= 2 && facts.approx_one != 1) {
        failed.emplace_back(1, "has an invalid number of APPROX=1 colour specifications");
    }
    if (std::ranges::any_of(facts.methods, [](std::uint8_t method) { return method < 1 || method > 3; })) {
        failed.emplace_back(2, "has an invalid JPEG2000 colour method");
    }
    if (facts.enum_cs == 19u) {
        failed.emplace_back(3, "uses enumerated colour space 19 (CIEJab)");
    }
    // With no depths the lambda does not run, so front() is not called on an empty list. Depths 8,
    // 8, 8 pass; 8, 8, 12 fail.
    const bool bad_depth = std::ranges::any_of(facts.depths, [&](std::uint32_t depth) {
        return depth < 1 || depth > 38 || depth != facts.depths.front();
    });
    if (bad_depth) {
        failed.emplace_back(4, "has an invalid or inconsistent bit depth");
    }
    return failed;
}

}  // namespace tessik::xobject
