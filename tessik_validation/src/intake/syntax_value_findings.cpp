/*
 * Walks a raw value and the values nested in it, counting by kind where numbers, strings, names
 * and containers cross the bounds in value_limits or a hex string is malformed.
 * find_value_findings drives the walk from a work list and passes each scalar to a measure
 * function, which reports into one shared FindingCounter. Dictionary values overridden by a later
 * entry with the same key are neither measured nor descended into. The counter's finish turns the
 * tallies into the sparse list that RawValueFindings::count searches.
 */
#include <tessik/intake/syntax_value_findings.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string_view>
#include <unordered_set>

namespace tessik::syntax {
namespace {

// Holds only while NonHexCharacter is the last enumerator and the values run up from zero without
// gaps; a kind placed after it would index past the end of counts_.
constexpr std::size_t finding_kinds = static_cast<std::size_t>(ValueFinding::NonHexCharacter) + 1;

class FindingCounter {
public:
    void add(ValueFinding finding) { ++counts_[static_cast<std::size_t>(finding)]; }

    // Kinds that never occurred are left out, and the rest come in enumerator order.
    RawValueFindings finish() const
    {
        RawValueFindings findings;
        for (std::size_t kind = 0; kind < finding_kinds; ++kind) {
            if (counts_[kind] != 0) {
                findings.counts.emplace_back(static_cast<ValueFinding>(kind), counts_[kind]);
            }
        }
        return findings;
    }

private:
    std::array<std::size_t, finding_kinds> counts_{};
};

void measure_integer(__int128 value, FindingCounter& counter)
{
    if (value < value_limits::smallest_integer || value > value_limits::largest_integer) {
        counter.add(ValueFinding::OutOfRangeInteger);
    }
}

void measure_real(double value, FindingCounter& counter)
{
    // NaN compares false with every bound, so the explicit finite test is what gets it counted.
    // NaN and infinities count as out of range under both limits, never as underflow.
    const double magnitude = std::fabs(value);
    const bool finite = std::isfinite(value);
    if (!finite || magnitude > value_limits::largest_real) {
        counter.add(ValueFinding::OutOfRangeReal);
    }
    if (!finite || magnitude > value_limits::largest_real_pdfa_2) {
        counter.add(ValueFinding::OutOfRangeRealPdfa2);
    }
    // Zero is exempt: it is exactly representable, not a value too small to hold.
    if (finite && magnitude != 0.0 && magnitude < value_limits::smallest_real_pdfa_2) {
        counter.add(ValueFinding::UnderflowRealPdfa2);
    }
}

void measure_string(const RawString& string, FindingCounter& counter)
{
    if (string.decoded_length() > value_limits::longest_string) {
        counter.add(ValueFinding::OverlongString);
    }
    if (string.decoded_length() > value_limits::longest_string_pdfa_2) {
        counter.add(ValueFinding::OverlongStringPdfa2);
    }
    if (string.is_hex && string.hex_count % 2 != 0) {
        counter.add(ValueFinding::OddHexString);
    }
    if (string.is_hex && !string.contains_only_hex) {
        counter.add(ValueFinding::NonHexCharacter);
    }
}

// Calls visit with the value of each entry that is the last one of its key, the dictionary's
// effective form. Small dictionaries (nearly all) are checked pairwise without allocating.
template <typename Visit>
void for_each_effective_value(const RawValue::Dictionary& dictionary, Visit&& visit)
{
    // At the limit the pairwise check makes at most 16 * 15 / 2 = 120 key comparisons.
    constexpr std::size_t pairwise_limit = 16;
    if (dictionary.size() <= pairwise_limit) {
        for (auto entry = dictionary.begin(); entry != dictionary.end(); ++entry) {
            // For keys A, B, A the first A is skipped, so B and then the second A are visited.
            const bool overridden = std::any_of(std::next(entry), dictionary.end(),
                                                [&](const RawDictionaryEntry& later) { return later.key == entry->key; });
            if (!overridden) {
                visit(entry->value);
            }
        }
        return;
    }
    std::unordered_set<std::string_view> later_keys;
    later_keys.reserve(dictionary.size());
    // Going backwards, the first successful insert of a key is its last entry. Visits therefore
    // come in reverse order here but forward in the small case, so visit must not depend on order.
    for (auto entry = dictionary.rbegin(); entry != dictionary.rend(); ++entry) {
        if (later_keys.insert(entry->key).second) {
            visit(entry->value);
        }
    }
}

}  // namespace

std::size_t RawValueFindings::count(ValueFinding finding) const
{
    const auto found = std::find_if(counts.begin(), counts.end(),
                                    [finding](const auto& entry) { return entry.first == finding; });
    return found == counts.end() ? 0 : found->second;
}

RawValueFindings find_value_findings(const RawValue& value)
{
    FindingCounter counter;
    // An explicit stack keeps deep nesting from using up the call stack. It holds pointers into
    // the caller's value, which must stay unchanged during the walk.
    std::vector<const RawValue*> pending{&value};
    while (!pending.empty()) {
        // Refers to the value itself, not to the stack slot, so it survives the pop and any
        // reallocation by later pushes.
        const RawValue& current = *pending.back();
        pending.pop_back();
        if (const auto* integer = current.get_if<RawValue::Integer>()) {
            measure_integer(integer->value, counter);
        } else if (const auto* real = current.get_if<RawValue::Real>()) {
            measure_real(real->value, counter);
        } else if (const auto* name = current.get_if<RawValue::Name>()) {
            if (name->bytes.size() > value_limits::longest_name) {
                counter.add(ValueFinding::OverlongName);
            }
        } else if (const auto* string = current.get_if<RawString>()) {
            measure_string(*string, counter);
        } else if (const auto* array = current.get_if<RawValue::Array>()) {
            if (array->size() >= value_limits::oversized_array) {
                counter.add(ValueFinding::OversizedArray);
            }
            for (const RawValue& element : *array) {
                pending.push_back(&element);
            }
        } else if (const auto* dictionary = current.get_if<RawValue::Dictionary>()) {
            std::size_t non_null = 0;
            for_each_effective_value(*dictionary, [&](const RawValue& entry_value) {
                // Null entries don't count towards the dictionary's size. They are still pushed,
                // but match no branch when popped.
                non_null += entry_value.is<RawValue::Null>() ? 0 : 1;
                pending.push_back(&entry_value);
            });
            if (non_null >= value_limits::oversized_dictionary) {
                counter.add(ValueFinding::OversizedDictionary);
            }
        }
    }
    return counter.finish();
}

}  // namespace tessik::syntax
