#include "shared_reference_mutation.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace tessik::fuzz {

namespace shared_reference {
namespace {

bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool is_delimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

bool is_regular(char c) { return !is_white(c) && !is_delimiter(c); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_white(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_white(text[at])) ++at;
    return at;
}

// Whether `word` stands at `at` as a whole token: no regular character follows it (the caller
// checks what comes before where that matters).
bool token_at(std::string_view text, std::size_t at, std::string_view word)
{
    if (at > text.size() || text.substr(at, word.size()) != word) return false;
    const std::size_t after = at + word.size();
    return after >= text.size() || !is_regular(text[after]);
}

// The next place at or after `from` where the keyword `word` stands as a whole token (a name key
// such as "/Kids" or an operator such as "Do") and ends by `until`, or npos.
std::size_t find_token(std::string_view text, std::string_view word, std::size_t from, std::size_t until)
{
    const std::string_view window = text.substr(0, std::min(until, text.size()));
    while (from < window.size()) {
        const std::size_t at = window.find(word, from);
        if (at == std::string_view::npos) return std::string_view::npos;
        const bool starts_token = word.front() == '/' || at == 0 || !is_regular(text[at - 1]);
        if (starts_token && token_at(text, at, word)) return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

struct Number {
    std::uint64_t value = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// An unsigned integer of at most ten digits at `at`.
std::optional<Number> number_at(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && end - at < 10 && is_digit(text[end])) ++end;
    if (end == at || (end < text.size() && is_regular(text[end]))) return std::nullopt;
    Number number{.value = 0, .begin = at, .end = end};
    std::from_chars(text.data() + at, text.data() + end, number.value);
    return number;
}

struct Reference {
    std::uint64_t number = 0;
    std::uint64_t generation = 0;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::string text() const { return std::to_string(number) + ' ' + std::to_string(generation) + " R"; }
};

// "N G R" at `at` (white space before it skipped).
std::optional<Reference> reference_at(std::string_view text, std::size_t at)
{
    const auto number = number_at(text, skip_white(text, at));
    if (!number || number->end >= text.size() || !is_white(text[number->end])) return std::nullopt;
    const auto generation = number_at(text, skip_white(text, number->end));
    if (!generation || generation->end >= text.size() || !is_white(text[generation->end])) return std::nullopt;
    const std::size_t keyword = skip_white(text, generation->end);
    if (!token_at(text, keyword, "R")) return std::nullopt;
    return Reference{
        .number = number->value, .generation = generation->value, .begin = number->begin, .end = keyword + 1};
}

// The value of the dictionary entry whose key stands at `key`: where it starts after white space.
std::size_t value_after(std::string_view text, std::size_t key, std::string_view name)
{
    return skip_white(text, key + name.size());
}

// One indirect object as the bytes show it: "N G obj", the dictionary (or other value), and the
// stream data when a stream keyword follows the dictionary.
struct ObjectSpan {
    Reference id;
    std::size_t header = 0;      // where "N" starts
    std::size_t body = 0;        // just after "obj"
    std::size_t value_end = 0;   // the stream keyword, or the end
    std::size_t end = 0;         // endobj, or the next object's header, or the end of the input
    std::optional<std::size_t> data_begin;
    std::size_t data_end = 0;
};

// The header "N G obj" ending with the keyword at `keyword`, read backwards.
std::optional<ObjectSpan> object_header_before(std::string_view text, std::size_t keyword)
{
    std::size_t at = keyword;
    std::array<std::uint64_t, 2> numbers{};  // the generation, then the object number
    for (std::uint64_t& number : numbers) {
        const std::size_t white_end = at;
        while (at > 0 && white_end - at < 64 && is_white(text[at - 1])) --at;
        const std::size_t digits_end = at;
        while (at > 0 && digits_end - at < 10 && is_digit(text[at - 1])) --at;
        if (digits_end == white_end || at == digits_end) return std::nullopt;
        std::from_chars(text.data() + at, text.data() + digits_end, number);
    }
    if (at > 0 && is_regular(text[at - 1])) return std::nullopt;
    ObjectSpan span;
    span.id = Reference{.number = numbers[1], .generation = numbers[0], .begin = at, .end = keyword + 3};
    span.header = at;
    span.body = keyword + 3;
    return span;
}

// Where the stream data of an object starts and ends, when its value is followed by "stream".
void find_stream(std::string_view text, ObjectSpan& span)
{
    span.value_end = span.end;
    const std::size_t keyword = find_token(text, "stream", span.body, span.end);
    if (keyword == std::string_view::npos) return;
    span.value_end = keyword;
    std::size_t data = keyword + 6;
    if (data < text.size() && text[data] == '\r') ++data;
    if (data < text.size() && text[data] == '\n') ++data;
    span.data_begin = std::min(data, span.end);
    const std::size_t stop = text.substr(0, span.end).find("endstream", *span.data_begin);
    span.data_end = stop == std::string_view::npos ? span.end : stop;
    if (span.data_end > *span.data_begin && text[span.data_end - 1] == '\n') --span.data_end;
    if (span.data_end > *span.data_begin && text[span.data_end - 1] == '\r') --span.data_end;
}

// Every object header in the input, in order, with at most `limit` objects.
std::vector<ObjectSpan> find_objects(std::string_view text, std::size_t limit = 100000)
{
    std::vector<ObjectSpan> objects;
    for (std::size_t from = 0; objects.size() < limit;) {
        const std::size_t keyword = text.find("obj", from);
        if (keyword == std::string_view::npos) break;
        from = keyword + 3;
        if (!token_at(text, keyword, "obj")) continue;
        if (auto span = object_header_before(text, keyword)) objects.push_back(*span);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ObjectSpan& span = objects[i];
        const std::size_t next = i + 1 < objects.size() ? objects[i + 1].header : text.size();
        const std::size_t endobj = text.substr(0, next).find("endobj", span.body);
        span.end = endobj == std::string_view::npos ? next : endobj;
        find_stream(text, span);
    }
    return objects;
}

// The dictionary (or other value) of an object.
std::string_view value_of(std::string_view text, const ObjectSpan& span)
{
    return text.substr(span.body, span.value_end - span.body);
}

// Whether the dictionary holds `key` with the name or number `value` (as the bytes write it).
bool has_entry(std::string_view dictionary, std::string_view key, std::string_view value)
{
    for (std::size_t at = find_token(dictionary, key, 0, dictionary.size()); at != std::string_view::npos;
         at = find_token(dictionary, key, at + 1, dictionary.size())) {
        if (token_at(dictionary, value_after(dictionary, at, key), value)) return true;
    }
    return false;
}

bool has_key(std::string_view dictionary, std::string_view key)
{
    return find_token(dictionary, key, 0, dictionary.size()) != std::string_view::npos;
}

bool is_form(std::string_view dictionary) { return has_entry(dictionary, "/Subtype", "/Form"); }

bool is_tiling_pattern(std::string_view dictionary) { return has_key(dictionary, "/PatternType"); }

// A replacement of `erase` bytes at `at` by `insert`, on the input as it came.
struct Edit {
    std::size_t at = 0;
    std::size_t erase = 0;
    std::string insert;
};

// Every place where `key` is followed by `opening` ("[" or "<<"): the position just after it.
std::vector<std::size_t> sites(std::string_view text, std::string_view key, std::string_view opening)
{
    std::vector<std::size_t> found;
    for (std::size_t at = find_token(text, key, 0, text.size()); at != std::string_view::npos;
         at = find_token(text, key, at + 1, text.size())) {
        const std::size_t value = value_after(text, at, key);
        if (text.substr(value, opening.size()) == opening) found.push_back(value + opening.size());
    }
    return found;
}

// The references inside the dictionary or array that opens just before `inside`, up to its end
// (nested dictionaries and arrays included), at most `limit`.
std::vector<Reference> references_within(std::string_view text, std::size_t inside, std::size_t limit = 4096)
{
    std::vector<Reference> found;
    int depth = 1;
    for (std::size_t at = inside; at < text.size() && depth > 0 && found.size() < limit;) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<<") || rest.starts_with(">>")) {
            depth += rest.front() == '<' ? 1 : -1;
            at += 2;
        } else if (rest.front() == '[' || rest.front() == ']') {
            depth += rest.front() == '[' ? 1 : -1;
            ++at;
        } else if (const auto reference = is_digit(rest.front()) && (at == 0 || !is_regular(text[at - 1]))
                                              ? reference_at(text, at)
                                              : std::nullopt) {
            found.push_back(*reference);
            at = reference->end;
        } else {
            ++at;
        }
    }
    return found;
}

// The objects that pages and Type 3 fonts draw as content: those named by /Contents and
// /CharProcs, as (number, generation), sorted.
std::vector<std::pair<std::uint64_t, std::uint64_t>> drawn_objects(std::string_view text)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> drawn;
    const auto add = [&](const Reference& reference) { drawn.emplace_back(reference.number, reference.generation); };
    for (std::size_t at = find_token(text, "/Contents", 0, text.size()); at != std::string_view::npos;
         at = find_token(text, "/Contents", at + 1, text.size())) {
        const std::size_t value = value_after(text, at, "/Contents");
        if (text.substr(value, 1) == "[") {
            for (const Reference& reference : references_within(text, value + 1)) add(reference);
        } else if (const auto reference = reference_at(text, value)) {
            add(*reference);
        }
    }
    for (const std::size_t site : sites(text, "/CharProcs", "<<")) {
        for (const Reference& reference : references_within(text, site)) add(reference);
    }
    std::ranges::sort(drawn);
    return drawn;
}

// The dictionary or array that opens at `at` ("<<" or "["), up to its matching end; empty when
// none opens there or it never ends.
std::string_view balanced_at(std::string_view text, std::size_t at)
{
    const bool dictionary = text.substr(at, 2) == "<<";
    if (!dictionary && text.substr(at, 1) != "[") return {};
    int depth = 0;
    for (std::size_t end = at; end < text.size();) {
        const std::string_view rest = text.substr(end);
        if (rest.starts_with("<<") || rest.starts_with(">>")) {
            depth += rest.front() == '<' ? 1 : -1;
            end += 2;
        } else {
            depth += rest.front() == '[' ? 1 : rest.front() == ']' ? -1 : 0;
            ++end;
        }
        if (depth == 0) return text.substr(at, end - at);
    }
    return {};
}

// The value of the entry `key` of a dictionary as written: a reference, an array or a dictionary;
// empty for anything else.
std::string_view entry_value(std::string_view dictionary, std::string_view key)
{
    const std::size_t at = find_token(dictionary, key, 0, dictionary.size());
    if (at == std::string_view::npos) return {};
    const std::size_t value = value_after(dictionary, at, key);
    if (const auto reference = reference_at(dictionary, value)) {
        return dictionary.substr(reference->begin, reference->end - reference->begin);
    }
    return balanced_at(dictionary, value);
}

// Where the %PDF- header starts, from which offsets count.
std::size_t header_offset(std::string_view text)
{
    const std::size_t found = text.substr(0, 1024).find("%PDF-");
    return found == std::string_view::npos ? 0 : found;
}

// The offset the last startxref gives, when it points into the input.
std::optional<std::uint64_t> last_startxref(std::string_view text)
{
    std::optional<std::uint64_t> last;
    for (std::size_t at = find_token(text, "startxref", 0, text.size()); at != std::string_view::npos;
         at = find_token(text, "startxref", at + 1, text.size())) {
        const auto offset = number_at(text, skip_white(text, at + 9));
        last = offset && offset->value < text.size() ? std::optional(offset->value) : std::nullopt;
    }
    return last;
}

// The trailer dictionary of the newest cross-reference section: the one after a table's
// "trailer", or a cross-reference stream's own.
std::string_view newest_trailer(std::string_view text)
{
    const auto offset = last_startxref(text);
    if (!offset) return {};
    std::size_t at = header_offset(text) + *offset;
    if (at >= text.size()) return {};
    if (text.substr(at).starts_with("xref")) {
        at = find_token(text, "trailer", at, text.size());
        if (at == std::string_view::npos) return {};
    }
    const std::size_t opening = text.find("<<", at);
    return opening == std::string_view::npos ? std::string_view{} : balanced_at(text, opening);
}

// The direct /Size of a trailer dictionary; 0 without one.
std::uint64_t trailer_size(std::string_view trailer)
{
    const std::size_t key = find_token(trailer, "/Size", 0, trailer.size());
    if (key == std::string_view::npos) return 0;
    const auto size = number_at(trailer, value_after(trailer, key, "/Size"));
    return size ? size->value : 0;
}

// An object a rewrite adds to the document, written after its other edits.
struct AddedObject {
    std::uint64_t number = 0;
    std::string body;  // what stands between "N G obj" and "endobj"
    std::uint64_t generation = 0;
};

// The output with `added` appended as an incremental update: the objects, a table that lists
// them, and a trailer that keeps the newest one's /Root, /Info, /ID and /Encrypt and points back
// to it. Nothing when the output has no trailer with /Root to go back to, or the update would
// pass `max_size`.
std::optional<std::string> append_update(std::string output, const std::vector<AddedObject>& added,
                                                std::size_t max_size)
{
    const std::string_view trailer = newest_trailer(output);
    const auto previous = last_startxref(output);
    if (added.empty() || trailer.empty() || !previous || entry_value(trailer, "/Root").empty()) return std::nullopt;
    std::string kept;
    for (const std::string_view key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
        if (const std::string_view value = entry_value(trailer, key); !value.empty()) {
            kept += " " + std::string(key) + " " + std::string(value);
        }
    }
    // Read before appending: `trailer` views the output, which the appending may move.
    const std::uint64_t previous_size = trailer_size(trailer);
    const std::size_t header = header_offset(output);
    std::vector<std::size_t> offsets;
    output += "\n";
    for (const AddedObject& object : added) {
        offsets.push_back(output.size() - header);
        output += std::to_string(object.number) + " " + std::to_string(object.generation) + " obj\n" + object.body +
                  "\nendobj\n";
    }
    const std::size_t table = output.size() - header;
    output += "xref\n";
    for (std::size_t i = 0; i < added.size(); ++i) {
        const std::string offset = std::to_string(offsets[i]);
        const std::string generation = std::to_string(added[i].generation);
        output += std::to_string(added[i].number) + " 1\n" + std::string(10 - std::min<std::size_t>(offset.size(), 10), '0') +
                  offset + " " + std::string(5 - std::min<std::size_t>(generation.size(), 5), '0') + generation + " n \n";
    }
    const std::uint64_t size = std::max(previous_size, added.back().number + 1);
    output += "trailer\n<< /Size " + std::to_string(size) + kept + " /Prev " + std::to_string(*previous) +
              " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    if (output.size() > max_size) return std::nullopt;
    return output;
}

// What the light reading of an input found.
struct Layout {
    explicit Layout(std::string_view input)
        : text(input), objects(find_objects(input)), drawn(drawn_objects(input)), next_number(first_free_number())
    {
    }

