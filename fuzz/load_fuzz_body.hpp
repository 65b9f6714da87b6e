#pragma once

// The work of the load fuzz target, shared with the test that replays kept inputs: loads the
// bytes strictly and leniently, then walks every loaded object and decodes every stream. Only a
// crash, a leak, a hang or a sanitizer report is a finding: any byte string must give a document
// or an error.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <tessik/pdf/document.hpp>

namespace tessik::fuzz {

// Small enough that decompression bombs stop fast, large enough for real object streams.
inline constexpr std::size_t load_fuzz_decode_cap = 1 << 20;

inline void walk_loaded(const pdf::Document& document)
{
    for (const pdf::IndirectObject& indirect : document.objects()) {
        if (const auto stream = document.resolve(indirect.object).as_stream()) {
            static_cast<void>(document.decode_stream(*stream, load_fuzz_decode_cap));
        }
    }
    if (const pdf::Object* root = document.trailer().find("Root")) {
        static_cast<void>(document.resolve(*root));
    }
}

inline void load_and_walk(std::string_view input)
{
    const auto bytes = std::make_shared<const std::string>(input);
    for (const bool strict : {true, false}) {
        auto document = pdf::load_document(bytes, pdf::LoadOptions{.strict = strict, .max_decoded_size = load_fuzz_decode_cap});
        if (document) {
            walk_loaded(*document);
        }
    }
}

}  // namespace tessik::fuzz
