#include <tessik/intake/loaded_document.hpp>

#include <fmt/format.h>

#include <tessik/pdf/lexical.hpp>

namespace tessik::model {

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
    if (document.object_count() > limits.max_object_count) {
        return std::unexpected(error::TooManyObjects{document.object_count(), limits.max_object_count});
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> decode_ascii_hex_prefix(const pdf::Stream& stream,
                                                                                std::size_t length,
                                                                                std::size_t max_decoded_size)
{
    const pdf::Object* filter = stream.dictionary().find("Filter");
    if (filter == nullptr || !filter->is_name("ASCIIHexDecode")) {
        return std::nullopt;
    }
    std::string out;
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
        if (!append(static_cast<unsigned char>((*high << 4) | *digit))) {
            return limit_error();
        }
        high.reset();
    }
    if (high && !append(static_cast<unsigned char>(*high << 4))) {
        return limit_error();
    }
    return out;
}

}  // namespace tessik::model
