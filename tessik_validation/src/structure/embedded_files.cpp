/*
 * Checks embedded files and the dictionaries that describe them, adding findings to lists the
 * caller owns; an error from resolving or decoding ends the walk and leaves earlier findings in
 * place. inspect_name_tree goes through the values of a name tree, while
 * inspect_embedded_file_specifications goes through the document's objects whose dictionary has an
 * /EF key. The empty-name check is split between them: the tree route takes it only for values
 * written directly, and the object loop covers indirect ones under their own ids. The ids from
 * collect_associated_file_spec_ids must be complete before the object loop runs, as it reports a
 * specification whose id is not in the set.
 */
#include <tessik/structure/embedded_files.hpp>

#include <tessik/decoded_streams.hpp>
#include <tessik/intake/keyed_tree.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/structure/file_spec.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace tessik::document_features {

namespace {

constexpr std::string_view name_tree_context = "file specification in the EmbeddedFiles name tree";
constexpr std::string_view missing_or_empty_names = "embedded-file specification is missing or has an empty /F or /UF";

// The object resolved and seen as a dictionary (a stream's included); absent for a missing
// object and for every other type.
PdfResult<std::optional<pdf::Dictionary>> resolved_dictionary(const pdf::Document& document,
                                                               const pdf::Object& object,
                                                               const limits::SafetyLimits& limits)
{
    const auto resolved = object_resolution::resolve_optional(document, object, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return std::nullopt;
    }
    return object_resolution::dictionary_based(**resolved);
}

// Both /F and /UF name the file with non-empty strings.
PdfResult<bool> has_non_empty_file_names(const pdf::Document& document, const pdf::Dictionary& file_dictionary,
                                         const limits::SafetyLimits& limits)
{
    // ReadBoth makes the second name be read even when the first has already failed, so an error
    // in resolving it is still returned.
    return file_spec::has_non_empty_file_names(document, file_dictionary, limits, file_spec::FileNameReading::ReadBoth);
}

// The values of the EmbeddedFiles name tree, each inspected as the dictionary that describes one embedded file.
class NameTreeValues {
public:
    // Keeps references to the document, the limits and both lists, so these must outlive the
    // object.
    NameTreeValues(const pdf::Document& document, const limits::SafetyLimits& limits, bool inspect_file_specs,
                   bool inspect_embedded_file_names, std::vector<RuleFailure>& failures,
                   std::vector<RuleFailure>& missing_or_empty)
        : document_(document),
          limits_(limits),
          inspect_file_specs_(inspect_file_specs),
          inspect_embedded_file_names_(inspect_embedded_file_names),
          failures_(failures),
          missing_or_empty_(missing_or_empty)
    {
    }

    // The values of one node's /Names. Keys sit at even positions; a trailing key without value is
    // ignored.
    PdfResult<void> inspect(pdf::Array names)
    {
        // Starting at 1 and stepping by 2 visits the values only: for [k1 v1 k2 v2 k3] the size is
        // 5, positions 1 and 3 are read and 5 ends the loop. An empty array is never indexed.
        for (std::size_t position = 1; position < names.size(); position += 2) {
            if (auto inspected = inspect_value(names[position]); !inspected) {
                return std::unexpected(inspected.error());
            }
        }
        return {};
    }

private:
    PdfResult<void> inspect_value(const pdf::Object& value)
    {
        // A value written as a reference leads to an indirect object, which
        // inspect_embedded_file_specifications checks with its id; testing it here as well would
        // report the same specification twice.
        if (inspect_embedded_file_names_ && !value.is_reference()) {
            const auto file_dictionary = resolved_dictionary(document_, value, limits_);
            if (!file_dictionary) {
                return std::unexpected(file_dictionary.error());
            }
            if (*file_dictionary && object_resolution::contains_key(**file_dictionary, "EF")) {
                const auto named = has_non_empty_file_names(document_, **file_dictionary, limits_);
                if (!named) {
                    return std::unexpected(named.error());
                }
                if (!*named) {
                    // A directly written value has no object id to report, hence the nullopt.
                    missing_or_empty_.push_back({std::nullopt, std::string(missing_or_empty_names)});
                }
            }
        }
        // Independent of the check above and not limited to direct values, so one direct value can
        // add a finding to each list.
        if (inspect_file_specs_) {
            auto finding = file_spec::inspect(document_, value, limits_, name_tree_context);
            if (!finding) {
                return std::unexpected(finding.error());
            }
            if (*finding) {
                failures_.push_back(std::move(**finding));
            }
        }
        return {};
    }