    std::string_view text;
    std::vector<ObjectSpan> objects;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> drawn;
    std::uint64_t next_number;  // above every object number the input shows or its trailer counts

private:
    std::uint64_t first_free_number() const
    {
        std::uint64_t next = 1;
        for (const ObjectSpan& span : objects) next = std::max(next, span.id.number + 1);
        return std::max(next, trailer_size(newest_trailer(text)));
    }
};

// One rewriting of an input: its layout, the random choices, and the edits made so far.
class Rewrite {
public:
    Rewrite(const Layout& layout, std::uint32_t pick)
        : text_(layout.text), objects_(layout.objects), drawn_(layout.drawn), next_number_(layout.next_number),
          random_(pick)
    {
    }

    std::string_view text() const { return text_; }
    std::vector<Edit>& edits() { return edits_; }
    std::vector<AddedObject>& added() { return added_; }

    // A new object of the document, numbered above every other one.
    Reference add_object(std::string body)
    {
        added_.push_back({.number = next_number_ + added_.size(), .body = std::move(body)});
        return Reference{.number = added_.back().number};
    }

    std::size_t below(std::size_t count) { return count == 0 ? 0 : static_cast<std::size_t>(random_() % count); }
    bool coin() { return below(2) == 0; }

    template <typename Items>
    const auto* any_of(const Items& items)
    {
        return items.empty() ? nullptr : &items[below(items.size())];
    }

