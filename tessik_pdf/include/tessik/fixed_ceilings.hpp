#pragma once

// The fixed ceilings of the reader and the engine, in one place. A caller's SafetyLimits bound
// time and memory and may be switched off; these hold whatever the limits say, because each one
// bounds native recursion, a chain the input can make as long as it likes, or a structure whose
// format caps it anyway. Every value sits far above what real files need: a file that reaches
// one is hostile or broken. The modules keep their own names for them where they use them.

#include <cstddef>
#include <cstdint>

namespace tessik::fixed_ceilings {

// --- The reader (tessik_pdf) ---

// Arrays and dictionaries nested in one object. Parsing uses an explicit stack and objects are
// flat, so nothing recurses on it; it bounds what one hostile object makes every later walk over
// it go through. Real files nest a handful of levels.
inline constexpr std::size_t object_nesting = 256;

// Steps one object may take to other objects while it is loaded (a stream /Length held in another
// object, an object inside an object stream): loading them recurses.
inline constexpr std::size_t load_nesting = 32;

// Cross-reference sections in one chain of /Prev links, each read once per distinct offset.
// Incremental updates add one each; sixty-five thousand is beyond any editing history.
inline constexpr std::size_t xref_sections = 65536;

// Filters in one decoding chain: each stage calls the next, so the chain bounds native stack
// depth. Real filter arrays hold two or three.
inline constexpr std::size_t decoding_steps = 32;

// Reference-to-reference hops when an object is resolved; a longer chain or a cycle reads as
// null. Real documents take one or two.
inline constexpr int reference_hops = 32;

// --- The engine (tessik_validation) ---

// Levels of one walk through the document's trees and chains (page tree, name and number trees,
// field tree, /Next chains). The walks keep their own stacks, so nothing recurses on it; it bounds
// the stack a walk holds when the caller's max_reference_depth is switched off. Real trees are a
// few levels deep, and a chain of /Next steps stays within a few hundred.
inline constexpr std::size_t tree_walk_levels = 65536;

// Nested content executions (forms, patterns, /Contents arrays, images, glyph procedures) run on
// the native stack; deeper nesting fails with ReferenceDepth naming "content nesting".
inline constexpr std::size_t content_nesting = 256;

// Marked-content sequences open at once on one page (BMC or BDC without EMC, in a page's streams
// and everything they paint). Nothing recurses on them, but a form that leaves sequences open adds
// them again each time it is painted, and every level is held in memory; real pages nest a few.
inline constexpr std::size_t marked_content_nesting = 4096;

// Containers read by the raw value parser, which recurses; every value it returns is then
// shallow enough for recursive walks, copies and destruction.
inline constexpr std::size_t raw_value_nesting = 512;

// The raw parser budgets of the linearisation dictionary and of the trailers and stream
// dictionaries read during repair: these dictionaries are small and flat in any real file.
inline constexpr std::size_t linearization_nesting = 128;
inline constexpr std::size_t linearization_values = 32768;
inline constexpr std::size_t repair_nesting = 128;
inline constexpr std::size_t repair_values = 32768;

// usecmap links below a CMap: each link loads another CMap program. Real chains have one link.
inline constexpr std::size_t usecmap_chain = 16;

// The largest CID: CIDs are two-byte values, so no font, CMap or width array can name a
// larger one.
inline constexpr std::uint32_t largest_cid = 65535;

// Levels of JPEG 2000 boxes walked. JP2 keeps its header and codestream boxes at the top level;
// a few more levels leave room for writers that wrap them, and deeper boxes are passed over.
inline constexpr std::size_t jpeg2000_box_nesting = 8;

// Type 2 charstrings: subroutine calls recurse, and the format caps both the call depth (10)
// and the operand stack (48).
inline constexpr std::size_t charstring_subroutine_depth = 10;
inline constexpr std::size_t charstring_operands = 48;

// Type 2 charstring operations (operators and operands) that the glyph programs of embedded fonts
// execute in one validation, its embedded files included, beside each glyph's own budget of
// 100,000: each glyph is evaluated once per program, but distinct programs could otherwise each
// spend a hundred thousand operations on every glyph. Real glyphs take about a hundred: the
// heaviest real document measured, every Type 1 font of TeX Live (2,713 programs) set in one
// pdfTeX file and turned into CFF programs by Ghostscript, takes 7.1 million for 67,399 glyphs;
// TeX Live's manuals take at most 0.2 million. A hundred million is some 0.3 s of evaluation.
inline constexpr std::size_t charstring_operations = 100'000'000;

// Font DICTs a CID-keyed CFF font can select: FDSelect stores a byte, so no more are read.
inline constexpr std::size_t cff_font_dicts = 256;

// TrueType cmap subtables resolved into runs: each one merged costs a pass over the runs so far,
// and real fonts carry two or three.
inline constexpr std::size_t truetype_resolved_subtables = 8;

// Component records read of one composite TrueType glyph. The glyph's own data bounds them too,
// but loca may point many glyphs at the same long data; real composites have a few components.
inline constexpr std::size_t truetype_glyph_components = 256;

// Levels of embedded files validated in turn (the caller's document is level 0); a file that
// would need checking below it is not verified and counts as not conforming.
inline constexpr std::size_t nested_validation_levels = 8;

// Element levels of an XML text (XMP packets, XFA forms), checked on the bytes before parsing
// and again on the tree, which is then walked recursively.
inline constexpr std::size_t xml_depth = 128;
// Nodes of one parsed XML tree (XMP packet), and of one parsed XFA packet.
inline constexpr std::uint32_t xml_nodes = 100000;
inline constexpr std::uint32_t xfa_nodes = 100000;

// Recursion of the XMP value rules: each step moves one element down a tree the packet loader
// already bounds by xml_depth, so this only guards callers that hand in other trees.
inline constexpr int xmp_value_depth = 512;

// Bytes of document text (a name, a string, a list of them) that one finding or context text
// quotes; a longer text is cut at a character boundary and the cut is marked. A finding names its
// object, so the start of the text is enough to find it, and a text copied into a finding per
// position, per cell or per key costs this much at most, not the length the input gives it. Real
// names, titles and header lists stay well below it.
inline constexpr std::size_t quoted_document_text = 512;

// The work meter of one validation (work_ledger::WorkLedger): the units that reading the
// document's objects, executing content again and replaying recorded content may cost together,
// its embedded files included, whatever the caller's limits say; the first decode and the first
// execution of each stream are bounded by the caller's totals instead. A unit is a few
// nanoseconds of work: a byte of content run again or of records merged by a replay is one, an
// object found (pdf::Document::find, a look-up in the table of objects and the caller's first
// step into it) and a cross-reference entry the loader reads are work_units_per_object_read,
// parsed_bytes_per_work_unit bytes the loader parses are one, and so are
// scanned_bytes_per_work_unit bytes of a search through the whole input (for object headers, or
// the raw index), which reads bytes far faster than a parse; a finding offered to a finding list
// is work_units_per_finding. The ceiling grows with the input, since a larger
// document has more to read: a floor, and so many units per byte of input, which a hostile input
// reaches in about a second per 64 KiB of it or less, while the real documents measured use far
// under 2% of it.
inline constexpr std::uint64_t work_meter_floor = std::uint64_t{64} << 20;
inline constexpr std::uint64_t work_meter_per_input_byte = 1024;
inline constexpr std::uint64_t work_units_per_object_read = 16;
inline constexpr std::uint64_t work_units_per_finding = 16;
inline constexpr std::size_t parsed_bytes_per_work_unit = 8;
inline constexpr std::size_t scanned_bytes_per_work_unit = 64;

// The decimal exponent read from a content-stream number: anything beyond a double's range is
// cut short here and stays beyond it, so the digits of a huge exponent cannot overflow.
inline constexpr long decimal_exponent = 100000;

}  // namespace tessik::fixed_ceilings