    const pdf::Document& document_;
    const limits::SafetyLimits& limits_;
    bool inspect_file_specs_;
    bool inspect_embedded_file_names_;
    std::vector<RuleFailure>& failures_;
    std::vector<RuleFailure>& missing_or_empty_;
};

// False covers four cases that the caller reports alike: not a stream, no /Subtype, a /Subtype
// that is no name, and a name without the type/subtype form.
bool has_mime_subtype(const pdf::Object& embedded_file)
{
    const auto stream = embedded_file.as_stream();
    if (!stream) {
        return false;
    }
    const pdf::Object* subtype = stream->dictionary().find("Subtype");
    const auto name = subtype != nullptr ? subtype->as_name() : std::nullopt;
    return name && is_mime_type(*name);
}

// Whether embedded files are PDF/A documents. A stream named by several keys or specifications
// is judged once per document; the checker may remember answers beyond it.
class EmbeddedFileCheck {
public:
    // The document, ledger and checker are held by reference and must outlive this object. The
    // remembered answers start empty, so they are shared only among calls on the same instance.
    EmbeddedFileCheck(const pdf::Document& document, work_ledger::WorkLedger& work, EmbeddedFileChecker& checker)
        : document_(document), work_(work), limits_(work.limits()), checker_(checker)
    {
    }

    // `written` is the /EF entry as written, `resolved` what it leads to.
    PdfResult<bool> conforms(const pdf::Object& written, const pdf::Object& resolved)
    {
        const auto stream = resolved.as_stream();
        if (!stream) {
            return false;
        }
        // The key is the reference as written, not the last object of a reference chain. A stream
        // without a reference has no key and is judged again on each call.
        const auto reference = written.as_reference();
        if (reference) {
            if (const auto found = by_object_.find(*reference); found != by_object_.end()) {
                return found->second;
            }
        }
        const auto answer = stream_conforms(*stream);
        // Both true and false answers are remembered, but an error is not an answer and is only
        // passed on.
        if (answer && reference) {
            by_object_.emplace(*reference, *answer);
        }
        return answer;
    }

private:
    PdfError decode_limit() const { return PdfError(error::ContentDecodeLimit{limits_.max_decoded_stream_size}); }

    PdfResult<bool> stream_conforms(const pdf::Stream& stream)
    {
        // Asked before any decoding, so no work is charged for an answer that could not be used.
        if (!checker_.can_check()) {
            return false;  // not verified: never a pass
        }
        const auto may_be_pdf = may_start_as_pdf(stream);
        if (!may_be_pdf || !*may_be_pdf) {
            return may_be_pdf;  // no PDF: never a pass
        }
        // Two results are nested here: the outer one fails with an error that is passed on as it
        // is, the inner one tells how the decoding itself went. Moving the buffer in lends its
        // memory to the decoder, so decode_buffer_ must not be read until it is assigned again
        // below.
        auto charged = decoded_streams::decode(document_, stream, work_, std::move(decode_buffer_));
        if (!charged) {
            return std::unexpected(std::move(charged.error()));
        }
        auto& decoded = *charged;
        if (!decoded) {
            // Hitting the size cap leaves the question open, so it becomes an error; data that
            // fails to decode in another way settles it as not conforming.
            if (decoded.error().kind == pdf::ErrorKind::DecodeLimit) {
                return std::unexpected(decode_limit());
            }
            return false;
        }
        decode_buffer_ = std::move(*decoded);
        // Still needed after may_start_as_pdf, which also answers true when the cap kept it from
        // seeing the prefix.
        if (!decode_buffer_.starts_with(pdf_signature)) {
            return false;
        }
        return checker_.conforms(decode_buffer_);
    }

