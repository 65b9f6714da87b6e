#pragma once

// The bytes a text-showing operator shows, as the font checks read them, and what a font keeps
// of all the text shown with it: the codes, CIDs and bytes that the checks ask about, each held
// once, so that a font shown on every page of a long document costs what its distinct codes
// cost, not what its pages cost.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tessik/content/kept_drawn_text.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

namespace tessik::content_support {

// Appends the bytes of every string operand, descending into array operands (the TJ form);
// numbers and every other operand are ignored.
void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& bytes);

// A new buffer filled by collect_shown_text_bytes.
std::string shown_text_bytes(std::span<const pdf::Object> operands);

// The work of reading shown text is counted in the `counts` of the validation, where a caller
// gives them (a reading made alone counts nowhere):
// - drawn_bytes_marked: bytes that drawn text marked in a reading's byte values, kept text read
//   again from a carried state it was read from before left out: what showing text costs;
// - drawn_bytes_kept: bytes of drawn text that readings copied to keep, each run of another
//   reading's kept text counting one: the memory that repeated text costs;
// - shown_codes_merged: codes of two bytes or more that merging code sets went through one by
//   one: what adding recorded text to its painters costs.

// Character codes of one to four bytes, each held once: single bytes as bits, longer codes as
// numbers (their length above their big-endian value).
class ShownCodeSet {
public:
    void insert(std::string_view code);
    // Each byte value set in `values` as a one-byte code.
    void insert_byte_values(const std::bitset<256>& values) { single_ |= values; }
    // Every code of `other`. A set merged before (or a copy of it, unchanged since) costs no step
    // per code, nor does a large one: a recorded text's codes come again from every form and page
    // that paints it, and each of those may show codes of its own.
    void insert_all(const ShownCodeSet& other, work_ledger::WorkCounts* counts = nullptr);
    // The set takes no more codes (a finished recording's): it lets go of the names of the sets it
    // merged, which only a set merging more reads. Merged into others, it adds what it did.
    void settle() { merged_.reset(); }

    bool empty() const { return single_.none() && wide_count() == 0 && !any_part(); }
    const std::bitset<256>& single_bytes() const { return single_; }

