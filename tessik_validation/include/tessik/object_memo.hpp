#pragma once

// What one validation derives from an object of the document it reads, derived once. A value
// that many uses share (the /Differences map that a thousand fonts name, a long text string that
// several keys name) is built at its first use and handed out again at every later one, so that
// its cost is paid, and charged, once however often the document refers to it.
//
// A memo that stands for repeated work asks one switch, which the validation's
// work_ledger::DocumentMemo sets: on, work repeated under the same input is done once; off, it is
// done again at every use, and the report is the same, which tests and the fuzzer compare. The
// values derived from one object are kinds of ObjectMemo below; a memo that keeps the state of a
// walk (a replay, a page's listings, a structure element's verdict) asks
// WorkLedger::reuses_repeated_work. Each memo counts in work_ledger::WorkCounts what it reuses or
// what it makes, and the test that turns the switch off lists every count of the ledger as a
// memo's or as another, so that no memo joins unseen.
//
// Kept whatever the switch:
// - caches that only avoid reading the same bytes twice, whose content is what a second read
//   would give: the decoded content streams (DecodeCache), the font programs, cmap records and
//   /CIDToGIDMap tables read per object (FontPrograms), the /ToUnicode CMaps parsed per object
//   (the font scanner's), the decoded ICC profiles, the predefined CMaps, the cells of one table
//   read for its layouts (TableReadCache), and the kid types one structure element reads for its
//   checks (StructureKids);
// - the answers for embedded files, remembered by the digest of their bytes: a file embedded in
//   many copies over many levels is validated once per level, where doing it again would grow
//   with the product of the copies and trip the limits that reuse stays under.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/pdf/error.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::object_memo {

// What is derived from an object; DerivedValue names each kind's one value type.
enum class Derived : unsigned char {
    EncodingDifferences,  // a /Differences array as a map from code to glyph name
    TextString,           // a PDF text string decoded to text
    PageResources,        // the resources a page object has in force, inherited or its own
    PageBox,              // a page dictionary's crop box, else media box, inherited or its own
    KidAnswer,            // a question (the aspect) about the standard types of a /K array's kids
    RoleInAttributes,     // whether a structure element's /A value gives a PrintField /Role
    RoleInClasses,        // whether the attribute classes of a /C value give one
    XfaDynamic,           // whether an XFA packet stream asks for dynamic rendering
    CidWidthList,         // an inner array of a CIDFont's /W array, as widths of consecutive CIDs
    DecodeRefusal,        // a stream's data as the reader refused to decode it whole
};
// The number of kinds: the last one's, plus one.
inline constexpr std::size_t derived_kinds = static_cast<std::size_t>(Derived::DecodeRefusal) + 1;

// The value type of each kind: a call site that asks a kind for another type does not compile.
template <Derived kind>
struct DerivedValue;
template <>
struct DerivedValue<Derived::EncodingDifferences> {
    using type = std::map<std::uint8_t, std::string>;
};
template <>
struct DerivedValue<Derived::TextString> {
    using type = std::string;
};
template <>
struct DerivedValue<Derived::PageResources> {
    using type = std::optional<pdf::Dictionary>;
};
template <>
struct DerivedValue<Derived::PageBox> {
    using type = std::optional<std::array<double, 4>>;
};
template <>
struct DerivedValue<Derived::KidAnswer> {
    using type = bool;
};
template <>
struct DerivedValue<Derived::RoleInAttributes> {
    using type = bool;
};
template <>
struct DerivedValue<Derived::RoleInClasses> {
    using type = bool;
};
template <>
struct DerivedValue<Derived::XfaDynamic> {
    using type = bool;
};
template <>
struct DerivedValue<Derived::CidWidthList> {
    using type = std::vector<std::optional<double>>;
};
// What the reader made of a stream decoded whole, kept so that a later check does not decode it
// again when the reader refused it: the refusal (none when it decoded, or when the refusal does not
// last), and the data it was about. A stream dictionary that a caller made for the moment may stand
// where another one stood before: the data tells them apart.
struct DecodeRefusal {
    const char* data = nullptr;
    std::optional<pdf::Error> refusal;
};
template <>
struct DerivedValue<Derived::DecodeRefusal> {
    using type = DecodeRefusal;
};
template <Derived kind>
using ValueOf = typename DerivedValue<kind>::type;

