#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/fonts/cid_system_info.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/findings.hpp>

// The CMap reader of the font inspection. A CMap is read as PostScript tokens, not interpreted:
// its structure comes from the count-and-keyword blocks, the usecmap operator and a few
// dictionary keys, and whatever does not fit is skipped. A CMap that cannot be read gives
// no decoder, never an error.
namespace tessik::font_embedding {

// A code is its length in bytes (1 to 4 when parsed) and its big-endian value together: the
// one-byte code 41 and the two-byte code 0041 differ.
using CmapCode = std::pair<std::size_t, std::uint32_t>;

struct CmapCodeSpace {
    std::size_t bytes;
    std::uint32_t start;
    std::uint32_t end;
    bool operator==(const CmapCodeSpace&) const = default;
};

struct CmapCidRange {
    std::size_t bytes;
    std::uint32_t start;
    std::uint32_t end;
    std::uint16_t first_cid;  // the CID of `start`
    bool operator==(const CmapCidRange&) const = default;
};

struct CmapNotDefRange {
    std::size_t bytes;
    std::uint32_t start;
    std::uint32_t end;
    std::uint16_t cid;  // the one CID of every code of the range
    bool operator==(const CmapNotDefRange&) const = default;
};

// The usable content of one CMap and its bases.
struct ParsedCmap {
    std::vector<CmapCodeSpace> code_spaces;  // in the order decoding tries them
    std::map<CmapCode, std::uint16_t> chars;
    std::vector<CmapCidRange> ranges;  // own entries before inherited ones
    std::map<CmapCode, std::uint16_t> notdef_chars;
    std::vector<CmapNotDefRange> notdef_ranges;

    bool operator==(const ParsedCmap&) const = default;

    // Takes what `base` adds: its code spaces (merged, sorted, without repeats), the single
    // codes this CMap leaves unmapped, and its ranges after this CMap's own.
    void inherit(ParsedCmap base);

    // Builds an index for one call; a decoder that is used again should hold a CmapLookup.
    std::optional<std::vector<std::uint16_t>> decode(std::string_view shown) const;
    std::optional<std::vector<std::string_view>> codes(std::string_view shown) const;
};

// Answers for one ParsedCmap in logarithmic time what the CMap's lists give by first match in
// list order: which code space a position starts, and which CID a code has. A hostile CMap can
// hold millions of ranges and content can show millions of codes, so a linear search per code
// is not an option.
class CmapLookup {
public:
    explicit CmapLookup(const ParsedCmap& cmap);

    // The CIDs of the shown bytes; none when a position starts no code or a code has no CID.
    std::optional<std::vector<std::uint16_t>> decode(std::string_view shown) const;
    // The shown bytes cut into codes (views into `shown`); none when a position starts no code.
    std::optional<std::vector<std::string_view>> codes(std::string_view shown) const;

    // The length of the code that starts `rest`; 0 when no code space fits.
    std::size_t code_length(std::string_view rest) const;
    // The bytes that code_length reads at most (1 when no code space fits): more at hand never
    // change its answer.
    std::size_t longest_code_space() const { return longest_code_space_; }
    // The length of the code that starts `rest` when the bytes at hand already decide it, however
    // many bytes follow: a code space fits them that no longer space can overrule. 0 when only
    // more bytes can tell (or none will).
    std::size_t decided_code_length(std::string_view rest) const;
    std::optional<std::uint16_t> cid(CmapCode code) const;

    // For one code length: the first interval in list order that holds a value, cut into
    // disjoint segments; a directory over the leading bits narrows each search to a few segments.
    class FirstMatchIndex {
    public:
        struct Interval {
            std::uint32_t start;
            std::uint32_t end;
        };
        static constexpr std::uint32_t none = 0xFFFFFFFF;

        FirstMatchIndex() = default;
        // `intervals` in priority order; `value_bits` is 8 times the code length.
        FirstMatchIndex(std::span<const Interval> intervals, unsigned value_bits);
        // The position in `intervals` of the first interval holding the value, or `none`.
        std::uint32_t find(std::uint32_t value) const;
        bool empty() const { return starts_.empty(); }

        struct Segment {
            std::uint32_t start;
            std::uint64_t end;  // past the last value
            std::uint32_t owner;
        };
        std::size_t segment_count() const;
        Segment segment(std::size_t index) const;

