#include <tessik/pdf/filters.hpp>

#include <tessik/fixed_ceilings.hpp>

#include "filter_stages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace tessik::pdf {
namespace {

using filter_stages::Stage;
using filter_stages::Status;

enum class FilterKind : unsigned char {
    Flate, Lzw, AsciiHex, Ascii85, RunLength, Crypt, Jpx, Dct, Jbig2, Ccitt,
};

struct FilterName {
    std::string_view name;
    FilterKind kind;
};

// Full names and the abbreviations that inline images use.
constexpr std::array filter_names{
    FilterName{"FlateDecode", FilterKind::Flate},          FilterName{"Fl", FilterKind::Flate},
    FilterName{"LZWDecode", FilterKind::Lzw},              FilterName{"LZW", FilterKind::Lzw},
    FilterName{"ASCIIHexDecode", FilterKind::AsciiHex},    FilterName{"AHx", FilterKind::AsciiHex},
    FilterName{"ASCII85Decode", FilterKind::Ascii85},      FilterName{"A85", FilterKind::Ascii85},
    FilterName{"RunLengthDecode", FilterKind::RunLength},  FilterName{"RL", FilterKind::RunLength},
    FilterName{"DCTDecode", FilterKind::Dct},              FilterName{"DCT", FilterKind::Dct},
    FilterName{"CCITTFaxDecode", FilterKind::Ccitt},       FilterName{"CCF", FilterKind::Ccitt},
    FilterName{"JBIG2Decode", FilterKind::Jbig2},          FilterName{"JPXDecode", FilterKind::Jpx},
    FilterName{"Crypt", FilterKind::Crypt},
};

// Each decoding step is one stage, and each stage calls the next: the chain length bounds the native
// stack depth.
constexpr std::size_t max_decoding_steps = fixed_ceilings::decoding_steps;

std::optional<FilterKind> filter_kind(std::string_view name)
{
    const auto* found = std::ranges::find(filter_names, name, &FilterName::name);
    if (found == filter_names.end()) {
        return std::nullopt;
    }
    return found->kind;
}

bool is_image_codec(FilterKind kind)
{
    return kind == FilterKind::Dct || kind == FilterKind::Jbig2 || kind == FilterKind::Ccitt;
}

// Every decoded byte is wanted.
constexpr std::size_t whole_output = std::numeric_limits<std::size_t>::max();

// The end of every chain: appends to the caller's string and refuses to go past the cap. The string
// grows by doubling, but never reserves beyond the cap. Once it holds the `wanted` bytes of a prefix
// it is done, and the stages before it stop decoding.
class CappedOutput final : public Stage {
public:
    CappedOutput(std::string& out, std::size_t max_output, std::size_t wanted)
        : out_(out), max_output_(max_output), wanted_(wanted)
    {
        done_ = wanted == 0;
    }

    Status write(std::string_view input) override
    {
        if (done_) {
            return {};
        }
        input = input.substr(0, wanted_ - out_.size());
        const std::size_t room = max_output_ - out_.size();
        if (input.size() > room) {
            // What fits is kept: a caller that needs only the first bytes caps the decode there.
            append(input.substr(0, room));
            return std::unexpected(filter_stages::decode_limit(max_output_));
        }
        append(input);
        done_ = out_.size() == wanted_;
        return {};
    }

    Status finish() override { return {}; }

private:
    void append(std::string_view input)
    {
        const std::size_t needed = out_.size() + input.size();
        if (needed > out_.capacity()) {
            grow(std::min(max_output_, std::max(needed, out_.capacity() * 2)));
        }
        out_.append(input);
    }

    // A new string reserves exactly what it is asked for; growing the old one in place could double it.
    void grow(std::size_t capacity)
    {
        std::string bigger;
        bigger.reserve(capacity);
        bigger.append(out_);
        out_.swap(bigger);
    }

    std::string& out_;
    std::size_t max_output_;
    std::size_t wanted_;
};

// What one step of a chain may hand the next, in multiples of the chain's output cap: hexadecimal text
// with line breaks takes under three times the bytes it stands for, ASCII85 text under 1.3 times, and
// compressed data less than what it decodes to. A chunk more lets a small cap read the start of a
// stream: the first bytes of compressed data may need its code tables first.
constexpr std::size_t step_output_factor = 4;

std::size_t step_output_cap(std::size_t max_output)
{
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    constexpr std::size_t chunk = filter_stages::ChunkWriter::capacity;
    return max_output > (most - chunk) / step_output_factor ? most : max_output * step_output_factor + chunk;
}

// A link between two steps of a chain: what one step hands the next is decoding work that no output
// shows, so it counts as let go (`passed`), and more than step_output_cap(max_output) bytes of it fail
// with DecodeLimit. Without it, a step whose output the next one drops (whitespace before
// ASCIIHexDecode, empty stored blocks before Flate) could run through gigabytes while the output stays
// empty.
class CountedLink final : public Stage {
public:
    CountedLink(Stage& next, std::size_t max_output, std::size_t& passed)
        : next_(next), room_(step_output_cap(max_output)), max_output_(max_output),
          passed_(passed)
    {
    }