// How many values of each kind a validation derived (not handed out again).
struct DerivationCounts {
    std::array<std::uint64_t, derived_kinds> made{};

    std::uint64_t& operator[](Derived kind) { return made[static_cast<std::size_t>(kind)]; }
    std::uint64_t operator[](Derived kind) const { return made[static_cast<std::size_t>(kind)]; }
};

// What a value is derived from: an object that the loaded document holds, which stays put while
// the document lives. An indirect object is best known by its identifier, where the caller has
// it; anything else by where the document holds it: a value by its place in the document (never
// a copy made on the way, whose place a later copy could take: a temporary is refused), a
// dictionary by its entries, an array by its elements, a stream by its body. An empty dictionary
// or array has no place of its own, and what derives from it is derived at every use.
class Source {
public:
    Source(pdf::ObjectId id) : form_(Form::Identifier), place_(std::uint64_t{id.number} << 16 | id.generation) {}
    Source(const pdf::Object& held) : Source(Form::Value, &held) {}
    Source(const pdf::Object&&) = delete;
    Source(const pdf::Dictionary& held) : Source(Form::Entries, held.empty() ? nullptr : held.entries().data()) {}
    Source(pdf::Array held) : Source(Form::Elements, held.empty() ? nullptr : held.data()) {}
    Source(const pdf::Stream& held) : Source(Form::Body, held.body()) {}

    // The value that `written` (a value as the document holds it) leads to once resolved: by
    // identifier when `written` is a reference, else `resolved` itself.
    static Source reached(const pdf::Object& written, const pdf::Object& resolved)
    {
        if (const auto id = written.as_reference()) {
            return Source(*id);
        }
        return Source(resolved);
    }

    bool has_place() const { return form_ != Form::None; }
    auto operator<=>(const Source&) const = default;

private:
    enum class Form : unsigned char { None, Identifier, Value, Entries, Elements, Body };
    Source(Form form, const void* place)
        : form_(place == nullptr ? Form::None : form), place_(reinterpret_cast<std::uintptr_t>(place))
    {
    }

    Form form_;
    std::uint64_t place_;
};

// The values derived from the objects of one loaded document, by kind, source and aspect: a
// memo lives no longer than its document. A memo that does not remember (a validation that does
// every repeat again in full, to compare with one that reuses) derives every value at every use.
class ObjectMemo {
public:
    // `made` counts the values derived, by kind.
    ObjectMemo(bool remembers, DerivationCounts& made) : remembers_(remembers), made_(made) {}
    ObjectMemo(const ObjectMemo&) = delete;
    ObjectMemo& operator=(const ObjectMemo&) = delete;

    bool remembers() const { return remembers_; }

    // The `kind` value of `source`: the one derived before, else what `derive` (a callable giving
    // PdfResult<ValueOf<kind>>) gives, kept when the memo remembers. A failed derivation is not
    // kept. `aspect` tells apart values of one kind that answer different questions about one
    // source.
    template <Derived kind, typename Derive>
    PdfResult<std::shared_ptr<const ValueOf<kind>>> derived(Source source, Derive&& derive, std::uint32_t aspect = 0)
    {
        using Value = ValueOf<kind>;
        static_assert(std::is_same_v<std::invoke_result_t<Derive>, PdfResult<Value>>,
                      "a kind's derivation gives the kind's value type");
        const Key key{kind, aspect, source};
        const bool kept = remembers_ && source.has_place();
        if (kept) {
            if (const auto known = values_.find(key); known != values_.end()) {
                return std::static_pointer_cast<const Value>(known->second);
            }
        }
        ++made_[kind];
        PdfResult<Value> made = std::forward<Derive>(derive)();
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        auto value = std::make_shared<const Value>(std::move(*made));
        if (kept) {
            values_.emplace(key, value);
        }
        return value;
    }

private:
    struct Key {
        Derived kind;
        std::uint32_t aspect;
        Source source;
        auto operator<=>(const Key&) const = default;
    };

    bool remembers_;
    DerivationCounts& made_;
    std::map<Key, std::shared_ptr<const void>> values_;
};

}  // namespace tessik::object_memo
