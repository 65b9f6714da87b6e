/*
 * Reads CMaps, the tables that turn the bytes of a shown string into CIDs, from embedded streams
 * or built-in texts. The text is split into tokens, counted blocks of tokens fill a ParsedCmap,
 * and a usecmap link is then followed to a base CMap whose entries are inherited behind the CMap's
 * own. CmapDecoder wraps the indexed result, or a two-byte identity shortcut, for callers. Each
 * built-in CMap has one slot shared by the whole process, and a PredefinedCmapCache keeps its own
 * memo beside that. Other functions answer single questions from the same tokens, such as the
 * writing mode or the largest CID.
 */
#include <tessik/fonts/cmap.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/fixed_ceilings.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include <tessik/fonts/streams.hpp>
#include <tessik/fonts/predefined_cmaps.hpp>
#include <tessik/intake/object_resolution.hpp>

#include "font_text.hpp"

namespace tessik::font_embedding {

namespace {

using font_text::hex_digit_value;
using font_text::is_delimiter;
using font_text::is_digit;
using font_text::is_white_space;
using font_text::parse_signed_decimal;

constexpr std::size_t longest_chain = fixed_ceilings::usecmap_chain;  // usecmap links below the CMap itself
using fixed_ceilings::largest_cid;

bool is_regular(char byte) { return !font_text::ends_token(byte); }

// The end of a literal string that opens at `start`: past its balancing ')', where a backslash
// takes the byte after it literally; the end of the text when it never closes.
std::size_t literal_string_end(std::string_view text, std::size_t start)
{
    // The first byte read is the opening parenthesis itself, so depth is at least 1 before any ')'
    // is counted and cannot wrap below zero. In (a(b)c) the inner pair takes it to 2 and back to
    // 1, and only the last byte ends the string.
    std::size_t depth = 0;
    for (std::size_t position = start; position < text.size(); ++position) {
        const char byte = text[position];
        if (byte == '\\') {
            ++position;
        } else if (byte == '(') {
            ++depth;
        } else if (byte == ')' && --depth == 0) {
            return position + 1;
        }
    }
    return text.size();
}

// The end of the token that starts at `start` (not white space, not a comment).
std::size_t token_end(std::string_view text, std::size_t start)
{
    // start must be inside the text. Each branch returns an end beyond start, and
    // CmapTokenizer::next relies on that to move forward.
    const char byte = text[start];
    const bool doubled = start + 1 < text.size() && text[start + 1] == byte;
    switch (byte) {
    case '(':
        return literal_string_end(text, start);
    case '<': {
        if (doubled) {
            return start + 2;  // a dictionary opens
        }
        // A hexadecimal string runs to its '>', white space inside it included.
        const auto close = text.find('>', start + 1);
        // An unclosed string takes the rest of the text as one token, which hex_string_digits then
        // turns down for its missing '>'.
        return close == std::string_view::npos ? text.size() : close + 1;
    }
    case '>':
        return doubled ? start + 2 : start + 1;
    default:
        if (byte != '/' && is_delimiter(byte)) {
            return start + 1;  // [ ] { } and a stray )
        }
        // A name (after its '/') or any other token: regular bytes up to white space or a delimiter.
        std::size_t position = start + 1;
        while (position < text.size() && is_regular(text[position])) {
            ++position;
        }
        return position;
    }
}

// An unsigned number of the given base with one optional leading '+', digits only.
std::optional<std::uint32_t> parse_unsigned(std::string_view text, int base)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // The 64-bit value is checked after each digit, so before the next step it is at most
    // 0xFFFFFFFF and the multiplication cannot overflow.
    std::uint64_t value = 0;
    for (const char byte : text) {
        const auto digit = hex_digit_value(byte);
        if (!digit || *digit >= static_cast<unsigned>(base)) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + *digit;
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// The digits of a hexadecimal string token, without the white space that may break the string
// anywhere; `compact` holds them when there is white space to leave out. None when the token is
// not framed by angle brackets.
std::optional<std::string_view> hex_string_digits(std::string_view token, std::string& compact)
{
    if (token.size() < 2 || token.front() != '<' || token.back() != '>') {
        return std::nullopt;
    }
    const auto digits = token.substr(1, token.size() - 2);
    // Without white space the result is a view of the token; otherwise it is a view of compact, so
    // the caller must keep both alive while using it. <41 42> gives 4142.
    if (std::ranges::none_of(digits, is_white_space)) {
        return digits;
    }
    compact.reserve(digits.size());
    std::ranges::copy_if(digits, std::back_inserter(compact), [](char byte) { return !is_white_space(byte); });
    return std::string_view(compact);
}

enum class BlockKind : unsigned char { CodeSpaceRange, CidChar, CidRange, NotDefChar, NotDefRange };

// entry_width counts tokens: a range entry is low code, high code and CID, a char entry code and
// CID, and a code space entry low and high code with no CID.
struct BlockKeyword {
    std::string_view keyword;
    BlockKind kind;
    std::size_t entry_width;
};

constexpr std::array<BlockKeyword, 5> block_keywords{{
    {"begincodespacerange", BlockKind::CodeSpaceRange, 2},
    {"begincidchar", BlockKind::CidChar, 2},
    {"begincidrange", BlockKind::CidRange, 3},
    {"beginnotdefchar", BlockKind::NotDefChar, 2},
    {"beginnotdefrange", BlockKind::NotDefRange, 3},
}};

// The result points into the constant table, so it stays valid. With mappings_only a code space
// block is not recognised at all, and for_each_block_entry then passes over it token by token.
const BlockKeyword* find_block_keyword(std::string_view token, bool mappings_only)
{
    for (const auto& entry : block_keywords) {
        if (entry.keyword == token && !(mappings_only && entry.kind == BlockKind::CodeSpaceRange)) {
            return &entry;
        }
    }
    return nullptr;
}

// Calls visit(kind, entry tokens) for every entry of every count-and-keyword block, in order.
// The closing keyword is never looked for: a count larger than the entries swallows what follows.
template <typename Visit>
void for_each_block_entry(std::span<const std::string_view> tokens, bool mappings_only, Visit&& visit)
{
    std::size_t index = 0;
    while (index + 1 < tokens.size()) {
        const auto token = tokens[index];
        // The count must be bare digits directly before the keyword. Tokens from CmapTokenizer are
        // not empty, so all_of cannot be true for want of bytes.
        const auto* block = std::ranges::all_of(token, is_digit) ? find_block_keyword(tokens[index + 1], mappings_only)
                                                                  : nullptr;
        const auto declared = block != nullptr ? parse_unsigned(token, 10) : std::nullopt;
        if (!declared) {
            ++index;
            continue;
        }
        const auto first = index + 2;
        const auto entries = bounded_cmap_entry_count(*declared, tokens, first, block->entry_width);
        for (std::size_t entry = 0; entry < entries; ++entry) {
            visit(block->kind, tokens.subspan(first + entry * block->entry_width, block->entry_width));
        }
        // Moves at least two tokens on, even with no entries, so the loop ends. For 2 begincidchar
        // <01> 5 <02> 6 at index 0 the entries start at 2 and 4 and the scan resumes at 6.
        index = first + entries * block->entry_width;
    }
}

// In a CmapCode, first is the length in bytes and second the value, so <41> and <0041> are
// different codes.
struct CodePair {
    CmapCode low;
    CmapCode high;
};

// Does not compare the two codes. cmap_maximal_cid uses this looser form, as it must count entries
// that parse_code_range would drop.
std::optional<CodePair> parse_code_pair(std::string_view low_token, std::string_view high_token)
{
    const auto low = parse_cmap_code(low_token);
    const auto high = parse_cmap_code(high_token);
    if (!low || !high) {
        return std::nullopt;
    }
    return CodePair{*low, *high};
}

// A code pair of one length with low <= high.
std::optional<CodePair> parse_code_range(std::string_view low_token, std::string_view high_token)
{
    const auto pair = parse_code_pair(low_token, high_token);
    // Having low <= high here lets add_block_entry subtract the two without unsigned wrap.
    if (!pair || pair->low.first != pair->high.first || pair->low.second > pair->high.second) {
        return std::nullopt;
    }
    return pair;
}

std::optional<std::uint16_t> parse_cid(std::string_view token)
{
    const auto cid = parse_cmap_integer(token);
    if (!cid || *cid > largest_cid) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*cid);
}

// An entry that cannot be parsed is dropped alone; the rest of its block still counts.
void add_block_entry(ParsedCmap& cmap, BlockKind kind, std::span<const std::string_view> entry)
{
    switch (kind) {
    case BlockKind::CodeSpaceRange:
        if (const auto range = parse_code_range(entry[0], entry[1])) {
            cmap.code_spaces.push_back({range->low.first, range->low.second, range->high.second});
        }
        return;
    case BlockKind::CidChar:
    case BlockKind::NotDefChar: {
        const auto code = parse_cmap_code(entry[0]);
        const auto cid = parse_cid(entry[1]);
        // insert_or_assign lets the last entry for a code win within one CMap.
        if (code && cid) {
            (kind == BlockKind::CidChar ? cmap.chars : cmap.notdef_chars).insert_or_assign(*code, *cid);
        }
        return;
    }
    case BlockKind::CidRange: {
        const auto range = parse_code_range(entry[0], entry[1]);
        const auto cid = parse_cmap_integer(entry[2]);
        // Checks the CID of the last code, in 64 bits so the sum cannot wrap. <0000> <00FF> from
        // CID 65,500 would end at 65,755, so the whole range is dropped and not clipped. Passing
        // also proves that the first CID fits the cast to 16 bits.
        if (range && cid &&
            std::uint64_t{*cid} + (range->high.second - range->low.second) <= largest_cid) {
            cmap.ranges.push_back(
                {range->low.first, range->low.second, range->high.second, static_cast<std::uint16_t>(*cid)});
        }
        return;
    }
    case BlockKind::NotDefRange: {
        const auto range = parse_code_range(entry[0], entry[1]);
        const auto cid = parse_cid(entry[2]);
        if (range && cid) {
            cmap.notdef_ranges.push_back({range->low.first, range->low.second, range->high.second, *cid});
        }
        return;
    }
    }
}

// A usecmap link does not count, so a CMap that only names a base is empty here and walk_chain
// gives the base alone.
bool is_empty(const ParsedCmap& cmap)
{
    return cmap.code_spaces.empty() && cmap.chars.empty() && cmap.ranges.empty() && cmap.notdef_chars.empty() &&
           cmap.notdef_ranges.empty();
}

std::optional<std::string_view> usecmap_name_of(std::span<const std::string_view> tokens)
{
    for (std::size_t index = 0; index + 1 < tokens.size(); ++index) {
        if (tokens[index + 1] == "usecmap" && tokens[index].starts_with('/')) {
            return tokens[index].substr(1);
        }
    }
    return std::nullopt;
}

bool is_identity_name(std::string_view name) { return name == "Identity-H" || name == "Identity-V"; }

// One step of the chain walk. A result is context-free when neither a cycle nor the depth limit
// touched it: it is then the same whichever chain reaches it, and may be memoised.
struct ChainResult {
    std::optional<ParsedCmap> cmap;
    std::size_t links = 0;
    bool context_free = true;
};

ChainResult walk_chain(std::string_view bytes, std::set<std::string, std::less<>>& active, std::size_t depth,
                       PredefinedCmapCache* cache);

// The base named by usecmap, through the memo where the memo cannot differ from a fresh walk.
ChainResult walk_base(std::string_view name, std::set<std::string, std::less<>>& active, std::size_t depth,
                      PredefinedCmapCache* cache)
{
    // A name still being walked closes a cycle. This test comes before the memo, and the result
    // depends on where the chain began, so it is marked as not context-free.
    if (active.contains(name)) {
        return ChainResult{.cmap = std::nullopt, .links = 0, .context_free = false};
    }
    if (cache != nullptr) {
        // A memo is used only when a fresh walk from this depth would also fit. One with 2 links
        // reached at depth longest_chain - 1 would run past the cap, so it is walked again and cut
        // there.
        if (const auto* memo = cache->memoised(name); memo != nullptr && depth + memo->links <= longest_chain) {
            // A copy, because walk_chain moves the base's contents into the CMap above it and the
            // memo must stay whole.
            return ChainResult{.cmap = memo->cmap ? std::optional<ParsedCmap>(*memo->cmap) : std::nullopt,
                               .links = memo->links,
                               .context_free = true};
        }
    }
    const auto text = cache != nullptr ? cache->text(name) : predefined_cmaps::get(name);
    if (!text) {
        return {};
    }
    // The name is active only while its own text is walked; taking it out again leaves the set as
    // the caller passed it, which the cycle test in walk_chain depends on.
    const auto inserted = active.emplace(name).first;
    auto result = walk_chain(*text, active, depth, cache);
    active.erase(inserted);
    if (cache != nullptr) {
        cache->count_parse();
        // A result touched by a cycle or the cap holds only for this chain and is not stored. One
        // with no CMap is stored as nullptr, so it is not parsed again.
        if (result.context_free) {
            cache->memoise(name, {result.cmap ? std::make_shared<const ParsedCmap>(*result.cmap) : nullptr,
                                  result.links});
        }
    }
    return result;
}

ChainResult walk_chain(std::string_view bytes, std::set<std::string, std::less<>>& active, std::size_t depth,
                       PredefinedCmapCache* cache)
{
    if (depth > longest_chain) {
        return ChainResult{.cmap = std::nullopt, .links = 0, .context_free = false};
    }
    auto own = parse_cmap(bytes);
    const auto base_name = cmap_usecmap_name(bytes);
    if (!base_name) {
        return ChainResult{.cmap = std::move(own), .links = 0, .context_free = true};
    }
    ChainResult base;
    // Identity is built in code: it counts as one link, but needs no lookup and cannot be part of
    // a cycle.
    if (is_identity_name(*base_name)) {
        base.cmap = identity_parsed_cmap();
    } else {
        base = walk_base(*base_name, active, depth + 1, cache);
        // walk_base removes the names it adds, so a base still active now was active before the
        // call and closes the cycle here. If A uses B and B uses A, entered by name at A, B finds
        // A active and gives nothing, while A no longer finds B active and keeps its own part.
        if (!base.context_free && active.contains(*base_name)) {
            // The base closes a cycle: this CMap gives nothing, its own part included.
            return ChainResult{.cmap = std::nullopt, .links = 0, .context_free = false};
        }
    }
    // The flag is passed up, so nothing above a cycle or a cut is memoised either.
    ChainResult result{.cmap = std::nullopt, .links = base.links + 1, .context_free = base.context_free};
    if (own && base.cmap) {
        own->inherit(std::move(*base.cmap));
        result.cmap = std::move(own);
    } else if (own) {
        result.cmap = std::move(own);
    } else {
        result.cmap = std::move(base.cmap);
    }
    return result;
}

// A built-in CMap parsed with its bases from the top of a chain, and indexed: what every cache
// over the built-in texts would make of it.
struct BuiltInCmap {
    CmapDecoder decoder{CmapDecoder::Unavailable{}};
    PredefinedCmapCache::Memo memo;
    // No cycle and no depth cut touched the parse, so it stands for every other parse of the name.
    bool context_free = false;
};

BuiltInCmap parse_built_in(std::string_view name)
{
    // This cache gets its source by hand because a default-made one shares with the process:
    // memoised would call built_in_cmap for this same name while its once flag is still being run,
    // and wait for itself.
    PredefinedCmapCache own(predefined_cmaps::get);
    std::set<std::string, std::less<>> active;
    auto result = walk_base(name, active, 0, &own);
    BuiltInCmap built{.decoder = CmapDecoder::Unavailable{},
                      .memo = {.cmap = nullptr, .links = result.links},
                      .context_free = result.context_free};
    if (result.cmap) {
        auto indexed = std::make_shared<const IndexedCmap>(std::move(*result.cmap));
        // The aliasing constructor points at the CMap inside the IndexedCmap but owns the whole,
        // so decoder and memo share one copy.
        built.memo.cmap = std::shared_ptr<const ParsedCmap>(indexed, &indexed->cmap);
        built.decoder = CmapDecoder::Parsed{std::move(indexed)};
    }
    return built;
}

// What the process reads of one built-in CMap text, each part at its first use. Validations may
// run on many threads at once: each part is made under its own once flag, so concurrent first uses
// wait for one making, and nothing changes afterwards.
struct BuiltInSlot {
    std::once_flag parsed;
    BuiltInCmap cmap;
    std::once_flag system_info_read;
    std::optional<CidSystemInfo> system_info;
};

// The slot of a built-in CMap; nullptr for a name without a built-in text.
BuiltInSlot* built_in_slot(std::string_view name)
{
    const auto names = predefined_cmaps::names();
    // The binary search needs names() in sorted order. It stops at the first name not less than
    // the one wanted, so equality is checked after.
    const auto found = std::ranges::lower_bound(names, name);
    if (found == names.end() || *found != name) {
        return nullptr;
    }
    // Never freed: a validation still running on another thread while the process exits keeps
    // reading it.
    static BuiltInSlot* const slots = new BuiltInSlot[names.size()];
    return &slots[found - names.begin()];
}

// The process's parse of a built-in CMap; nullptr for a name without a built-in text.
const BuiltInCmap* built_in_cmap(std::string_view name)
{
    BuiltInSlot* slot = built_in_slot(name);
    if (slot == nullptr) {
        return nullptr;
    }
    // If parsing throws, the flag stays unset and the next caller tries again. Later calls return
    // the same address, valid for the life of the process.
    std::call_once(slot->parsed, [&] { slot->cmap = parse_built_in(name); });
    return &slot->cmap;
}

}  // namespace

// Returns views of bytes_, which must outlive the tokens. A '%' inside a literal string is no
// comment, as token_end takes the whole string at once.
std::optional<std::string_view> CmapTokenizer::next()
{
    // A comment runs to the next CR or LF.
    while (position_ < bytes_.size()) {
        const char byte = bytes_[position_];
        if (is_white_space(byte)) {
            ++position_;
        } else if (byte == '%') {
            while (position_ < bytes_.size() && bytes_[position_] != '\r' && bytes_[position_] != '\n') {
                ++position_;
            }
        } else {
            break;
        }
    }
    if (position_ == bytes_.size()) {
        return std::nullopt;
    }
    const std::size_t start = position_;
    position_ = token_end(bytes_, start);
    return bytes_.substr(start, position_ - start);
}

std::vector<std::string_view> cmap_tokens(std::string_view bytes)
{
    std::vector<std::string_view> tokens;
    tokens.reserve(bytes.size() / 8);
    CmapTokenizer tokenizer(bytes);
    while (const auto token = tokenizer.next()) {
        tokens.push_back(*token);
    }
    return tokens;
}

std::optional<std::uint32_t> parse_cmap_hex(std::string_view digits) { return parse_unsigned(digits, 16); }

std::optional<std::uint32_t> parse_cmap_integer(std::string_view token) { return parse_unsigned(token, 10); }

// Takes one to four bytes in whole pairs of digits: <0041> gives length 2 and value 65, while
// <041> gives nullopt. The compact buffer may be local because only numbers leave the function.
std::optional<CmapCode> parse_cmap_code(std::string_view token)
{
    std::string compact;
    const auto digits = hex_string_digits(token, compact);
    if (!digits || digits->empty() || digits->size() > 8 || digits->size() % 2 != 0) {
        return std::nullopt;
    }
    const auto value = parse_cmap_hex(*digits);
    if (!value) {
        return std::nullopt;
    }
    return CmapCode{digits->size() / 2, *value};
}

std::optional<std::vector<std::uint8_t>> parse_cmap_bytes(std::string_view token)
{
    std::string compact;
    const auto digits = hex_string_digits(token, compact);
    if (!digits || digits->empty() || digits->size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits->size() / 2);
    for (std::size_t index = 0; index < digits->size(); index += 2) {
        const auto value = parse_cmap_hex(digits->substr(index, 2));
        if (!value) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*value));
    }
    return bytes;
}

