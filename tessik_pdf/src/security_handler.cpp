/*
 * Opens an encrypted PDF with the empty user password and decrypts its objects. open() checks the
 * encryption dictionary, settles one cipher each for strings, streams and embedded files, then
 * derives the file key by the RC4-era or the AES-era algorithm and tests it against /U. After that
 * decrypt() takes one indirect object at a time: stream data goes through stream_method() and
 * decrypt_bytes(), while strings are found by walking arrays and dictionaries. The key and the
 * chosen ciphers are the state that all these steps share, and decrypting leaves them unchanged.
 */
#include "security_handler.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include <tessik/pdf/parser.hpp>

#include "crypto.hpp"
#include "libcrypto.hpp"

namespace tessik::pdf::detail {
namespace {

// The 32 bytes that pad a password to full length; with the empty password they are the whole
// padded password (ISO 32000-1, 7.6.3.3).
constexpr std::string_view password_padding{
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32};
// Also the length of the initialisation vector stored in front of AES data.
constexpr std::size_t aes_block = 16;

std::optional<std::int64_t> integer_entry(const Dictionary& dictionary, std::string_view key)
{
    const Object* value = dictionary.find(key);
    return value ? value->as_integer() : std::nullopt;
}

// A missing string comes back as an empty view, so callers that cut it at fixed offsets must check
// its size first.
std::string_view string_entry(const Dictionary& dictionary, std::string_view key)
{
    const Object* value = dictionary.find(key);
    const std::optional<String> string = value ? value->as_string() : std::nullopt;
    return string ? string->bytes : std::string_view{};
}

std::string_view name_entry(const Dictionary& dictionary, std::string_view key)
{
    const Object* value = dictionary.find(key);
    return value ? value->as_name().value_or(std::string_view{}) : std::string_view{};
}

// little_endian(300, 3) gives 2C 01 00. `bytes` must not exceed 8, because a shift by 64 or more
// is undefined.
std::string little_endian(std::uint64_t value, std::size_t bytes)
{
    std::string result(bytes, '\0');
    for (std::size_t index = 0; index < bytes; ++index) {
        result[index] = static_cast<char>((value >> (8 * index)) & 0xFF);
    }
    return result;
}

std::string md5(std::initializer_list<std::string_view> parts) { return digest(Digest::Md5, parts); }

// The file key of revisions 2 to 4 from the empty user password (ISO 32000-1, algorithm 2).
std::string rc4_era_file_key(std::string_view owner, std::int64_t permissions, std::string_view first_identifier,
                             int revision, bool encrypt_metadata, std::size_t key_length)
{
    // /P is usually written as a negative number. -44 becomes D4 FF FF FF, and so does 4294967252,
    // the same 32 bits written unsigned.
    const std::string permission_bytes = little_endian(static_cast<std::uint64_t>(permissions) & 0xFFFFFFFFu, 4);
    // The marker joins the hash only from revision 4 on and only when metadata is left in the
    // clear, so a wrong encrypt_metadata gives a wrong key.
    const std::string_view unencrypted_metadata = (revision >= 4 && !encrypt_metadata) ? "\xFF\xFF\xFF\xFF" : "";
    std::string key = md5({password_padding, owner.substr(0, 32), permission_bytes, first_identifier, unencrypted_metadata});
    if (revision >= 3) {
        for (int round = 0; round < 50; ++round) {
            // Each round hashes only the first key_length bytes of the digest before it: 5 of 16
            // for a 40-bit key.
            std::string next = md5({std::string_view(key).substr(0, key_length)});
            wipe(key);
            key = std::move(next);
        }
    }
    // The minimum keeps resize() from filling up a short digest with zero bytes. open() compares
    // the length afterwards and refuses a key that came out short.
    key.resize(std::min(key.size(), key_length));
    return key;
}

// Whether the key opens the document: the /U value it predicts (algorithms 4 and 5).
bool rc4_era_user_matches(std::string_view key, std::string_view user, std::string_view first_identifier, int revision)
{
    // In revision 2, /U is the padding encrypted once with the file key, and all 32 bytes must
    // agree.
    if (revision == 2) {
        std::string expected(password_padding);
        rc4(key, expected);
        return user.substr(0, 32) == expected;
    }
    std::string expected = md5({password_padding, first_identifier});
    std::string round_key(key);
    // Twenty RC4 passes, each with the key XORed by the round number: key byte 5A becomes 59 in
    // round 3, and round 0 uses the key as it is. The XOR starts from `key`, not from the previous
    // round key, so the changes do not add up.
    for (int round = 0; round < 20; ++round) {
        for (std::size_t index = 0; index < key.size(); ++index) {
            round_key[index] = static_cast<char>(static_cast<unsigned char>(key[index]) ^ round);
        }
        rc4(round_key, expected);
    }
    wipe(round_key);
    // Only 16 bytes of /U are significant from revision 3 on; the rest of the entry is not
    // compared.
    return expected.size() == 16 && user.substr(0, 16) == expected;
}

// The password hash of revisions 5 and 6 (ISO 32000-2, algorithm 2.B; revision 5 stops after
// the first SHA-256). The password is empty and no owner data takes part.
std::string aes_era_hash(std::string_view salt, int revision)
{
    std::string key = digest(Digest::Sha256, std::array<std::string_view, 1>{salt});
    // A digest that is not 32 bytes long cannot supply the cipher key and vector below, so it is
    // returned as it is.
    if (revision == 5 || key.size() != 32) {
        return key;
    }
    std::string repeated;
    std::string encrypted;
    for (unsigned round = 1;; ++round) {
        repeated.clear();
        // The 64 copies make 2048, 3072 or 4096 bytes for a 32, 48 or 64 byte key. These are whole
        // AES blocks, so no padding is needed.
        for (int copy = 0; copy < 64; ++copy) {
            repeated += key;
        }
        encrypted.resize(repeated.size());
        const std::string_view view(key);
        // Bytes 0 to 15 of the current key are the AES key and bytes 16 to 31 the initialisation
        // vector. If the cipher does not return the full length, the hash is given up as empty.
        if (aes_cbc(true, view.substr(0, 16), view.substr(16, 16), repeated, encrypted.data()) != repeated.size()) {
            return {};
        }
        unsigned sum = 0;
        // The algorithm wants the first 16 bytes, read as one big-endian number, modulo 3. Because
        // 256 leaves remainder 1 when divided by 3, the sum of the bytes has the same remainder: a
        // sum of 1000 gives 1 and picks SHA-384.
        for (std::size_t index = 0; index < 16; ++index) {
            sum += static_cast<unsigned char>(encrypted[index]);
        }
        static constexpr std::array<Digest, 3> by_remainder{Digest::Sha256, Digest::Sha384, Digest::Sha512};
        std::string next = digest(by_remainder[sum % 3], std::array<std::string_view, 1>{encrypted});
        wipe(key);
        key = std::move(next);
        // At least 64 rounds run. Round 64 ends the loop if the last encrypted byte is at most 32,
        // round 65 if it is at most 33, and so on, so round 287 is the last possible one. Testing
        // the round first also keeps the unsigned subtraction from wrapping.
        if (round >= 64 && static_cast<unsigned char>(encrypted.back()) <= round - 32) {
            break;
        }
    }
    wipe(repeated);
    wipe(encrypted);
    // The last digest may have 48 or 64 bytes, of which the first 32 are the result.
    key.resize(32);
    return key;
}

// The file key of revisions 5 and 6: the empty password is checked against /U, then the key
// salt unlocks /UE.
std::string aes_era_file_key(std::string_view user, std::string_view user_key, int revision)
{
    // /U holds a 32-byte hash, an 8-byte validation salt and an 8-byte key salt. The caller must
    // have checked for 48 bytes, since substr() throws when it starts beyond the end.
    std::string check = aes_era_hash(user.substr(32, 8), revision);
    const bool opens = check.size() == 32 && check == user.substr(0, 32);
    wipe(check);
    if (!opens) {
        // open() takes an empty key to mean that the empty password does not fit.
        return {};
    }
    std::string intermediate = aes_era_hash(user.substr(40, 8), revision);
    std::string key(32, '\0');
    const std::string zero_iv(aes_block, '\0');
    // The wrapped key is exactly two AES blocks with a zero vector and no padding, so any result
    // other than 32 bytes is a failure.
    const bool unlocked = aes_cbc(false, intermediate, zero_iv, user_key.substr(0, 32), key.data()) == 32;
    wipe(intermediate);
    if (!unlocked) {
        wipe(key);
    }
    return key;
}

// Lets the decrypting methods keep an object as it is when it has no string to change. For a
// stream only the dictionary is searched, not the data. The depth limit bounds the recursion.
bool contains_string(const Object& object, std::size_t depth)
{
    if (depth > max_object_nesting) {
        return false;
    }
    if (object.as_string()) {
        return true;
    }
    if (const auto array = object.as_array()) {
        return std::any_of(array->begin(), array->end(), [&](const Object& item) { return contains_string(item, depth + 1); });
    }
    std::optional<Dictionary> dictionary = object.as_dictionary();
    if (const auto stream = object.as_stream()) {
        dictionary = stream->dictionary();
    }
    if (dictionary) {
        return std::any_of(dictionary->entries().begin(), dictionary->entries().end(),
                           [&](const DictionaryEntry& entry) { return contains_string(entry.value, depth + 1); });
    }
    return false;
}

std::unexpected<Error> missing_library()
{
    return std::unexpected(Error{ErrorKind::Encryption,
                                 fmt::format("the document is encrypted and {}, which decrypting it needs, cannot be loaded",
                                             libcrypto_name)});
}

}  // namespace

SecurityHandler::SecurityHandler(SecurityHandler&& other) noexcept = default;
SecurityHandler& SecurityHandler::operator=(SecurityHandler&& other) noexcept = default;
SecurityHandler::~SecurityHandler() { wipe(key_); }

std::expected<std::optional<SecurityHandler>, Error> SecurityHandler::open(const Dictionary& encrypt,
                                                                           std::string_view first_identifier)
{
    // A missing /V or /R becomes 0, which matches none of the pairs accepted below.
    const auto version = integer_entry(encrypt, "V").value_or(0);
    const auto revision = integer_entry(encrypt, "R").value_or(0);
    const auto permissions = integer_entry(encrypt, "P");
    const std::string_view owner = string_entry(encrypt, "O");
    const std::string_view user = string_entry(encrypt, "U");
    // /P is required because it is hashed into the RC4-era key.
    if (name_entry(encrypt, "Filter") != "Standard" || !permissions) {
        return std::nullopt;
    }
    // Only these pairs of version and revision pass, which also makes the later casts of
    // `revision` to int lossless.
    const bool aes_era = version == 5 && (revision == 5 || revision == 6);
    const bool rc4_era = (version == 1 && revision == 2) || (version == 2 && (revision == 2 || revision == 3)) ||
                         (version == 4 && (revision == 3 || revision == 4));
    if (!aes_era && !rc4_era) {
        return std::nullopt;
    }

    SecurityHandler handler;
    handler.permissions_ = *permissions;
    // A value that is not a boolean leaves the default, true, in place.
    if (const Object* value = encrypt.find("EncryptMetadata"); value && value->as_bool().has_value()) {
        handler.encrypt_metadata_ = *value->as_bool();
    }
    if (version >= 4) {
        // Crypt filters by name; streams and strings name theirs, Identity by default.
        const Object* filters = encrypt.find("CF");
        // Without a /CF dictionary the table stays empty, and Identity is the only name that can
        // be resolved.
        if (const auto table = filters ? filters->as_dictionary() : std::nullopt) {
            for (const DictionaryEntry& entry : table->entries()) {
                const std::optional<Dictionary> filter = entry.value.as_dictionary();
                // The method has to suit the version: AESV2 is refused in version 5 and AESV3 in
                // version 4. One unsuitable filter rejects the whole dictionary, even when nothing
                // refers to it.
                const std::string_view method = filter ? name_entry(*filter, "CFM") : std::string_view{};
                Method chosen{};
                if (method.empty() || method == "None") {
                    chosen = Method::Identity;
                } else if (method == "V2" && version == 4) {
                    chosen = Method::Rc4;
                } else if (method == "AESV2" && version == 4) {
                    chosen = Method::Aes128;
                } else if (method == "AESV3" && version == 5) {
                    chosen = Method::Aes256;
                } else {
                    return std::nullopt;
                }
                // The name is copied into a string of its own, so the table does not depend on the
                // encryption dictionary's memory.
                handler.crypt_filters_.emplace_back(std::string(entry.key), chosen);
            }
        }
        const auto method_of = [&](std::string_view key, std::string_view fallback) {
            const std::string_view name = name_entry(encrypt, key);
            return handler.named_filter(name.empty() ? fallback : name);
        };
        const auto strings = method_of("StrF", "Identity");
        const auto streams = method_of("StmF", "Identity");
        // A name that /CF does not define is refused here instead of being treated as Identity.
        if (!strings || !streams) {
            return std::nullopt;
        }
        handler.strings_ = *strings;
        handler.streams_ = *streams;
        const std::string_view embedded = name_entry(encrypt, "EFF");
        // Embedded files follow the stream filter unless /EFF names another one.
        const auto files = embedded.empty() ? streams : handler.named_filter(embedded);
        if (!files) {
            return std::nullopt;
        }
        handler.embedded_files_ = *files;
    } else {
        handler.strings_ = handler.streams_ = handler.embedded_files_ = Method::Rc4;
    }

    // Past the checks of the entries, every revision needs libcrypto's hashes to find its key.
    if (aes_era) {
        const std::string_view user_key = string_entry(encrypt, "UE");
        // aes_era_file_key() cuts /U up to byte 48 and uses 32 bytes of /UE.
        if (user.size() < 48 || user_key.size() < 32) {
            return std::nullopt;
        }
        // Asked only after the size checks, so a malformed dictionary gets the same answer whether
        // or not the library can be loaded.
        if (!primitives_available()) {
            return missing_library();
        }
        handler.key_ = aes_era_file_key(user, user_key, static_cast<int>(revision));
        return handler.key_.empty() ? std::nullopt : std::optional(std::move(handler));
    }
    // Version 1 keeps this length of 5 bytes, or 40 bits. Version 4 takes 16 bytes whatever
    // /Length says, and only version 2 reads /Length.
    std::size_t key_length = 5;
    if (version == 4) {
        key_length = 16;
    } else if (version == 2) {
        const auto bits = integer_entry(encrypt, "Length").value_or(40);
        // /Length counts bits: 128 gives 16 bytes, while 100 is refused because it is not a whole
        // number of bytes.
        if (bits < 40 || bits > 128 || bits % 8 != 0) {
            return std::nullopt;
        }
        key_length = static_cast<std::size_t>(bits / 8);
    }
    if (owner.size() < 32 || user.size() < 32) {
        return std::nullopt;
    }
    if (!primitives_available()) {
        return missing_library();
    }
    handler.key_ = rc4_era_file_key(owner, *permissions, first_identifier, static_cast<int>(revision),
                                    handler.encrypt_metadata_, key_length);
    // The length is compared first, so a key cut short by a failed digest never reaches the check
    // against /U.
    if (handler.key_.size() != key_length || !rc4_era_user_matches(handler.key_, user, first_identifier, static_cast<int>(revision))) {
        return std::nullopt;
    }
    return handler;
}

// Identity is answered before the table is searched, so a /CF entry of that name cannot redefine
// it. Among entries with the same name the first one wins.
std::optional<SecurityHandler::Method> SecurityHandler::named_filter(std::string_view name) const
{
    if (name == "Identity") {
        return Method::Identity;
    }
    for (const auto& [filter_name, method] : crypt_filters_) {
        if (filter_name == name) {
            return method;
        }
    }
    return std::nullopt;
}

// The order of the tests is the order of precedence: cross-reference streams first, then a Crypt
// filter of the stream's own, then the metadata rule, and last the defaults for embedded files and
// other streams.
SecurityHandler::Method SecurityHandler::stream_method(const Dictionary& dictionary) const
{
    const std::string_view type = name_entry(dictionary, "Type");
    if (type == "XRef") {
        return Method::Identity;
    }
    // A stream may name its own crypt filter as the first step of its filter chain.
    const Object* filter = dictionary.find("Filter");
    const Object* parameters = dictionary.find("DecodeParms");
    const Object* first_filter = filter;
    const Object* first_parameters = parameters;
    // /Filter may be a single name or an array. For `[/Crypt /FlateDecode]` the first element of
    // /DecodeParms belongs to Crypt; parameters that are not an array are taken as they are.
    if (const auto filters = filter ? filter->as_array() : std::nullopt) {
        first_filter = filters->empty() ? nullptr : &filters->front();
        const auto list = parameters ? parameters->as_array() : std::nullopt;
        first_parameters = list ? (list->empty() ? nullptr : &list->front()) : parameters;
    }
    if (first_filter && first_filter->is_name("Crypt")) {
        const auto own = first_parameters ? first_parameters->as_dictionary() : std::nullopt;
        const std::string_view name = own ? name_entry(*own, "Name") : std::string_view{};
        // An unknown filter name leaves the data as stored: there is no key for it.
        return named_filter(name.empty() ? "Identity" : name).value_or(Method::Identity);
    }
    // Comes after the Crypt test, so a metadata stream that names its own filter follows that
    // filter even when metadata is otherwise left in the clear.
    if (type == "Metadata" && !encrypt_metadata_) {
        return Method::Identity;
    }
    return type == "EmbeddedFile" ? embedded_files_ : streams_;
}

// With Identity, or with no data, the result is the view passed in; other non-empty results lie in
// the arena. The ciphertext itself is not modified.
std::string_view SecurityHandler::decrypt_bytes(std::string_view data, Method method, ObjectId id, Arena& arena) const
{
    if (method == Method::Identity || data.empty()) {
        return data;
    }
    std::string object_key = key_;
    // AES-256 uses the file key directly. The older methods need a separate key for each object,
    // so a wrong `id` gives garbage and not an error.
    if (method != Method::Aes256) {
        // Algorithm 1: the file key salted with the object's identity.
        const std::string identity = little_endian(id.number, 3) + little_endian(id.generation, 2);
        // Object 300, generation 0 adds the bytes 2C 01 00 00 00. AES-128 adds its fixed salt as
        // well, so it gets a different key from RC4 for the same object.
        std::string salted = md5({key_, identity, method == Method::Aes128 ? "sAlT" : ""});
        // The object key is five bytes longer than the file key but at most 16: a 5-byte file key
        // gives 10 bytes, a 16-byte one gives 16.
        object_key.assign(salted, 0, std::min<std::size_t>(key_.size() + 5, 16));
        wipe(salted);
    }
    std::string_view result;
    if (method == Method::Rc4) {
        char* out = arena.reserve(data.size());
        // rc4() works in place, so the bytes are copied to the arena before it runs.
        std::memcpy(out, data.data(), data.size());
        rc4(object_key, std::span<char>(out, data.size()));
        result = arena.commit(data.size());
    } else if (data.size() < aes_block) {
        result = {};
    } else {
        // The first block is the vector and yields no output. Decrypted text is never longer than
        // the body, so reserving the body's size is enough.
        const std::string_view body = data.substr(aes_block);
        char* out = arena.reserve(body.size());
        std::size_t size = aes_cbc(false, object_key, data.substr(0, aes_block), body, out);
        // Padding to a whole block: n bytes of value n, removed only when well formed.
        const unsigned pad = size > 0 ? static_cast<unsigned char>(out[size - 1]) : 0;
        // Text ending in five bytes of value 5 loses those five, so 16 bytes become 11. The test
        // against `size` must precede all_of, whose start would otherwise lie before the buffer.
        if (pad >= 1 && pad <= aes_block && pad <= size &&
            std::all_of(out + size - pad, out + size, [&](char byte) { return static_cast<unsigned char>(byte) == pad; })) {
            size -= pad;
        }
        result = arena.commit(size);
    }
    wipe(object_key);
    return result;
}

// Strings are decrypted with strings_, and containers are rebuilt only along paths that lead to a
// string; a subtree without one is returned unchanged and takes no new arena space. The same `id`
// is handed down to all nested values, because the key belongs to the enclosing indirect object.
Object SecurityHandler::decrypt_value(const Object& object, ObjectId id, Arena& arena, std::size_t depth) const
{
    if (const auto string = object.as_string()) {
        // The hex flag is kept, so the string still records which notation it was written in.
        return Object(String{decrypt_bytes(string->bytes, strings_, id, arena), string->hex});
    }
    if (!contains_string(object, depth)) {
        return object;
    }
    if (const auto array = object.as_array()) {
        std::vector<Object> items;
        items.reserve(array->size());
        for (const Object& item : *array) {
            items.push_back(decrypt_value(item, id, arena, depth + 1));
        }
        return Object(arena.array(items));
    }
    if (const auto dictionary = object.as_dictionary()) {
        return Object(decrypt_entries(*dictionary, id, arena, depth));
    }
    return object;
}

// Keys are names, which PDF does not encrypt, so only the values change; the order of the entries
// stays the same.
Dictionary SecurityHandler::decrypt_entries(const Dictionary& dictionary, ObjectId id, Arena& arena, std::size_t depth) const
{
    std::vector<DictionaryEntry> entries;
    entries.reserve(dictionary.size());
    for (const DictionaryEntry& entry : dictionary.entries()) {
        entries.push_back(DictionaryEntry{entry.key, decrypt_value(entry.value, id, arena, depth + 1)});
    }
    return arena.dictionary(entries);
}

Object SecurityHandler::decrypt(const Object& object, ObjectId id, Arena& arena) const
{
    const std::optional<Stream> stream = object.as_stream();
    if (!stream) {
        return decrypt_value(object, id, arena, 0);
    }
    // The method is read from the dictionary as stored. That works before any decryption because
    // /Type, /Filter and the filter names are names, not strings.
    const Method method = stream_method(stream->dictionary());
    const std::string_view data = decrypt_bytes(stream->data(), method, id, arena);
    const bool strings = contains_string(Object(stream->dictionary()), 0);
    // The dictionary is rebuilt only when it holds a string. The data offset is carried over
    // unchanged, even when the data now lies in the arena.
    return Object(arena.stream(strings ? decrypt_entries(stream->dictionary(), id, arena, 0) : stream->dictionary(), data,
                               stream->data_offset()));
}

}  // namespace tessik::pdf::detail
