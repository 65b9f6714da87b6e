#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/findings.hpp>

// Findings recorded once and reported again elsewhere. Work that repeats under another context
// (a form painted on many pages, a page listed many times) is recorded with a stand-in where its
// context text goes, and its findings are added again with the stand-in replaced by each
// repeat's own context.
namespace tessik::finding_replay {

using findings::FindingList;
using findings::RuleFailure;

// The stand-in context of a recording made with `level` recordings around it. No text built from
// a document holds it: such texts are decoded to UTF-8, which never has the byte FF.
std::string stand_in_context(std::size_t level);

// Writes recorded texts with every stand-in replaced by a repeat's context text.
class ContextRewrite {
public:
    ContextRewrite(std::string_view stand_in, std::string_view context_text)
        : stand_in_(stand_in), context_text_(context_text)
    {
    }

    // Whether `text` holds the stand-in, so that writing it changes it.
    bool applies_to(std::string_view text) const { return text.find(stand_in_) != std::string_view::npos; }

    std::string text(std::string_view recorded) const;
    // Writes text(recorded) into `written`, whose storage a caller may reuse.
    void write(std::string_view recorded, std::string& written) const;
    // Whether text(recorded) is `written`, without writing it.
    bool writes(std::string_view recorded, std::string_view written) const;

    RuleFailure finding(const RuleFailure& recorded) const;
    RuleFailure finding(const std::optional<model::PdfObjectId>& object_id, std::string_view description) const;
    // Whether finding(recorded) equals `written`, without writing it.
    bool rewrites_to(const RuleFailure& recorded, const RuleFailure& written) const;
    bool rewrites_to(const std::optional<model::PdfObjectId>& object_id, std::string_view description,
                     const RuleFailure& written) const;

private:
    std::string_view stand_in_;
    std::string_view context_text_;
};

// What a list holds, as a recording kept for replay holds it: its runs with their texts held by
// shared pointers, so that the holder can hold texts alike across recordings once.
struct RecordedFindings {
    struct Run {
        std::optional<model::PdfObjectId> object_id;
        std::shared_ptr<const std::string> description;
        std::size_t count = 0;
    };

    explicit RecordedFindings(const FindingList& list);

    std::vector<Run> runs;
    FindingList::Unkept dropped;  // what the list counted without keeping it (FindingList::dropped)
};

// Appends every finding of `recorded`, in order, rewritten. Once `into` keeps no further run, the
// findings are only compared with its first and last runs, so they need not be written.
void append_rewritten(FindingList& into, const FindingList& recorded, const ContextRewrite& rewrite);
void append_rewritten(FindingList& into, const RecordedFindings& recorded, const ContextRewrite& rewrite);

// What appending one list again adds to a list that keeps no further run. From then on an
// append only counts its findings and compares them with the first and the last run, which no
// longer change: every further append of that list adds the same, in any order with other pushes.
using AppendedAgain = FindingList::Unkept;

// What appending `recorded` to `into` again (as append_rewritten with `rewrite` would) adds, when
// `into` keeps no further run; nothing while it still does.
std::optional<AppendedAgain> appended_again(const FindingList& into, const RecordedFindings& recorded,
                                            const ContextRewrite& rewrite);

// Counts `times` more appends of the list that `appended` was found for.
void append_again(FindingList& into, const AppendedAgain& appended, std::size_t times);

}  // namespace tessik::finding_replay