    Status write(std::string_view input) override
    {
        if (input.size() > room_) {
            passed_ += room_;
            room_ = 0;
            return std::unexpected(filter_stages::decode_limit(max_output_));
        }
        room_ -= input.size();
        passed_ += input.size();
        Status status = next_.write(input);
        done_ = next_.done();
        return status;
    }

    Status finish() override { return next_.finish(); }

private:
    Stage& next_;
    std::size_t room_;
    std::size_t max_output_;
    std::size_t& passed_;
};

struct PlannedStep {
    FilterKind kind;
    const FilterParams* params;
};

// Checks every step before any decoding starts and drops the steps that pass data through.
std::expected<std::vector<PlannedStep>, Error> plan_steps(std::span<const FilterStep> steps)
{
    std::vector<PlannedStep> plan;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const FilterStep& step = steps[index];
        const std::optional<FilterKind> kind = filter_kind(step.name);
        if (!kind) {
            return std::unexpected(filter_stages::decode_failure(fmt::format("unknown filter /{}", step.name)));
        }
        const bool last = index + 1 == steps.size();
        if (*kind == FilterKind::Crypt || (*kind == FilterKind::Jpx && last)) {
            continue;
        }
        if (is_image_codec(*kind) || *kind == FilterKind::Jpx) {
            return std::unexpected(
                Error{ErrorKind::UnsupportedFilter, fmt::format("the /{} filter is not decoded here", step.name)});
        }
        if (*kind == FilterKind::Flate || *kind == FilterKind::Lzw) {
            if (std::optional<std::string> problem = filter_stages::predictor_problem(step.params)) {
                return std::unexpected(filter_stages::decode_failure(fmt::format("/{}: {}", step.name, *problem)));
            }
            if (*kind == FilterKind::Lzw && step.params.early_change != 0 && step.params.early_change != 1) {
                return std::unexpected(filter_stages::decode_failure(
                    fmt::format("/{}: EarlyChange {} is neither 0 nor 1", step.name, step.params.early_change)));
            }
        }
        plan.push_back({*kind, &step.params});
    }
    if (plan.size() > max_decoding_steps) {
        return std::unexpected(filter_stages::decode_failure(
            fmt::format("more than {} decoding filters in one chain", max_decoding_steps)));
    }
    return plan;
}

std::unique_ptr<Stage> make_decoder(FilterKind kind, const FilterParams& params, Stage& next,
                                    const filter_stages::FlateFallback& fallback)
{
    switch (kind) {
    case FilterKind::Flate: return filter_stages::make_flate_stage(next, fallback);
    case FilterKind::Lzw: return filter_stages::make_lzw_stage(params.early_change, next);
    case FilterKind::AsciiHex: return filter_stages::make_ascii_hex_stage(next);
    case FilterKind::Ascii85: return filter_stages::make_ascii85_stage(next);
    case FilterKind::RunLength: return filter_stages::make_run_length_stage(next);
    case FilterKind::Crypt:
    case FilterKind::Jpx:
    case FilterKind::Dct:
    case FilterKind::Jbig2:
    case FilterKind::Ccitt:
        break;
    }
    return nullptr;  // plan_steps never lets these through
}

bool uses_predictor(FilterKind kind) { return kind == FilterKind::Flate || kind == FilterKind::Lzw; }

// The predictor that undoes a step's prediction before `next`, or `next` itself when the step has none.
Stage& with_predictor(const PlannedStep& step, std::size_t max_output, Stage& next,
                      std::vector<std::unique_ptr<Stage>>& stages)
{
    if (!uses_predictor(step.kind)) {
        return next;
    }
    std::unique_ptr<Stage> predictor = filter_stages::make_predictor_stage(*step.params, max_output, next);
    if (!predictor) {
        return next;
    }
    stages.push_back(std::move(predictor));
    return *stages.back();
}