    // Whether `wanted` holds for some code, given as its bytes. A code may be given more than once.
    template <typename Wanted>
    bool any_of(Wanted&& wanted) const
    {
        for (std::size_t byte = 0; byte < single_.size(); ++byte) {
            const char code = static_cast<char>(byte);
            if (single_.test(byte) && wanted(std::string_view(&code, 1))) {
                return true;
            }
        }
        if (wide_ && any_key_of(*wide_, wanted)) {
            return true;
        }
        if (parts_) {
            for (const auto& part : parts_->list) {
                if (any_key_of(*part, wanted)) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    // Codes of one kind, sorted and free of repeats up to `settled`; new codes are appended and
    // the whole is settled again once it doubles, so a code shown again and again never grows it
    // for long.
    template <typename Key>
    struct SettledKeys {
        std::vector<Key> keys;
        std::size_t settled = 0;
    };
    // Two-byte codes, the codes of most multi-byte encodings, by their value in two bytes each
    // (a recorded execution keeps the codes of each font it showed text with); three- and
    // four-byte codes by their length above their big-endian value.
    struct WideCodes {
        SettledKeys<std::uint16_t> pairs;
        SettledKeys<std::uint64_t> longer;
        std::size_t size() const { return pairs.keys.size() + longer.keys.size(); }
    };
    // The longer codes of large sets merged whole, each held once (known by its address) and
    // never changed: merging such a set again, or a set that holds it, costs no step per code, and
    // codes added here never copy it.
    struct Parts {
        std::vector<std::shared_ptr<const WideCodes>> list;
        std::unordered_set<const WideCodes*> held;
    };
    template <typename Wanted>
    static bool any_key_of(const WideCodes& codes, Wanted& wanted)
    {
        for (const std::uint16_t pair : codes.pairs.keys) {
            const char code[2] = {static_cast<char>(pair >> 8), static_cast<char>(pair)};
            if (wanted(std::string_view(code, 2))) {
                return true;
            }
        }
        for (const std::uint64_t key : codes.longer.keys) {
            const auto length = static_cast<std::size_t>(key >> 32);
            char code[4] = {};
            for (std::size_t index = 0; index < length; ++index) {
                code[index] = static_cast<char>(key >> (8 * (length - 1 - index)));
            }
            if (wanted(std::string_view(code, length))) {
                return true;
            }
        }
        return false;
    }
    std::size_t wide_count() const { return wide_ ? wide_->size() : 0; }
    bool any_part() const { return parts_ && !parts_->list.empty(); }
    // The longer codes, for adding to: this set's own copy once another set shares them.
    WideCodes& own_wide();
    void insert_key(std::uint64_t key);
    template <typename Key>
    void insert_settling(SettledKeys<Key> WideCodes::*kind, Key key);
    void insert_parts(const ShownCodeSet& other);
    void insert_part(const std::shared_ptr<const WideCodes>& part);

    std::bitset<256> single_;
    // Shared by the sets that merged them whole, and never changed while shared.
    std::shared_ptr<WideCodes> wide_;
    // Shared by the sets that merged them while holding no part, and never changed while shared.
    std::shared_ptr<Parts> parts_;
    // Names the longer codes held in wide_, when not 0: a name is never given to other codes, and
    // copies keep it while they hold the same codes.
    std::uint64_t stamp_ = 0;
    // Names of sets whose wide_ codes are all held in this one's: codes are only ever added, and a
    // set emptied is a new set. Shared by copies until one of them merges another set; none until
    // this one has merged one.
    std::shared_ptr<std::unordered_set<std::uint64_t>> merged_;
};

// Where a text-showing operator ran, as the private-use check reads it.
struct ShownTextContext {
    bool actual_text_present = false;               // an open marked-content sequence has /ActualText
    std::optional<PdfObjectId> page_object_id;      // absent for a page written directly in /Kids
    std::optional<std::int64_t> marked_content_id;  // MCID of the innermost open sequence that has one
};

// How a Type 0 font's /Encoding cuts shown bytes into codes and maps them to CIDs. The fonts
// read the CMap behind it and hand it in; the record only asks, code by code as text comes or
// a whole string at once.
class ShownCodeDecoder {
public:
    virtual ~ShownCodeDecoder() = default;

    // The /Encoding gives no decoder: no drawn text decodes or can be cut.
    virtual bool unavailable() const = 0;
    // The codes are two bytes, big-endian, and are their own CIDs.
    virtual bool identity() const = 0;
    // How many bytes must be at hand to decide where a code starting at them ends: codes are
    // decided only where that many bytes are, or where the bytes at hand already decide one.
    virtual std::size_t lookahead() const = 0;
    // Whether the bytes at hand, fewer than the lookahead, already decide the code they start.
    virtual bool decided_early(std::string_view rest) const = 0;
    // The length of the code at the start of `rest` and its CID; none where no code starts there
    // or it maps to no CID.
    virtual std::optional<std::pair<std::size_t, std::uint16_t>> read_code(std::string_view rest) const = 0;
    // The length of the code at the start of `rest`, cut without mapping it; 0 where none starts.
    virtual std::size_t code_length(std::string_view rest) const = 0;
    // A whole string's CIDs, and its codes; none when it does not decode or cannot be cut.
    virtual std::optional<std::vector<std::uint16_t>> decode(std::string_view shown) const = 0;
    virtual std::optional<std::vector<std::string_view>> codes(std::string_view shown) const = 0;
};

// What the font checks read of all the text shown with one font. A Type 0 font's bytes are cut
// into codes by the decoder of its /Encoding: the codes and CIDs of the bytes each operator drew,
// read as a string of its own (a code never runs on into the next operator's bytes), and those
// of each operator's text, in any mode. Other fonts show one-byte codes.
class ShownText {
public:
    // A font whose codes are single bytes.
    ShownText() = default;
    // A Type 0 font; `decoder` cuts its codes (Unavailable when /Encoding gives none).
    explicit ShownText(std::shared_ptr<const ShownCodeDecoder> decoder);
    ShownText(const ShownText& other);
    ShownText& operator=(const ShownText& other);
    ShownText(ShownText&&) noexcept = default;
    ShownText& operator=(ShownText&&) noexcept = default;
    ~ShownText();

    // One text-showing operator: `bytes` (not empty) shown in `context`, drawn unless the
    // rendering mode was 3. The same as record_drawn (when drawn) and record_run.
    void record(std::string_view bytes, bool drawn, const ShownTextContext& context,
                work_ledger::WorkCounts* counts = nullptr);
    // The bytes as part of what the font drew.
    void record_drawn(std::string_view bytes, work_ledger::WorkCounts* counts = nullptr);
    // The bytes as one operator's text, in any rendering mode.
    void record_run(std::string_view bytes, const ShownTextContext& context, work_ledger::WorkCounts* counts = nullptr);
    // What `other` recorded, after what this one did. Exact where one of the two recorded
    // nothing drawn; otherwise the bytes carried at the end of this one are not joined to the
    // start of the other's.
    void append(const ShownText& other, work_ledger::WorkCounts* counts = nullptr);
    // Forgets what was drawn, keeping the operators' runs.
    void forget_drawn();

    // Text recorded apart, as a form's is, added exactly where the form is painted.
    // Keeps this reading's drawn bytes in place of reading them (for a Type 0 font), so that what
    // it records can later be added to another reading exactly. The kept text is read only by the
    // reading that keeps nothing it ends up in, once for all the recordings that hold it; here its
    // byte values, CIDs and codes stay unread.
    void keep_drawn_bytes() { kept_.set_keeps(true); }
    // An empty reading of this one's font, keeping drawn bytes when `keep_drawn` says so.
    ShownText empty_reading(bool keep_drawn) const;
    // What `recorded` (which kept its drawn bytes) recorded, after what this one did, exactly as
    // recording it here would have; its text shown on `recorded_page` counts as shown on `page`.
    // Answers how many bytes of kept text it read again from a carried state they had not been
    // read from before (the first reading of a kept text left out): what repeats still cost in
    // reading text, which the content walk counts as content executed again.
    std::size_t add_recorded(const ShownText& recorded, std::optional<PdfObjectId> recorded_page,
                             std::optional<PdfObjectId> page, work_ledger::WorkCounts* counts = nullptr);

    // Bytes held, roughly: what a memory budget counts.
    std::size_t held_size() const;
    // A reading that keeps its drawn bytes and records nothing more (a finished recording) lets
    // go of what reading more text needs: adding it to another reading reads none of that.
    void settle_recorded();

    bool is_type0() const { return decoder_ != nullptr; }
    // Some operator showed text with the font, in any mode.
    bool any_run() const { return runs_ > 0; }
    // Text-showing operators recorded, repeats included; saturates.
    std::size_t runs() const { return runs_; }
    // Some text shown with the font was drawn.
    bool any_drawn() const { return drawn_bytes_count_ > 0; }
    // Every byte value that drawn text holds.
    const std::bitset<256>& drawn_bytes() const { return drawn_bytes_; }
    // Every byte value that an operator's text holds, in any mode.
    const std::bitset<256>& run_bytes() const { return run_bytes_; }

    // Type 0 fonts. The CIDs of the drawn strings, each read alone; none when one of them does
    // not decode.
    std::optional<std::set<std::uint16_t>> drawn_cids() const;
    // Calls `visit` with each distinct code of the drawn strings, each read alone; false when
    // one of them cannot be cut into codes.
    template <typename Visit>
    bool each_drawn_code(Visit&& visit) const
    {
        const auto last = drawn_codes_end();
        if (!last) {
            return false;
        }
        type0_->drawn_codes.any_of([&](std::string_view code) {
            visit(code);
            return false;
        });
        last->any_of([&](std::string_view code) {
            visit(code);
            return false;
        });
        return true;
    }
    // Some operator's text, decoded alone, gives CID 0.
    bool some_run_shows_cid_zero() const { return run_shows_cid_zero_; }

    // The codes of operators' texts shown outside /ActualText (each operator's text cut alone,
    // for a Type 0 font): those that no structure element can replace, and those shown in marked
    // content with an MCID on a page, by (page, MCID), which a structure element may replace.
    const ShownCodeSet& unreplaced_codes() const { return unreplaced_; }
    using MarkedCodes = std::map<std::pair<PdfObjectId, std::int64_t>, ShownCodeSet>;
    const MarkedCodes& marked_codes() const { return marked_ ? *marked_ : no_marked_codes; }

private:
    // The codes the end of the drawn string gives once nothing follows: none when it fails.
    std::optional<ShownCodeSet> drawn_codes_end() const;
    // Type 0: the drawn bytes read as one string into the CIDs and codes they give.
    void read_drawn_codes(std::string_view bytes);
    void cut_drawn_codes(std::string_view bytes);
    void decode_drawn_cids(std::string_view bytes);
    // The bytes left at the end of a string read as its end: an incomplete code there is an
    // invalid code of that string, and the next string starts afresh.
    void end_drawn_string(std::size_t string_size);
    // Type 0: one operator's text read alone, kept as the last one read.
    void read_run_alone(std::string_view bytes);

    DrawnCarry drawn_carry() const;
    void move_drawn_carry(DrawnCarry carry);
    // The bytes as drawn, their byte values given: kept, or marked.
    void record_drawn(std::string_view bytes, const std::bitset<256>& values, work_ledger::WorkCounts* counts);
    // The bytes as one operator's text, their byte values given.
    void record_run(std::string_view bytes, const std::bitset<256>& values, const ShownTextContext& context,
                    work_ledger::WorkCounts* counts);
    // Marks the bytes, their byte values given, in the byte values and both readings.
    void mark_drawn(std::string_view bytes, const std::bitset<256>& values, work_ledger::WorkCounts* counts);
    // What `other` recorded of operators' runs, after this one's; its text shown on
    // `other_page` counts as shown on `page`.
    void add_runs(const ShownText& other, std::optional<PdfObjectId> other_page, std::optional<PdfObjectId> page,
                  work_ledger::WorkCounts* counts);

    std::shared_ptr<const ShownCodeDecoder> decoder_;  // null for one-byte codes
    std::size_t runs_ = 0;
    std::size_t drawn_bytes_count_ = 0;
    std::bitset<256> drawn_bytes_;
    std::bitset<256> run_bytes_;
    ShownCodeSet unreplaced_;
    // None until text is shown in marked content with an MCID: most fonts' text never is, and
    // every execution remembered for replay keeps a reading of each font it showed text with.
    std::unique_ptr<MarkedCodes> marked_;
    static const MarkedCodes no_marked_codes;
    MarkedCodes& own_marked();

    bool run_shows_cid_zero_ = false;
    // Type 0: what reading text as it comes holds, kept apart, so that a font of one-byte codes
    // holds none of it, nor does a finished recording (settle_recorded), which every execution
    // remembered for replay keeps for each font it showed text with.
    struct Type0Reading {
        // The drawn string read as it comes. Each of the two readings keeps the bytes whose codes
        // the bytes after them may still change.
        bool cids_failed = false;
        std::string cids_carried;
        std::set<std::uint16_t> cids;
        bool codes_failed = false;
        std::string codes_carried;
        ShownCodeSet drawn_codes;
        // The last operator's text: content repeats an operator's text.
        std::string last_run;
        ShownCodeSet last_run_codes;
    };
    // Present for a Type 0 font's reading until it is settled.
    std::unique_ptr<Type0Reading> type0_;
    // Type 0: the drawn bytes a recording keeps in place of reading them, and the kept texts
    // this reading has read, which it reads through a KeptReading.
    KeptDrawnText kept_;
    class KeptReading;
};

}  // namespace tessik::content_support
