#include <tessik/content/content_support.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>

namespace tessik::content_support {
namespace {

bool same_text(const SharedText& left, const SharedText& right) { return left == right || *left == *right; }

std::size_t id_hash(std::optional<PdfObjectId> id)
{
    return id ? hash_combine(id->object_number, id->generation) : 0x51ed27;
}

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

std::size_t SelectedColorSpace::identity_hash() const { return hash_combine(value_hash(value), text_hash(*context)); }

bool SelectedColorSpace::same_as(const SelectedColorSpace& other) const
{
    return same_value(value, other.value) && same_text(context, other.context);
}

std::size_t ExtGStateUse::identity_hash() const { return hash_combine(key.identity_hash(), value_hash(dictionary)); }

bool ExtGStateUse::same_as(const ExtGStateUse& other) const
{
    return key == other.key && same_value(dictionary, other.dictionary);
}

std::size_t FontTextRun::identity_hash() const
{
    std::size_t hash = hash_combine(text_hash(*shown_bytes), actual_text_present ? 1 : 0);
    hash = hash_combine(hash, id_hash(page_object_id));
    return hash_combine(hash, marked_content_id ? static_cast<std::size_t>(*marked_content_id) : 0x7a11);
}

bool FontTextRun::same_as(const FontTextRun& other) const
{
    return same_text(shown_bytes, other.shown_bytes) && actual_text_present == other.actual_text_present &&
           page_object_id == other.page_object_id && marked_content_id == other.marked_content_id;
}

std::size_t FontTextRuns::Context::hash() const
{
    return hash_combine(hash_combine(actual_text_present ? 1 : 0, id_hash(page_object_id)),
                        marked_content_id ? static_cast<std::size_t>(*marked_content_id) : 0x7a11);
}

std::uint32_t FontTextRuns::Data::context_number(const Context& context)
{
    // Runs come in long stretches of one context (a page, a marked-content sequence).
    if (!contexts.empty() && contexts.back() == context) {
        return static_cast<std::uint32_t>(contexts.size() - 1);
    }
    const std::size_t hash = context.hash();
    if (const auto held =
            context_index.find(hash, [&](std::uint32_t position) { return contexts[position] == context; })) {
        return *held;
    }
    const auto number = static_cast<std::uint32_t>(contexts.size());
    context_index.insert(hash, number, [this](std::uint32_t position) { return contexts[position].hash(); });
    contexts.push_back(context);
    return number;
}

bool FontTextRuns::add(const FontTextRun& run, std::size_t count)
{
    return add_hashed(run, text_hash(*run.shown_bytes), count);
}

bool FontTextRuns::add_hashed(const FontTextRun& run, std::size_t bytes_hash, std::size_t count)
{
    if (count == 0) {
        return false;
    }
    Data& data = writable();
    data.total = saturating_add(data.total, count);
    const std::uint32_t context =
        data.context_number(Context{run.actual_text_present, run.page_object_id, run.marked_content_id});
    // The same shared bytes in the same context as the run counted last: no lookup needed.
    if (!data.stored.empty()) {
        Stored& last = data.stored[data.last];
        if (last.shown_bytes == run.shown_bytes && last.context == context) {
            last.count = count_of_run(saturating_add(last.count, count));
            return false;
        }
    }
    const auto hash = static_cast<std::uint32_t>(hash_combine(bytes_hash, context));
    const auto held = data.index.find(hash, [&](std::uint32_t position) {
        if (data.hashes[position] != hash) {
            return false;
        }
        const Stored& stored = data.stored[position];
        return stored.context == context && same_text(stored.shown_bytes, run.shown_bytes);
    });
    if (held) {
        Stored& stored = data.stored[*held];
        stored.count = count_of_run(saturating_add(stored.count, count));
        data.last = *held;
        return false;
    }
    data.last = static_cast<std::uint32_t>(data.stored.size());
    data.index.insert(hash, data.last, [&data](std::uint32_t position) { return data.hashes[position]; });
    data.stored.push_back(Stored{run.shown_bytes, context, count_of_run(count)});
    data.hashes.push_back(hash);
    return true;
}

std::size_t FontTextRuns::distinct() const { return data_ ? data_->stored.size() : 0; }

std::size_t FontTextRuns::total() const { return data_ ? data_->total : 0; }

FontTextRuns::Entry FontTextRuns::entry(std::size_t position) const
{
    const Stored& stored = data_->stored[position];
    const Context& context = data_->contexts[stored.context];
    return Entry{FontTextRun{stored.shown_bytes, context.actual_text_present, context.page_object_id,
                             context.marked_content_id},
                 stored.count};
}

FontTextRuns::Data& FontTextRuns::writable()
{
    // Copies share the data; the first to add gets its own.
    if (!data_) {
        data_ = std::make_shared<Data>();
    } else if (data_.use_count() > 1) {
        data_ = std::make_shared<Data>(*data_);
    }
    return *data_;
}

}  // namespace tessik::content_support
