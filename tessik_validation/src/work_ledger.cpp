/*
 * Keeps the running totals of work done and refuses charges that would pass a limit. Decoded
 * content, other streams and nested validations draw on one shared byte total, while general work,
 * form invocations and charstring operations have budgets of their own. The counts_ fields record
 * what was done and play no part in the refusals.
 */
#include <tessik/work_ledger.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/fixed_ceilings.hpp>

#include <algorithm>
#include <optional>

namespace tessik::work_ledger {

namespace {

PdfError total_content_limit(std::size_t limit) { return error::TotalContentDecodeLimit{limit}; }
PdfError total_stream_limit(std::size_t limit) { return error::TotalDecodedStreamLimit{limit}; }

}  // namespace

// The meter starts at the floor, so work can be charged before meter_input() has raised the
// ceiling.
WorkLedger::WorkLedger(const limits::SafetyLimits& limits)
    : limits_(limits), meter_(std::make_shared<pdf::ReadMeter>(fixed_ceilings::work_meter_floor))
{
}

void WorkLedger::meter_input(std::size_t input_bytes)
{
    // The first call fixes the ceiling; later calls, whatever their size, change nothing.
    if (input_metered_) {
        return;
    }
    input_metered_ = true;
    // Saturating arithmetic keeps a huge input from wrapping round to a small ceiling.
    meter_->set_ceiling(checked::saturating_add(
        fixed_ceilings::work_meter_floor,
        checked::saturating_multiply(fixed_ceilings::work_meter_per_input_byte, std::uint64_t{input_bytes})));
}

PdfResult<void> WorkLedger::charge_work(std::uint64_t units)
{
    if (!meter_->charge(units)) {
        // The error for a refused charge comes from work_meter_check(), which reads the meter's
        // exhausted state.
        return work_meter_check();
    }
    return {};
}

PdfResult<void> WorkLedger::work_meter_check() const
{
    if (meter_->exhausted()) {
        return std::unexpected(PdfError(error::WorkMeterCeiling{meter_->ceiling()}));
    }
    return {};
}

// Adds to the shared total, with the caller choosing the error and the statistic to raise.
// Reaching the limit exactly is allowed: with a limit of 100 and 60 used, 40 passes and 41 is
// refused. A refusal, or a sum that overflows, leaves both total and count as they were.
PdfResult<void> WorkLedger::charge_decoded(std::size_t bytes, PdfError (*refusal)(std::size_t limit),
                                           std::uint64_t& count, std::uint64_t count_by)
{
    const std::optional<std::size_t> total = checked::add(decoded_bytes_, bytes);
    if (!total || *total > limits_.max_total_decoded_content_size) {
        return std::unexpected(refusal(limits_.max_total_decoded_content_size));
    }
    decoded_bytes_ = *total;
    count += count_by;
    return {};
}

PdfResult<void> WorkLedger::charge_decoded_content(std::size_t bytes)
{
    return charge_decoded(bytes, total_content_limit, counts_.decoded_content_bytes, bytes);
}

PdfResult<void> WorkLedger::charge_content_executed_again(std::size_t bytes)
{
    // Repeated execution draws on the work meter and leaves the decoded total alone.
    if (auto charged = charge_work(bytes); !charged) {
        return charged;
    }
    counts_.content_bytes_executed_again += bytes;
    return {};
}

PdfResult<void> WorkLedger::charge_decoded_stream(std::size_t bytes)
{
    return charge_decoded(bytes, total_stream_limit, counts_.decoded_other_bytes, bytes);
}

PdfResult<void> WorkLedger::charge_nested_validation(std::size_t input_bytes)
{
    // Small inputs are charged the floor, so many tiny nested validations still use up the total;
    // the count rises by one whatever the size.
    return charge_decoded(std::max(input_bytes, nested_validation_floor), total_stream_limit,
                          counts_.nested_validations, 1);
}

std::size_t WorkLedger::decoded_bytes_left() const
{
    return limits_.max_total_decoded_content_size - std::min(decoded_bytes_, limits_.max_total_decoded_content_size);
}

PdfResult<void> WorkLedger::charge_form_invocations(std::size_t invocations)
{
    const std::optional<std::size_t> total = checked::add(form_invocations_, invocations);
    if (!total || *total > limits_.max_form_invocations) {
        return std::unexpected(PdfError(error::FormInvocationLimit{limits_.max_form_invocations}));
    }
    form_invocations_ = *total;
    return {};
}

std::size_t WorkLedger::charstring_operations_left() const
{
    // The charge below refuses nothing, so the total can pass the ceiling; the min then gives 0
    // instead of letting the unsigned subtraction wrap.
    return fixed_ceilings::charstring_operations - std::min(charstring_operations_, fixed_ceilings::charstring_operations);
}

void WorkLedger::charge_charstring_operations(std::size_t operations)
{
    // Saturates because a wrapped total would look like an unused budget.
    charstring_operations_ = checked::saturating_add(charstring_operations_, operations);
    counts_.charstring_operations += operations;
}

}  // namespace tessik::work_ledger
