/*
 * Serves the texts of predefined CMaps that the assembler puts into the binary, and answers
 * questions about CMap names. The names, the texts and the offsets are all expanded from
 * TESSIK_PREDEFINED_CMAPS, so one index means the same CMap in all three. A lookup searches the
 * sorted names and cuts the text out between two neighbouring offsets. The list of names PDF/A
 * accepts is kept apart and does not depend on which texts are embedded.
 */
#include <tessik/fonts/predefined_cmaps.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

#include <tessik/intake/object_resolution.hpp>

#include "predefined_cmap_names.hpp"

// The texts are assembled into read-only data, one after the other, followed by a table of
// their start offsets (and the end of the last). Offsets are label differences inside one
// section, so the table needs no relocation. TESSIK_PREDEFINED_CMAP_DIR is the folder of the
// texts; the build re-assembles this file whenever one of them changes.
#define TESSIK_CMAP_TEXT(index, name)    \
    ".Ltessik_cmap_" #index ":\n"        \
    ".incbin \"" TESSIK_PREDEFINED_CMAP_DIR "/" name "\"\n"
// Each .long is 4 bytes wide, which matches the std::uint32_t the table is declared with below.
#define TESSIK_CMAP_OFFSET(index, name) ".long .Ltessik_cmap_" #index " - tessik_predefined_cmap_texts\n"

// The block switches to its own section and .popsection restores the one before it, so the code
// generated around it is undisturbed. The flag "a" makes the data loaded but not writable. The
// texts may end at any byte, hence the alignment to 4 before the offsets. The final .long closes
// the last text, so the table has one entry more than there are names.
asm(".pushsection .rodata.tessik_predefined_cmaps, \"a\"\n"
    ".globl tessik_predefined_cmap_texts\n"
    ".hidden tessik_predefined_cmap_texts\n"
    "tessik_predefined_cmap_texts:\n" TESSIK_PREDEFINED_CMAPS(TESSIK_CMAP_TEXT)
    ".Ltessik_cmap_texts_end:\n"
    ".balign 4\n"
    ".globl tessik_predefined_cmap_offsets\n"
    ".hidden tessik_predefined_cmap_offsets\n"
    "tessik_predefined_cmap_offsets:\n" TESSIK_PREDEFINED_CMAPS(TESSIK_CMAP_OFFSET)
    ".long .Ltessik_cmap_texts_end - tessik_predefined_cmap_texts\n"
    ".popsection\n");

// C linkage keeps the names equal to the assembler labels. The arrays have no known size here, so
// an index into them is bounded only by the search in sorted_names.
extern "C" const char tessik_predefined_cmap_texts[];
extern "C" const std::uint32_t tessik_predefined_cmap_offsets[];

namespace tessik::predefined_cmaps {

namespace {

#define TESSIK_CMAP_NAME(index, name) std::string_view(name),
// A count smaller than the list does not compile. A larger one would leave empty names at the end,
// which breaks the order and trips the assertion below.
constexpr std::array<std::string_view, TESSIK_PREDEFINED_CMAP_COUNT> sorted_names{
    TESSIK_PREDEFINED_CMAPS(TESSIK_CMAP_NAME)};
#undef TESSIK_CMAP_NAME

static_assert(std::ranges::is_sorted(sorted_names), "the embedded names must stay sorted for the search");

}  // namespace

std::optional<std::string_view> get(std::string_view name)
{
    const auto found = std::ranges::lower_bound(sorted_names, name);
    if (found == sorted_names.end() || *found != name) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(found - sorted_names.begin());
    // With texts of 100 and 250 bytes the offsets are 0, 100 and 350: index 1 begins at 100 and
    // has 350 - 100 = 250 bytes. Reading index + 1 works for the last name too, thanks to the
    // closing offset.
    const auto begin = tessik_predefined_cmap_offsets[index];
    const auto end = tessik_predefined_cmap_offsets[index + 1];
    return std::string_view(tessik_predefined_cmap_texts + begin, end - begin);
}

std::span<const std::string_view> names() { return sorted_names; }

}  // namespace tessik::predefined_cmaps

namespace tessik::font_embedding {

namespace {

// ISO 32000-1:2008 Table 118, with Identity-H and Identity-V.
constexpr std::array<std::string_view, 61> accepted_predefined_cmaps{
    // Chinese (simplified)
    "GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H", "GBKp-EUC-V",
    "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V",
    // Chinese (traditional)
    "B5pc-H", "B5pc-V", "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V",
    "CNS-EUC-H", "CNS-EUC-V", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V",
    // Japanese
    "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H", "Add-RKSJ-H",
    "Add-RKSJ-V", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V", "UniJIS-UCS2-H", "UniJIS-UCS2-V",
    "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H", "UniJIS-UTF16-V",
    // Korean
    "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V", "KSCpc-EUC-H",
    "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V",
    // Identity
    "Identity-H", "Identity-V"};

}  // namespace

// The accepted names are grouped by language and not sorted, so they are searched one by one.
bool is_pdfa_2_3_predefined_cmap(std::string_view name)
{
    return std::ranges::find(accepted_predefined_cmaps, name) != accepted_predefined_cmaps.end();
}

// Finds the name of the CMap that /UseCMap builds on. The entry may be the name itself or an
// object with a dictionary, which is then known by its /CMapName.
PdfResult<std::optional<std::string_view>> resolved_cmap_reference_name(const pdf::Document& document,
                                                                        const pdf::Dictionary& dictionary,
                                                                        const limits::SafetyLimits& limits)
{
    const auto* entry = dictionary.find("UseCMap");
    if (entry == nullptr) {
        return std::nullopt;
    }
    const auto value = object_resolution::resolve_optional(document, *entry, limits.max_reference_depth);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return std::nullopt;
    }
    if (const auto name = (*value)->as_name()) {
        return *name;
    }
    if (const auto base = object_resolution::dictionary_based(**value)) {
        return object_resolution::resolved_name(document, *base, "CMapName", limits.max_reference_depth);
    }
    // A value of another kind, such as a number, counts as no base CMap and not as an error.
    return std::nullopt;
}

}  // namespace tessik::font_embedding