    private:
        std::vector<std::uint32_t> starts_;  // segment k covers starts_[k] up to starts_[k + 1] - 1
        std::vector<std::uint32_t> owners_;  // the first interval holding segment k, or none
        std::vector<std::uint32_t> directory_;
        unsigned shift_ = 0;
    };

private:
    void fill_dense_cids(std::size_t length);
    // The code that starts `rest`, length 0 when no code space fits, and where the space it fits
    // stands in the CMap's list.
    struct FoundCode {
        CmapCode code;
        std::size_t position;
    };
    FoundCode find_code(std::string_view rest) const;
    CmapCode read_code(std::string_view rest) const { return find_code(rest).code; }

    // How a code found in an index entry becomes a CID.
    struct Mapping {
        std::uint32_t start;
        std::uint16_t cid;
        bool constant;  // notdefrange and single codes: `cid` for every value
    };
    static_assert(sizeof(Mapping) == 8);
    static constexpr std::size_t longest_code = 4;

    std::array<FirstMatchIndex, longest_code> code_spaces_;
    std::array<std::vector<std::size_t>, longest_code> code_space_positions_;  // in the CMap's list
    std::array<FirstMatchIndex, longest_code> cids_;
    std::array<std::vector<Mapping>, longest_code> mappings_;
    // One- and two-byte codes of large CMaps: each code's CID, and which codes have one.
    std::array<std::vector<std::uint16_t>, 2> dense_cids_;
    std::array<std::vector<std::uint64_t>, 2> dense_found_;
    bool code_spaces_by_length_ = true;  // list sorted by code length: the shortest fit wins
    std::size_t longest_code_space_ = 1;
};

// A parsed CMap with the index its decoding uses.
struct IndexedCmap {
    explicit IndexedCmap(ParsedCmap parsed) : cmap(std::move(parsed)), lookup(cmap) {}
    ParsedCmap cmap;
    CmapLookup lookup;
};

// How one Type 0 font's shown bytes become CIDs.
class CmapDecoder {
public:
    struct IdentityBytes {};  // two-byte big-endian codes are the CIDs
    struct Parsed {
        std::shared_ptr<const IndexedCmap> cmap;
    };
    struct Unavailable {};
    using Variant = std::variant<IdentityBytes, Parsed, Unavailable>;

    template <typename Alternative>
        requires std::is_constructible_v<Variant, Alternative>
    CmapDecoder(Alternative alternative) : value_(std::in_place_type<Alternative>, std::move(alternative))
    {
    }
    const Variant& value() const { return value_; }

    std::optional<std::vector<std::uint16_t>> decode(std::string_view shown) const;
    std::optional<std::vector<std::string_view>> codes(std::string_view shown) const;

private:
    Variant value_;
};

// Where the bases named by usecmap come from: the built-in texts by default. It memoises the
// parsed CMaps by name, so that fonts naming the same CMap share one parse and one index. A
// memoised result is reused only where it cannot differ from a fresh parse: when its own chain
// met no cycle and stays within the depth left.
//
// Over the built-in texts (the default source) the memo is the process's: each built-in CMap is
// parsed and indexed once per process, at its first use by any validation on any thread, and is
// immutable after that, so that validations share it. A cache over another source memoises for
// its own life only.
class PredefinedCmapCache {
public:
    using TextSource = std::optional<std::string_view> (*)(std::string_view name);

    PredefinedCmapCache();
    // Over another source; never shares with the process.
    explicit PredefinedCmapCache(TextSource source) : source_(source) {}

    std::optional<std::string_view> text(std::string_view name) const { return source_(name); }

    // The decoder of a CMap named by /Encoding: its text parsed with its bases, indexed once.
    CmapDecoder named_decoder(std::string_view name);

    // How many texts this cache parsed (not served from a memo, its own or the process's).
    std::size_t parses() const { return parses_; }

