#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <tessik/pdf/error.hpp>

namespace tessik::error {

// The boxed error of PdfError::Parse: either the reader's own error (whose kind is kept so
// that a decompression-limit failure can be told apart) or a detail of one of our raw
// parsers, which is never a limit.
struct ParseFailure {
    std::variant<pdf::Error, std::string> cause;

    std::string text() const;
    bool is_decode_limit() const;
    bool operator==(const ParseFailure&) const = default;
};

struct InputTooLarge {
    std::uint64_t actual;
    std::uint64_t limit;
    bool operator==(const InputTooLarge&) const = default;
};
struct Parse {
    ParseFailure failure;
    bool operator==(const Parse&) const = default;
};
struct TooManyObjects {
    std::size_t actual;
    std::size_t limit;
    bool operator==(const TooManyObjects&) const = default;
};
struct ReferenceDepth {
    std::size_t limit;
    // Empty when the caller's limit tripped. Otherwise a fixed ceiling of the engine tripped, one
    // that holds whatever the caller's limits say: what it bounds, with `limit` its value.
    std::string_view ceiling = {};
    // Set when the chain is the one of cross-reference sections, which the caller bounds with
    // `max_xref_revisions` rather than `max_reference_depth`: the message names that limit.
    bool cross_reference_chain = false;
    bool operator==(const ReferenceDepth&) const = default;
};
struct UnexpectedObject {
    const char* detail;  // a fixed text chosen where the error is raised
    bool operator==(const UnexpectedObject& other) const;
};
struct XmpDecodeLimit {
    std::string detail;
    bool operator==(const XmpDecodeLimit&) const = default;
};
struct IccDecodeLimit {
    std::string detail;
    bool operator==(const IccDecodeLimit&) const = default;
};
struct ContentDecodeLimit {
    std::size_t limit;
    bool operator==(const ContentDecodeLimit&) const = default;
};
struct TotalContentDecodeLimit {
    std::size_t limit;
    bool operator==(const TotalContentDecodeLimit&) const = default;
};
struct TotalDecodedStreamLimit {
    std::size_t limit;
    bool operator==(const TotalDecodedStreamLimit&) const = default;
};
struct FormInvocationLimit {
    std::size_t limit;
    bool operator==(const FormInvocationLimit&) const = default;
};
struct WorkMeterCeiling {
    std::uint64_t limit;
    bool operator==(const WorkMeterCeiling&) const = default;
};
struct TableSpanLimit {
    std::size_t actual;
    std::size_t limit;
    bool operator==(const TableSpanLimit&) const = default;
};
struct TableGridLimit {
    std::size_t rows;
    std::size_t columns;
    std::size_t max_rows;
    std::size_t max_columns;
    std::size_t max_cells;
    bool operator==(const TableGridLimit&) const = default;
};
struct UnicodeCmapMappingLimit {
    std::size_t actual;
    std::size_t limit;
    bool operator==(const UnicodeCmapMappingLimit&) const = default;
};
struct FontDecodeLimit {
    std::size_t limit;
    bool operator==(const FontDecodeLimit&) const = default;
};
struct XfaDecodeLimit {
    std::size_t limit;
    bool operator==(const XfaDecodeLimit&) const = default;
};

// The engine's error for unusable input and exceeded limits. The variant index is the
// variant number; the alternatives are in their fixed order.
class PdfError {
public:
    using Variant = std::variant<InputTooLarge, Parse, TooManyObjects, ReferenceDepth,
                                 UnexpectedObject, XmpDecodeLimit, IccDecodeLimit,
                                 ContentDecodeLimit, TotalContentDecodeLimit,
                                 TotalDecodedStreamLimit, FormInvocationLimit, TableSpanLimit,
                                 TableGridLimit, UnicodeCmapMappingLimit, FontDecodeLimit,
                                 XfaDecodeLimit, WorkMeterCeiling>;

    template <typename T>
        requires std::is_constructible_v<Variant, T&&>
    PdfError(T&& value) : value_(std::forward<T>(value))
    {
    }

    // Wraps an error of the PDF object-model reader.
    static PdfError parse(pdf::Error reader_error);
    // Wraps a detail error of one of our raw parsers.
    static PdfError parse_detail(std::string detail);

    bool is_safety_limit() const;
    std::string message() const;

    const Variant& value() const { return value_; }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(value_);
    }
    template <typename T>
    const T* get_if() const
    {
        return std::get_if<T>(&value_);
    }

    bool operator==(const PdfError&) const = default;

private:
    Variant value_;
};

enum class ValidationErrorKind : unsigned char { InputIo, Parser, SafetyLimit, Profile };

struct InputIo {
    std::error_code code;
    bool operator==(const InputIo&) const = default;
};
struct MissingProfileDeclaration {
    bool operator==(const MissingProfileDeclaration&) const = default;
};
struct InvalidProfileDeclaration {
    std::string declaration;
    bool operator==(const InvalidProfileDeclaration&) const = default;
};

// The error of an engine entry point.
class ValidationError {
public:
    using Variant = std::variant<InputIo, PdfError, MissingProfileDeclaration, InvalidProfileDeclaration>;

    template <typename T>
        requires std::is_constructible_v<Variant, T&&>
    ValidationError(T&& value) : value_(std::forward<T>(value))
    {
    }

    ValidationErrorKind kind() const;
    std::string message() const;

    const Variant& value() const { return value_; }
    template <typename T>
    const T* get_if() const
    {
        return std::get_if<T>(&value_);
    }

    bool operator==(const ValidationError&) const = default;

private:
    Variant value_;
};

// std::expected that must not be dropped: an ignored result is an ignored error. It converts
// from and to the plain std::expected it extends.
template <typename T, typename E>
class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
    Result(std::expected<T, E> plain) : std::expected<T, E>(std::move(plain)) {}

    // Spares std::expected's comparison with a value from taking another Result for one.
    friend bool operator==(const Result& left, const Result& right)
    {
        return static_cast<const std::expected<T, E>&>(left) == static_cast<const std::expected<T, E>&>(right);
    }
};

template <typename T>
using PdfResult = Result<T, PdfError>;
template <typename T>
using ValidationResult = Result<T, ValidationError>;

}  // namespace tessik::error

namespace tessik {
using error::PdfError;
using error::PdfResult;
using error::Result;
using error::ValidationError;
using error::ValidationErrorKind;
using error::ValidationResult;
}  // namespace tessik
