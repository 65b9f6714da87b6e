/*
 * Stores drawn text as runs over one byte buffer, with other recordings nested inside by shared
 * pointer, and plays it back into a DrawnTextReading. Playing goes through read, which handles
 * repeats, and read_once, which walks the runs and calls read again for nested texts. The reads_
 * table maps a text and the carried state before it to the state after it, so a second playing
 * from the same state just moves the carry. Code that changes the text or the table reaches it
 * through own_text or own_reads.
 */
#include <tessik/content/kept_drawn_text.hpp>

#include <algorithm>

#include <tessik/checked_arithmetic.hpp>

namespace tessik::content_support {

namespace {

void count_kept(work_ledger::WorkCounts* counts, std::size_t bytes)
{
    if (counts != nullptr) {
        counts->drawn_bytes_kept += bytes;
    }
}

}  // namespace

// While keeping, the recording is nested by pointer and nothing is read, so the result is 0.
// Otherwise it is read at once, and the result is the number of bytes that had been read before
// under another carried state.
std::size_t KeptDrawnText::add_recorded(const KeptDrawnText& recorded, DrawnTextReading& reading,
                                        work_ledger::WorkCounts* counts)
{
    if (!recorded.text_) {
        return 0;
    }
    const std::shared_ptr<const Text>& text = recorded.text_;
    if (keeps_) {
        Text& own = own_text();
        // Only back-to-back repeats merge: adding A three times leaves one run with count 3, while
        // A, B, A leaves three runs.
        if (!own.runs.empty() && own.runs.back().recorded != 0 && own.recorded[own.runs.back().recorded - 1] == text) {
            own.runs.back().count = checked::saturating_add(own.runs.back().count, std::size_t{1});
        } else {
            own.recorded.push_back(text);
            // The index is taken after the push and so starts at 1, which leaves 0 free to mark a
            // run of the text's own bytes.
            own.runs.push_back(Text::Run{own.recorded.size(), 1});
            count_kept(counts, 1);
        }
        // The size grows by the whole nested text on each repeat, although a repeat stores nothing
        // new. It saturates because nested repeats multiply quickly.
        own.size = checked::saturating_add(own.size, text->size);
        return 0;
    }
    std::size_t read_again = 0;
    read(reading, text, 1, read_again, counts);
    return read_again;
}

void KeptDrawnText::keep(std::string_view bytes, work_ledger::WorkCounts* counts)
{
    // One run per string: codes never run on from one string into the next.
    Text& kept = own_text();
    // For a run of own bytes the count is a byte length. Runs carry no offset, so they must stay
    // in the same order as the bytes appended here.
    kept.runs.push_back(Text::Run{0, bytes.size()});
    kept.bytes.append(bytes);
    kept.size = checked::saturating_add(kept.size, bytes.size());
    count_kept(counts, bytes.size());
}

void KeptDrawnText::settle()
{
    // Shrinking may move the buffers, so a text that has another holder is left as it is.
    if (text_ && text_.use_count() == 1) {
        text_->runs.shrink_to_fit();
        text_->recorded.shrink_to_fit();
        text_->bytes.shrink_to_fit();
    }
}

void KeptDrawnText::forget_reads()
{
    reads_.reset();
}

void KeptDrawnText::take_reads_of(const KeptDrawnText& other)
{
    reads_ = other.reads_;
}

std::size_t KeptDrawnText::held_size() const
{
    // Kept texts of other readings are held by those readings' records, which count them.
    constexpr std::size_t entry_bytes = 64;
    // An estimate: each end counts as two entries and each text as one, so 3 ends and 2 texts give
    // (6 + 2) * 64 = 512 bytes.
    std::size_t size = reads_ ? (2 * reads_->ends.size() + reads_->texts.size()) * entry_bytes : 0;
    if (text_) {
        size += text_->runs.size() * sizeof(Text::Run) + text_->recorded.size() * sizeof(text_->recorded[0]) +
                text_->bytes.size();
    }
    return size;
}

KeptDrawnText::Text& KeptDrawnText::own_text()
{
    // Another reading's kept text may hold this one, or a reading may know it by its address.
    return owned(text_);
}

KeptDrawnText::Reads& KeptDrawnText::own_reads()
{
    return owned(reads_);
}

const DrawnCarry KeptDrawnText::HeldCarry::nothing_carried{};

std::size_t KeptDrawnText::ReadHash::operator()(const ReadSought& read) const
{
    const std::hash<std::string_view> text_hash;
    std::size_t hash = std::hash<const Text*>()(read.text);
    hash = hash * 31 + text_hash(read.in.cids_carried);
    hash = hash * 31 + text_hash(read.in.codes_carried);
    // Multiplying by 4 clears the two low bits for the failure flags.
    return hash * 4 + (read.in.cids_failed ? 2 : 0) + (read.in.codes_failed ? 1 : 0);
}

void KeptDrawnText::read(DrawnTextReading& reading, const std::shared_ptr<const Text>& text, std::size_t times,
                         std::size_t& read_again, work_ledger::WorkCounts* counts)
{
    if (times == 1) {
        read_once(reading, text, read_again, counts);
        return;
    }
    // The carried state before each reading: each follows from the one before and the text alone.
    std::vector<DrawnCarry> passed;
    for (std::size_t time = 0; time < times; ++time) {
        DrawnCarry in = reading.drawn_carry();
        if (const auto met = std::ranges::find(passed, in); met != passed.end()) {
            // The states go round from the one met: the readings left end where the round does.
            const auto first = static_cast<std::size_t>(met - passed.begin());
            const std::size_t round = passed.size() - first;
            // With 10 times and states s0, s1, s2, then s1 again, first is 1 and round is 2. The
            // state after ten readings is passed[1 + 9 % 2], which is s2.
            reading.move_drawn_carry(passed[first + (times - first) % round]);
            return;
        }
        passed.push_back(std::move(in));
        read_once(reading, text, read_again, counts);
    }
}

void KeptDrawnText::read_once(DrawnTextReading& reading, const std::shared_ptr<const Text>& text,
                              std::size_t& read_again, work_ledger::WorkCounts* counts)
{
    DrawnCarry in = reading.drawn_carry();
    if (reads_) {
        // On a hit the bytes are not marked again, since the earlier read from this state already
        // did so.
        if (const auto found = reads_->ends.find(ReadSought{text.get(), in}); found != reads_->ends.end()) {
            reading.move_drawn_carry(*found->second.out);
            return;
        }
    }
    // The insert fails when this text was read before from a different state; its own bytes then
    // count as read again. Nested texts make this check for themselves.
    const bool read_before = !own_reads().texts.insert(text.get()).second;
    // Kept texts nest as recordings do, so this recursion stops at the content nesting ceiling.
    std::string_view own_bytes = text->bytes;
    for (const Text::Run& run : text->runs) {
        if (run.recorded != 0) {
            read(reading, text->recorded[run.recorded - 1], run.count, read_again, counts);
            continue;
        }
        const std::string_view bytes = own_bytes.substr(0, run.count);
        own_bytes.remove_prefix(run.count);
        read_again = checked::saturating_add(read_again, read_before ? bytes.size() : 0);
        reading.mark_drawn(bytes, counts);
    }
    // The key has just the text's address, so the end is given the shared pointer too: a freed
    // text's address could otherwise be reused and match this entry.
    own_reads().ends.emplace(Read{text.get(), HeldCarry(std::move(in))}, ReadEnd{text, HeldCarry(reading.drawn_carry())});
}

}  // namespace tessik::content_support