    // The object whose bytes hold `at`, if any.
    const ObjectSpan* object_holding(std::size_t at) const
    {
        const auto after = std::ranges::upper_bound(objects_, at, {}, &ObjectSpan::header);
        if (after == objects_.begin()) return nullptr;
        const ObjectSpan& span = *std::prev(after);
        return at < span.end ? &span : nullptr;
    }

    // The objects whose dictionary passes `wanted`.
    template <typename Wanted>
    std::vector<const ObjectSpan*> objects_where(Wanted wanted) const
    {
        std::vector<const ObjectSpan*> found;
        for (const ObjectSpan& span : objects_) {
            if (wanted(span, value_of(text_, span))) found.push_back(&span);
        }
        return found;
    }

    std::vector<const ObjectSpan*> streams() const
    {
        return objects_where([](const ObjectSpan& span, std::string_view) { return span.data_begin.has_value(); });
    }

    // Whether a page or a Type 3 font draws the object, or it is a form or a tiling pattern.
    bool is_content(const ObjectSpan& span, std::string_view dictionary) const
    {
        return std::ranges::binary_search(drawn_, std::pair{span.id.number, span.id.generation}) ||
               is_form(dictionary) || is_tiling_pattern(dictionary);
    }

    // A stream that passes `preferred` three times in four when there is one, else any stream;
    // nothing when the input has no stream.
    template <typename Preferred>
    std::optional<Reference> stream_to_share(Preferred preferred)
    {
        const auto favoured = objects_where([&](const ObjectSpan& span, std::string_view dictionary) {
            return span.data_begin.has_value() && preferred(span, dictionary);
        });
        const auto all = streams();
        const auto* chosen = !favoured.empty() && below(4) != 0 ? any_of(favoured) : any_of(all);
        if (chosen == nullptr) return std::nullopt;
        return (*chosen)->id;
    }