    // Whether the stream may decode to a PDF, read no further than its signature: a file of any
    // other kind, however large it decodes, is not decoded whole. Data that fails before the
    // signature, or within the reader's chunk past it, fails the whole decode too; a prefix the
    // cap refuses (a predictor row longer than the cap) is left unread, and the whole decode then
    // decides.
    PdfResult<bool> may_start_as_pdf(const pdf::Stream& stream)
    {
        auto charged = decoded_streams::decode_prefix(document_, stream, pdf_signature.size(), work_);
        if (!charged) {
            return std::unexpected(std::move(charged.error()));
        }
        const auto& decoded = *charged;
        if (decoded) {
            // The signature has 5 characters, so data starting "GIF89a" is compared as "GIF89" and
            // refused. Data that ends earlier, such as "%PD", is unequal too.
            return *decoded == pdf_signature;
        }
        // True here means only that the prefix could not be judged; other decoding failures give
        // false.
        return decoded.error().kind == pdf::ErrorKind::DecodeLimit;
    }

    static constexpr std::string_view pdf_signature = "%PDF-";

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;
    EmbeddedFileChecker& checker_;
    // Maps a reference as written to the answer for its stream.
    std::map<pdf::ObjectId, bool> by_object_;
    // The file being checked; once the check gives it back, its memory serves the next decode.
    std::string decode_buffer_;
};

}  // namespace

PdfResult<void> inspect_name_tree(const pdf::Document& document, const pdf::Object& node,
                                  work_ledger::WorkLedger& work, bool inspect_file_specs,
                                  bool inspect_embedded_file_names, std::vector<RuleFailure>& failures,
                                  std::vector<RuleFailure>& file_specs_missing_or_empty_f_or_uf)
{
    NameTreeValues values(document, work.limits(), inspect_file_specs, inspect_embedded_file_names, failures,
                          file_specs_missing_or_empty_f_or_uf);
    // One NameTreeValues serves all visited nodes, so their findings gather in the same lists. An
    // error from a value leaves through the callback's result and reaches the caller by way of
    // walked.
    const auto walked =
        keyed_tree::visit_entries(document, work, node, keyed_tree::name_tree, [&](pdf::Array names) -> PdfResult<bool> {
            if (auto inspected = values.inspect(names); !inspected) {
                return std::unexpected(inspected.error());
            }
            return false;
        });
    if (!walked) {
        return std::unexpected(walked.error());
    }
    return {};
}

