/*
 * Decides whether a PDF nested in another file conforms to PDF/A-1b or PDF/A-2b, and remembers
 * answers by the SHA-256 of the bytes. NestedFileChecker::conforms asks that memory first; on a
 * miss it runs validate, which charges the work ledger and goes one level deeper for each profile
 * it tries. The level and the answers sit in one NestedValidations, which is handed on to the
 * inner validation.
 */
#include <tessik/engine/validation_nested.hpp>

#include <tessik/engine/validation_lazy.hpp>
#include <tessik/intake/syntax_repair.hpp>
#include <tessik/pdf/digest.hpp>

#include <algorithm>
#include <utility>

namespace tessik::validation {

namespace {

// One level deeper for the life of the scope.
class LevelScope {
public:
    explicit LevelScope(std::size_t& level) : level_(level) { ++level_; }
    ~LevelScope() { --level_; }
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;

private:
    std::size_t& level_;
};

}  // namespace

// A conforming answer also serves shallower levels, a failing one also deeper levels. With
// conformance recorded at level 2 and failure at level 4, a check at 2 gives true and one at 5
// gives false, while 3 gives no answer and has to be validated.
std::optional<bool> NestedValidations::remembered(const Digest& digest) const
{
    const auto found = answers_.find(digest);
    if (found == answers_.end()) {
        return std::nullopt;
    }
    const std::size_t checked_at = level_ + 1;
    const Answers& answers = found->second;
    if (answers.deepest_conforming && checked_at <= *answers.deepest_conforming) {
        return true;
    }
    if (answers.shallowest_failing && checked_at >= *answers.shallowest_failing) {
        return false;
    }
    return std::nullopt;
}

void NestedValidations::remember(const Digest& digest, bool conforming)
{
    const std::size_t checked_at = level_ + 1;
    Answers& answers = answers_[digest];
    if (conforming) {
        answers.deepest_conforming = std::max(answers.deepest_conforming.value_or(0), checked_at);
    } else {
        // Starting from max_level + 1 lets the first recorded failure become the minimum.
        answers.shallowest_failing = std::min(answers.shallowest_failing.value_or(max_level + 1), checked_at);
    }
}

NestedValidations::Digest NestedValidations::digest_of(std::string_view bytes) { return pdf::sha256(bytes); }

PdfResult<bool> NestedFileChecker::conforms(std::string& bytes)
{
    const NestedValidations::Digest digest = NestedValidations::digest_of(bytes);
    if (const auto remembered = nesting_.remembered(digest)) {
        return *remembered;
    }
    const auto owned = std::make_shared<std::string>(std::move(bytes));
    const auto answer = validate(owned);
    if (owned.use_count() == 1) {
        // Nothing of the validation holds the bytes any more: their memory, mapped already, serves the
        // caller's next decode.
        bytes = std::move(*owned);
    }
    // An error says nothing lasting about the file, so it is not stored. Each LevelScope has ended
    // by now, so level_ is again what remembered() saw.
    if (answer) {
        nesting_.remember(digest, *answer);
    }
    return answer;
}

// PDF/A-1b, then PDF/A-2b, each load of the file from the one repair of its bytes.
PdfResult<bool> NestedFileChecker::validate(std::shared_ptr<const std::string> bytes)
{
    using enum report::ValidationProfile;
    const syntax::SharedRepairs repairs(bytes);
    for (const report::ValidationProfile profile : {PdfA1b, PdfA2b}) {
        const auto result = validate_bytes_lazy_nested(bytes, profile, work_, nesting_);
        if (result && result->is_compliant) {
            return true;
        }
        // A tripped safety limit leaves the question open, so it goes to the caller; another error
        // only means that this profile is not met.
        if (!result) {
            const PdfError* inner = result.error().get_if<PdfError>();
            if (inner != nullptr && inner->is_safety_limit()) {
                return std::unexpected(*inner);
            }
        }
    }
    return false;
}

ValidationResult<ComplianceResult> validate_bytes_lazy_nested(std::shared_ptr<const std::string> bytes,
                                                              report::ValidationProfile profile,
                                                              work_ledger::WorkLedger& work,
                                                              NestedValidations& nesting)
{
    // The size has to be read before bytes is moved into the call below. A refused charge returns
    // without touching the level.
    if (auto charged = work.charge_nested_validation(bytes->size()); !charged) {
        return std::unexpected(ValidationError(std::move(charged.error())));
    }
    const LevelScope scope(nesting.level_);
    return validate_bytes_lazy(std::move(bytes), profile, work, nesting);
}

}  // namespace tessik::validation