// A chain of Flate data alone, which is whole at hand, decoded at once: straight into `out`, its
// size first guessed from the one the dictionary states, or, when a predictor follows, into one
// buffer of at most max_output bytes that goes on to it. Nothing when the whole-buffer inflate did
// not decode the data (`verdict` says why): the Flate stage decodes it then, into `out` and the
// buffer the attempts left there. Steps that decode further get their input from the Flate stage
// piece by piece, as they may end early (a bomb behind their end costs no time).
std::optional<Status> inflate_at_once(std::string_view data, std::size_t max_output, Stage& next,
                                       bool next_is_output, std::string& out, std::size_t& discarded,
                                       std::size_t stated_size, filter_stages::WholeInflate& verdict)
{
    using filter_stages::WholeInflate;
    if (next_is_output) {
        verdict = filter_stages::inflate_whole(data, max_output, out, discarded, 0, stated_size);
        return verdict == WholeInflate::Decoded ? std::optional<Status>(Status{}) : std::nullopt;
    }
    std::string decoded;
    verdict = filter_stages::inflate_whole(data, max_output, decoded, discarded);
    if (verdict != WholeInflate::Decoded) {
        return std::nullopt;
    }
    Status status = next.write(decoded);
    if (status) {
        status = next.finish();
    }
    return status;
}

// A chain of Flate steps alone, none with a predictor (data compressed twice, say), decoded a step
// at a time, each whole at hand (a step between in one attempt), the last straight into `out`:
// Decoded, or the last step's verdict where it did not decode, or Unsettled where an earlier step
// did not. Where the whole-buffer inflate does not decode a step, the stages decode the whole chain,
// so that corrupt data or a cap reached half-way ends as it does there. The steps between hold at
// most max_output bytes each.
filter_stages::WholeInflate inflate_chain_at_once(std::span<const PlannedStep> plan, std::string_view data,
                                                  std::size_t max_output, std::string& out, std::size_t& discarded,
                                                  std::size_t stated_size)
{
    using filter_stages::WholeInflate;
    std::string input;
    std::string output;
    for (std::size_t index = 0; index < plan.size(); ++index) {
        const bool last = index + 1 == plan.size();
        std::string& target = last ? out : output;
        const WholeInflate verdict = filter_stages::inflate_whole(
            index == 0 ? data : std::string_view(input), max_output, target, discarded, 0, last ? stated_size : 0,
            last ? filter_stages::Attempts::UpToTwo : filter_stages::Attempts::One);
        if (verdict != WholeInflate::Decoded) {
            out.clear();
            return last ? verdict : WholeInflate::Unsettled;
        }
        if (&target == &output) {
            // A step between is work that no output shows.
            discarded += output.size();
            input.swap(output);
        }
    }
    return WholeInflate::Decoded;
}

// Predictor 1 is none; plan_steps refused every value that names no predictor.
bool is_plain_flate(const PlannedStep& step) { return step.kind == FilterKind::Flate && step.params->predictor == 1; }

}  // namespace

Error filter_stages::decode_limit(std::size_t max_output)
{
    return Error{ErrorKind::DecodeLimit, fmt::format("decompressed size exceeds the limit of {} bytes", max_output)};
}

namespace {

// The end of a chain decoded again up to one step: keeps every byte that step is given, which the
// link before it caps.
class CollectedInput final : public Stage {
public:
    explicit CollectedInput(std::string& out) : out_(out) {}

    Status write(std::string_view input) override
    {
        out_.append(input);
        return {};
    }

    Status finish() override { return {}; }

private:
    std::string& out_;
};

// The stages of one decode of a planned chain, built back to front: every stage needs the one it
// feeds. A chain decoded again to give a later Flate step its input is built the same way up to that
// step, so that it hands on the same bytes and meets the same errors and caps.
class ChainBuilder {
public:
    ChainBuilder(std::span<const PlannedStep> plan, std::string_view data, std::size_t max_output,
                 std::size_t& discarded)
        : plan_(plan), data_(data), max_output_(max_output), discarded_(discarded)
    {
    }

    // The stages of steps 1 to `count` - 1, each with its predictor and the link to what follows,
    // ending in `sink`; the stage of the first step is left to first_stage(). `again`: the chain is
    // decoded again for a later step, and its own Flate steps keep their input instead of having it
    // decoded again in turn.
    Stage& later_stages(std::size_t count, Stage& sink, bool again)
    {
        Stage* head = &sink;
        for (std::size_t index = count; index-- > 0;) {
            const PlannedStep& step = plan_[index];
            if (index + 1 < plan_.size()) {
                stages_.push_back(std::make_unique<CountedLink>(*head, max_output_, discarded_));
                head = stages_.back().get();
            }
            head = &with_predictor(step, max_output_, *head, stages_);
            if (index > 0) {
                filter_stages::FlateFallback fallback = flate_fallback(index);
                if (!again) {
                    fallback.input_again = [this, index] { return input_of(index); };
                }
                stages_.push_back(make_decoder(step.kind, *step.params, *head, fallback));
                head = stages_.back().get();
            }
        }
        return *head;
    }

