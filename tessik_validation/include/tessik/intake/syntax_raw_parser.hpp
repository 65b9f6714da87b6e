#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/limits.hpp>

// A small byte-level parser that reads one PDF value straight from the input, keeping the facts
// that the object-model reader normalises away (hexadecimal-string shape, exact number tokens,
// duplicate dictionary keys). It never reports malformed input: a value it cannot read is simply
// no value.
namespace tessik::syntax {

struct RawDictionaryEntry;

// A literal or hexadecimal string with the facts of how it was written. It is kept to 48 bytes
// (the two flags together at the end, the length not stored twice), which keeps a RawValue at 64
// bytes rather than 80: long arrays are common (page trees, widths), and a value's every byte is
// paid once per element.
struct RawString {
    std::string bytes;  // the decoded bytes
    // For a hexadecimal string: the characters between the brackets that are not white-space,
    // digits or not; 0 for a literal string.
    std::size_t hex_count = 0;
    bool is_hex = false;
    // False when a counted character of a hexadecimal string is not a hexadecimal digit.
    bool contains_only_hex = true;

    std::size_t decoded_length() const { return bytes.size(); }

    bool operator==(const RawString&) const = default;
};

// One PDF value as written. The variant index is its kind.
struct RawValue {
    struct Null {
        bool operator==(const Null&) const = default;
    };
    // true or false; which one is not kept.
    struct Boolean {
        bool operator==(const Boolean&) const = default;
    };
    struct Integer {
        __int128 value;
        bool operator==(const Integer&) const = default;
    };
    struct Real {
        double value;
        bool operator==(const Real&) const = default;
    };
    // The bytes after the solidus, #xx escapes decoded.
    struct Name {
        std::string bytes;
        bool operator==(const Name&) const = default;
    };
    using String = RawString;
    using Array = std::vector<RawValue>;
    // Entries in file order; a key written twice has two entries.
    using Dictionary = std::vector<RawDictionaryEntry>;
    // "N G R"; the numbers are not kept.
    struct Reference {
        bool operator==(const Reference&) const = default;
    };
    // Any other token: an operator, a keyword such as obj or stream, garbage, an integer out of
    // the 128-bit range.
    struct Other {
        bool operator==(const Other&) const = default;
    };

    using Variant = std::variant<Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference, Other>;
    Variant value;

    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(value);
    }
    template <typename T>
    const T* get_if() const
    {
        return std::get_if<T>(&value);
    }

    // The value of the last entry with this key; nothing for a missing key or a non-dictionary.
    const RawValue* dictionary_value(std::string_view key) const;
    // The value of an Integer; nothing for every other kind.
    std::optional<__int128> integer() const;

    bool operator==(const RawValue&) const;
};

static_assert(sizeof(RawValue) <= 64, "a RawValue is paid once per element of every array read");

struct RawDictionaryEntry {
    std::string key;
    RawValue value;
    bool operator==(const RawDictionaryEntry&) const = default;
};

// The state of one parse over borrowed input. Every read checks the bounds, so any field values
// are safe; position only moves forward. Callers with their own budgets construct it directly.
//
// Budgets: a parser starts at most maximum_nodes values over all calls, and containers nest at
// most maximum_depth deep (parentheses in a literal string likewise). Containers are read by
// native recursion, so nesting is also held under native_depth_ceiling whatever maximum_depth
// says; a value nested deeper simply fails. Every value it returns is therefore shallow enough
// for recursive walks, copies and destruction. Memory follows the budgets too: the values held
// at any time number at most maximum_nodes, and their bytes at most the input's.
//
// Depth is checked when a value is started, so an empty container may sit one level below
// maximum_depth ("[[]]" with maximum_depth 1), while any value inside it fails.
class RawParser {
public:
    static constexpr std::size_t native_depth_ceiling = fixed_ceilings::raw_value_nesting;

    RawParser(std::string_view bytes, std::size_t position, std::size_t maximum_depth, std::size_t maximum_nodes);

    std::string_view bytes;
    std::size_t position = 0;
    std::size_t maximum_depth = 0;
    std::size_t maximum_nodes = 0;
    std::size_t nodes = 0;

    // A parser at a start offset with the budgets max_reference_depth and max_object_count.
    // Fails with PdfError::Parse when the offset is past the end (the end itself is accepted).
    static PdfResult<RawParser> at(std::string_view bytes, std::size_t position, const limits::SafetyLimits& limits);

    // Reads one value at nesting depth `depth` (0 for a top-level value) and leaves position
    // after it; nothing when the value is malformed or a budget is spent.
    std::optional<RawValue> parse_value(std::size_t depth);

    // Consumes the keyword when it is written here and followed by a boundary or the end.
    bool consume_keyword(std::string_view keyword);
    void skip_space_and_comments();
    // The run of ASCII digits here (at least one), consumed; nothing and no move otherwise.
    std::optional<std::string_view> take_unsigned_integer_token();
    std::optional<unsigned char> peek() const;

private:
    // The name at a solidus, escapes decoded; nothing when no solidus is here.
    std::optional<std::string> parse_name();
    std::optional<RawValue> parse_number_or_reference();
    std::optional<std::string_view> take_number_token();
    bool follows_as_reference();
    std::optional<RawValue> parse_literal_string();
    bool parse_literal_escape(std::string& out);
    std::optional<RawValue> parse_hex_string();
    std::optional<RawValue> parse_array(std::size_t depth);
    std::optional<RawValue> parse_dictionary(std::size_t depth);
    RawValue keyword_or_other(std::string_view keyword, RawValue matched);
    void skip_regular_token();
    bool at_end() const { return position >= bytes.size(); }
    unsigned char byte_at(std::size_t offset) const { return static_cast<unsigned char>(bytes[offset]); }

    // Children of the containers being read (see PendingRange in the source).
    std::vector<RawValue> pending_elements_;
    std::vector<RawDictionaryEntry> pending_entries_;
};

}  // namespace tessik::syntax
