#pragma once

// A Type 0 font's drawn text as a recording keeps it: the bytes themselves, in place of what
// reading them gives, so that adding the recording to the execution it repeats in reads them
// on from where that execution's text stands, exactly as running the procedure there would
// have. A form's text painted thousands of times is kept once and held by reference by every
// recording that paints it, and read from each carried state once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tessik/object_id.hpp>
#include <tessik/work_ledger.hpp>

namespace tessik::content_support {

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

// Where a Type 0 font's two readings of the drawn string stand between two drawn strings: the
// bytes whose codes the bytes after them may still change, and whether reading has failed.
struct DrawnCarry {
    bool cids_failed = false;
    std::string cids_carried;
    bool codes_failed = false;
    std::string codes_carried;
    bool operator==(const DrawnCarry&) const = default;
};

// The reading that kept text is read into: where its drawn string stands between two drawn
// strings, and the bytes it reads (ShownText reads kept text through one).
class DrawnTextReading {
public:
    virtual DrawnCarry drawn_carry() const = 0;
    virtual void move_drawn_carry(DrawnCarry carry) = 0;
    // Marks the bytes as drawn; counts nothing.
    virtual void mark_drawn(std::string_view bytes, work_ledger::WorkCounts* counts) = 0;

protected:
    ~DrawnTextReading() = default;
};

// Held by each reading of a font's shown text: the drawn bytes it keeps, when it keeps them, and
// the kept texts it has read. It knows the reading only as a DrawnTextReading.
class KeptDrawnText {
public:
    bool keeps() const { return keeps_; }
    // Keeps the reading's drawn bytes in place of reading them.
    void set_keeps(bool keeps) { keeps_ = keeps; }
    // Bytes of drawn text kept in all, repeats included; saturates.
    std::size_t kept_size() const { return text_ ? text_->size : 0; }
    // The text `recorded` kept, after this one's: kept here too when this one keeps, else read
    // into `reading` from where its drawn string stands. Answers how many bytes of kept text it
    // read again from a carried state they had not been read from before (the first reading of
    // a kept text left out).
    std::size_t add_recorded(const KeptDrawnText& recorded, DrawnTextReading& reading,
                             work_ledger::WorkCounts* counts);
    // Bytes drawn by the reading itself, kept.
    void keep(std::string_view bytes, work_ledger::WorkCounts* counts);
    // Gives back the room kept for bytes still to come: the reading keeps no more.
    void settle();
    // Forgets the kept texts read: the readings they were read into are emptied.
    void forget_reads();
    // The kept texts read by `other`, whose readings the holder has just taken.
    void take_reads_of(const KeptDrawnText& other);
    // Bytes held, roughly; kept texts of other readings are counted by the records holding them.
    std::size_t held_size() const;

private:
    // The drawn bytes a reading keeps: runs of bytes it drew itself and of text kept by readings
    // recorded apart (a form painted again and again in a row is one run), each with the times it
    // came in a row. Never changed once another reading holds it, so it is known by its address.
    struct Text {
        // Most runs are a string the reading drew itself, and a recording keeps the runs of each
        // font it showed text with: a run names its text by number, not by a shared pointer.
        struct Run {
            std::size_t recorded = 0;  // kept by another reading: `recorded[recorded - 1]`, when not 0
            std::size_t count = 0;     // the times that text came in a row; else so many bytes of `bytes`
        };
        std::vector<Run> runs;
        std::vector<std::shared_ptr<const Text>> recorded;
        // The bytes of the runs drawn by the reading itself, one after another in the order of
        // the runs: one buffer, not a string for each run.
        std::string bytes;
        std::size_t size = 0;  // bytes in all, repeats included; saturates
    };
    // A carried state as the reads hold it: none for the one most drawn strings leave, where
    // nothing is carried and neither reading failed. A reading holds a read for each page listed
    // again and each form painted from another state.
    class HeldCarry {
    public:
        explicit HeldCarry(DrawnCarry carry)
            : carry_(carry == DrawnCarry{} ? nullptr : std::make_shared<const DrawnCarry>(std::move(carry)))
        {
        }
        const DrawnCarry& operator*() const { return carry_ ? *carry_ : nothing_carried; }

    private:
        static const DrawnCarry nothing_carried;
        std::shared_ptr<const DrawnCarry> carry_;  // shared by copies of the reads
    };
    // Kept text read from a carried state. Read again from there it would add no CID, code or
    // byte value that its first reading did not add: the readings' sets only grow, and whatever
    // empties them forgets these too.
    struct Read {
        const Text* text;
        HeldCarry in;
    };
    // A read looked for, its state not held.
    struct ReadSought {
        const Text* text;
        const DrawnCarry& in;
    };
    struct ReadHash {
        using is_transparent = void;
        std::size_t operator()(const Read& read) const { return (*this)(ReadSought{read.text, *read.in}); }
        std::size_t operator()(const ReadSought& read) const;
    };
    struct SameRead {
        using is_transparent = void;
        template <typename Left, typename Right>
        bool operator()(const Left& left, const Right& right) const
        {
            return left.text == right.text && carried(left) == carried(right);
        }
        static const DrawnCarry& carried(const Read& read) { return *read.in; }
        static const DrawnCarry& carried(const ReadSought& read) { return read.in; }
    };
    struct ReadEnd {
        std::shared_ptr<const Text> text;  // holds the key's address
        HeldCarry out;
    };

    // Reads `text` `times` over into `reading`, as one string after what was drawn before: each
    // reading from a carried state met before is served from reads_, and once the carried states
    // go round, the rest of the times cost no step. Adds to `read_again` the bytes of kept text
    // read again (see add_recorded).
    void read(DrawnTextReading& reading, const std::shared_ptr<const Text>& text, std::size_t times,
              std::size_t& read_again, work_ledger::WorkCounts* counts);
    void read_once(DrawnTextReading& reading, const std::shared_ptr<const Text>& text, std::size_t& read_again,
                   work_ledger::WorkCounts* counts);
    // The kept text, for adding to: this reading's own copy once another holds it.
    Text& own_text();

    // A Type 0 font's drawn bytes, kept only on request.
    bool keeps_ = false;
    std::shared_ptr<Text> text_;
    struct Reads {
        // Kept texts already read, by carried state: a page listed again, or a form painted
        // again, adds the same kept text, and with an odd number of bytes it starts on another
        // carried byte every other time. One entry for each distinct text and state, however
        // often it comes.
        std::unordered_map<Read, ReadEnd, ReadHash, SameRead> ends;
        // Kept texts read at least once, from any carried state: reading one again from another
        // state is work a repeat still costs (see add_recorded).
        std::unordered_set<const Text*> texts;
    };
    // The reads for adding to: this reading's own copy once another holds them.
    Reads& own_reads();

    // None until a kept text is read: a reading that keeps its text (a recording's) reads none.
    // Shared by copies until one of them reads more.
    std::shared_ptr<Reads> reads_;
};

}  // namespace tessik::content_support
