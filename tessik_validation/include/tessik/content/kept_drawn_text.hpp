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
#include <vector>

#include <tessik/object_id.hpp>
#include <tessik/work_ledger.hpp>

namespace tessik::content_support {

class ShownText;

// Where a Type 0 font's two readings of the drawn string stand between two drawn strings: the
// bytes whose codes the bytes after them may still change, and whether reading has failed.
struct DrawnCarry {
    bool cids_failed = false;
    std::string cids_carried;
    bool codes_failed = false;
    std::string codes_carried;
    bool operator==(const DrawnCarry&) const = default;
};

// Held by each ShownText: the drawn bytes it keeps, when it keeps them, and the kept texts it
// has read. The replay side decides what keeps and adds recordings through the static members.
class KeptDrawnText {
public:
    // Keeps `reading`'s drawn bytes in place of reading them (for a Type 0 font), so that what it
    // records can later be added to another reading exactly: for text recorded apart, as a
    // form's is. The kept text is read only by the reading that keeps nothing it ends up in, once
    // for all the recordings that hold it; here its byte values, CIDs and codes stay unread.
    static void keep_drawn_bytes(ShownText& reading);
    // An empty reading of `font`'s font, keeping drawn bytes when `keep_drawn` says so.
    static ShownText empty_reading(const ShownText& font, bool keep_drawn);
    // What `recorded` (which kept its drawn bytes) recorded, after what `into` did, exactly as
    // recording it there would have; its text shown on `recorded_page` counts as shown on `page`.
    // Answers how many bytes of kept text it read again from a carried state they had not been
    // read from before (the first reading of a kept text left out): what repeats still cost in
    // reading text, which the content walk counts as content executed again.
    static std::size_t add_recorded(ShownText& into, const ShownText& recorded,
                                    std::optional<PdfObjectId> recorded_page, std::optional<PdfObjectId> page,
                                    work_ledger::WorkCounts* counts = nullptr);

    bool keeps() const { return keeps_; }
    // Bytes drawn by the reading itself, kept.
    void keep(std::string_view bytes, work_ledger::WorkCounts* counts);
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
        struct Run {
            std::string bytes;                     // drawn by the reading itself
            std::shared_ptr<const Text> recorded;  // or, when set, kept by another
            std::size_t times = 1;
        };
        std::vector<Run> runs;
        std::size_t size = 0;  // bytes in all, repeats included; saturates
    };
    // Kept text read from a carried state. Read again from there it would add no CID, code or
    // byte value that its first reading did not add: the readings' sets only grow, and whatever
    // empties them forgets these too.
    struct Read {
        const Text* text;
        DrawnCarry in;
        bool operator==(const Read&) const = default;
    };
    struct ReadHash {
        std::size_t operator()(const Read& read) const;
    };
    struct ReadEnd {
        std::shared_ptr<const Text> text;  // holds the key's address
        DrawnCarry out;
    };

    // Another reading's kept text, after what `reading` drew, kept there too when it keeps;
    // answers the bytes read again.
    static std::size_t add(ShownText& reading, const std::shared_ptr<const Text>& text,
                           work_ledger::WorkCounts* counts);
    // Reads `text` `times` over into `reading`, as one string after what was drawn before: each
    // reading from a carried state met before is served from reads_, and once the carried states
    // go round, the rest of the times cost no step. Adds to `read_again` the bytes of kept text
    // read again (see add_recorded).
    static void read(ShownText& reading, const std::shared_ptr<const Text>& text, std::size_t times,
                     std::size_t& read_again, work_ledger::WorkCounts* counts);
    static void read_once(ShownText& reading, const std::shared_ptr<const Text>& text, std::size_t& read_again,
                          work_ledger::WorkCounts* counts);
    // The kept text, for adding to: this reading's own copy once another holds it.
    Text& own_text();

    // A Type 0 font's drawn bytes, kept only on request.
    bool keeps_ = false;
    std::shared_ptr<Text> text_;
    // Kept texts already read, by carried state: a page listed again, or a form painted again,
    // adds the same kept text, and with an odd number of bytes it starts on another carried byte
    // every other time. One entry for each distinct text and state, however often it comes.
    std::unordered_map<Read, ReadEnd, ReadHash> reads_;
    // Kept texts read at least once, from any carried state: reading one again from another
    // state is work a repeat still costs (see add_recorded).
    std::unordered_set<const Text*> texts_read_;
};

}  // namespace tessik::content_support
