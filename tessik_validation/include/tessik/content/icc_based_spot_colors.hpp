#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/findings.hpp>
#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/pdf/digest.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// Spot-colour spaces of the colour inspection: DeviceN colorant counts and /Colorants, and the
// agreement of Separation spaces that share a colorant name.
namespace tessik::icc_based {

using findings::SortedFindings;
using report::FindingList;
using report::RuleFailure;

// DeviceN findings, held in report order as they are made: one per DeviceN use, which repeated
// selections and shared objects multiply.
struct DeviceNFindings {
    SortedFindings components;         // more than 8 colorants
    SortedFindings components_pdfa2;   // more than 32 colorants
    SortedFindings colorants;          // a spot colorant missing from /Colorants

    void append(DeviceNFindings&& other);
};

// The number of colorant names of a DeviceN array's elements (0 when element 1 is no array).
PdfResult<std::size_t> devicen_component_count(const pdf::Document& document, std::span<const pdf::Object> items,
                                               const limits::SafetyLimits& limits);

// Whether every spot colorant of an array of names is a key of a /Colorants dictionary, answered
// once for each pair of the two as the document holds them: DeviceN arrays that share one long
// array of names read it once, however many there are. The names read count in the ledger
// (devicen_colorant_names_read); with repeated work done again, every question reads them again.
class ColorantAnswers {
public:
    explicit ColorantAnswers(work_ledger::WorkLedger& work) : work_(work) {}

    // Every spot colorant of the DeviceN array is a key of its attributes' /Colorants dictionary
    // (without usable /Colorants, every colorant must be a process colorant).
    PdfResult<bool> present(const pdf::Document& document, std::span<const pdf::Object> items,
                            const limits::SafetyLimits& limits);

private:
    work_ledger::WorkLedger& work_;
    std::map<std::pair<const pdf::Object*, const pdf::DictionaryEntry*>, bool> answers_;
};

// The name Cyan, Magenta, Yellow or Black.
bool is_process_colorant(const pdf::Object& value);

// The DeviceN rules for a space selected in content, with the selection's context in the
// descriptions; `items` are the elements of a DeviceN array.
PdfResult<void> check_content_devicen(const pdf::Document& document, std::span<const pdf::Object> items,
                                      std::string_view context, const limits::SafetyLimits& limits,
                                      ColorantAnswers& answers, DeviceNFindings& findings);

// The DeviceN rules over every indirect object of the document, each walked once, with the
// owning object's identifier on each finding.
PdfResult<DeviceNFindings> inspect_all_devicen_components(const pdf::Document& document,
                                                          const limits::SafetyLimits& limits,
                                                          ColorantAnswers& answers);

// Structural equivalence of two objects for the Separation check: references are followed,
// dictionaries compare regardless of entry order, streams by their dictionaries (without /Filter
// and /DecodeParms) and decoded bytes. Two views of the same object are equivalent without
// looking further, and a stream that cannot be decoded equals no other stream; only a stream
// over max_decoded_stream_size (UnexpectedObject), the validation's decoded total
// (TotalDecodedStreamLimit) and depth or cycles (ReferenceDepth) are errors. Each stream is
// decoded once, charged to the ledger, and compared by the digest of its bytes, which are not
// kept.
class Equivalence {
public:
    Equivalence(const pdf::Document& document, work_ledger::WorkLedger& work)
        : document_(document), work_(work), limits_(work.limits())
    {
    }

    PdfResult<bool> equivalent(const pdf::Object& left, const pdf::Object& right, std::size_t depth);

private:
    struct Decoded {
        bool decodable = false;
        pdf::Sha256 digest{};
    };
    PdfResult<const Decoded*> decoded(const pdf::Stream& stream);
    PdfResult<bool> same_stream_data(const pdf::Stream& left, const pdf::Stream& right);

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    std::unordered_map<const pdf::Stream::Body*, Decoded> decoded_;
    std::string buffer_;  // the stream being digested, its memory reused by the next one
};

// Separation spaces reachable from the colour spaces selected in content whose colorant name
// was first met with another alternate space or tint transform: one finding per such
// occurrence, in order of discovery.
PdfResult<FindingList> inspect_separation_consistency(const pdf::Document& document,
                                                      const content_support::ContentExecutionSummary& execution,
                                                      work_ledger::WorkLedger& work);

}  // namespace tessik::icc_based