    // The chain walk's memo: a base parsed with its own bases, and the usecmap steps taken below it.
    struct Memo {
        std::shared_ptr<const ParsedCmap> cmap;  // nullptr when the base gave nothing
        std::size_t links;
    };
    const Memo* memoised(std::string_view name) const;
    void memoise(std::string_view name, Memo memo) { bases_.insert_or_assign(std::string(name), std::move(memo)); }
    void count_parse() { ++parses_; }

private:
    TextSource source_;
    bool shared_with_process_ = false;
    std::map<std::string, Memo, std::less<>> bases_;
    std::map<std::string, CmapDecoder, std::less<>> decoders_;
    std::size_t parses_ = 0;
};

// The CMap tokenizer, after the PostScript syntax CMap files are written in: `%` starts a comment
// to the end of the line; white space (tab, LF, FF, CR, space) and the delimiters end tokens. A
// literal string "(...)" (balanced parentheses, backslash escapes) and a hexadecimal string
// "<...>" are one token each, white space inside included; "<<", ">>", "[", "]", "{" and "}" are
// tokens of their own, and a name runs from its '/' to the next white space or delimiter. So
// fields written without a space between them ("<20><7e>231", "/A<0002>") are separate tokens.
// CmapTokenizer hands the tokens out one at a time, for readers that need not hold them all.
class CmapTokenizer {
public:
    explicit CmapTokenizer(std::string_view bytes) : bytes_(bytes) {}
    // The next token (a view into the bytes); none at the end.
    std::optional<std::string_view> next();

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};
std::vector<std::string_view> cmap_tokens(std::string_view bytes);

// Hexadecimal string tokens ("<...>", white space inside left out): a code of 1 to 4 bytes, or
// any even number of digits as bytes.
std::optional<CmapCode> parse_cmap_code(std::string_view token);
std::optional<std::uint32_t> parse_cmap_hex(std::string_view digits);
std::optional<std::uint32_t> parse_cmap_integer(std::string_view token);
std::optional<std::vector<std::uint8_t>> parse_cmap_bytes(std::string_view token);

// The entries a block can read: the declared count, but no more than the tokens that follow.
std::size_t bounded_cmap_entry_count(std::uint32_t declared, std::span<const std::string_view> tokens,
                                     std::size_t first_entry, std::size_t entry_width);

std::optional<ParsedCmap> parse_cmap(std::string_view bytes);

// The chain walk: this CMap, then the bases its usecmap names (built-in texts only), at most 16
// links; a cycle makes the CMap that closes it none. `cache` memoises the built-in parses; a null
// cache parses them afresh from predefined_cmaps::get.
std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view bytes, std::set<std::string, std::less<>>& active,
                                                std::size_t depth, PredefinedCmapCache* cache = nullptr);
std::optional<ParsedCmap> parse_cmap_with_predefined_bases(std::string_view bytes,
                                                           PredefinedCmapCache* cache = nullptr);

// The built-in meaning of Identity-H and Identity-V: two-byte codes that are their own CIDs.
ParsedCmap identity_parsed_cmap();

// The name after the slash of the first "/Name usecmap" pair.
std::optional<std::string_view> cmap_usecmap_name(std::string_view bytes);

// Each pair of bytes read big-endian; a final odd byte is a CID of its own.
std::vector<std::uint16_t> identity_cids(std::string_view shown);

bool cmap_uses_identity_base(std::string_view bytes);
bool cmap_has_explicit_mappings(std::string_view bytes);

// The decoder of a Type 0 font's /Encoding: Identity names and identity-based streams without
// mappings give IdentityBytes, other names their built-in text, streams their content (decoded
// and charged to the ledger). Fails only with object resolution errors, with FontDecodeLimit for
// a stream above the cap and with TotalDecodedStreamLimit past the ledger's total.
PdfResult<CmapDecoder> resolve_cmap_decoder(const pdf::Document& document, const pdf::Object& encoding,
                                            work_ledger::WorkLedger& work, PredefinedCmapCache& cache);

// Probes of CMap text for the Type 0 rules.
std::optional<std::int64_t> cmap_content_wmode(std::string_view bytes);
std::optional<std::uint32_t> cmap_maximal_cid(std::string_view bytes);
std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes);
// What the built-in text of that name declares, read once per process (as its parse is, see
// PredefinedCmapCache); nullptr for a name without a built-in text.
const std::optional<CidSystemInfo>* built_in_cmap_system_info(std::string_view name);

// Every stream of the document with /CMapName whose mappings reach a CID above 65,535. Each
// decode is charged to the ledger's decoded total, which may not pass
// max_total_decoded_content_size (TotalDecodedStreamLimit); a stream above the per-stream cap
// fails with FontDecodeLimit.
PdfResult<std::vector<report::RuleFailure>> inspect_all_embedded_cmap_cids(const pdf::Document& document,
                                                                           work_ledger::WorkLedger& work);

}  // namespace tessik::font_embedding
