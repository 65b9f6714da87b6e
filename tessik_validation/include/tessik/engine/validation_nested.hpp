#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/limits.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_profile.hpp>
#include <tessik/pdf/digest.hpp>
#include <tessik/structure/embedded_file_checker.hpp>
#include <tessik/work_ledger.hpp>

// Yes-or-no checks of files embedded in the document under validation, which may embed files in
// turn. A chain of embedded files costs a few hundred bytes per level and a self-reproducing
// compressed file nests for ever, so the levels are bounded; and one embedded file may be named
// any number of times, at any level, so answers are remembered by content for the whole
// validation. Every nested validation charges the ledger of the validation the caller started
// (its input, at least WorkLedger::nested_validation_floor bytes, besides all that it decodes):
// one document, one budget, however its files are nested.
namespace tessik::validation {

// What the validation of one document knows of the embedded files checked so far: the level of
// the document being validated now (0 for the document the caller gave) and the answers found for
// embedded files, by the SHA-256 digest of their bytes.
class NestedValidations {
public:
    // The deepest level of an embedded file that is still checked; a file that would need
    // checking below it is not verified and counts as not conforming.
    static constexpr std::size_t max_level = fixed_ceilings::nested_validation_levels;

    using Digest = pdf::Sha256;

    // A record for a document at `level`: 0 for the document the caller gave.
    explicit NestedValidations(std::size_t level = 0) : level_(level) {}

    std::size_t level() const { return level_; }
    // Whether an embedded file of the current document (one level below it) may be checked.
    bool can_descend() const { return level_ < max_level; }

    // The answer remembered for an embedded file with this digest that would be checked one level
    // below the current document. An answer only applies where it must hold: a conforming file
    // stays conforming with more levels to spare, a failing one with fewer.
    std::optional<bool> remembered(const Digest& digest) const;
    void remember(const Digest& digest, bool conforming);

    static Digest digest_of(std::string_view bytes);

private:
    friend ValidationResult<ComplianceResult> validate_bytes_lazy_nested(std::shared_ptr<const std::string>,
                                                                         report::ValidationProfile,
                                                                         work_ledger::WorkLedger&,
                                                                         NestedValidations&);
    struct Answers {
        std::optional<std::size_t> deepest_conforming;  // the deepest level it conformed at
        std::optional<std::size_t> shallowest_failing;  // the shallowest level it failed at
    };

    std::size_t level_ = 0;
    std::map<Digest, Answers> answers_;
};

// The embedded-file check the engine hands to the document-features inspection of a document at
// the current level of `nesting`: each file is validated early-stop against PDF/A-1b, then
// PDF/A-2b, one level below, with this same record and ledger handed on to its own inspection;
// answers are remembered by content. Only a safety-limit error of such a validation is an error; any other
// makes that attempt fail (an encrypted file that this machine cannot decrypt among them: PDF/A
// forbids encryption, so it fails where it can be decrypted too).
class NestedFileChecker final : public document_features::EmbeddedFileChecker {
public:
    NestedFileChecker(NestedValidations& nesting, work_ledger::WorkLedger& work) : nesting_(nesting), work_(work) {}

    bool can_check() const override { return nesting_.can_descend(); }
    PdfResult<bool> conforms(std::string& bytes) override;

private:
    PdfResult<bool> validate(std::shared_ptr<const std::string> bytes);

    NestedValidations& nesting_;
    work_ledger::WorkLedger& work_;
};

// The early-stop validation of an embedded file of the current document of `nesting`, one level
// below it, charging `work`: the files embedded in it are checked another level down and share
// the remembered answers and the ledger.
ValidationResult<ComplianceResult> validate_bytes_lazy_nested(std::shared_ptr<const std::string> bytes,
                                                              report::ValidationProfile profile,
                                                              work_ledger::WorkLedger& work,
                                                              NestedValidations& nesting);

}  // namespace tessik::validation