    std::vector<std::size_t> sites(std::string_view key, std::string_view opening) const
    {
        return shared_reference::sites(text_, key, opening);
    }

    std::vector<Reference> references_within(std::size_t inside) const
    {
        return shared_reference::references_within(text_, inside);
    }

    void add(std::size_t at, std::size_t erase, std::string insert)
    {
        edits_.push_back(Edit{.at = at, .erase = erase, .insert = std::move(insert)});
    }

    // Rewrites a direct integer entry of the object's dictionary with what `change` makes of its
    // value; an indirect or missing value stays.
    template <typename Change>
    void change_entry(const ObjectSpan& span, std::string_view key, Change change)
    {
        const std::string_view dictionary = value_of(text_, span);
        const std::size_t at = find_token(dictionary, key, 0, dictionary.size());
        if (at == std::string_view::npos) return;
        const std::size_t value = span.body + value_after(dictionary, at, key);
        if (reference_at(text_, value)) return;
        if (const auto number = number_at(text_, value)) {
            add(number->begin, number->end - number->begin, std::to_string(change(number->value)));
        }
    }

    // Raises a direct integer entry by `delta` (/Count after more kids, /Length after more data).
    void raise_entry(const ObjectSpan& span, std::string_view key, std::size_t delta)
    {
        change_entry(span, key, [delta](std::uint64_t value) { return value + delta; });
    }

private:
    std::string_view text_;
    const std::vector<ObjectSpan>& objects_;
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& drawn_;
    std::uint64_t next_number_;
    std::vector<Edit> edits_;
    std::vector<AddedObject> added_;
    std::mt19937 random_;
};

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

bool is_page(const ObjectSpan&, std::string_view dictionary) { return has_entry(dictionary, "/Type", "/Page"); }

bool is_form_stream(const ObjectSpan&, std::string_view dictionary) { return is_form(dictionary); }

auto content_of(const Rewrite& rewrite)
{
    return [&rewrite](const ObjectSpan& span, std::string_view dictionary) { return rewrite.is_content(span, dictionary); };
}

// A page (or the first kid already there) listed again in a /Kids array.
bool repeat_kid(Rewrite& rewrite, std::size_t repeats)
{
    const auto sites = rewrite.sites("/Kids", "[");
    const std::size_t* site = rewrite.any_of(sites);
    if (site == nullptr) return false;
    const auto pages = rewrite.objects_where(is_page);
    std::optional<Reference> kid = reference_at(rewrite.text(), *site);
    if (const auto* page = rewrite.any_of(pages); page != nullptr && (!kid || rewrite.coin())) kid = (*page)->id;
    if (!kid) return false;
    rewrite.add(*site, 0, repeated(kid->text() + " ", repeats));
    if (const ObjectSpan* node = rewrite.object_holding(*site); node != nullptr && rewrite.coin()) {
        rewrite.raise_entry(*node, "/Count", repeats);
    }
    return true;
}

// A page's /Contents made an array that lists a stream again and again.
bool repeat_contents(Rewrite& rewrite, std::size_t repeats)
{
    const std::string_view text = rewrite.text();
    std::vector<std::size_t> values;
    for (const ObjectSpan* page : rewrite.objects_where(is_page)) {
        const std::string_view dictionary = value_of(text, *page);
        const std::size_t key = find_token(dictionary, "/Contents", 0, dictionary.size());
        if (key != std::string_view::npos) values.push_back(page->body + value_after(dictionary, key, "/Contents"));
    }
    const std::size_t* value = rewrite.any_of(values);
    if (value == nullptr) return false;
    const bool is_array = text.substr(*value, 1) == "[";
    const auto existing = reference_at(text, is_array ? *value + 1 : *value);
    std::optional<Reference> shared = existing;
    if (!shared || rewrite.coin()) shared = rewrite.stream_to_share(content_of(rewrite));
    if (!shared) return false;
    const std::string more = repeated(shared->text() + " ", repeats);
    if (is_array) {
        rewrite.add(*value + 1, 0, more);
    } else if (existing) {
        rewrite.add(existing->begin, existing->end - existing->begin, "[" + existing->text() + " " + more + "]");
    } else {
        return false;
    }
    return true;
}

// The entries of the dictionary that opens just before `site` pointed at `shared`: one of those
// that point elsewhere, and each other with a chance of one in two; then, with `add_entry`, a new
// entry /Fz0 (which content_invocations may invoke). False when nothing changed.
bool point_entries_at(Rewrite& rewrite, std::size_t site, const Reference& shared, bool add_entry)
{
    std::vector<Reference> elsewhere;
    for (const Reference& entry : rewrite.references_within(site)) {
        if (entry.number != shared.number || entry.generation != shared.generation) elsewhere.push_back(entry);
    }
    const std::size_t surely = rewrite.below(elsewhere.size());
    for (std::size_t i = 0; i < elsewhere.size(); ++i) {
        if (i == surely || rewrite.coin()) rewrite.add(elsewhere[i].begin, elsewhere[i].end - elsewhere[i].begin, shared.text());
    }
    if (add_entry) rewrite.add(site, 0, " /Fz0 " + shared.text() + " ");
    return add_entry || !elsewhere.empty();
}

// A /Pattern or /XObject resource entry naming an existing stream, with a new such dictionary in
// some /Resources when the input has none.
template <typename Preferred>
bool share_resource(Rewrite& rewrite, std::string_view category, Preferred preferred)
{
    const auto shared = rewrite.stream_to_share([&](const ObjectSpan&, std::string_view dictionary) {
        return preferred(dictionary);
    });
    if (!shared) return false;
    const auto sites = rewrite.sites(category, "<<");
    if (const std::size_t* site = rewrite.any_of(sites)) {
        point_entries_at(rewrite, *site, *shared, true);
        return true;
    }
    const auto resources = rewrite.sites("/Resources", "<<");
    const std::size_t* site = rewrite.any_of(resources);
    if (site == nullptr) return false;
    rewrite.add(*site, 0, " " + std::string(category) + " << /Fz0 " + shared->text() + " >> ");
    return true;
}

// The entries of a /CharProcs dictionary pointed at one glyph procedure: one of its own, or
// another stream.
bool share_glyph_procedure(Rewrite& rewrite)
{
    const auto sites = rewrite.sites("/CharProcs", "<<");
    const std::size_t* site = rewrite.any_of(sites);
    if (site == nullptr) return false;
    const auto own = rewrite.references_within(*site);
    std::optional<Reference> shared;
    if (const Reference* procedure = rewrite.any_of(own); procedure != nullptr && rewrite.coin()) shared = *procedure;
    if (!shared) shared = rewrite.stream_to_share(content_of(rewrite));
    if (!shared) return false;
    return point_entries_at(rewrite, *site, *shared, false);
}

// An annotation listed again in /Annots.
bool repeat_annotation(Rewrite& rewrite, std::size_t repeats)
{
    const auto lists = rewrite.sites("/Annots", "[");
    const std::size_t* list = rewrite.any_of(lists);
    if (list == nullptr) return false;
    const auto annotation = reference_at(rewrite.text(), *list);
    if (!annotation) return false;
    rewrite.add(*list, 0, repeated(annotation->text() + " ", repeats));
    return true;
}

// The streams of an /AP dictionary pointed at one stream.
bool share_appearance_stream(Rewrite& rewrite)
{
    const auto shared = rewrite.stream_to_share(is_form_stream);
    const auto appearances = rewrite.sites("/AP", "<<");
    const std::size_t* site = rewrite.any_of(appearances);
    return shared && site != nullptr && point_entries_at(rewrite, *site, *shared, false);
}

// An /AP naming an existing stream given to an annotation that has none.
bool add_appearance(Rewrite& rewrite)
{
    const auto shared = rewrite.stream_to_share(is_form_stream);
    const auto annotations = rewrite.objects_where([](const ObjectSpan& span, std::string_view dictionary) {
        return !span.data_begin && has_key(dictionary, "/Rect") && !has_key(dictionary, "/AP") &&
               dictionary.find("<<") != std::string_view::npos;
    });
    const auto* annotation = rewrite.any_of(annotations);
    if (!shared || annotation == nullptr) return false;
    const std::size_t opening = rewrite.text().find("<<", (*annotation)->body);
    rewrite.add(opening + 2, 0, " /AP << /N " + shared->text() + " >> ");
    return true;
}

// One of the three ways of sharing appearances, the first that applies from a random start.
bool share_appearance(Rewrite& rewrite, std::size_t repeats)
{
    const std::size_t first = rewrite.below(3);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t way = (first + i) % 3;
        if (way == 0 && repeat_annotation(rewrite, repeats)) return true;
        if (way == 1 && share_appearance_stream(rewrite)) return true;
        if (way == 2 && add_appearance(rewrite)) return true;
    }
    return false;
}

