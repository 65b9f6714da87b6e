#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The cryptographic primitives of the standard security handler. Hashes and AES come from
// libcrypto's EVP interface, loaded on first use (libcrypto.hpp); RC4 is written out here because
// OpenSSL 3 keeps it in its legacy provider, a separately loaded module that a process may not have.
namespace tessik::pdf::detail {

enum class Digest : unsigned char { Md5, Sha256, Sha384, Sha512 };

// Whether the hashes and AES below can be computed on this machine: libcrypto could be loaded
// (the first call loads it).
bool primitives_available();

// The digest of the concatenated parts; empty when libcrypto cannot be loaded or refuses.
std::string digest(Digest kind, std::span<const std::string_view> parts);

// RC4 in place: decryption and encryption are the same operation.
void rc4(std::string_view key, std::span<char> data);

// AES in CBC mode without padding over whole 16-byte blocks (a trailing partial block is
// ignored); the key is 16 or 32 bytes, the initialisation vector 16 bytes. Writes the result to
// `out`, which must hold data.size() bytes, and returns the bytes written (0 on refusal, and when
// libcrypto cannot be loaded).
std::size_t aes_cbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view data, char* out);

// Overwrites secret bytes so that they do not linger in freed memory; never loads libcrypto.
void wipe(std::string& secret);

}  // namespace tessik::pdf::detail
