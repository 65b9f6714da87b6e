#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::test {

// Writes PDF files byte by byte for tests. Every call appends to the output in call order, so
// a test places junk, objects and cross-reference sections exactly where it wants them and
// every offset the builder writes is the real offset in the result.
//
//     const std::string pdf = PdfBuilder()
//         .header()
//         .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
//         .object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
//         .xref_table("<< /Size 3 /Root 1 0 R >>")
//         .build();
//
// A cross-reference section lists the objects written since the previous section (one
// revision); the next section starts a new revision, whose trailer names the previous one with
// /Prev (see last_xref_offset()).
class PdfBuilder {
public:
    struct StreamOptions {
        // Compress the data with zlib and add /Filter /FlateDecode.
        bool flate = false;
        // The text written as the /Length value in place of the real length (for example a wrong
        // number or "9 0 R"); an empty text leaves /Length out.
        std::optional<std::string> length;
        // The end of line after the keyword stream.
        std::string eol_after_stream = "\n";
        // The end of line between the data and endstream; empty glues them together.
        std::string eol_before_endstream = "\n";
    };

    struct XrefOptions {
        // The offset written after startxref in place of this section's real offset.
        std::optional<std::uint64_t> startxref;
        // Writes "startxref", the offset and "%%EOF" after the section.
        bool end_of_file = true;
        // Lists the free head of the free list (object 0) in the first revision.
        bool free_head = true;
    };

    struct XrefStreamOptions {
        XrefOptions end;
        // The byte widths of the three fields (/W); the smallest that fit when absent.
        std::optional<std::array<int, 3>> widths;
        bool flate = false;
    };

    struct ObjectStreamOptions {
        bool flate = false;
        // Extra dictionary entries of the object stream (for example "/Extends 7 0 R").
        std::string extra_entries;
    };

    // One entry of a cross-reference section.
    struct XrefEntry {
        enum class Kind : unsigned char { Free, InUse, Compressed };
        Kind kind = Kind::InUse;
        std::uint64_t field2 = 0;  // offset, next free object or object stream number
        std::uint32_t field3 = 0;  // generation or index in the object stream
    };

    // "%PDF-x.y" and an end of line; by default followed by a comment line of four bytes
    // above 127, which marks the file as binary.
    PdfBuilder& header(std::string_view version_line = "%PDF-1.7", bool binary_comment = true);

    // Arbitrary bytes at the current place: junk, comments, a hand-written broken section.
    PdfBuilder& raw(std::string_view bytes);

    // "N G obj", the body text, "endobj"; the object joins the current revision.
    PdfBuilder& object(std::uint32_t number, std::uint16_t generation, std::string_view body);

    // A stream object. dictionary_entries is the text between << and >> without /Length and
    // /Filter, which the builder adds as the options say.
    PdfBuilder& stream(std::uint32_t number, std::uint16_t generation, std::string_view dictionary_entries,
                       std::string_view data, const StreamOptions& options);
    PdfBuilder& stream(std::uint32_t number, std::uint16_t generation, std::string_view dictionary_entries,
                       std::string_view data)
    {
        return stream(number, generation, dictionary_entries, data, StreamOptions{});
    }

    // An object stream (generation 0) holding the given objects; they join the current revision
    // as compressed entries, which only a cross-reference stream can list.
    PdfBuilder& object_stream(std::uint32_t number,
                              const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                              const ObjectStreamOptions& options);
    PdfBuilder& object_stream(std::uint32_t number,
                              const std::vector<std::pair<std::uint32_t, std::string>>& objects)
    {
        return object_stream(number, objects, ObjectStreamOptions{});
    }

    // Replaces the entry the next cross-reference section writes for an object: a wrong offset,
    // a free entry, an entry for an object that was never written.
    PdfBuilder& entry(std::uint32_t number, XrefEntry value);
    PdfBuilder& wrong_offset(std::uint32_t number, std::uint64_t offset)
    {
        return entry(number, XrefEntry{XrefEntry::Kind::InUse, offset, generation_of(number)});
    }

    // A classic "xref" table of the current revision, "trailer" with the given dictionary text,
    // and the end of the file.
    PdfBuilder& xref_table(std::string_view trailer_dictionary, const XrefOptions& options);
    PdfBuilder& xref_table(std::string_view trailer_dictionary)
    {
        return xref_table(trailer_dictionary, XrefOptions{});
    }

    // A cross-reference stream object of the current revision (listing itself) and the end of
    // the file. The builder writes /Type /XRef, /W, /Index, /Length, /Filter and, unless the
    // entries name it, /Size; extra_entries holds the rest (/Root, /Prev, ...).
    PdfBuilder& xref_stream(std::uint32_t number, std::string_view extra_entries, const XrefStreamOptions& options);
    PdfBuilder& xref_stream(std::uint32_t number, std::string_view extra_entries)
    {
        return xref_stream(number, extra_entries, XrefStreamOptions{});
    }

    // "startxref", the offset and "%%EOF", for files whose section the test wrote with raw().
    PdfBuilder& end_of_file(std::uint64_t startxref_offset);

    // The offset of the last "N G obj" written for an object (0 when none was).
    std::uint64_t offset_of(std::uint32_t number) const;
    // The offset of the last cross-reference section ("xref" or the stream object).
    std::uint64_t last_xref_offset() const { return last_xref_offset_; }
    std::uint64_t size() const { return output_.size(); }

    const std::string& build() const { return output_; }

private:
    std::uint16_t generation_of(std::uint32_t number) const;
    void finish_revision(std::uint64_t xref_offset, const XrefOptions& options);
    std::map<std::uint32_t, XrefEntry> revision_entries() const;

    std::string output_;
    std::map<std::uint32_t, XrefEntry> entries_;    // the current revision
    std::map<std::uint32_t, XrefEntry> overrides_;  // replacements for the current revision
    std::map<std::uint32_t, std::uint64_t> offsets_;
    std::uint64_t last_xref_offset_ = 0;
    bool first_revision_ = true;
};

// A whole file of numbered object bodies (generation 0) and a cross-reference table with this
// trailer.
std::string file_of_objects(const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                            std::string_view trailer = "<< /Size 1 >>");

// Compresses bytes with zlib (the FlateDecode format).
std::string flate_compress(std::string_view data);

}  // namespace tessik::test
