// Lenient loading of damaged files: finding objects and trailers by scanning the bytes.
#include "loader.hpp"

namespace tessik::pdf {

using namespace detail;

namespace {

// The slot of an object whose header the scan found at an offset (counted from the header).
Slot found_at(ObjectId id, std::uint64_t offset, LoadState state, Object object)
{
    return Slot{.entry = XrefEntry{.number = id.number, .generation = id.generation, .kind = XrefEntry::Kind::InUse, .offset = offset},
                .state = state,
                .id = id,
                .object = std::move(object)};
}

}  // namespace

const std::unordered_map<std::uint32_t, Loader::ScannedObject>& Loader::scanned_objects()
{
    if (scanned_) {
        return *scanned_;
    }
    scanned_.emplace();
    // The search for headers reads every byte once; what it parses is charged as it goes.
    if (auto exhausted = charge_meter(bytes_.size() / scanned_bytes_per_unit + 1)) {
        scan_error_ = std::move(exhausted);
        return *scanned_;
    }
    scanning_ = true;
    std::size_t resume = 0;
    for (std::size_t keyword = bytes_.find("obj"); keyword != std::string_view::npos; keyword = bytes_.find("obj", keyword + 3)) {
        if (keyword < resume || !keyword_at(bytes_, keyword, "obj")) {
            continue;
        }
        // Walk back over "number generation " to the start of the header.
        std::size_t start = keyword;
        int numbers = 0;
        while (numbers < 2) {
            std::size_t space = start;
            while (space > 0 && is_pdf_whitespace(static_cast<unsigned char>(bytes_[space - 1]))) {
                --space;
            }
            std::size_t digits = space;
            while (digits > 0 && is_decimal_digit(static_cast<unsigned char>(bytes_[digits - 1]))) {
                --digits;
            }
            if (space == start || digits == space) {
                break;
            }
            start = digits;
            ++numbers;
        }
        if (numbers < 2 || (start > 0 && !is_pdf_boundary(static_cast<unsigned char>(bytes_[start - 1])))) {
            continue;
        }
        auto parsed = parse_indirect_at(start, 0);
        if (!parsed && parsed.error().kind == ErrorKind::LimitExceeded) {
            scan_error_ = parsed.error();
            break;
        }
        // A later copy of the same object number is a newer revision, and it supersedes the
        // older ones even when it does not parse: an older copy never stands in for it.
        if (!parsed) {
            if (const std::optional<ObjectId> header = object_header_at(start)) {
                scanned_->erase(header->number);
                scanned_unparsed_.insert_or_assign(header->number, UnparsedObject{start, *header, std::move(parsed.error())});
            }
            continue;
        }
        resume = parsed->end;
        scanned_unparsed_.erase(parsed->id.number);
        (*scanned_)[parsed->id.number] = ScannedObject{start, parsed->id, std::move(parsed->object)};
    }
    scanning_ = false;
    return *scanned_;
}

std::optional<Dictionary> Loader::find_trailer_by_scanning()
{
    std::optional<Dictionary> best;
    bool best_has_root = false;
    const auto consider = [&](const Dictionary& dictionary) {
        const bool has_root = dictionary.contains("Root");
        if (has_root || !best_has_root) {
            best = dictionary;
            best_has_root = has_root;
        }
    };
    for (auto keyword = find_keyword(bytes_, "trailer", 0); keyword; keyword = find_keyword(bytes_, "trailer", *keyword + 7)) {
        parser_.lexer().seek(*keyword + 7);
        auto trailer = parser_.read_object();
        if (auto exhausted = charge(parser_.lexer().position() - *keyword)) {
            scan_error_ = std::move(exhausted);
            return std::nullopt;
        }
        if (trailer && trailer->as_dictionary()) {
            consider(*trailer->as_dictionary());
        }
    }
    if (best) {
        return best;
    }
    // Without a trailer keyword, the newest cross-reference stream dictionary serves.
    std::vector<const ScannedObject*> streams;
    for (const auto& [number, scanned] : scanned_objects()) {
        if (stream_of_type(scanned.object, "XRef")) {
            streams.push_back(&scanned);
        }
    }
    std::sort(streams.begin(), streams.end(), [](auto* left, auto* right) { return left->position < right->position; });
    for (const ScannedObject* scanned : streams) {
        consider(scanned->object.as_stream()->dictionary());
        document_.has_xref_stream_ = true;
    }
    return best;
}

std::expected<void, Error> Loader::reconstruct()
{
    slots_.clear();
    object_streams_.clear();
    document_.xref_form_ = XrefForm::Reconstructed;
    document_.has_xref_stream_ = false;
    auto trailer = find_trailer_by_scanning();
    if (scan_error_) {
        return std::unexpected(*scan_error_);
    }
    if (!trailer) {
        return std::unexpected(broken_xref("no trailer dictionary found while reconstructing the file"));
    }
    document_.trailer_ = std::move(*trailer);
    encrypted_ = document_.is_encrypted();

    const auto& scanned_all = scanned_objects();
    if (scan_error_) {
        return std::unexpected(*scan_error_);
    }
    // Object 0 heads the free list: a header of that number is never an object to read.
    for (const auto& [number, scanned] : scanned_all) {
        if (scanned.position < document_.header_offset_ || number == 0) {
            continue;
        }
        slots_.try_emplace(found_at(scanned.id, scanned.position - document_.header_offset_, State::Loaded, scanned.object));
        record_placed(scanned.id);
    }
    // A number whose newest definition does not parse keeps its place in the table, unread, so
    // that no member of an object stream takes it either.
    for (auto& [number, unparsed] : scanned_unparsed_) {
        if (unparsed.position < document_.header_offset_ || number == 0) {
            continue;
        }
        slots_.try_emplace(found_at(unparsed.id, unparsed.position - document_.header_offset_, State::Missing, Object()));
        record_unread(unparsed.id, std::move(unparsed.error));
    }
    return {};
}

// Objects that only exist inside object streams, when the cross-reference information was
// rebuilt from the bytes.
std::expected<void, Error> Loader::add_object_stream_members()
{
    std::vector<std::uint32_t> holders;
    slots_.for_each([&](const SlotTable::Ref& slot) {
        if (stream_of_type(slot.object, "ObjStm")) {
            holders.push_back(slot.entry.number);
        }
    });
    std::sort(holders.begin(), holders.end());
    for (const std::uint32_t holder : holders) {
        auto contents = object_stream(holder, 0);
        if (!contents) {
            return std::unexpected(contents.error());
        }
        if (*contents == nullptr) {
            continue;
        }
        for (std::size_t index = 0; index < (*contents)->members.size(); ++index) {
            const std::uint32_t member = (*contents)->members[index].first;
            if (member == 0) {
                continue;
            }
            slots_.try_emplace(Slot{.entry = XrefEntry{.number = member,
                                                               .kind = XrefEntry::Kind::Compressed,
                                                               .stream = holder,
                                                               .index = static_cast<std::uint32_t>(index)}});
        }
    }
    return {};
}

}  // namespace tessik::pdf
