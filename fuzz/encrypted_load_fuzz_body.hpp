#pragma once

// The work of the encrypted-loading fuzz target, shared with the test that replays kept inputs:
// loads the bytes strictly and leniently like the load target, and aborts when a decrypted
// document still holds /Encrypt or has lost its permission bits. Seeded with encrypted files of
// every revision (tests/fixtures/encrypted/), so that mutations reach the security handler and the
// decryption of strings, streams and object streams.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "load_fuzz_body.hpp"

namespace tessik::fuzz {

inline void load_encrypted_and_walk(std::string_view input)
{
    const auto bytes = std::make_shared<const std::string>(input);
    for (const bool strict : {true, false}) {
        auto document = pdf::load_document(bytes, pdf::LoadOptions{.strict = strict, .max_decoded_size = load_fuzz_decode_cap});
        if (!document) {
            continue;
        }
        if (document->was_decrypted() && (document->is_encrypted() || !document->encryption_permissions())) {
            std::abort();
        }
        walk_loaded(*document);
    }
}

}  // namespace tessik::fuzz
