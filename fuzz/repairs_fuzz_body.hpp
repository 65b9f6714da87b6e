#pragma once

// The work of the loading repairs fuzz target, shared with the test that replays kept inputs: runs
// each of the seven repair steps alone on a copy of the bytes, then the whole chain. Beyond crashes
// it aborts when a step's answer disagrees with what it did to the bytes (the loader copies and
// reloads on that answer) or when a repair grows the data by more than the one byte per
// cross-reference entry that the entry repair may insert.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <tessik/intake/syntax_repair.hpp>

#include "fuzz_check.hpp"

namespace tessik::fuzz {

inline void run_repair_step(std::string_view input, const std::function<bool(syntax::RepairBuffer&)>& step)
{
    syntax::RepairBuffer data(input);
    const bool changed = step(data);
    require(changed == (data.view() != input), "a repair step reports exactly whether it changed the bytes");
    require(data.view().size() <= 2 * input.size() + 1, "a repair step grows the data by at most one byte per entry");
}

inline void repair_bytes(std::string_view input)
{
    const std::size_t header = input.find("%PDF-");
    run_repair_step(input, [](syntax::RepairBuffer& data) { return syntax::repair_header_syntax(data); });
    if (header != std::string_view::npos && header > 0) {
        run_repair_step(input, [header](syntax::RepairBuffer& data) { return syntax::repair_offsets_for_header(data, header); });
    }
    run_repair_step(input, [](syntax::RepairBuffer& data) { return syntax::repair_startxref_whitespace(data); });
    run_repair_step(input, [](syntax::RepairBuffer& data) { return syntax::repair_xref_entry_eols(data); });
    run_repair_step(input, [](syntax::RepairBuffer& data) { return syntax::repair_xref_syntax(data); });
    run_repair_step(input, [](syntax::RepairBuffer& data) { return syntax::repair_xref_offsets(data); });
    run_repair_step(input, [](syntax::RepairBuffer& data) { return syntax::repair_hex_strings(data); });

    const auto repaired = syntax::repair_for_loading(input);
    require(!repaired || repaired->size() <= 2 * input.size() + 1, "the repaired copy stays near the input's size");
}

}  // namespace tessik::fuzz
