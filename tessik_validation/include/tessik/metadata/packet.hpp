#pragma once

// Turning the bytes of an XMP packet into UTF-8 text and a bounded XML tree.
//
// Decoding never fails: the encoding is guessed from the byte-order mark or the pattern of zero
// bytes, and undecodable input becomes U+FFFD or single-byte Western characters. Loading then
// screens the text, retries once with stray control characters repaired, and parses it under the
// fixed bounds of xml_safety.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tessik/error.hpp>

#include <tessik/metadata/xml.hpp>

namespace tessik::metadata {

// The packet's text in UTF-8, whatever encoding it was stored in.
std::string decode_xml(std::string_view bytes);

// UTF-32 in the given byte order; invalid values and a trailing partial group become U+FFFD.
std::string decode_utf32(std::string_view bytes, bool big_endian);

// UTF-16 in the given byte order; unpaired surrogates and an odd trailing byte become U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes, bool big_endian);

// Keeps well-formed multi-byte sequences and reads every other byte of 0x7F and above as
// Windows-1252 (the five unassigned positions as a space) or Latin-1.
std::string repair_latin1_utf8(std::string_view bytes);

// Replaces control characters that XML forbids, written raw or as a numeric character reference,
// with a space; tab, line feed and carriage return stay.
void repair_xml_controls(std::string& text);

// The code points 0 to 31 other than tab, line feed and carriage return, and 127.
bool is_xmp_ascii_control(std::uint32_t code_point);

// At the "&" at `position`: "&#x" with up to four hexadecimal digits or "&#" with up to five
// decimal digits; gives the position after the last digit and the value read.
std::optional<std::pair<std::size_t, std::uint32_t>> numeric_character_reference(std::string_view text,
                                                                                 std::size_t position);

// Whether the raw packet bytes were stored as UTF-8.
bool corvane_actual_encoding_is_utf8(std::string_view bytes);

// A packet's final text and the tree parsed from it; every byte range of the tree is an offset
// into `text`. Node handles point at `tree`, so the packet must stay where it is while they are
// in use.
struct XmpPacket {
    std::string text;
    xml::Document tree;
};

// Decodes, screens, repairs when needed, parses and depth-checks a packet; the error is the text
// kept as the document's XMP parse error.
PdfResult<XmpPacket> load_xmp_packet(std::string_view bytes);

}  // namespace tessik::metadata
