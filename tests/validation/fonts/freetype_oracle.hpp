#pragma once

// FreeType as an outside opinion on real fonts, for the tests and benchmarks that set our font
// readers against it. Only those executables include this and link FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessik::font_embedding::freetype_oracle {

class Library {
public:
    Library() { FT_Init_FreeType(&library_); }
    ~Library() { FT_Done_FreeType(library_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

// One face opened from memory; it borrows the bytes. A face that FreeType refuses is not open.
class Face {
public:
    Face(const Library& library, std::span<const std::uint8_t> bytes)
    {
        if (FT_New_Memory_Face(library.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_) != 0) {
            face_ = nullptr;
        }
    }
    ~Face()
    {
        if (face_) {
            FT_Done_Face(face_);
        }
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    bool is_open() const { return face_ != nullptr; }
    std::size_t glyph_count() const { return static_cast<std::size_t>(face_->num_glyphs); }

    // The glyph's name, when the face has names.
    std::optional<std::string> glyph_name(std::uint32_t glyph) const
    {
        char name[128];
        if (!FT_HAS_GLYPH_NAMES(face_) || FT_Get_Glyph_Name(face_, glyph, name, sizeof name) != 0) {
            return std::nullopt;
        }
        return std::string(name);
    }

    // The advance in font units, unhinted and unscaled (FreeType rounds it to a whole unit).
    std::optional<long> advance(std::uint32_t glyph) const
    {
        FT_Fixed advance = 0;
        if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance) != 0) {
            return std::nullopt;
        }
        return static_cast<long>(advance);
    }

    // Makes the face's charmap of `encoding` current; false when it has none.
    bool select_charmap(FT_Encoding encoding) const { return FT_Select_Charmap(face_, encoding) == 0; }
    // The glyph of a code in the current charmap; 0 for none.
    std::uint32_t glyph_of_code(std::uint32_t code) const { return FT_Get_Char_Index(face_, code); }

    FT_Face get() const { return face_; }

private:
    FT_Face face_ = nullptr;
};

}  // namespace tessik::font_embedding::freetype_oracle
