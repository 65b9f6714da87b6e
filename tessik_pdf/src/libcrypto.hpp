#pragma once

#include <openssl/evp.h>

// libcrypto is opened on the first call that needs it rather than linked: only encrypted
// documents use it, and mapping the library costs every process about 2 MB whether or not it is
// ever called.
namespace tessik::pdf::detail {

// A fixed name: the library is never chosen by the input or the environment beyond what the
// dynamic loader itself reads.
inline constexpr const char* libcrypto_name = "libcrypto.so.3";

// The libcrypto functions the reader calls, typed after their declarations in the OpenSSL
// headers so that a pointer of the wrong type does not compile.
struct LibCrypto {
    decltype(&EVP_MD_CTX_new) md_ctx_new;
    decltype(&EVP_MD_CTX_free) md_ctx_free;
    decltype(&EVP_DigestInit_ex) digest_init;
    decltype(&EVP_DigestUpdate) digest_update;
    decltype(&EVP_DigestFinal_ex) digest_final;
    decltype(&EVP_md5) md5;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_sha384) sha384;
    decltype(&EVP_sha512) sha512;
    decltype(&EVP_CIPHER_CTX_new) cipher_ctx_new;
    decltype(&EVP_CIPHER_CTX_free) cipher_ctx_free;
    decltype(&EVP_CipherInit_ex) cipher_init;
    decltype(&EVP_CipherUpdate) cipher_update;
    decltype(&EVP_CipherFinal_ex) cipher_final;
    decltype(&EVP_CIPHER_CTX_set_padding) cipher_ctx_set_padding;
    decltype(&EVP_aes_128_cbc) aes_128_cbc;
    decltype(&EVP_aes_256_cbc) aes_256_cbc;
};

// The functions of libcrypto.so.3, loaded by the first call of the process (safe from several
// threads at once) and kept for its life; null when the library or any one of the functions
// cannot be loaded, so that either all of them are there or none.
const LibCrypto* libcrypto();

}  // namespace tessik::pdf::detail