// What an invocation repeats: the operator with its operand, and for a colour a shape to fill or
// stroke with it.
struct Invocation {
    std::string_view operator_name;
    char operand_opening;  // where the operand starts: '/' for a name, '(' for a string
    std::string_view painting;
};

constexpr std::array<Invocation, 5> invocations{{
    {"Do", '/', ""},
    {"sh", '/', ""},
    {"scn", '/', " 0 0 1 1 re f"},
    {"SCN", '/', " 0 0 m 1 1 l S"},
    {"Tj", '(', ""},
}};

// An invocation of a form, a shading, a pattern or a glyph repeated right after itself inside an
// unfiltered stream of content (its direct /Length raised to match); where the stream invokes
// nothing, `/Fz0 Do` repeated at its end.
bool repeat_invocation(Rewrite& rewrite, std::size_t repeats)
{
    const auto streams = rewrite.objects_where([&](const ObjectSpan& span, std::string_view dictionary) {
        return span.data_begin.has_value() && !has_key(dictionary, "/Filter") && rewrite.is_content(span, dictionary);
    });
    const auto* chosen = rewrite.any_of(streams);
    if (chosen == nullptr) return false;
    const ObjectSpan& stream = **chosen;
    const std::string_view data = rewrite.text().substr(*stream.data_begin, stream.data_end - *stream.data_begin);
    struct Found {
        std::size_t begin;
        std::size_t end;
        std::string_view painting;
    };
    std::vector<Found> found;
    for (const Invocation& invocation : invocations) {
        for (std::size_t at = find_token(data, invocation.operator_name, 0, data.size());
             at != std::string_view::npos && found.size() < 1024;
             at = find_token(data, invocation.operator_name, at + 1, data.size())) {
            const std::size_t operand = data.substr(0, at).rfind(invocation.operand_opening);
            if (operand != std::string_view::npos && at - operand < 128) {
                found.push_back({operand, at + invocation.operator_name.size(), invocation.painting});
            }
        }
    }
    std::string more;
    std::size_t at = data.size();
    if (const Found* invocation = rewrite.any_of(found)) {
        const std::string piece = " " + std::string(data.substr(invocation->begin, invocation->end - invocation->begin)) +
                                  std::string(invocation->painting);
        more = repeated(piece, repeats);
        at = invocation->end;
    } else {
        more = repeated(" q /Fz0 Do Q", repeats) + " ";
    }
    rewrite.add(*stream.data_begin + at, 0, more);
    rewrite.raise_entry(stream, "/Length", more.size());
    return true;
}

