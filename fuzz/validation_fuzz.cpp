// Validates arbitrary bytes through both entry families (see validation_fuzz_body.hpp). Every other
// mutation makes the document use an existing stream, page or annotation from more places
// (shared_reference_mutation.hpp); the others are the driver's own byte-level ones.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "shared_reference_mutation.hpp"
#include "validation_fuzz_body.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::validate_both_ways(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed)
{
    if (seed % 2 == 0) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    const auto mutated =
        tessik::fuzz::add_shared_reference(std::string_view(reinterpret_cast<const char*>(data), size), seed / 2, max_size);
    if (!mutated) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    std::memcpy(data, mutated->data(), mutated->size());
    return mutated->size();
}
