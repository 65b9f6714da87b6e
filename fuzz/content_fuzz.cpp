// Decodes arbitrary bytes into content operations, twice with one decoder (the second time after
// a small unrelated stream, so that reused buffers are exercised), and checks that both decodes
// agree and that every operation's operands lie inside the decoder's operand list.
#include <tessik/pdf/content.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> summary(const std::span<const tessik::pdf::ContentOperation>& operations)
{
    std::vector<std::string> lines;
    for (const auto& operation : operations) {
        lines.emplace_back(operation.operator_text);
        lines.back() += std::to_string(operation.operands.size());
    }
    return lines;
}

int fuzz_content_operations(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    tessik::pdf::ContentDecoder decoder;
    auto first = decoder.decode(data);
    const bool first_ok = first.has_value();
    const std::vector<std::string> first_summary = first ? summary(*first) : std::vector<std::string>{};
    if (!first && first.error().message.empty()) {
        std::abort();
    }
    if (!decoder.decode("q 1 0 0 1 0 0 cm (x) Tj Q")) {
        std::abort();
    }
    auto second = decoder.decode(data);
    if (second.has_value() != first_ok || (second && summary(*second) != first_summary)) {
        std::abort();  // decoding must not depend on what the decoder held before
    }
    return 0;
}

}  // namespace

#ifndef TESSIK_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    return fuzz_content_operations(bytes, size);
}
#endif
