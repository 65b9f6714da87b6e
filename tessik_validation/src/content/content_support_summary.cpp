/*
 * Defines when recorded resource uses and text runs count as the same, and collects font text runs
 * with counts. Each identity_hash goes with an equality test on the same fields, so equal records
 * hash equal. FontTextRuns turns a run into a text number and a context number from its store,
 * then either raises the count of a pair it holds or appends a new one. Its data may be shared
 * between copies until one of them adds something.
 */
#include <tessik/content/content_support.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>

namespace tessik::content_support {
namespace {

// Comparing the handles first spares a byte comparison when both refer to the same stored text.
bool same_text(const SharedText& left, const SharedText& right) { return left == right || *left == *right; }

// An absent id gets a fixed value. A real id may hash to it too, which is harmless because the
// equality tests compare the ids themselves.
std::size_t id_hash(std::optional<PdfObjectId> id)
{
    return id ? hash_combine(id->object_number, id->generation) : 0x51ed27;
}

// Caps the count instead of letting the conversion wrap: 5000000000 becomes 4294967295, not
// 705032704.
std::uint32_t count_of_run(std::size_t count)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::size_t ResourceKey::identity_hash() const
{
    if (const auto* key = std::get_if<Indirect>(&value)) {
        return id_hash(key->id);
    }
    return std::hash<std::string_view>{}(std::get<Direct>(value).text);
}

// Hashes the text of the context, not its handle, because same_as accepts equal texts held in
// different places. The context must therefore be set.
std::size_t SelectedColorSpace::identity_hash() const { return hash_combine(value_hash(value), text_hash(*context)); }

bool SelectedColorSpace::same_as(const SelectedColorSpace& other) const
{
    return same_value(value, other.value) && same_text(context, other.context);
}

std::size_t ExtGStateUse::identity_hash() const { return hash_combine(key.identity_hash(), value_hash(dictionary)); }

// The dictionary is compared by its storage, so equal entries stored in two places make two
// different uses.
bool ExtGStateUse::same_as(const ExtGStateUse& other) const
{
    return key == other.key && same_value(dictionary, other.dictionary);
}

std::size_t FontTextRun::identity_hash() const
{
    std::size_t hash = hash_combine(text_hash(shown_bytes), actual_text_present ? 1 : 0);
    hash = hash_combine(hash, id_hash(page_object_id));
    return hash_combine(hash, marked_content_id ? static_cast<std::size_t>(*marked_content_id) : 0x7a11);
}

bool FontTextRun::same_as(const FontTextRun& other) const
{
    return shown_bytes == other.shown_bytes && actual_text_present == other.actual_text_present &&
           page_object_id == other.page_object_id && marked_content_id == other.marked_content_id;
}

// Returns true only if this combination of text and context was not held before; a repeat just
// raises its count.
bool FontTextRuns::add(const FontTextRun& run, std::size_t count)
{
    ShownTextStore& texts = store();
    const std::uint32_t text = texts.text(run.shown_bytes);
    return add_numbered(text,
                        texts.context({run.actual_text_present, run.page_object_id, run.marked_content_id}), count);
}

void FontTextRuns::append(const FontTextRuns& other)
{
    if (other.empty()) {
        return;
    }
    if (!data_) {
        *this = other;
        return;
    }
    // Held while adding: `other` may be these very runs.
    const FontTextRuns source = other;
    // The copy gives shared data a second owner, so writable() clones it before the first change
    // and this loop does not run over a container that grows under it.
    for (const Stored& stored : source.data_->stored) {
        if (source.store_ == store_) {
            add_numbered(stored.text, stored.context, stored.count);
        } else {
            add(source.entry_of(stored).record, stored.count);
        }
    }
}

// Even when nothing is held yet, the other's data cannot be taken over as it stands, because each
// context needs the new page. Runs that differed only in their page merge: a text counted 2 on one
// page and 3 on another becomes one run counted 5.
void FontTextRuns::append_on_page(const FontTextRuns& other, std::optional<PdfObjectId> page_object_id)
{
    if (other.empty()) {
        return;
    }
    const FontTextRuns source = other;
    for (const Stored& stored : source.data_->stored) {
        ShownTextStore::Context context = source.store_->context_at(stored.context);
        context.page_object_id = page_object_id;
        // A common store lets the text number be reused, but the changed context has to be
        // numbered anew.
        if (source.store_ == store_) {
            add_numbered(stored.text, store_->context(context), stored.count);
        } else {
            add(FontTextRun{source.store_->bytes(stored.text), context.actual_text_present, context.page_object_id,
                            context.marked_content_id},
                stored.count);
        }
    }
}

bool FontTextRuns::add_numbered(std::uint32_t text, std::uint32_t context, std::size_t count)
{
    if (count == 0) {
        return false;
    }
    Data& data = writable();
    // The total is counted apart from the runs because their counts stop at the 32-bit limit; past
    // it, the total is larger than their sum.
    data.total = saturating_add(data.total, count);
    // The run counted last again: no lookup needed.
    if (!data.stored.empty()) {
        Stored& last = data.stored[data.last];
        if (last.text == text && last.context == context) {
            last.count = count_of_run(saturating_add(last.count, count));
            return false;
        }
    }
    // The lookup hashes with count 0 while the index rehashes stored runs with their real counts,
    // so the hash must not depend on the count.
    const Stored wanted{text, context, 0};
    const auto held = data.index.find(wanted.hash(), [&](std::uint32_t position) {
        const Stored& stored = data.stored[position];
        return stored.text == text && stored.context == context;
    });
    if (held) {
        Stored& stored = data.stored[*held];
        stored.count = count_of_run(saturating_add(stored.count, count));
        data.last = *held;
        return false;
    }
    // The position is taken before the push that fills it; stored runs are never reordered or
    // removed here, so positions in the index stay valid.
    data.last = static_cast<std::uint32_t>(data.stored.size());
    data.index.insert(wanted.hash(), data.last, [&data](std::uint32_t position) { return data.stored[position].hash(); });
    data.stored.push_back(Stored{text, context, count_of_run(count)});
    return true;
}

std::size_t FontTextRuns::distinct() const { return data_ ? data_->stored.size() : 0; }

// Counts repeats, unlike distinct(): one run added three times and another once give a total of 4
// but 2 distinct.
std::size_t FontTextRuns::total() const { return data_ ? data_->total : 0; }

// The position must be below distinct(), which also means that nothing may be read from an object
// without data.
FontTextRuns::Entry FontTextRuns::entry(std::size_t position) const { return entry_of(data_->stored[position]); }

FontTextRuns::Entry FontTextRuns::entry_of(const Stored& stored) const
{
    const ShownTextStore::Context context = store_->context_at(stored.context);
    return Entry{FontTextRun{store_->bytes(stored.text), context.actual_text_present, context.page_object_id,
                             context.marked_content_id},
                 stored.count};
}

ShownTextStore& FontTextRuns::store()
{
    if (!store_) {
        store_ = std::make_shared<ShownTextStore>();
    }
    return *store_;
}

FontTextRuns::Data& FontTextRuns::writable()
{
    // Copies share the data; the first to add gets its own.
    if (!data_) {
        data_ = std::make_shared<Data>();
        // Makes sure that data never exists without a store, since entry_of and the append methods
        // follow store_ without a check.
        store();
    } else if (data_.use_count() > 1) {
        // Copies the numbers, counts and index but keeps the same store, so the numbers stay valid
        // in the copy.
        data_ = std::make_shared<Data>(*data_);
    }
    return *data_;
}

}  // namespace tessik::content_support
