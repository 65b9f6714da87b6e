// The structural reading of PKCS#7 signature containers: only the shape is examined (is there a
// certificate set, how many signers), never the cryptography.

#include <tessik/intake/stream_safety.hpp>
#include <tessik/pdf/lexical.hpp>

#include <vector>

namespace tessik::stream_safety {
namespace {

// One DER element: its tag, where its content starts and where it (and its content) ends.
struct DerElement {
    unsigned char tag = 0;
    std::size_t content_start = 0;
    std::size_t end = 0;
};

// A child of a constructed element, from its tag byte to its end.
struct DerRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

constexpr unsigned char sequence_tag = 0x30;
constexpr unsigned char set_tag = 0x31;
constexpr unsigned char context_zero_tag = 0xA0;

// The object identifier 1.2.840.113549.1.7.2 (PKCS#7 signed data), tag and length included.
constexpr std::string_view signed_data_oid = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02";

using pdf::byte_at;

// A single-byte tag and a definite length of at most four length bytes; the content must end
// within the input.
std::optional<DerElement> der_tlv(std::string_view input, std::size_t offset)
{
    if (offset >= input.size() || input.size() - offset < 2) {
        return std::nullopt;
    }
    const unsigned char tag = byte_at(input, offset);
    const unsigned char first_length = byte_at(input, offset + 1);
    std::size_t cursor = offset + 2;
    std::size_t length = 0;
    if (first_length < 0x80) {
        length = first_length;
    } else if (first_length >= 0x81 && first_length <= 0x84) {
        const std::size_t length_bytes = first_length - 0x80;
        if (input.size() - cursor < length_bytes) {
            return std::nullopt;
        }
        for (std::size_t index = 0; index < length_bytes; ++index) {
            length = (length << 8) | byte_at(input, cursor + index);
        }
        cursor += length_bytes;
    } else {
        return std::nullopt;
    }
    if (input.size() - cursor < length) {
        return std::nullopt;
    }
    return DerElement{tag, cursor, cursor + length};
}

// The consecutive elements filling [start, end) exactly; nothing when they do not.
std::optional<std::vector<DerRange>> der_children(std::string_view input, std::size_t start, std::size_t end)
{
    if (start > end || end > input.size()) {
        return std::nullopt;
    }
    std::vector<DerRange> children;
    std::size_t cursor = start;
    while (cursor < end) {
        const auto element = der_tlv(input, cursor);
        if (!element || element->end > end) {
            return std::nullopt;
        }
        children.push_back(DerRange{cursor, element->end});
        cursor = element->end;  // every element holds at least its two header bytes, so this advances
    }
    return children;
}

// The children of the constructed element spanning `range`.
std::optional<std::vector<DerRange>> children_of(std::string_view input, const DerRange& range)
{
    const auto element = der_tlv(input, range.start);
    if (!element) {
        return std::nullopt;
    }
    return der_children(input, element->content_start, element->end);
}

}  // namespace

std::optional<Pkcs7SignedDataFacts> parse_pkcs7_signed_data(std::string_view contents)
{
    const auto outer = der_tlv(contents, 0);
    if (!outer || outer->tag != sequence_tag) {
        return std::nullopt;
    }
    const auto content_info = der_children(contents, outer->content_start, outer->end);
    if (!content_info || content_info->size() < 2) {
        return std::nullopt;
    }
    const DerRange& type = (*content_info)[0];
    if (contents.substr(type.start, type.end - type.start) != signed_data_oid ||
        byte_at(contents, (*content_info)[1].start) != context_zero_tag) {
        return std::nullopt;
    }
    const auto wrapped = children_of(contents, (*content_info)[1]);
    if (!wrapped) {
        return std::nullopt;
    }
    const DerRange* signed_data = nullptr;
    for (const DerRange& child : *wrapped) {
        if (byte_at(contents, child.start) == sequence_tag) {
            signed_data = &child;
            break;
        }
    }
    if (signed_data == nullptr) {
        return std::nullopt;
    }
    const auto fields = children_of(contents, *signed_data);
    if (!fields || fields->empty()) {
        return std::nullopt;
    }
    Pkcs7SignedDataFacts facts;
    const DerRange* signer_infos = nullptr;
    for (const DerRange& field : *fields) {
        const unsigned char tag = byte_at(contents, field.start);
        facts.has_certificates |= tag == context_zero_tag;
        if (tag == set_tag) {
            signer_infos = &field;
        }
    }
    if (signer_infos == nullptr) {
        return std::nullopt;
    }
    const auto signers = children_of(contents, *signer_infos);
    if (!signers) {
        return std::nullopt;
    }
    facts.signer_count = signers->size();
    return facts;
}

}  // namespace tessik::stream_safety
