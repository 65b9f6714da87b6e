/*
 * Takes the device class, colour space and version from fixed offsets in the leading bytes of an
 * ICC profile, and yields nothing when fewer than read_length bytes are given.
 */
#include <tessik/intake/document_summary.hpp>

#include <tessik/intake/object_text.hpp>

namespace tessik::model {

std::optional<IccHeader> IccHeader::parse(std::string_view bytes)
{
    if (bytes.size() < read_length) {
        return std::nullopt;
    }
    // The minor version is the upper half of byte 9: 0x20 gives 2. The unsigned cast keeps a byte
    // of 0x80 or more from being shifted as a negative number.
    return IccHeader{
        .device_class = signature(bytes.substr(12, 4)),
        .color_space = signature(bytes.substr(16, 4)),
        .version_major = static_cast<std::uint8_t>(bytes[8]),
        .version_minor = static_cast<std::uint8_t>(static_cast<unsigned char>(bytes[9]) >> 4),
    };
}

}  // namespace tessik::model