PdfResult<void> collect_associated_file_spec_ids(const pdf::Document& document, const pdf::Object* value,
                                                 const limits::SafetyLimits& limits, AssociatedFileSpecIds& ids)
{
    if (value == nullptr) {
        return {};
    }
    // The value may itself be the reference to one specification, so its id is taken before
    // resolving. If 5 0 R leads to the array [7 0 R 8 0 R], the set gets 5, 7 and 8; the extra 5
    // does no harm, since the set is only asked about specifications.
    if (const auto reference = value->as_reference()) {
        ids.insert(object_resolution::object_id_of(*reference));
    }
    const auto resolved = object_resolution::resolve_optional(document, *value, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto array = *resolved != nullptr ? (*resolved)->as_array() : std::nullopt;
    // A value that is no array yields an empty one and no further ids. Elements written directly
    // have no id and are passed over.
    for (const pdf::Object& element : array.value_or(pdf::Array{})) {
        if (const auto reference = element.as_reference()) {
            ids.insert(object_resolution::object_id_of(*reference));
        }
    }
    return {};
}

bool is_mime_type(std::string_view value)
{
    const auto is_token = [](std::string_view part) {
        // The empty test is needed because all_of is true for an empty range, which would let
        // "/plain" through.
        return !part.empty() && std::ranges::all_of(part, [](char c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            return letter || digit || c == '+' || c == '-' || c == '.' || c == '_';
        });
    };
    const std::size_t slash = value.find('/');
    // The npos test must come first: without a slash, slash + 1 wraps to 0 and both parts would be
    // the whole text, so "text" would pass. With "text/plain" the parts are "text" and "plain";
    // "a/b/c" fails because the second part, "b/c", still holds a slash.
    return slash != std::string_view::npos && is_token(value.substr(0, slash)) && is_token(value.substr(slash + 1));
}

PdfResult<void> inspect_embedded_file_specifications(const pdf::Document& document, work_ledger::WorkLedger& work,
                                                     FeatureDemand demand,
                                                     const AssociatedFileSpecIds& associated_file_spec_ids,
                                                     EmbeddedFileChecker& embedded_files,
                                                     DocumentFeatureSummary& summary)
{
    const limits::SafetyLimits& limits = work.limits();
    const bool names_and_streams = demand.contains(FeatureDemand::file_names_and_streams);
    const bool non_empty_names = demand.contains(FeatureDemand::non_empty_file_names);
    const bool associated_files = demand.contains(FeatureDemand::associated_files);
    const bool embedded_pdfa = demand.contains(FeatureDemand::nested_validation);
    // Created once outside the loop so that specifications sharing a stream share its answer.
    EmbeddedFileCheck check(document, work, embedded_files);

    for (const pdf::IndirectObject& indirect : document.objects()) {
        const auto file_dictionary = object_resolution::dictionary_based(indirect.object);
        if (!file_dictionary || !object_resolution::contains_key(*file_dictionary, "EF")) {
            continue;
        }
        const PdfObjectId id = object_resolution::object_id_of(indirect.id);
        // Findings carry the id of the specification, also when they concern one of its streams.
        const auto finding = [id](std::vector<RuleFailure>& list, std::string description) {
            list.push_back(RuleFailure{id, std::move(description)});
        };

        // Looks only at whether the keys are present; what they hold is left to the next check.
        if (names_and_streams && !file_spec::has_file_name_keys(*file_dictionary)) {
            finding(summary.file_specs_missing_f_or_uf, "embedded-file specification is missing /F or /UF");
        }
        if (non_empty_names) {
            const auto named = has_non_empty_file_names(document, *file_dictionary, limits);
            if (!named) {
                return std::unexpected(named.error());
            }
            if (!*named) {
                finding(summary.file_specs_missing_or_empty_f_or_uf, std::string(missing_or_empty_names));
            }
        }
        if (associated_files) {
            const auto relationship =
                object_resolution::resolved_name(document, *file_dictionary, "AFRelationship", limits.max_reference_depth);
            if (!relationship) {
                return std::unexpected(relationship.error());
            }
            // Only the absence of a name is reported; which name it is does not matter here.
            if (!*relationship) {
                finding(summary.file_specs_missing_af_relationship,
                        "associated-file specification is missing /AFRelationship");
            }
            if (!associated_file_spec_ids.contains(id)) {
                finding(summary.file_specs_not_associated,
                        "embedded-file specification is not referenced by an /AF association");
            }
        }
        // The streams are reached only under this demand, so the MIME and PDF/A checks below need
        // it in addition to their own.
        if (!names_and_streams) {
            continue;
        }
        const auto files = object_resolution::resolved_entry(document, *file_dictionary, "EF", limits.max_reference_depth);
        if (!files) {
            return std::unexpected(files.error());
        }
        // The key is known to exist, but its value may still resolve to nothing or to another
        // type.
        const auto files_dictionary = *files != nullptr ? object_resolution::dictionary_based(**files) : std::nullopt;
        if (!files_dictionary) {
            continue;
        }
        for (std::string_view key : file_spec::file_name_keys) {
            // The entry is kept as written next to its resolved form, because its reference is the
            // key under which EmbeddedFileCheck remembers the answer.
            const pdf::Object* written = files_dictionary->find(key);
            if (written == nullptr) {
                continue;
            }
            const auto embedded = object_resolution::resolve_optional(document, *written, limits.max_reference_depth);
            if (!embedded) {
                return std::unexpected(embedded.error());
            }
            if (*embedded == nullptr) {
                continue;
            }
            if (associated_files && !has_mime_subtype(**embedded)) {
                finding(summary.embedded_files_with_invalid_mime,
                        fmt::format("embedded-file stream /{} has no valid MIME /Subtype", key));
            }
            if (embedded_pdfa) {
                // If /F and /UF both hold 9 0 R, the first call judges the stream and the second
                // takes the stored answer; a false one still gives two findings, one for each key.
                const auto conforms = check.conforms(*written, **embedded);
                if (!conforms) {
                    return std::unexpected(conforms.error());
                }
                // False also stands for an entry that is no stream, data that is no PDF, and a
                // file the checker could not check.
                if (!*conforms) {
                    finding(summary.embedded_files_not_pdfa,
                            fmt::format("embedded-file stream /{} is not a valid PDF/A-1 or PDF/A-2 document", key));
                }
            }
        }
    }
    return {};
}

}  // namespace tessik::document_features