// Keeps a declared count from driving a loop past the tokens: 100 entries of width 3 with 7 tokens
// left become 2. entry_width must not be zero.
std::size_t bounded_cmap_entry_count(std::uint32_t declared, std::span<const std::string_view> tokens,
                                     std::size_t first_entry, std::size_t entry_width)
{
    const auto remaining = first_entry < tokens.size() ? tokens.size() - first_entry : 0;
    return std::min<std::size_t>(declared, remaining / entry_width);
}

std::optional<ParsedCmap> parse_cmap(std::string_view bytes)
{
    const auto tokens = cmap_tokens(bytes);
    ParsedCmap cmap;
    for_each_block_entry(tokens, false, [&](BlockKind kind, std::span<const std::string_view> entry) {
        add_block_entry(cmap, kind, entry);
    });
    if (is_empty(cmap)) {
        return std::nullopt;
    }
    // Shorter codes come first, and the stable sort keeps the order of the text among code spaces
    // of equal length.
    std::ranges::stable_sort(cmap.code_spaces, {}, &CmapCodeSpace::bytes);
    return cmap;
}

std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view bytes, std::set<std::string, std::less<>>& active,
                                                std::size_t depth, PredefinedCmapCache* cache)
{
    return walk_chain(bytes, active, depth, cache).cmap;
}

