// Loads arbitrary bytes as a PDF document, strictly and leniently, and decodes every stream of what
// loads under a small cap. Seeded with encrypted files of every revision (tests/fixtures/encrypted),
// so that mutations reach the security handler, decryption of strings, streams and object streams.
#include <tessik/pdf/document.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr std::size_t cap = std::size_t{1} << 16;

int fuzz_encrypted_load(const std::uint8_t* bytes, std::size_t size)
{
    const auto input = std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes), size);
    std::string buffer;
    for (const bool strict : {true, false}) {
        auto document = tessik::pdf::load_document(input, tessik::pdf::LoadOptions{.strict = strict, .max_decoded_size = cap});
        if (!document) {
            continue;
        }
        if (document->was_decrypted() && (document->is_encrypted() || !document->encryption_permissions())) {
            std::abort();  // a decrypted document has lost /Encrypt and kept /P
        }
        for (const auto& object : document->objects()) {
            if (const auto* stream = object.object.as_stream()) {
                const auto decoded = document->decode_stream(*stream, cap, buffer);
                if (buffer.size() > cap || (!decoded && decoded.error().message.empty())) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}

}  // namespace

#ifndef TESSIK_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    return fuzz_encrypted_load(bytes, size);
}
#endif
