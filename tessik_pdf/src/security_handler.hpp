#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/error.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::pdf::detail {

// The standard security handler, revisions 2 to 6, opened with the empty user password only (no
// other password is ever taken). It holds the file key while the document loads and decrypts the
// strings and stream data of each indirect object.
class SecurityHandler {
public:
    // Nothing when the dictionary is not one this handler can open with the empty user password:
    // another security handler, an unknown version or revision, entries missing or malformed, an
    // unknown crypt filter method, or a user password that is not empty. Only direct values of
    // the dictionary are read.
    //
    // An Encryption error, naming the library, when the dictionary is one the handler would try
    // but the hashes it needs cannot be computed on this machine (libcrypto cannot be loaded):
    // whether the empty password opens the document cannot then be told, and reading it as one
    // that it does not open would judge the same file differently from machine to machine.
    static std::expected<std::optional<SecurityHandler>, Error> open(const Dictionary& encrypt,
                                                                     std::string_view first_identifier);

    SecurityHandler(SecurityHandler&& other) noexcept;
    SecurityHandler& operator=(SecurityHandler&& other) noexcept;
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;
    ~SecurityHandler();

    // /P as written.
    std::int64_t permissions() const { return permissions_; }

    // The object with its strings and stream data decrypted for the object `id`; decrypted bytes
    // go to the arena. Cross-reference streams, identity crypt filters and, when the dictionary
    // says so, metadata streams stay as stored.
    //
    // Damaged ciphertext never fails: AES data shorter than its initialisation vector decrypts to
    // nothing, a trailing partial block is dropped, and padding that is not well formed is kept.
    Object decrypt(const Object& object, ObjectId id, Arena& arena) const;

private:
    enum class Method : unsigned char { Identity, Rc4, Aes128, Aes256 };

    SecurityHandler() = default;

    Object decrypt_value(const Object& object, ObjectId id, Arena& arena, std::size_t depth) const;
    Dictionary decrypt_entries(const Dictionary& dictionary, ObjectId id, Arena& arena, std::size_t depth) const;
    std::string_view decrypt_bytes(std::string_view data, Method method, ObjectId id, Arena& arena) const;
    Method stream_method(const Dictionary& dictionary) const;
    std::optional<Method> named_filter(std::string_view name) const;

    std::string key_;
    std::int64_t permissions_ = 0;
    Method strings_ = Method::Identity;
    Method streams_ = Method::Identity;
    Method embedded_files_ = Method::Identity;
    bool encrypt_metadata_ = true;
    std::vector<std::pair<std::string, Method>> crypt_filters_;
};

}  // namespace tessik::pdf::detail
