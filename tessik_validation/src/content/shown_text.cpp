/*
 * Gathers the text a font shows as byte values and, where there is a decoder, as character codes
 * and CIDs. Two readings run side by side: runs, whose codes are filed by page and marked-content
 * identifier unless a replacement text covers them, and drawn text, read string by string. An
 * operator's text enters through record; a recording started by empty_reading and closed by
 * settle_recorded is merged by add_recorded, and append joins two readings in order. Codes end up
 * in ShownCodeSet, which shares its longer codes between sets until one of them changes.
 */
#include <tessik/content/shown_text.hpp>

#include <algorithm>
#include <atomic>

#include <tessik/checked_arithmetic.hpp>

namespace tessik::content_support {

// Strings are appended to what `bytes` already holds, in operand order with nothing between them:
// [(AB) -120 (C)] adds ABC.
void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& bytes)
{
    for (const pdf::Object& operand : operands) {
        if (const auto text = operand.as_string()) {
            bytes.append(text->bytes);
        } else if (const auto elements = operand.as_array()) {
            // TJ arrays hold strings and numbers only; a nested array is not descended into, so
            // no operand can make this recurse.
            for (const pdf::Object& element : *elements) {
                if (const auto element_text = element.as_string()) {
                    bytes.append(element_text->bytes);
                }
            }
        }
    }
}

std::string shown_text_bytes(std::span<const pdf::Object> operands)
{
    std::string bytes;
    collect_shown_text_bytes(operands, bytes);
    return bytes;
}