bool is_catalog(const ObjectSpan&, std::string_view dictionary)
{
    return has_entry(dictionary, "/Type", "/Catalog");
}

// Where the dictionary of a catalog the document has opens ("<<"), for entries written first in it.
std::optional<std::size_t> catalog_opening(Rewrite& rewrite)
{
    const auto catalogs = rewrite.objects_where(is_catalog);
    const auto* catalog = rewrite.any_of(catalogs);
    if (catalog == nullptr) return std::nullopt;
    const std::size_t opening = rewrite.text().find("<<", (*catalog)->body);
    if (opening == std::string_view::npos || opening >= (*catalog)->value_end) return std::nullopt;
    return opening;
}

// An embedded file named `repeats` times, as a sender multiplies nested validations: that many
// file specifications, added by an update of the document, whose /EF names one stream, either a
// copy of the document as it came (a PDF whose validation reads all of it) or a stream the
// document has. The catalog names them from an EmbeddedFiles name tree or from /AF, written
// first in it so that they hide any it had.
bool add_embedded_file(Rewrite& rewrite, std::size_t repeats)
{
    const std::string_view text = rewrite.text();
    const auto opening = catalog_opening(rewrite);
    if (!opening) return false;
    std::optional<Reference> file;
    if (rewrite.coin()) file = rewrite.stream_to_share([](const ObjectSpan&, std::string_view) { return true; });
    if (!file) {
        file = rewrite.add_object("<< /Type /EmbeddedFile /Subtype /application#2Fpdf /Length " +
                                  std::to_string(text.size()) + " >>\nstream\n" + std::string(text) + "\nendstream");
    }
    std::string named;
    for (std::size_t i = 0; i < repeats; ++i) {
        const std::string name = "(f" + std::to_string(i) + ".pdf)";
        const Reference filespec = rewrite.add_object("<< /Type /Filespec /F " + name + " /UF " + name +
                                                      " /AFRelationship /Source /EF << /F " + file->text() + " >> >>");
        named += (rewrite.coin() ? name + " " : std::string()) + filespec.text() + " ";
    }
    rewrite.add(*opening + 2, 0,
                rewrite.coin() ? " /Names << /EmbeddedFiles << /Names [" + named + "] >> >> " : " /AF [" + named + "] ");
    return true;
}

// Long text in a quoted field: a string of 1 KiB per repeat (at most 1 MiB), given as the /Name
// of optional-content configurations: /D and, repeated up to `repeats` times (at most 4,096), one
// configuration of /Configs, so that every position repeats the name and each finding quotes it.
bool add_long_quoted_text(Rewrite& rewrite, std::size_t repeats)
{
    const auto opening = catalog_opening(rewrite);
    if (!opening) return false;
    const std::size_t length = std::min<std::size_t>(repeats, 1024) << 10;
    const Reference name = rewrite.add_object("(" + std::string(length, rewrite.coin() ? 'n' : '\xE9') + ")");
    const Reference configuration = rewrite.add_object("<< /Name " + name.text() + " >>");
    std::string configurations;
    for (std::size_t i = 0; i < std::min<std::size_t>(repeats, 4096); ++i) {
        configurations += configuration.text() + " ";
    }
    rewrite.add(*opening + 2, 0,
                " /OCProperties << /OCGs [] /D << /Name " + name.text() + " >> /Configs [" + configurations + "] >> ");
    return true;
}

// zlib data of `data` followed by `padding` spaces, compressed piece by piece so that the padding
// costs only its compressed size in memory; nothing when zlib fails.
std::optional<std::string> flate(std::string_view data, std::size_t padding)
{
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) return std::nullopt;
    std::string out;
    std::array<char, 1 << 14> buffer{};
    const auto feed = [&](std::string_view piece, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&stream, flush);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (status == Z_OK && (stream.avail_out == 0 || (flush == Z_FINISH)));
        return status == Z_OK || status == Z_BUF_ERROR || status == Z_STREAM_END;
    };
    const std::string spaces(std::size_t{1} << 16, ' ');
    bool fed = true;
    for (std::size_t at = 0; fed && at < data.size(); at += spaces.size()) {
        fed = feed(data.substr(at, spaces.size()), Z_NO_FLUSH);
    }
    for (std::size_t left = padding; fed && left > 0; left -= std::min(left, spaces.size())) {
        fed = feed(std::string_view(spaces).substr(0, std::min(left, spaces.size())), Z_NO_FLUSH);
    }
    fed = fed && feed({}, Z_FINISH);
    deflateEnd(&stream);
    if (!fed) return std::nullopt;
    return out;
}

// An unfiltered stream with a direct /Length given /Filter [/FlateDecode /FlateDecode], its data
// padded with 4 KiB of spaces per repeat and compressed twice: it then decodes to far more than
// it stores, as a stream whose reader decodes it whole would.
bool filter_twice(Rewrite& rewrite, std::size_t repeats)
{
    constexpr std::size_t padding_per_repeat = 4096;
    const std::string_view text = rewrite.text();
    const auto streams = rewrite.objects_where([&](const ObjectSpan& span, std::string_view dictionary) {
        const std::size_t length = find_token(dictionary, "/Length", 0, dictionary.size());
        return span.data_begin.has_value() && !has_key(dictionary, "/Filter") && length != std::string_view::npos &&
               !reference_at(dictionary, value_after(dictionary, length, "/Length")) &&
               number_at(dictionary, value_after(dictionary, length, "/Length")) &&
               dictionary.find("<<") != std::string_view::npos;
    });
    const auto* chosen = rewrite.any_of(streams);
    if (chosen == nullptr) return false;
    const ObjectSpan& stream = **chosen;
    const std::string_view data = text.substr(*stream.data_begin, stream.data_end - *stream.data_begin);
    const auto once = flate(data, padding_per_repeat * repeats);
    const auto twice = once ? flate(*once, 0) : std::nullopt;
    if (!twice) return false;
    const std::size_t opening = text.find("<<", stream.body);
    rewrite.add(opening + 2, 0, " /Filter [/FlateDecode /FlateDecode] ");
    rewrite.add(*stream.data_begin, data.size(), *twice);
    rewrite.change_entry(stream, "/Length", [&](std::uint64_t) { return twice->size(); });
    return true;
}

