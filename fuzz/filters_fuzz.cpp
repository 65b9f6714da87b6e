// Decodes arbitrary bytes through each filter and some chains under a small cap. The first bytes of
// the input choose the chain, the decode parameters and the cap; the rest is the stream data. Chains
// of Flate data alone take the whole-buffer inflate first, and the Flate stage where it declines.
// Every chain with a Flate step is decoded again with the Flate stage alone: the two inflates must
// give the same verdict, the same error and the same bytes, so that Flate data decodes alike whatever
// follows it.
#include <tessik/pdf/filters.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tessik::pdf::FilterStep;

constexpr std::array<std::array<std::string_view, 3>, 16> chains{{
    {"FlateDecode"},
    {"LZWDecode"},
    {"ASCIIHexDecode"},
    {"ASCII85Decode"},
    {"RunLengthDecode"},
    {"AHx", "Fl"},
    {"A85", "LZW"},
    {"Fl", "RL"},
    {"FlateDecode", "ASCIIHexDecode"},
    {"RL", "Fl", "Crypt"},
    {"LZW", "Fl", "JPXDecode"},
    {"A85", "AHx", "RL"},
    {"Fl", "Fl"},
    {"LZW", "A85"},
    {"Crypt", "DCTDecode"},
    {"FooDecode"},
}};

constexpr std::array predictors{1, 2, 10, 11, 12, 13, 14, 15, 3};
constexpr std::array bit_depths{1, 2, 4, 8, 16};
constexpr std::size_t header_size = 4;

// The chain, cap and data an input chooses; nothing when it is too short.
struct FuzzCase {
    std::vector<FilterStep> steps;
    std::size_t cap;
    std::string_view data;
};

std::optional<FuzzCase> read_case(const std::uint8_t* bytes, std::size_t size)
{
    if (size < header_size) {
        return std::nullopt;
    }
    const auto& names = chains[bytes[0] % chains.size()];
    const tessik::pdf::FilterParams params{
        .predictor = predictors[(bytes[1] & 0x0F) % predictors.size()],
        .colors = 1 + (bytes[1] >> 4) % 4,
        .bits_per_component = bit_depths[bytes[2] % bit_depths.size()],
        .columns = 1 + (bytes[2] >> 3),
        .early_change = bytes[3] & 1,
    };
    FuzzCase fuzz_case{
        .steps = {},
        // A small cap: 0 to 64 KiB.
        .cap = static_cast<std::size_t>(bytes[3] >> 1) << 9,
        .data = std::string_view(reinterpret_cast<const char*>(bytes + header_size), size - header_size),
    };
    for (const std::string_view name : names) {
        if (!name.empty()) {
            fuzz_case.steps.push_back(FilterStep{name, params});
        }
    }
    return fuzz_case;
}

bool has_flate_step(const std::vector<FilterStep>& steps)
{
    return std::ranges::any_of(steps,
                               [](const FilterStep& step) { return step.name == "FlateDecode" || step.name == "Fl"; });
}

// Aborts unless the Flate stage alone gives what the decode with the whole-buffer inflate gave.
void expect_streaming_inflate_agrees(const FuzzCase& fuzz_case, const std::expected<void, tessik::pdf::Error>& result,
                                     const std::string& out)
{
    std::string streamed;
    const tessik::pdf::DecodeOptions streaming{.whole_buffer_inflate = false};
    const auto streamed_result =
        tessik::pdf::decode_filters(fuzz_case.steps, fuzz_case.data, fuzz_case.cap, streamed, streaming);
    if (result.has_value() != streamed_result.has_value() || streamed != out) {
        std::abort();
    }
    if (!result && !(result.error() == streamed_result.error())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::optional<FuzzCase> fuzz_case = read_case(bytes, size);
    if (!fuzz_case) {
        return 0;
    }
    const std::size_t cap = fuzz_case->cap;
    std::string out;
    const auto result = tessik::pdf::decode_filters(fuzz_case->steps, fuzz_case->data, cap, out);
    if (out.size() > cap || out.capacity() > std::max<std::size_t>(cap, 64)) {
        std::abort();  // the cap must hold whatever the data
    }
    if (!result && result.error().message.empty()) {
        std::abort();
    }
    if (has_flate_step(fuzz_case->steps)) {
        expect_streaming_inflate_agrees(*fuzz_case, result, out);
    }
    return 0;
}