// Starts a chain at depth 0. With a null cache the bases come straight from the built-in texts and
// nothing is memoised.
std::optional<ParsedCmap> parse_cmap_with_predefined_bases(std::string_view bytes, PredefinedCmapCache* cache)
{
    std::set<std::string, std::less<>> active;
    return parse_cmap_with_bases(bytes, active, 0, cache);
}

ParsedCmap identity_parsed_cmap()
{
    ParsedCmap cmap;
    cmap.code_spaces.push_back({2, 0x0000, 0xFFFF});
    cmap.ranges.push_back({2, 0x0000, 0xFFFF, 0});
    return cmap;
}

// Takes base by value because the merges below move entries out of it.
void ParsedCmap::inherit(ParsedCmap base)
{
    if (code_spaces.empty()) {
        code_spaces = std::move(base.code_spaces);
    } else {
        // Sorting by length, start and end puts equal code spaces side by side, which unique
        // needs, as it drops only neighbours. Length is still the first key, as in parse_cmap.
        code_spaces.insert(code_spaces.end(), base.code_spaces.begin(), base.code_spaces.end());
        const auto key = [](const CmapCodeSpace& space) { return std::tuple(space.bytes, space.start, space.end); };
        std::ranges::stable_sort(code_spaces, {}, key);
        const auto repeats = std::ranges::unique(code_spaces);
        code_spaces.erase(repeats.begin(), repeats.end());
    }
    chars.merge(base.chars);  // keeps this CMap's entry where both have one
    notdef_chars.merge(base.notdef_chars);
    // The base's ranges go behind this CMap's own, so a search from the front meets the own ranges
    // first.
    ranges.insert(ranges.end(), base.ranges.begin(), base.ranges.end());
    notdef_ranges.insert(notdef_ranges.end(), base.notdef_ranges.begin(), base.notdef_ranges.end());
}