// A child of a tree or chain reached by a second path, so that the tree becomes a DAG: a reference
// in a /Kids array named again, a reference value of /Names or /Nums named again under a key of its
// own, or a /Next reference made an array that names it twice; `repeats` more times each.
bool share_subtree(Rewrite& rewrite, std::size_t repeats)
{
    const std::string_view text = rewrite.text();
    struct Site {
        std::size_t at;
        std::string_view key;
    };
    std::vector<Site> sites;
    for (const std::string_view key : {"/Kids", "/Names", "/Nums"}) {
        for (const std::size_t at : rewrite.sites(key, "[")) sites.push_back({at, key});
    }
    for (std::size_t at = find_token(text, "/Next", 0, text.size()); at != std::string_view::npos;
         at = find_token(text, "/Next", at + 1, text.size())) {
        sites.push_back({value_after(text, at, "/Next"), "/Next"});
    }
    const Site* site = rewrite.any_of(sites);
    if (site == nullptr) return false;
    if (site->key == "/Next") {
        const auto next = reference_at(text, site->at);
        if (!next) return false;
        rewrite.add(next->begin, next->end - next->begin, "[" + repeated(next->text() + " ", repeats + 1) + "]");
        return true;
    }
    const auto children = rewrite.references_within(site->at);
    const Reference* child = rewrite.any_of(children);
    if (child == nullptr) return false;
    const std::string key = site->key == "/Kids" ? "" : site->key == "/Names" ? "(shared) " : "0 ";
    rewrite.add(site->at, 0, repeated(key + child->text() + " ", repeats));
    return true;
}

bool apply_place(Rewrite& rewrite, const SharedReferenceChoice& choice)
{
    const std::size_t repeats = std::max<std::size_t>(choice.repeats, 1);
    switch (choice.place) {
    case SharedReferencePlace::page_tree_kids: return repeat_kid(rewrite, repeats);
    case SharedReferencePlace::contents_entries: return repeat_contents(rewrite, repeats);
    case SharedReferencePlace::pattern_resources: return share_resource(rewrite, "/Pattern", is_tiling_pattern);
    case SharedReferencePlace::xobject_resources: return share_resource(rewrite, "/XObject", is_form);
    case SharedReferencePlace::glyph_procedures: return share_glyph_procedure(rewrite);
    case SharedReferencePlace::appearances: return share_appearance(rewrite, repeats);
    case SharedReferencePlace::content_invocations: return repeat_invocation(rewrite, repeats);
    case SharedReferencePlace::embedded_files: return add_embedded_file(rewrite, repeats);
    case SharedReferencePlace::twice_filtered: return filter_twice(rewrite, repeats);
    case SharedReferencePlace::shared_subtree: return share_subtree(rewrite, repeats);
    case SharedReferencePlace::long_quoted_text: return add_long_quoted_text(rewrite, repeats);
    }
    return false;
}

// The edits in order, without any that overlaps one before it.
std::vector<Edit> ordered_edits(std::vector<Edit> edits, std::size_t text_size)
{
    std::ranges::stable_sort(edits, {}, &Edit::at);
    std::vector<Edit> kept;
    std::size_t free_from = 0;
    for (Edit& edit : edits) {
        if (edit.at < free_from || edit.at > text_size || edit.erase > text_size - edit.at) continue;
        free_from = edit.at + std::max<std::size_t>(edit.erase, 1);
        kept.push_back(std::move(edit));
    }
    return kept;
}

// Where the bytes of the input land after ordered edits: each edit that ends at or before a byte
// moves it by what the edit adds.
class Moves {
public:
    explicit Moves(const std::vector<Edit>& edits)
    {
        std::ptrdiff_t shift = 0;
        for (const Edit& edit : edits) {
            shift += static_cast<std::ptrdiff_t>(edit.insert.size()) - static_cast<std::ptrdiff_t>(edit.erase);
            ends_.push_back(edit.at + edit.erase);
            shifts_.push_back(shift);
        }
    }

    std::size_t operator()(std::size_t position) const
    {
        const auto after = std::ranges::upper_bound(ends_, position);
        if (after == ends_.begin()) return position;
        const std::ptrdiff_t shift = shifts_[static_cast<std::size_t>(after - ends_.begin()) - 1];
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) + shift);
    }

private:
    std::vector<std::size_t> ends_;
    std::vector<std::ptrdiff_t> shifts_;
};

// The edits that move the offsets of classic cross-reference tables and of startxref with the
// bytes. Offsets count from the %PDF- header.
std::vector<Edit> offset_edits(std::string_view text, const std::vector<Edit>& edits)
{
    const std::size_t found_header = text.substr(0, 1024).find("%PDF-");
    const std::size_t header = found_header == std::string_view::npos ? 0 : found_header;
    const Moves moved(edits);
    const std::size_t new_header = moved(header);
    const auto new_offset = [&](std::uint64_t offset) { return moved(header + offset) - new_header; };
    std::vector<Edit> out;
    for (std::size_t at = find_token(text, "startxref", 0, text.size()); at != std::string_view::npos;
         at = find_token(text, "startxref", at + 1, text.size())) {
        if (const auto offset = number_at(text, skip_white(text, at + 9)); offset && offset->value < text.size()) {
            out.push_back({offset->begin, offset->end - offset->begin, std::to_string(new_offset(offset->value))});
        }
    }
    for (std::size_t at = find_token(text, "xref", 0, text.size()); at != std::string_view::npos;
         at = find_token(text, "xref", at + 1, text.size())) {
        // Subsection headers "start count", then entries "oooooooooo ggggg n" (or f), until the
        // first line that is neither.
        std::size_t line = skip_white(text, at + 4);
        while (line < text.size()) {
            const auto first = number_at(text, line);
            if (!first) break;
            const std::size_t second = skip_white(text, first->end);
            const auto count = number_at(text, second);
            if (!count) break;
            const std::size_t kind = skip_white(text, count->end);
            if (first->end - first->begin == 10 && (token_at(text, kind, "n") || token_at(text, kind, "f"))) {
                if (text[kind] == 'n' && first->value < text.size()) {
                    std::string offset = std::to_string(new_offset(first->value));
                    if (offset.size() <= 10) out.push_back({first->begin, 10, std::string(10 - offset.size(), '0') + offset});
                }
                line = skip_white(text, kind + 1);
            } else {
                line = skip_white(text, count->end);
            }
        }
    }
    return out;
}

