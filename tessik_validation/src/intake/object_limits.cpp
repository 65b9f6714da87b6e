/*
 * Measures a PDF value and everything nested directly in it against size and range limits, and
 * appends the owning object's identifier to the summary list of each limit broken. The entry
 * points put the value on a stack; drain takes values off it while measure checks them and pushes
 * their children. References are not followed. An identifier is added once per violation, so it
 * can appear several times in one list.
 */
#include <tessik/intake/object_limits.hpp>

#include <cmath>
#include <vector>

#include <tessik/pdf/object.hpp>
#include <tessik/intake/syntax_value_findings.hpp>

namespace tessik::object_limits {
namespace {

namespace value_limits = syntax::value_limits;

// Both ends of the range are allowed values.
void measure_integer(std::int64_t value, PdfObjectId object_id, ObjectLimitsSummary& summary)
{
    if (value < value_limits::smallest_integer || value > value_limits::largest_integer) {
        summary.out_of_range_integers.push_back(object_id);
    }
}

// The reader holds reals in single precision, so a finite value never exceeds the PDF/A-2 bound;
// only infinities and NaN do.
void measure_real(float value, PdfObjectId object_id, ObjectLimitsSummary& summary)
{
    // Widening from float to double is exact, so the comparisons below see the same value the
    // reader holds.
    const double widened = value;
    const double magnitude = std::fabs(widened);
    const bool finite = std::isfinite(widened);
    // NaN needs its own test because it compares false with every bound; infinity is caught by the
    // magnitude.
    if (std::isnan(widened) || magnitude > value_limits::largest_real) {
        summary.out_of_range_reals.push_back(object_id);
    }
    if (!finite) {
        summary.out_of_range_reals_pdfa_2.push_back(object_id);
    }
    // Zero is excluded, since it is an exact value and not a number too small to represent.
    if (finite && magnitude != 0.0 && magnitude < value_limits::smallest_real_pdfa_2) {
        summary.underflow_reals_pdfa_2.push_back(object_id);
    }
}

void measure_string(std::size_t length, PdfObjectId object_id, ObjectLimitsSummary& summary)
{
    // The two limits are tested separately, so a string longer than both is recorded in both
    // lists.
    if (length > value_limits::longest_string) {
        summary.overlong_strings.push_back(object_id);
    }
    if (length > value_limits::longest_string_pdfa_2) {
        summary.overlong_strings_pdfa_2.push_back(object_id);
    }
}

// Measures one object and queues its children. All findings of one walk carry the same
// identifier, so the order in which the children are visited does not change any list.
void measure(const pdf::Object& object, PdfObjectId object_id, ObjectLimitsSummary& summary,
             std::vector<pdf::Object>& pending)
{
    // The type decides the case, which is why the typed views below are dereferenced without a
    // check.
    switch (object.type()) {
    case pdf::Object::Type::Integer:
        measure_integer(*object.as_integer(), object_id, summary);
        break;
    case pdf::Object::Type::Real:
        measure_real(*object.as_real(), object_id, summary);
        break;
    case pdf::Object::Type::Name:
        if (object.as_name()->size() > value_limits::longest_name) {
            summary.overlong_names.push_back(object_id);
        }
        break;
    case pdf::Object::Type::String:
        measure_string(object.as_string()->bytes.size(), object_id, summary);
        break;
    case pdf::Object::Type::Array: {
        const auto array = *object.as_array();
        // This threshold is itself oversized, unlike the name and string limits, where a length
        // equal to the limit passes.
        if (array.size() >= value_limits::oversized_array) {
            summary.oversized_arrays.push_back(object_id);
        }
        pending.insert(pending.end(), array.begin(), array.end());
        break;
    }
    case pdf::Object::Type::Dictionary:
    case pdf::Object::Type::Stream: {
        // A stream is measured through its dictionary; its data plays no part here.
        const auto dictionary = object.type() == pdf::Object::Type::Stream ? object.as_stream()->dictionary()
                                                                           : *object.as_dictionary();
        std::size_t non_null = 0;
        for (const auto& entry : dictionary.entries()) {
            // Entries with a null value are not counted, as PDF treats them as absent: three
            // entries of which one is null count as two.
            non_null += entry.value.is_null() ? 0 : 1;
            pending.push_back(entry.value);
        }
        if (non_null >= value_limits::oversized_dictionary) {
            summary.oversized_dictionaries.push_back(object_id);
        }
        break;
    }
    default:
        break;
    }
}

void drain(std::vector<pdf::Object>& pending, PdfObjectId object_id, ObjectLimitsSummary& summary)
{
    while (!pending.empty()) {
        // The copy is needed because pop_back destroys the element and measure pushes onto the
        // same vector.
        const pdf::Object current = pending.back();
        pending.pop_back();
        measure(current, object_id, summary, pending);
    }
}

}  // namespace

void collect_document_value_findings(const pdf::Object& object, PdfObjectId object_id, ObjectLimitsSummary& summary)
{
    std::vector<pdf::Object> pending{object};
    drain(pending, object_id, summary);
}

// Wrapping the dictionary as an object has its own entry count measured too, not just the values
// inside it.
void collect_document_dictionary_findings(const pdf::Dictionary& dictionary, PdfObjectId object_id,
                                          ObjectLimitsSummary& summary)
{
    collect_document_value_findings(pdf::Object(dictionary), object_id, summary);
}

}  // namespace tessik::object_limits
