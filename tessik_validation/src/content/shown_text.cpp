#include <tessik/content/shown_text.hpp>

#include <algorithm>
#include <atomic>

#include <tessik/checked_arithmetic.hpp>

namespace tessik::content_support {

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

// What `shared` points to, for changing: made when there is none, and copied once others hold
// it, so that they never see it change.
template <typename Held>
Held& owned(std::shared_ptr<Held>& shared)
{
    if (!shared) {
        shared = std::make_shared<Held>();
    } else if (shared.use_count() > 1) {
        shared = std::make_shared<Held>(*shared);
    }
    return *shared;
}

// Names code sets by their codes: unique in the process, however many threads validate.
std::uint64_t new_code_set_stamp()
{
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Longer codes that a set merges as a part of its own, shared, in place of going through them: a
// smaller set costs fewer steps to merge than a part costs to hold and visit.
constexpr std::size_t smallest_part = 64;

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
    if (wide_ && !wide_->keys.empty() && wide_->keys.back() == key) {
        return;
    }
    WideCodes& wide = own_wide();
    stamp_ = 0;
    wide.keys.push_back(key);
    if (wide.keys.size() >= 2 * wide.settled + 16) {
        std::ranges::sort(wide.keys);
        const auto repeats = std::ranges::unique(wide.keys);
        wide.keys.erase(repeats.begin(), repeats.end());
        wide.settled = wide.keys.size();
    }
}

ShownCodeSet::WideCodes& ShownCodeSet::own_wide()
{
    return owned(wide_);
}

void ShownCodeSet::insert_bytes(std::string_view bytes)
{
    for (const char byte : bytes) {
        single_.set(static_cast<unsigned char>(byte));
    }
}

void ShownCodeSet::insert_all(const ShownCodeSet& other, work_ledger::WorkCounts* counts)
{
    single_ |= other.single_;
    insert_parts(other);
    if (other.wide_count() == 0 || other.wide_ == wide_) {
        return;
    }
    if (other.stamp_ != 0 && (other.stamp_ == stamp_ || merged_.contains(other.stamp_))) {
        return;
    }
    if (other.wide_count() >= smallest_part) {
        insert_part(other.wide_);
        return;
    }
    if (wide_count() == 0) {
        // Shared, not copied: whichever set adds a code first takes a copy of its own.
        wide_ = other.wide_;
        stamp_ = other.stamp_ != 0 ? other.stamp_ : new_code_set_stamp();
        return;
    }
    const std::uint64_t held = stamp_;
    for (const std::uint64_t key : other.wide_->keys) {
        insert_key(key);
    }
    count(counts, &work_ledger::WorkCounts::shown_codes_merged, other.wide_->keys.size());
    for (const std::uint64_t subset : {held, other.stamp_}) {
        if (subset != 0) {
            merged_.insert(subset);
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
    if (parts_ && parts_->held.contains(part.get())) {
        return;
    }
    Parts& parts = owned(parts_);
    parts.list.push_back(part);
    parts.held.insert(part.get());
}

ShownText::ShownText(std::shared_ptr<const ShownCodeDecoder> decoder) : decoder_(std::move(decoder))
{
    if (decoder_->unavailable()) {
        cids_failed_ = true;
        codes_failed_ = true;
    }
}

void ShownText::record(std::string_view bytes, bool drawn, const ShownTextContext& context,
                       work_ledger::WorkCounts* counts)
{
    if (drawn) {
        record_drawn(bytes, counts);
    }
    record_run(bytes, context, counts);
}

void ShownText::record_drawn(std::string_view bytes, work_ledger::WorkCounts* counts)
{
    drawn_bytes_count_ = checked::saturating_add(drawn_bytes_count_, bytes.size());
    if (kept_.keeps() && decoder_) {
        // Read where it is added: a reading of its own here would be paid again by every
        // recording that adds it.
        kept_.keep(bytes, counts);
        return;
    }
    mark_drawn(bytes, counts);
}

void ShownText::mark_drawn(std::string_view bytes, work_ledger::WorkCounts* counts)
{
    count(counts, &work_ledger::WorkCounts::drawn_bytes_marked, bytes.size());
    for (const char byte : bytes) {
        drawn_bytes_.set(static_cast<unsigned char>(byte));
    }
    if (decoder_) {
        decode_drawn_cids(bytes);
        cut_drawn_codes(bytes);
        end_drawn_string(bytes.size());
    }
}

void ShownText::end_drawn_string(std::size_t string_size)
{
    if (!cids_failed_ && !cids_carried_.empty()) {
        const auto last = decoder_->decode(cids_carried_);
        cids_failed_ = !last;
        if (last) {
            cids_.insert(last->begin(), last->end());
        }
    }
    cids_carried_.clear();
    if (!codes_failed_ && !codes_carried_.empty() && decoder_->identity()) {
        // A final odd byte of two-byte codes is no code; a string of one byte has none at all.
        codes_failed_ = string_size < 2;
    } else if (!codes_failed_ && !codes_carried_.empty()) {
        const auto last = decoder_->codes(codes_carried_);
        codes_failed_ = !last;
        if (last) {
            for (const std::string_view code : *last) {
                drawn_codes_.insert(code);
            }
        }
    }
    codes_carried_.clear();
}

// This reading as kept text is read into.
class ShownText::KeptReading final : public DrawnTextReading {
public:
    explicit KeptReading(ShownText& text) : text_(text) {}
    DrawnCarry drawn_carry() const override { return text_.drawn_carry(); }
    void move_drawn_carry(DrawnCarry carry) override { text_.move_drawn_carry(std::move(carry)); }
    void mark_drawn(std::string_view bytes, work_ledger::WorkCounts* counts) override
    {
        text_.mark_drawn(bytes, counts);
    }

private:
    ShownText& text_;
};

ShownText ShownText::empty_reading(bool keep_drawn) const
{
    ShownText reading = decoder_ ? ShownText(decoder_) : ShownText();
    reading.kept_.set_keeps(keep_drawn);
    return reading;
}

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
    return DrawnCarry{cids_failed_, cids_carried_, codes_failed_, codes_carried_};
}

void ShownText::move_drawn_carry(DrawnCarry carry)
{
    cids_failed_ = carry.cids_failed;
    cids_carried_ = std::move(carry.cids_carried);
    codes_failed_ = carry.codes_failed;
    codes_carried_ = std::move(carry.codes_carried);
}

void ShownText::decode_drawn_cids(std::string_view bytes)
{
    if (cids_failed_) {
        return;
    }
    cids_failed_ = !read_on(cids_carried_, bytes, *decoder_, [&](std::string_view rest) -> std::size_t {
        const auto code = decoder_->read_code(rest);
        if (!code) {
            return 0;
        }
        cids_.insert(code->second);
        return code->first;
    });
}

void ShownText::cut_drawn_codes(std::string_view bytes)
{
    if (codes_failed_) {
        return;
    }
    codes_failed_ = !read_on(codes_carried_, bytes, *decoder_, [&](std::string_view rest) {
        const std::size_t length = decoder_->code_length(rest);
        if (length != 0) {
            drawn_codes_.insert(rest.substr(0, length));
        }
        return length;
    });
}

void ShownText::record_run(std::string_view bytes, const ShownTextContext& context, work_ledger::WorkCounts* counts)
{
    runs_ = checked::saturating_add(runs_, std::size_t{1});
    for (const char byte : bytes) {
        run_bytes_.set(static_cast<unsigned char>(byte));
    }
    if (decoder_ && bytes != last_run_) {
        read_run_alone(bytes);
    }
    if (context.actual_text_present) {
        return;
    }
    ShownCodeSet& codes = context.page_object_id && context.marked_content_id
                              ? marked_[{*context.page_object_id, *context.marked_content_id}]
                              : unreplaced_;
    if (decoder_) {
        codes.insert_all(last_run_codes_, counts);
    } else {
        codes.insert_bytes(bytes);
    }
}

void ShownText::read_run_alone(std::string_view bytes)
{
    last_run_.assign(bytes);
    const auto cids = decoder_->decode(bytes);
    run_shows_cid_zero_ = run_shows_cid_zero_ || (cids && std::ranges::find(*cids, std::uint16_t{0}) != cids->end());
    last_run_codes_ = ShownCodeSet();
    if (const auto cut = decoder_->codes(bytes)) {
        for (const std::string_view code : *cut) {
            last_run_codes_.insert(code);
        }
    }
}

void ShownText::append(const ShownText& other, work_ledger::WorkCounts* counts)
{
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
        cids_failed_ = other.cids_failed_;
        cids_carried_ = other.cids_carried_;
        cids_ = other.cids_;
        codes_failed_ = other.codes_failed_;
        codes_carried_ = other.codes_carried_;
        drawn_codes_ = other.drawn_codes_;
        // The byte values and sets are the other's now, which none of this one's reads hold.
        kept_.take_reads_of(other.kept_);
        return;
    }
    drawn_bytes_count_ = checked::saturating_add(drawn_bytes_count_, other.drawn_bytes_count_);
    drawn_bytes_ |= other.drawn_bytes_;
    cids_failed_ = cids_failed_ || other.cids_failed_;
    cids_.insert(other.cids_.begin(), other.cids_.end());
    cids_carried_ = other.cids_carried_;
    codes_failed_ = codes_failed_ || other.codes_failed_;
    drawn_codes_.insert_all(other.drawn_codes_, counts);
    codes_carried_ = other.codes_carried_;
}

void ShownText::add_runs(const ShownText& other, std::optional<PdfObjectId> other_page,
                         std::optional<PdfObjectId> page, work_ledger::WorkCounts* counts)
{
    runs_ = checked::saturating_add(runs_, other.runs_);
    run_bytes_ |= other.run_bytes_;
    unreplaced_.insert_all(other.unreplaced_, counts);
    for (const auto& [context, codes] : other.marked_) {
        const bool moves = page && other_page && context.first == *other_page;
        marked_[{moves ? *page : context.first, context.second}].insert_all(codes, counts);
    }
    run_shows_cid_zero_ = run_shows_cid_zero_ || other.run_shows_cid_zero_;
}

std::size_t ShownText::held_size() const
{
    constexpr std::size_t entry_bytes = 64;
    std::size_t size = sizeof(ShownText) + last_run_.size() + kept_.held_size();
    size += marked_.size() * entry_bytes;
    return size;
}

void ShownText::forget_drawn()
{
    drawn_bytes_count_ = 0;
    drawn_bytes_.reset();
    cids_.clear();
    cids_carried_.clear();
    drawn_codes_ = ShownCodeSet();
    codes_carried_.clear();
    const bool unavailable = decoder_ && decoder_->unavailable();
    cids_failed_ = unavailable;
    codes_failed_ = unavailable;
    kept_.forget_reads();
}

std::optional<std::set<std::uint16_t>> ShownText::drawn_cids() const
{
    if (!decoder_ || cids_failed_) {
        return std::nullopt;
    }
    // The last bytes decode as the end of the string.
    const auto last = decoder_->decode(cids_carried_);
    if (!last) {
        return std::nullopt;
    }
    std::set<std::uint16_t> cids = cids_;
    cids.insert(last->begin(), last->end());
    return cids;
}

std::optional<ShownCodeSet> ShownText::drawn_codes_end() const
{
    if (!decoder_ || codes_failed_) {
        return std::nullopt;
    }
    const bool identity = decoder_->identity();
    if (identity && drawn_bytes_count_ < 2) {
        return std::nullopt;
    }
    ShownCodeSet end;
    if (identity || codes_carried_.empty()) {
        return end;  // a final odd byte is no two-byte code
    }
    const auto last = decoder_->codes(codes_carried_);
    if (!last) {
        return std::nullopt;
    }
    for (const std::string_view code : *last) {
        end.insert(code);
    }
    return end;
}

}  // namespace tessik::content_support
