#include <tessik/engine/validation_nested.hpp>

#include <tessik/engine/validation_lazy.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <utility>

namespace tessik::validation {

namespace {

// The record of the nested check running on this thread. Validations on other threads have
// their own; nothing is shared between them.
thread_local NestedValidations* active_record = nullptr;

// Makes `nesting` the active record one level deeper for the life of the scope.
class NestingScope {
public:
    NestingScope(NestedValidations& nesting, std::size_t& level) : previous_(active_record), level_(level)
    {
        active_record = &nesting;
        ++level_;
    }
    ~NestingScope()
    {
        --level_;
        active_record = previous_;
    }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    NestedValidations* previous_;
    std::size_t& level_;
};

}  // namespace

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
        answers.shallowest_failing = std::min(answers.shallowest_failing.value_or(max_level + 1), checked_at);
    }
}

std::optional<NestedValidations::Digest> NestedValidations::digest_of(std::string_view bytes)
{
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

NestedValidations* active_nested_validations() { return active_record; }

ValidationResult<ComplianceResult> validate_bytes_lazy_nested(std::shared_ptr<const std::string> bytes,
                                                              report::ValidationProfile profile,
                                                              const limits::SafetyLimits& limits,
                                                              NestedValidations& nesting)
{
    ++nesting.validations_started_;
    const NestingScope scope(nesting, nesting.level_);
    return validate_bytes_lazy(std::move(bytes), profile, limits);
}

}  // namespace tessik::validation