// The input with the edits and the moved offsets, or nothing when that passes `max_size`.
std::optional<std::string> apply_edits(std::string_view text, std::vector<Edit> edits, std::size_t max_size)
{
    edits = ordered_edits(std::move(edits), text.size());
    std::vector<Edit> all = offset_edits(text, edits);
    all.insert(all.end(), std::make_move_iterator(edits.begin()), std::make_move_iterator(edits.end()));
    all = ordered_edits(std::move(all), text.size());
    std::size_t size = text.size();
    for (const Edit& edit : all) size = size - edit.erase + edit.insert.size();
    if (size > max_size) return std::nullopt;
    std::string out;
    out.reserve(size);
    std::size_t copied = 0;
    for (const Edit& edit : all) {
        out.append(text.substr(copied, edit.at - copied));
        out += edit.insert;
        copied = edit.at + edit.erase;
    }
    out.append(text.substr(copied));
    return out;
}

// The result of one place with one number of repeats: whether the input offers the place, and
// the rewritten input when it also fits in `max_size` bytes.
struct Outcome {
    bool applies = false;
    std::optional<std::string> output;
};

Outcome rewrite_once(const Layout& layout, const SharedReferenceChoice& choice, std::size_t max_size)
{
    Rewrite rewrite(layout, choice.pick);
    if (!apply_place(rewrite, choice)) return {};
    auto output = apply_edits(layout.text, std::move(rewrite.edits()), max_size);
    if (output && !rewrite.added().empty()) output = append_update(std::move(*output), rewrite.added(), max_size);
    return {.applies = true, .output = std::move(output)};
}

// The page dictionary of the object whose header "N G obj" starts at `at`, its identifier, and
// where its /Contents value stands within the dictionary; nothing when any of them is missing.
struct PageContentsEntry {
    Reference id;
    std::string_view dictionary;
    std::size_t value = 0;
    std::size_t value_size = 0;
};

std::optional<PageContentsEntry> page_contents_entry(std::string_view text, std::size_t at)
{
    const auto number = number_at(text, at);
    if (!number) return std::nullopt;
    const auto generation = number_at(text, skip_white(text, number->end));
    if (!generation) return std::nullopt;
    const std::size_t keyword = skip_white(text, generation->end);
    if (!token_at(text, keyword, "obj")) return std::nullopt;
    PageContentsEntry entry{.id = {.number = number->value, .generation = generation->value},
                            .dictionary = balanced_at(text, skip_white(text, keyword + 3))};
    const std::size_t key = find_token(entry.dictionary, "/Contents", 0, entry.dictionary.size());
    if (entry.dictionary.empty() || key == std::string_view::npos) return std::nullopt;
    entry.value = value_after(entry.dictionary, key, "/Contents");
    const std::string_view value = entry_value(entry.dictionary, "/Contents");
    if (value.empty()) return std::nullopt;
    entry.value_size = value.size();
    return entry;
}

}  // namespace
}  // namespace shared_reference

std::optional<std::string> with_page_contents_replaced(std::string_view input, std::size_t page_at,
                                                       std::span<const std::string> streams, std::size_t max_size)
{
    using namespace shared_reference;
    const auto entry = page_contents_entry(input, page_at);
    if (!entry || streams.empty()) return std::nullopt;
    const Layout layout(input);
    std::vector<AddedObject> added{{.number = entry->id.number, .body = {}, .generation = entry->id.generation}};
    std::string contents = "[";
    for (const std::string& data : streams) {
        const std::uint64_t number = layout.next_number + added.size() - 1;
        added.push_back({.number = number,
                         .body = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"});
        contents += Reference{.number = number}.text() + " ";
    }
    contents.back() = ']';
    added.front().body = std::string(entry->dictionary.substr(0, entry->value)) + contents +
                         std::string(entry->dictionary.substr(entry->value + entry->value_size));
    return append_update(std::string(input), added, max_size);
}

std::optional<std::string> add_shared_reference(std::string_view input, const SharedReferenceChoice& choice,
                                                std::size_t max_size)
{
    return shared_reference::rewrite_once(shared_reference::Layout(input), choice, max_size).output;
}

std::optional<std::string> add_shared_reference(std::string_view input, std::uint32_t seed, std::size_t max_size)
{
    static constexpr std::array<std::size_t, 8> repeat_counts{1, 2, 3, 10, 50, 300, 1000, 5000};
    std::mt19937 random(seed);
    const std::size_t first_place = random() % shared_reference_place_count;
    const std::size_t repeats = repeat_counts[random() % repeat_counts.size()];
    const auto pick = static_cast<std::uint32_t>(random());
    const shared_reference::Layout layout(input);
    for (std::size_t i = 0; i < shared_reference_place_count; ++i) {
        const auto place = static_cast<SharedReferencePlace>((first_place + i) % shared_reference_place_count);
        for (std::size_t tries = repeats; tries > 0; tries /= 4) {
            auto outcome = shared_reference::rewrite_once(layout, {.place = place, .repeats = tries, .pick = pick}, max_size);
            if (outcome.output) return std::move(outcome.output);
            if (!outcome.applies) break;
        }
    }
    return std::nullopt;
}

}  // namespace tessik::fuzz