std::optional<std::vector<std::uint16_t>> ParsedCmap::decode(std::string_view shown) const
{
    return CmapLookup(*this).decode(shown);
}

std::optional<std::vector<std::string_view>> ParsedCmap::codes(std::string_view shown) const
{
    return CmapLookup(*this).codes(shown);
}

std::optional<std::string_view> cmap_usecmap_name(std::string_view bytes)
{
    return usecmap_name_of(cmap_tokens(bytes));
}

// Bytes 01 02 03 give CIDs 258 and 3: a last odd byte becomes a CID by itself, hence the rounding
// up in reserve. The casts keep bytes from 0x80 up positive.
std::vector<std::uint16_t> identity_cids(std::string_view shown)
{
    std::vector<std::uint16_t> cids;
    cids.reserve((shown.size() + 1) / 2);
    std::size_t position = 0;
    for (; position + 1 < shown.size(); position += 2) {
        cids.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(shown[position]) << 8 |
                                                  static_cast<unsigned char>(shown[position + 1])));
    }
    if (position < shown.size()) {
        cids.push_back(static_cast<unsigned char>(shown[position]));
    }
    return cids;
}

std::optional<std::vector<std::uint16_t>> CmapDecoder::decode(std::string_view shown) const
{
    if (std::holds_alternative<IdentityBytes>(value_)) {
        return identity_cids(shown);
    }
    if (const auto* parsed = std::get_if<Parsed>(&value_)) {
        return parsed->cmap->lookup.decode(shown);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string_view>> CmapDecoder::codes(std::string_view shown) const
{
    if (std::holds_alternative<IdentityBytes>(value_)) {
        // Less than one whole code gives nullopt. A last odd byte after whole codes gets no view
        // here, whereas decode gives it a CID.
        if (shown.size() < 2) {
            return std::nullopt;
        }
        std::vector<std::string_view> codes;
        codes.reserve(shown.size() / 2);
        for (std::size_t position = 0; position + 1 < shown.size(); position += 2) {
            codes.push_back(shown.substr(position, 2));
        }
        return codes;
    }
    if (const auto* parsed = std::get_if<Parsed>(&value_)) {
        return parsed->cmap->lookup.codes(shown);
    }
    return std::nullopt;
}

PredefinedCmapCache::PredefinedCmapCache() : source_(predefined_cmaps::get), shared_with_process_(true) {}

const PredefinedCmapCache::Memo* PredefinedCmapCache::memoised(std::string_view name) const
{
    if (shared_with_process_) {
        if (const auto* built = built_in_cmap(name); built != nullptr && built->context_free) {
            return &built->memo;
        }
    }
    const auto found = bases_.find(name);
    return found == bases_.end() ? nullptr : &found->second;
}

// Looks in the process's slots, then in decoders_, and parses only after both. Passing this cache
// to the parse lets the bases it walks be memoised for other names.
CmapDecoder PredefinedCmapCache::named_decoder(std::string_view name)
{
    if (shared_with_process_) {
        if (const auto* built = built_in_cmap(name); built != nullptr && built->context_free) {
            return built->decoder;
        }
    }
    if (const auto found = decoders_.find(name); found != decoders_.end()) {
        return found->second;
    }
    CmapDecoder decoder{CmapDecoder::Unavailable{}};
    if (const auto text = source_(name)) {
        ++parses_;
        if (auto parsed = parse_cmap_with_predefined_bases(*text, this)) {
            decoder = CmapDecoder{CmapDecoder::Parsed{std::make_shared<const IndexedCmap>(std::move(*parsed))}};
        }
    }
    // A failed name is stored too, as Unavailable, so this cache does not look it up again.
    decoders_.emplace(std::string(name), decoder);
    return decoder;
}

bool cmap_uses_identity_base(std::string_view bytes)
{
    const auto tokens = cmap_tokens(bytes);
    for (std::size_t index = 0; index + 1 < tokens.size(); ++index) {
        if (tokens[index + 1] == "usecmap" && (tokens[index] == "/Identity-H" || tokens[index] == "/Identity-V")) {
            return true;
        }
    }
    return false;
}

// The keyword alone is enough, without count or entries; a code space block is not a mapping.
bool cmap_has_explicit_mappings(std::string_view bytes)
{
    const auto tokens = cmap_tokens(bytes);
    return std::ranges::any_of(tokens, [](std::string_view token) { return find_block_keyword(token, true); });
}

PdfResult<CmapDecoder> resolve_cmap_decoder(const pdf::Document& document, const pdf::Object& encoding,
                                            work_ledger::WorkLedger& work, PredefinedCmapCache& cache)
{
    const auto resolved = object_resolution::resolve_optional(document, encoding, work.limits().max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return CmapDecoder{CmapDecoder::Unavailable{}};
    }
    const auto& object = **resolved;
    if (const auto name = object.as_name()) {
        if (is_identity_name(*name)) {
            return CmapDecoder{CmapDecoder::IdentityBytes{}};
        }
        return cache.named_decoder(*name);
    }
    if (!object.as_stream()) {
        return CmapDecoder{CmapDecoder::Unavailable{}};
    }
    const auto content = decode_font_stream(document, object, work);
    if (!content) {
        return std::unexpected(content.error());
    }
    // With no mappings of its own, a CMap on an identity base is read as the two-byte identity and
    // the full parse is skipped. With mappings, the parse keeps them in front of the inherited
    // identity range.
    if (cmap_uses_identity_base(*content) && !cmap_has_explicit_mappings(*content)) {
        return CmapDecoder{CmapDecoder::IdentityBytes{}};
    }
    if (auto parsed = parse_cmap_with_predefined_bases(*content, &cache)) {
        return CmapDecoder{CmapDecoder::Parsed{std::make_shared<const IndexedCmap>(std::move(*parsed))}};
    }
    return CmapDecoder{CmapDecoder::Unavailable{}};
}

// Only the first /WMode counts: /WMode 1 def gives 1, and one at the very end has no value and
// gives nullopt.
std::optional<std::int64_t> cmap_content_wmode(std::string_view bytes)
{
    const auto tokens = cmap_tokens(bytes);
    const auto found = std::ranges::find(tokens, std::string_view("/WMode"));
    if (found == tokens.end() || found + 1 == tokens.end()) {
        return std::nullopt;
    }
    return parse_signed_decimal(*(found + 1));
}

// Works on tokens and not on a ParsedCmap, because add_block_entry drops the very entries with too
// large a CID that this must find. Bases named by usecmap are not followed.
std::optional<std::uint32_t> cmap_maximal_cid(std::string_view bytes)
{
    const auto tokens = cmap_tokens(bytes);
    std::optional<std::uint32_t> largest;
    const auto consider = [&](std::optional<std::uint32_t> cid) {
        if (cid && (!largest || *cid > *largest)) {
            largest = cid;
        }
    };
    for_each_block_entry(tokens, true, [&](BlockKind kind, std::span<const std::string_view> entry) {
        if (kind == BlockKind::CidRange) {
            const auto pair = parse_code_pair(entry[0], entry[1]);
            const auto cid = parse_cmap_integer(entry[2]);
            if (pair && cid) {
                const auto low = pair->low.second;
                const auto high = pair->high.second;
                // The CID of the last code, or of the first when the range runs backwards. The
                // 64-bit sum is capped before the cast, so a huge value stays huge instead of
                // wrapping to a small one.
                const auto last = high < low ? std::uint64_t{*cid} : std::uint64_t{*cid} + (high - low);
                consider(static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)));
            }
        } else {
            // cidchar and notdefchar hold the CID second, notdefrange third.
            consider(parse_cmap_integer(entry.back()));
        }
    });
    return largest;
}