namespace {

// Adds `amount` to one count of the validation's, where its counts are given.
void count(work_ledger::WorkCounts* counts, std::uint64_t work_ledger::WorkCounts::*field, std::uint64_t amount)
{
    if (counts != nullptr) {
        counts->*field += amount;
    }
}

// Names code sets by their codes: unique in the process, however many threads validate.
std::uint64_t new_code_set_stamp()
{
    static std::atomic<std::uint64_t> last{0};
    // The first stamp is 1, because a stamp_ of 0 says that a set's codes have no name. Relaxed
    // order is enough: stamps need only differ, and no other memory is published through them.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Longer codes that a set merges as a part of its own, shared, in place of going through them: a
// smaller set costs fewer steps to merge than a part costs to hold and visit.
constexpr std::size_t smallest_part = 64;

// The byte values `bytes` holds, gathered once for each of the sets of byte values that text marks:
// an operator's text goes into three of them.
[[gnu::always_inline]] inline std::bitset<256> byte_values(std::string_view bytes)
{
    std::bitset<256> values;
    for (const char byte : bytes) {
        // Without the cast, a byte from 0x80 up is negative where char is signed and would become
        // an index far beyond the 256 bits.
        values[static_cast<unsigned char>(byte)] = true;
    }
    return values;
}

// Packs a code into one number, its length from bit 32 up and its bytes below, the first byte
// highest: 01 02 gives 2 << 32 | 0x0102. The length keeps 00 41 apart from 00 00 41, whose values
// are equal. The bytes stay clear of the length for codes of up to four bytes.
std::uint64_t code_key(std::string_view code)
{
    std::uint64_t value = 0;
    for (const char byte : code) {
        value = value << 8 | static_cast<unsigned char>(byte);
    }
    return std::uint64_t{code.size()} << 32 | value;
}

// Reads the bytes after those carried from earlier operators, one code at a time while
// `lookahead` bytes are at hand or the bytes at hand decide the code: `take` handles the code at
// the front of what it is given and returns its length, 0 where none starts. The bytes left over
// are carried on; false (and nothing carried) once a code fails.
template <typename Take>
bool read_on(std::string& carried, std::string_view bytes, const ShownCodeDecoder& decoder, Take take)
{
    const std::size_t lookahead = decoder.lookahead();
    // `rest` views this joined copy, so `carried` can be overwritten at the end. With a lookahead
    // of 2 and no early decision, a carried 00 followed by 41 00 takes the code 00 41 and carries
    // the last 00.
    const std::string joined = carried + std::string(bytes);
    std::string_view rest = joined;
    while (!rest.empty() && (rest.size() >= lookahead || decoder.decided_early(rest))) {
        const std::size_t length = take(rest);
        if (length == 0) {
            carried.clear();
            return false;
        }
        rest.remove_prefix(length);
    }
    carried = std::string(rest);
    return true;
}

}  // namespace

void ShownCodeSet::insert(std::string_view code)
{
    if (code.size() == 1) {
        single_.set(static_cast<unsigned char>(code[0]));
        return;
    }
    insert_key(code_key(code));
}

void ShownCodeSet::insert_key(std::uint64_t key)
{
    // The part above bit 32 is the code's length. Two-byte codes are stored as 16 bits, their
    // length implied by the list; the others keep the whole key, since their lengths differ.
    if (key >> 32 == 2) {
        insert_settling(&WideCodes::pairs, static_cast<std::uint16_t>(key));
    } else {
        insert_settling(&WideCodes::longer, key);
    }
}

template <typename Key>
void ShownCodeSet::insert_settling(SettledKeys<Key> WideCodes::*kind, Key key)
{
    // Repeating the last key returns before own_wide could copy shared codes and before the stamp
    // is dropped. After a sort the last key is the greatest one, so a repeat can be missed; it
    // then waits as a duplicate for the next sort.
    if (wide_ && !((*wide_).*kind).keys.empty() && ((*wide_).*kind).keys.back() == key) {
        return;
    }
    SettledKeys<Key>& codes = own_wide().*kind;
    // A stamp names one exact set of codes. Kept past this change, it would make insert_all skip
    // the new code in sets that had merged the older state.
    stamp_ = 0;
    codes.keys.push_back(key);
    // Sorting waits until the list reaches twice its settled size plus 16: first at 16 keys and,
    // if 10 of those differ, next at 36. The doubling spreads the cost over the inserts. Between
    // sorts the keys may be out of order and hold repeats.
    if (codes.keys.size() >= 2 * codes.settled + 16) {
        std::ranges::sort(codes.keys);
        const auto repeats = std::ranges::unique(codes.keys);
        codes.keys.erase(repeats.begin(), repeats.end());
        codes.settled = codes.keys.size();
    }
}

ShownCodeSet::WideCodes& ShownCodeSet::own_wide()
{
    return owned(wide_);
}

void ShownCodeSet::insert_all(const ShownCodeSet& other, work_ledger::WorkCounts* counts)
{
    // One-byte codes and parts are merged before the early returns below, because neither the
    // stamp nor the wide_ pointer says anything about them.
    single_ |= other.single_;
    insert_parts(other);
    if (other.wide_count() == 0 || other.wide_ == wide_) {
        return;
    }
    // A set only gains codes, so a stamp once put in merged_ stays true whatever is added later. A
    // stamp of 0 proves nothing, and such a set is merged again.
    if (other.stamp_ != 0 && (other.stamp_ == stamp_ || (merged_ && merged_->contains(other.stamp_)))) {
        return;
    }
    // A part is held beside wide_, so stamp_, which names the codes of wide_ alone, stays as it
    // is.
    if (other.wide_count() >= smallest_part) {
        insert_part(other.wide_);
        return;
    }
    if (wide_count() == 0) {
        // Shared, not copied: whichever set adds a code first takes a copy of its own.
        wide_ = other.wide_;
        // Both sets now hold the same longer codes and can go by one name. If the other has none,
        // a fresh one lets later merges of this set be recognised.
        stamp_ = other.stamp_ != 0 ? other.stamp_ : new_code_set_stamp();
        return;
    }
    // Read before the loops, since insert_settling sets stamp_ to 0.
    const std::uint64_t held = stamp_;
    for (const std::uint16_t pair : other.wide_->pairs.keys) {
        insert_settling(&WideCodes::pairs, pair);
    }
    for (const std::uint64_t key : other.wide_->longer.keys) {
        insert_settling(&WideCodes::longer, key);
    }
    count(counts, &work_ledger::WorkCounts::shown_codes_merged, other.wide_->size());
    // The union holds both sets, so both names are noted and merging either again ends at the
    // stamp check. The union itself gets a new name below, as it may equal neither.
    for (const std::uint64_t subset : {held, other.stamp_}) {
        if (subset != 0) {
            owned(merged_).insert(subset);
        }
    }
    stamp_ = new_code_set_stamp();
}

void ShownCodeSet::insert_parts(const ShownCodeSet& other)
{
    if (!other.any_part() || other.parts_ == parts_) {
        return;
    }
    if (!any_part()) {
        parts_ = other.parts_;
        return;
    }
    for (const auto& part : other.parts_->list) {
        insert_part(part);
    }
}

void ShownCodeSet::insert_part(const std::shared_ptr<const WideCodes>& part)
{
    // Parts are compared by address, not by contents. An address in `held` cannot be reused for
    // other codes because `list` owns the part, so the two must change together.
    if (parts_ && parts_->held.contains(part.get())) {
        return;
    }
    Parts& parts = owned(parts_);
    parts.list.push_back(part);
    parts.held.insert(part.get());
}

// The decoder must not be null. An unavailable one marks both drawn readings as failed from the
// start, so drawn text is not passed to it and drawn_cids and drawn_codes_end answer nullopt.
ShownText::ShownText(std::shared_ptr<const ShownCodeDecoder> decoder)
    : decoder_(std::move(decoder)), type0_(std::make_unique<Type0Reading>())
{
    if (decoder_->unavailable()) {
        type0_->cids_failed = true;
        type0_->codes_failed = true;
    }
}

// marked_ and type0_ are copied in depth so that the copies can change apart, while the decoder is
// shared. A member added to the class has to be added to this list, or copies lose it.
ShownText::ShownText(const ShownText& other)
    : decoder_(other.decoder_),
      runs_(other.runs_),
      drawn_bytes_count_(other.drawn_bytes_count_),
      drawn_bytes_(other.drawn_bytes_),
      run_bytes_(other.run_bytes_),
      unreplaced_(other.unreplaced_),
      marked_(other.marked_ ? std::make_unique<MarkedCodes>(*other.marked_) : nullptr),
      run_shows_cid_zero_(other.run_shows_cid_zero_),
      type0_(other.type0_ ? std::make_unique<Type0Reading>(*other.type0_) : nullptr),
      kept_(other.kept_)
{
}

ShownText& ShownText::operator=(const ShownText& other)
{
    if (this != &other) {
        // The copy is complete before anything is replaced: if it throws, this reading is
        // unchanged.
        ShownText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ShownText::~ShownText() = default;

const ShownText::MarkedCodes ShownText::no_marked_codes{};

ShownText::MarkedCodes& ShownText::own_marked()
{
    if (!marked_) {
        marked_ = std::make_unique<MarkedCodes>();
    }
    return *marked_;
}

// Closes a recording. Where drawn text is kept as bytes, type0_ can go, since the codes of the
// runs are already in unreplaced_ and marked_. No run may be recorded afterwards: with a decoder,
// record_run reads type0_.
void ShownText::settle_recorded()
{
    unreplaced_.settle();
    if (marked_) {
        for (auto& [context, codes] : *marked_) {
            codes.settle();
        }
    }
    if (!kept_.keeps()) {
        return;  // its drawn text was read, into what type0_ holds
    }
    type0_.reset();
    kept_.settle();
}

// Runs for every text operator: the byte values of its text are gathered once, and the recording
// of a font of one-byte codes is this one function.
[[gnu::always_inline]] inline void ShownText::mark_drawn(std::string_view bytes, const std::bitset<256>& values,
                                                         work_ledger::WorkCounts* counts)
{
    // drawn_bytes_count_ is left to the callers, because add_recorded adds the size of all the
    // kept text at once before that text comes through here.
    count(counts, &work_ledger::WorkCounts::drawn_bytes_marked, bytes.size());
    drawn_bytes_ |= values;
    if (decoder_) {
        read_drawn_codes(bytes);
    }
}

[[gnu::always_inline]] inline void ShownText::record_drawn(std::string_view bytes, const std::bitset<256>& values,
                                                           work_ledger::WorkCounts* counts)
{
    drawn_bytes_count_ = checked::saturating_add(drawn_bytes_count_, bytes.size());
    // Such a reading leaves drawn_bytes_ and type0_ without its drawn text. Only the count above
    // tells that it drew something, which is why add_recorded tests the count.
    if (kept_.keeps() && decoder_) {
        // Read where it is added: a reading of its own here would be paid again by every
        // recording that adds it.
        kept_.keep(bytes, counts);
        return;
    }
    mark_drawn(bytes, values, counts);
}

[[gnu::always_inline]] inline void ShownText::record_run(std::string_view bytes, const std::bitset<256>& values,
                                                         const ShownTextContext& context,
                                                         work_ledger::WorkCounts* counts)
{
    runs_ = checked::saturating_add(runs_, std::size_t{1});
    run_bytes_ |= values;
    // A run equal to the last one needs no decoding: its codes are still in last_run_codes, and
    // run_shows_cid_zero_ already reflects it.
    if (decoder_ && bytes != type0_->last_run) {
        read_run_alone(bytes);
    }
    // Text with a replacement counts as a run and marks its byte values, but its codes are filed
    // nowhere.
    if (context.actual_text_present) {
        return;
    }
    // The same identifier can occur on several pages, so the page is part of the key. With either
    // of the two missing, the codes go to unreplaced_.
    ShownCodeSet& codes = context.page_object_id && context.marked_content_id
                              ? own_marked()[{*context.page_object_id, *context.marked_content_id}]
                              : unreplaced_;
    if (decoder_) {
        codes.insert_all(type0_->last_run_codes, counts);
    } else {
        codes.insert_byte_values(values);
    }
}

void ShownText::record(std::string_view bytes, bool drawn, const ShownTextContext& context,
                       work_ledger::WorkCounts* counts)
{
    const std::bitset<256> values = byte_values(bytes);
    if (drawn) {
        record_drawn(bytes, values, counts);
    }
    record_run(bytes, values, context, counts);
}

void ShownText::record_drawn(std::string_view bytes, work_ledger::WorkCounts* counts)
{
    record_drawn(bytes, byte_values(bytes), counts);
}

void ShownText::record_run(std::string_view bytes, const ShownTextContext& context, work_ledger::WorkCounts* counts)
{
    record_run(bytes, byte_values(bytes), context, counts);
}

void ShownText::read_drawn_codes(std::string_view bytes)
{
    // CIDs and codes are read in two passes, each with its own carry and failure flag, so one can
    // fail while the other goes on.
    decode_drawn_cids(bytes);
    cut_drawn_codes(bytes);
    end_drawn_string(bytes.size());
}

// Bytes left over are decoded as the end of the string, and both carries are then cleared, so
// bytes of two strings do not join into one code. A failure is kept through later strings.
void ShownText::end_drawn_string(std::size_t string_size)
{
    Type0Reading& type0 = *type0_;
    if (!type0.cids_failed && !type0.cids_carried.empty()) {
        const auto last = decoder_->decode(type0.cids_carried);
        type0.cids_failed = !last;
        if (last) {
            type0.cids.insert(last->begin(), last->end());
        }
    }
    type0.cids_carried.clear();
    // With two-byte codes, 00 41 00 leaves one byte of a string of three, which is dropped without
    // failing; the string 41 alone has size 1 and fails.
    if (!type0.codes_failed && !type0.codes_carried.empty() && decoder_->identity()) {
        // A final odd byte of two-byte codes is no code; a string of one byte has none at all.
        type0.codes_failed = string_size < 2;
    } else if (!type0.codes_failed && !type0.codes_carried.empty()) {
        const auto last = decoder_->codes(type0.codes_carried);
        type0.codes_failed = !last;
        if (last) {
            for (const std::string_view code : *last) {
                type0.drawn_codes.insert(code);
            }
        }
    }
    type0.codes_carried.clear();
}

// This reading as kept text is read into.
class ShownText::KeptReading final : public DrawnTextReading {
public:
    explicit KeptReading(ShownText& text) : text_(text) {}
    DrawnCarry drawn_carry() const override { return text_.drawn_carry(); }
    void move_drawn_carry(DrawnCarry carry) override { text_.move_drawn_carry(std::move(carry)); }
    void mark_drawn(std::string_view bytes, work_ledger::WorkCounts* counts) override
    {
        // record_drawn would count these bytes a second time and, in a reading that keeps its
        // text, keep them instead of reading them.
        text_.mark_drawn(bytes, byte_values(bytes), counts);
    }

private:
    ShownText& text_;
};

// The result has the same decoder but none of the text. Asking it to keep drawn text has an effect
// only with a decoder; otherwise record_drawn marks the bytes at once.
ShownText ShownText::empty_reading(bool keep_drawn) const
{
    ShownText reading = decoder_ ? ShownText(decoder_) : ShownText();
    reading.kept_.set_keeps(keep_drawn);
    return reading;
}

// Runs are merged from their finished sets, while kept drawn text is read here from its bytes. The
// result is what kept_ returns for that, or 0 where no kept text was read.
std::size_t ShownText::add_recorded(const ShownText& recorded, std::optional<PdfObjectId> recorded_page,
                                    std::optional<PdfObjectId> page, work_ledger::WorkCounts* counts)
{
    add_runs(recorded, recorded_page, page, counts);
    if (recorded.drawn_bytes_count_ == 0) {
        return 0;
    }
    if (decoder_ && recorded.kept_.keeps()) {
        // Read on from where this reading stands, as one string with what it drew before.
        drawn_bytes_count_ = checked::saturating_add(drawn_bytes_count_, recorded.kept_.kept_size());
        KeptReading reading(*this);
        return kept_.add_recorded(recorded.kept_, reading, counts);
    }
    drawn_bytes_count_ = checked::saturating_add(drawn_bytes_count_, recorded.drawn_bytes_count_);
    drawn_bytes_ |= recorded.drawn_bytes_;
    return 0;
}

DrawnCarry ShownText::drawn_carry() const
{
    const Type0Reading& type0 = *type0_;
    return DrawnCarry{type0.cids_failed, type0.cids_carried, type0.codes_failed, type0.codes_carried};
}

// Replaces the failure flags as well as the bytes, so it can also clear a failure. The CIDs and
// codes gathered so far stay.
void ShownText::move_drawn_carry(DrawnCarry carry)
{
    Type0Reading& type0 = *type0_;
    type0.cids_failed = carry.cids_failed;
    type0.cids_carried = std::move(carry.cids_carried);
    type0.codes_failed = carry.codes_failed;
    type0.codes_carried = std::move(carry.codes_carried);
}

void ShownText::decode_drawn_cids(std::string_view bytes)
{
    Type0Reading& type0 = *type0_;
    if (type0.cids_failed) {
        return;
    }
    // The lambda's 0 is what tells read_on that no code starts here. CIDs found before a failure
    // stay in the set, but drawn_cids then answers nullopt.
    type0.cids_failed = !read_on(type0.cids_carried, bytes, *decoder_, [&](std::string_view rest) -> std::size_t {
        const auto code = decoder_->read_code(rest);
        if (!code) {
            return 0;
        }
        type0.cids.insert(code->second);
        return code->first;
    });
}

void ShownText::cut_drawn_codes(std::string_view bytes)
{
    Type0Reading& type0 = *type0_;
    if (type0.codes_failed) {
        return;
    }
    type0.codes_failed = !read_on(type0.codes_carried, bytes, *decoder_, [&](std::string_view rest) {
        const std::size_t length = decoder_->code_length(rest);
        if (length != 0) {
            type0.drawn_codes.insert(rest.substr(0, length));
        }
        return length;
    });
}


void ShownText::read_run_alone(std::string_view bytes)
{
    Type0Reading& type0 = *type0_;
    // Remembered before decoding, so that an equal run is not tried again even if this one cannot
    // be decoded.
    type0.last_run.assign(bytes);
    const auto cids = decoder_->decode(bytes);
    // CID 0 is the .notdef glyph. Once set, the flag stays set, and a run that does not decode
    // leaves it as it was.
    run_shows_cid_zero_ = run_shows_cid_zero_ || (cids && std::ranges::find(*cids, std::uint16_t{0}) != cids->end());
    // A new set is started, as other sets may share the old one's codes. If the text cannot be cut
    // into codes, the set stays empty and the run adds none.
    type0.last_run_codes = ShownCodeSet();
    if (const auto cut = decoder_->codes(bytes)) {
        for (const std::string_view code : *cut) {
            type0.last_run_codes.insert(code);
        }
    }
}

void ShownText::append(const ShownText& other, work_ledger::WorkCounts* counts)
{
    // A reading without runs or drawn text becomes a full copy of the other, its decoder included.
    if (runs_ == 0 && drawn_bytes_count_ == 0) {
        *this = other;
        return;
    }
    add_runs(other, std::nullopt, std::nullopt, counts);
    if (other.drawn_bytes_count_ == 0) {
        return;
    }
    if (drawn_bytes_count_ == 0) {
        drawn_bytes_count_ = other.drawn_bytes_count_;
        drawn_bytes_ = other.drawn_bytes_;
        if (type0_ && other.type0_) {
            // The other's reading of drawn text; this one's last operator's text stays.
            Type0Reading drawn = *other.type0_;
            // last_run and last_run_codes move together: record_run reuses the codes whenever the
            // text is equal, so a mismatched pair would file wrong codes.
            drawn.last_run = std::move(type0_->last_run);
            drawn.last_run_codes = std::move(type0_->last_run_codes);
            *type0_ = std::move(drawn);
        }
        // The byte values and sets are the other's now, which none of this one's reads hold.
        kept_.take_reads_of(other.kept_);
        return;
    }
    drawn_bytes_count_ = checked::saturating_add(drawn_bytes_count_, other.drawn_bytes_count_);
    drawn_bytes_ |= other.drawn_bytes_;
    if (type0_ && other.type0_) {
        Type0Reading& type0 = *type0_;
        const Type0Reading& others = *other.type0_;
        // One failed side makes the joined reading fail, since its set would lack codes.
        type0.cids_failed = type0.cids_failed || others.cids_failed;
        type0.cids.insert(others.cids.begin(), others.cids.end());
        // The other's text comes last, so its leftover bytes are the end of the joined text.
        type0.cids_carried = others.cids_carried;
        type0.codes_failed = type0.codes_failed || others.codes_failed;
        type0.drawn_codes.insert_all(others.drawn_codes, counts);
        type0.codes_carried = others.codes_carried;
    }
}

void ShownText::add_runs(const ShownText& other, std::optional<PdfObjectId> other_page,
                         std::optional<PdfObjectId> page, work_ledger::WorkCounts* counts)
{
    runs_ = checked::saturating_add(runs_, other.runs_);
    run_bytes_ |= other.run_bytes_;
    unreplaced_.insert_all(other.unreplaced_, counts);
    for (const auto& [context, codes] : other.marked_codes()) {
        // Text recorded on page 12 0 under identifier 3 and repeated on page 15 0 is filed under
        // 15 0 and 3. Entries of other pages keep their page, as do all entries when append passes
        // no pages.
        const bool moves = page && other_page && context.first == *other_page;
        own_marked()[{moves ? *page : context.first, context.second}].insert_all(codes, counts);
    }
    run_shows_cid_zero_ = run_shows_cid_zero_ || other.run_shows_cid_zero_;
}

std::size_t ShownText::held_size() const
{
    // An estimate: each marked-content entry counts the same, however many codes it holds.
    constexpr std::size_t entry_bytes = 64;
    std::size_t size = sizeof(ShownText) + kept_.held_size();
    if (type0_) {
        size += sizeof(Type0Reading) + type0_->last_run.size();
    }
    size += marked_codes().size() * entry_bytes;
    return size;
}

// Drops what was drawn and leaves the runs, including last_run and its codes.
void ShownText::forget_drawn()
{
    drawn_bytes_count_ = 0;
    drawn_bytes_.reset();
    if (type0_) {
        Type0Reading& type0 = *type0_;
        type0.cids.clear();
        type0.cids_carried.clear();
        type0.drawn_codes = ShownCodeSet();
        type0.codes_carried.clear();
        // The flags return to what the constructor set, not simply to false, or an unavailable
        // decoder would be asked to read drawn text.
        const bool unavailable = decoder_->unavailable();
        type0.cids_failed = unavailable;
        type0.codes_failed = unavailable;
    }
    // The sets no longer hold what kept text had added to them, so kept_ must not go on taking
    // that text as read.
    kept_.forget_reads();
}

std::optional<std::set<std::uint16_t>> ShownText::drawn_cids() const
{
    if (!type0_ || type0_->cids_failed) {
        return std::nullopt;
    }
    // The last bytes decode as the end of the string.
    const auto last = decoder_->decode(type0_->cids_carried);
    if (!last) {
        return std::nullopt;
    }
    // The end is added to a copy, so asking changes nothing and more text can still be recorded.
    std::set<std::uint16_t> cids = type0_->cids;
    cids.insert(last->begin(), last->end());
    return cids;
}

// Gives only the codes formed by the leftover bytes, not all the drawn ones. An empty set means
// there is nothing to add; nullopt means the drawn text has no usable reading.
std::optional<ShownCodeSet> ShownText::drawn_codes_end() const
{
    if (!type0_ || type0_->codes_failed) {
        return std::nullopt;
    }
    const bool identity = decoder_->identity();
    // Two-byte codes need two bytes: a count of 0 or 1 has no code at all, while 3 passes and
    // gives an empty end.
    if (identity && drawn_bytes_count_ < 2) {
        return std::nullopt;
    }
    ShownCodeSet end;
    if (identity || type0_->codes_carried.empty()) {
        return end;  // a final odd byte is no two-byte code
    }
    const auto last = decoder_->codes(type0_->codes_carried);
    if (!last) {
        return std::nullopt;
    }
    for (const std::string_view code : *last) {
        end.insert(code);
    }
    return end;
}

}  // namespace tessik::content_support