    // The stage of the first step, which has the data whole, feeding `next`.
    Stage& first_stage(Stage& next, std::optional<filter_stages::WholeInflate> known = std::nullopt)
    {
        filter_stages::FlateFallback fallback = flate_fallback(0);
        fallback.whole_input = data_;
        fallback.known = known;
        const PlannedStep& first = plan_.front();
        stages_.push_back(make_decoder(first.kind, *first.params, next, fallback));
        return *stages_.back();
    }

private:
    filter_stages::FlateFallback flate_fallback(std::size_t index) const
    {
        return filter_stages::FlateFallback{
            .max_size = index + 1 == plan_.size() ? max_output_ : step_output_cap(max_output_),
            .limit = max_output_,
            .discarded = discarded_,
            .whole_input = std::nullopt,
            .input_again = {},
            .known = std::nullopt};
    }

    // What step `index` is given, decoded again from the data through the steps before it. The link
    // before the step counts it as discarded, as it did the first time.
    std::expected<std::string, Error> input_of(std::size_t index) const
    {
        std::string input;
        CollectedInput sink(input);
        ChainBuilder again(plan_, data_, max_output_, discarded_);
        Stage& head = again.first_stage(again.later_stages(index, sink, true));
        Status status = head.write(data_);
        if (status) {
            status = head.finish();
        }
        if (!status) {
            return std::unexpected(std::move(status.error()));
        }
        return input;
    }

    std::span<const PlannedStep> plan_;
    std::string_view data_;
    std::size_t max_output_;
    std::size_t& discarded_;
    std::vector<std::unique_ptr<Stage>> stages_;
};

// Decodes the first `wanted` bytes (whole_output: all of them) into `out`.
std::expected<void, Error> decode_through_chain(std::span<const FilterStep> steps, std::string_view data,
                                                std::size_t max_output, std::size_t wanted, DecodeOptions options,
                                                std::string& out)
{
    out.clear();
    auto plan = plan_steps(steps);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    std::size_t not_counted = 0;
    std::size_t& discarded = options.discarded_bytes != nullptr ? *options.discarded_bytes : not_counted;

    using filter_stages::WholeInflate;
    // Flate data whose output the whole-buffer inflate found too large, with nothing after it, fails
    // with DecodeLimit however it is decoded: when the caller drops the output then, it fails at once.
    const auto too_large_at_once = [&](WholeInflate verdict) {
        return verdict == WholeInflate::TooLarge && !options.prefix_on_limit;
    };
    if (options.whole_buffer_inflate && wanted == whole_output && plan->size() > 1 &&
        std::ranges::all_of(*plan, is_plain_flate)) {
        const WholeInflate verdict =
            inflate_chain_at_once(*plan, data, max_output, out, discarded, options.stated_size);
        if (verdict == WholeInflate::Decoded) {
            return {};
        }
        if (too_large_at_once(verdict)) {
            return std::unexpected(filter_stages::decode_limit(max_output));
        }
    }

    CappedOutput output(out, max_output, wanted);
    if (plan->empty()) {
        return output.write(data);
    }
    ChainBuilder chain(*plan, data, max_output, discarded);
    Stage& second = chain.later_stages(plan->size(), output, false);
    std::optional<filter_stages::WholeInflate> known;
    // The whole-buffer inflate decodes everything, which a prefix does not want.
    if (options.whole_buffer_inflate && plan->front().kind == FilterKind::Flate && plan->size() == 1 &&
        wanted == whole_output) {
        WholeInflate verdict{};
        const bool next_is_output = &second == &output;
        if (std::optional<Status> status =
                inflate_at_once(data, max_output, second, next_is_output, out, discarded, options.stated_size,
                                verdict)) {
            return *status;
        }
        if (next_is_output && too_large_at_once(verdict)) {
            return std::unexpected(filter_stages::decode_limit(max_output));
        }
        if (verdict != WholeInflate::Unsettled) {
            known = verdict;
        }
    }
    Stage& head = chain.first_stage(second, known);
    Status status = head.write(data);
    if (status) {
        status = head.finish();
    }
    return status;
}

}  // namespace

std::expected<void, Error> decode_filters(std::span<const FilterStep> steps, std::string_view data,
                                          std::size_t max_output, std::string& out, DecodeOptions options)
{
    return decode_through_chain(steps, data, max_output, whole_output, options, out);
}

std::expected<void, Error> decode_filters_prefix(std::span<const FilterStep> steps, std::string_view data,
                                                 std::size_t length, std::size_t max_output, std::string& out,
                                                 DecodeOptions options)
{
    return decode_through_chain(steps, data, max_output, length, options, out);
}

bool is_known_filter(std::string_view name) { return filter_kind(name).has_value(); }

bool is_undecoded_image_filter(std::string_view name)
{
    const std::optional<FilterKind> kind = filter_kind(name);
    return kind && is_image_codec(*kind);
}

}  // namespace tessik::pdf
