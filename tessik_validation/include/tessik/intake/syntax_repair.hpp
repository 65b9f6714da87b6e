#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/pdf/document.hpp>
#include <tessik/pdf/spare_buffers.hpp>

// Byte repairs that let the object-model reader load commonly damaged files: junk before the
// header, a broken header line, cross-reference offsets that miss their objects, malformed
// cross-reference lines and stray characters in hexadecimal strings. They work on a copy that
// serves only to obtain an object model; the syntax checks always judge the input as it came.
//
// Every step reads the bytes as they stand, reports whether it changed anything and never fails:
// a step that cannot apply leaves the bytes alone. Bytes inside literal strings and stream data
// are never touched.
namespace tessik::syntax {

// The bytes under repair: the input itself until a step first changes a byte, then a copy that
// this and the later steps change. Reading never copies, so a sound file costs no copy.
class RepairBuffer {
public:
    explicit RepairBuffer(std::string_view input) : input_(input) {}

    // The bytes as they stand. A view taken before a write that changes the length is invalid
    // after it; one taken before the first write still shows the input.
    std::string_view view() const { return copy_ ? std::string_view(*copy_) : input_; }
    bool changed() const { return copy_.has_value(); }
    // The copy, or nothing when no step changed anything.
    std::optional<std::string> take() && { return std::move(copy_); }

    void set(std::size_t position, char byte) { edit()[position] = byte; }
    void fill(std::size_t from, std::size_t to, char byte) { edit().replace(from, to - from, to - from, byte); }
    void replace(std::size_t position, std::size_t length, std::string_view text)
    {
        edit().replace(position, length, text);
    }
    void erase_front(std::size_t length) { edit().erase(0, length); }
    void assign(std::string bytes) { copy_ = std::move(bytes); }
    // Writes the text over as many bytes; false, and no copy, when they already hold it.
    bool overwrite(std::size_t position, std::string_view text)
    {
        if (view().substr(position, text.size()) == text) {
            return false;
        }
        replace(position, text.size(), text);
        return true;
    }

private:
    std::string& edit()
    {
        if (!copy_) {
            // A spare of the thread when it has one, whose pages are mapped already: an input of
            // megabytes is copied for each file embedded in turn.
            copy_.emplace(pdf::spare_buffers::take<std::string>(input_.size()));
            copy_->assign(input_);
        }
        return *copy_;
    }

    std::string_view input_;
    std::optional<std::string> copy_;
};

// The repaired copy, or nothing when no step changed anything. The input is never changed, and
// copied only when a step applies. With `placed`, the entries repair_xref_offsets pointed
// elsewhere are appended to it, as the copy lists them.
std::optional<std::string> repair_for_loading(std::string_view input, std::vector<pdf::XrefEntry>* placed = nullptr);

// The repair that loads of an input use: the repaired copy, null when no step changed anything,
// shared by every load of it, and the entries repair_xref_offsets pointed elsewhere, by number.
struct LoadingRepair {
    std::shared_ptr<const std::string> copy;
    std::vector<pdf::XrefEntry> placed;
};

// The repair of `input` for loading: made once for every load of the bytes a SharedRepairs scope of
// this thread holds, made afresh for any other input.
LoadingRepair loading_repair(std::string_view input);

// While it lives, the repair of these bytes is made once for all their loads on this thread: an
// embedded file is loaded once per profile it is checked under, and its repair, a function of its
// bytes alone, serves them all. The scope holds the bytes, so that no other buffer can take their
// place while it remembers their repair; scopes nest, the inner one serving its own bytes.
class SharedRepairs {
public:
    explicit SharedRepairs(std::shared_ptr<const std::string> input);
    ~SharedRepairs();
    SharedRepairs(const SharedRepairs&) = delete;
    SharedRepairs& operator=(const SharedRepairs&) = delete;

private:
    friend LoadingRepair loading_repair(std::string_view input);

    std::shared_ptr<const std::string> input_;
    std::optional<LoadingRepair> repair_;
    SharedRepairs* outer_;
};

// True when the first "%PDF-" is preceded by other bytes.
bool header_is_offset(std::string_view input);

// The steps, in the order repair_for_loading applies them.

// Drops the bytes before "%PDF-", turns a letter major version into 1 ("%PDF-A.4" reads as
// 1.4) and ends a header line padded with spaces or tabs right after the version.
bool repair_header_syntax(RepairBuffer& data);
// Lowers classic cross-reference offsets and the startxref number by the junk length that
// repair_header_syntax removed.
bool repair_offsets_for_header(RepairBuffer& data, std::size_t header_offset);
// Points a startxref number that lands on the white-space before "xref" at the keyword itself,
// when the corrected number has as many digits.
bool repair_startxref_whitespace(RepairBuffer& data);
// Gives entries of the last cross-reference table that end in a single CR or LF the 20-byte
// form by inserting a space before the end of line.
bool repair_xref_entry_eols(RepairBuffer& data);
// Along the chain of classic cross-reference tables: leading white-space before numbers and
// separators other than one space in subsection headers become zeros and a space.
bool repair_xref_syntax(RepairBuffer& data);
// Points in-use cross-reference entries whose offset holds no definition of their number (the
// table is wrong there) at the newest header of their number and generation found in the data,
// unless a table lists that header already (an earlier revision's copy, which never stands in
// for a newer one). An entry that points at a definition of its number, however broken, keeps
// it. With `placed`, the entries it changed are appended to it, as they now read.
bool repair_xref_offsets(RepairBuffer& data, std::vector<pdf::XrefEntry>* placed = nullptr);
// Replaces characters inside hexadecimal strings that are neither white-space nor hexadecimal
// digits with the digit 0.
bool repair_hex_strings(RepairBuffer& data);

}  // namespace tessik::syntax
