// Loads arbitrary bytes as a PDF document, strictly and leniently, then walks every loaded object
// and decodes every stream. Only a crash, a leak, a hang or a sanitizer report is a finding: any
// byte string must give a document or an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tessik/pdf/document.hpp>

namespace {

// Small enough that decompression bombs stop fast, large enough for real object streams.
constexpr std::size_t fuzz_decode_cap = 1 << 20;

void walk(const tessik::pdf::Document& document)
{
    for (const tessik::pdf::IndirectObject& indirect : document.objects()) {
        const tessik::pdf::Object& resolved = document.resolve(indirect.object);
        if (const tessik::pdf::Stream* stream = resolved.as_stream()) {
            auto decoded = document.decode_stream(*stream, fuzz_decode_cap);
            static_cast<void>(decoded);
        }
    }
    if (const tessik::pdf::Object* root = document.trailer().find("Root")) {
        static_cast<void>(document.resolve(*root));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    for (const bool strict : {true, false}) {
        auto document = tessik::pdf::load_document(bytes, tessik::pdf::LoadOptions{.strict = strict, .max_decoded_size = fuzz_decode_cap});
        if (document) {
            walk(*document);
        }
    }
    return 0;
}