// All three keys are needed, unlike in cid_system_info, where Supplement may be missing. Strings
// are the raw bytes between the parentheses, with escapes left as written.
std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes)
{
    const auto tokens = cmap_tokens(bytes);
    const auto string_after = [&](std::string_view key) -> std::optional<std::string_view> {
        for (std::size_t index = 0; index + 1 < tokens.size(); ++index) {
            const auto value = tokens[index + 1];
            if (tokens[index] == key && value.size() >= 2 && value.front() == '(' && value.back() == ')') {
                return value.substr(1, value.size() - 2);
            }
        }
        return std::nullopt;
    };
    std::optional<std::uint32_t> supplement;
    for (std::size_t index = 0; index + 1 < tokens.size() && !supplement; ++index) {
        if (tokens[index] == "/Supplement") {
            supplement = parse_cmap_integer(tokens[index + 1]);
        }
    }
    const auto registry = string_after("/Registry");
    const auto ordering = string_after("/Ordering");
    if (!supplement || !registry || !ordering) {
        return std::nullopt;
    }
    return CidSystemInfo{std::string(*registry), std::string(*ordering), std::int64_t{*supplement}};
}

// There are two kinds of nothing: nullptr for a name that is not built in, and a pointer to an
// empty optional for a text without the three keys. The info has its own once flag, so asking for
// it does not start the parse of the CMap.
const std::optional<CidSystemInfo>* built_in_cmap_system_info(std::string_view name)
{
    BuiltInSlot* slot = built_in_slot(name);
    if (slot == nullptr) {
        return nullptr;
    }
    std::call_once(slot->system_info_read,
                   [&] { slot->system_info = cmap_bytes_system_info(*predefined_cmaps::get(name)); });
    return &slot->system_info;
}

// One stream that cannot be decoded ends the scan with an error, and the failures found so far are
// not returned.
PdfResult<std::vector<report::RuleFailure>> inspect_all_embedded_cmap_cids(const pdf::Document& document,
                                                                           work_ledger::WorkLedger& work)
{
    std::vector<report::RuleFailure> failures;
    for (const auto& indirect : document.objects()) {
        const auto stream = indirect.object.as_stream();
        if (!stream || !object_resolution::contains_key(stream->dictionary(), "CMapName")) {
            continue;
        }
        // The scan reads every CMap stream of the document, used or not: its decodes count toward
        // the validation's total like every other.
        const auto content = decode_font_stream(document, indirect.object, work);
        if (!content) {
            return std::unexpected(content.error());
        }
        const auto largest = cmap_maximal_cid(*content);
        if (largest && *largest > largest_cid) {
            failures.push_back({object_resolution::object_id_of(indirect.id),
                                fmt::format("embedded CMap stream {} {} contains a CID greater than 65,535",
                                            indirect.id.number, indirect.id.generation)});
        }
    }
    return failures;
}

}  // namespace tessik::font_embedding
