/*
 * Opens the OpenSSL library at run time and hands out a table of its functions. libcrypto() keeps
 * the result of load() in a static, so a failed load is remembered too, and later calls return
 * null without trying again. load() fills the table through resolve() and gives up the library
 * handle when a function is missing.
 */
#include "libcrypto.hpp"

#include <dlfcn.h>

#include <optional>

namespace tessik::pdf::detail {
namespace {

// Casts the symbol to the type of the field it fills, so name and field must belong together; the
// compiler cannot check that pair.
template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::optional<LibCrypto> load()
{
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from serving objects loaded afterwards.
    void* library = dlopen(libcrypto_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    LibCrypto table{};
    const bool complete = resolve(library, "EVP_MD_CTX_new", table.md_ctx_new) &&
                          resolve(library, "EVP_MD_CTX_free", table.md_ctx_free) &&
                          resolve(library, "EVP_DigestInit_ex", table.digest_init) &&
                          resolve(library, "EVP_DigestUpdate", table.digest_update) &&
                          resolve(library, "EVP_DigestFinal_ex", table.digest_final) &&
                          resolve(library, "EVP_md5", table.md5) && resolve(library, "EVP_sha256", table.sha256) &&
                          resolve(library, "EVP_sha384", table.sha384) && resolve(library, "EVP_sha512", table.sha512) &&
                          resolve(library, "EVP_CIPHER_CTX_new", table.cipher_ctx_new) &&
                          resolve(library, "EVP_CIPHER_CTX_free", table.cipher_ctx_free) &&
                          resolve(library, "EVP_CipherInit_ex", table.cipher_init) &&
                          resolve(library, "EVP_CipherUpdate", table.cipher_update) &&
                          resolve(library, "EVP_CipherFinal_ex", table.cipher_final) &&
                          resolve(library, "EVP_CIPHER_CTX_set_padding", table.cipher_ctx_set_padding) &&
                          resolve(library, "EVP_aes_128_cbc", table.aes_128_cbc) &&
                          resolve(library, "EVP_aes_256_cbc", table.aes_256_cbc);
    if (!complete) {
        dlclose(library);
        return std::nullopt;
    }
    // The handle stays open for the life of the process: the table points into the library.
    return table;
}

}  // namespace

const LibCrypto* libcrypto()
{
    // Initialised once, by whichever thread gets here first; the others wait for it.
    static const std::optional<LibCrypto> table = load();
    return table ? &*table : nullptr;
}

}  // namespace tessik::pdf::detail
