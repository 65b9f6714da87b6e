/*
 * Answers questions about a document that has already been loaded: its encryption state, whether
 * it holds too many objects, which objects are referred to, and how a hex-encoded stream begins.
 * The search for references scans the trailer and each object's values without following the
 * references, so cycles in the document cannot trap it. The functions keep no state between calls.
 */
#include <tessik/intake/loaded_document.hpp>

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <tessik/pdf/lexical.hpp>

namespace tessik::model {

// The two flags are independent, as one comes from the trailer and the other from the loader. An
// /Encrypt entry written as null counts as absent.
EncryptionStatus encryption_status(const pdf::Document& document)
{
    const pdf::Object* encrypt = document.trailer().find("Encrypt");
    return EncryptionStatus{
        .encrypt_entry_remains = encrypt != nullptr && !encrypt->is_null(),
        .decrypted_on_load = document.was_decrypted(),
    };
}

PdfResult<void> enforce_object_limit(const pdf::Document& document, const limits::SafetyLimits& limits)
{
    // A count equal to the limit is still accepted.
    if (document.object_count() > limits.max_object_count) {
        return std::unexpected(error::TooManyObjects{document.object_count(), limits.max_object_count});
    }
    return {};
}

// Returns one flag per identifier, at the same position as in ids. The ids must be in ascending
// order, because each reference is looked up by binary search.
std::vector<bool> referred_objects(const pdf::Document& document, std::span<const pdf::ObjectId> ids)
{
    std::vector<bool> referred(ids.size(), false);
    if (ids.empty()) {
        return referred;
    }
    // Every value of every object once, with an explicit stack: the work grows with the values
    // the document holds, and nesting costs no native stack.
    std::vector<pdf::Object> pending;
    const auto push_entries = [&](const pdf::Dictionary& dictionary) {
        for (const pdf::DictionaryEntry& entry : dictionary.entries()) {
            pending.push_back(entry.value);
        }
    };
    const auto drain = [&] {
        while (!pending.empty()) {
            // The value is copied out before pop_back destroys the element, and the pushes below
            // may reallocate the vector.
            const pdf::Object value = pending.back();
            pending.pop_back();
            if (const auto reference = value.as_reference()) {
                const auto found = std::ranges::lower_bound(ids, *reference);
                // lower_bound gives the first identifier not less than the reference, so equality
                // must still be checked.
                if (found != ids.end() && *found == *reference) {
                    referred[static_cast<std::size_t>(found - ids.begin())] = true;
                }
            } else if (const auto array = value.as_array()) {
                pending.insert(pending.end(), array->begin(), array->end());
            } else if (const auto stream = value.as_stream()) {
                push_entries(stream->dictionary());
            } else if (const auto dictionary = value.as_dictionary()) {
                push_entries(*dictionary);
            }
        }
    };
    push_entries(document.trailer());
    drain();
    for (const pdf::IndirectObject& object : document.objects()) {
        // Draining after each object keeps the stack down to the pending values of one object at a
        // time.
        pending.push_back(object.object);
        drain();
    }
    return referred;
}

// Returns the first unread object, in list order, that something refers to, or null. The pointer
// leads into the document's own list. The ids are copied in that order, so a flag's position is
// also the object's position, and the list must be sorted by identifier for the search to work.
const pdf::UnreadObject* referred_unread_object(const pdf::Document& document)
{
    const std::span<const pdf::UnreadObject> unread = document.unread_objects();
    std::vector<pdf::ObjectId> ids;
    ids.reserve(unread.size());
    for (const pdf::UnreadObject& object : unread) {
        ids.push_back(object.id);
    }
    const std::vector<bool> referred = referred_objects(document, ids);
    const auto first = std::ranges::find(referred, true);
    return first != referred.end() ? &unread[static_cast<std::size_t>(first - referred.begin())] : nullptr;
}

// Has three outcomes: no value when the filter is not the single name ASCIIHexDecode, which
// includes a filter array; the decoded bytes, at most length of them; or an error message.
std::expected<std::optional<std::string>, std::string> decode_ascii_hex_prefix(const pdf::Stream& stream,
                                                                                std::size_t length,
                                                                                std::size_t max_decoded_size)
{
    const pdf::Object* filter = stream.dictionary().find("Filter");
    if (filter == nullptr || !filter->is_name("ASCIIHexDecode")) {
        return std::nullopt;
    }
    std::string out;
    // Holds the first digit of a pair until the second arrives, across any whitespace between
    // them.
    std::optional<unsigned char> high;
    const auto append = [&](unsigned char byte) -> bool {
        if (out.size() >= max_decoded_size) {
            return false;
        }
        out.push_back(static_cast<char>(byte));
        return true;
    };
    const auto limit_error = [&] {
        return std::unexpected(fmt::format("decoded stream exceeds configured limit of {} bytes", max_decoded_size));
    };
    for (const char character : stream.data()) {
        const auto byte = static_cast<unsigned char>(character);
        // Decoding ends at the end marker or once enough bytes are out, so later characters are
        // not checked. For "48656C>" with a length of 2, the result is "He" and the second 6 ends
        // the loop.
        if (byte == '>' || out.size() == length) {
            break;
        }
        // NUL does not separate digits here, unlike in PDF syntax at large.
        if (byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ') {
            continue;
        }
        const auto digit = pdf::hex_value(byte);
        if (!digit) {
            return std::unexpected(std::string("invalid ASCII hexadecimal stream"));
        }
        if (!high) {
            high = *digit;
            continue;
        }
        // The limit can be hit only when length is greater than max_decoded_size; otherwise the
        // loop ends first.
        if (!append(static_cast<unsigned char>((*high << 4) | *digit))) {
            return limit_error();
        }
        high.reset();
    }
    // A last digit without a partner is read as if followed by 0, so "7>" gives the byte 0x70.
    if (high && !append(static_cast<unsigned char>(*high << 4))) {
        return limit_error();
    }
    return out;
}

}  // namespace tessik::model
