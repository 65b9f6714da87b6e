#pragma once

// Real fonts of Debian packages for the font reader tests and benchmarks, each kind empty when
// its packages are missing: Type 1 fonts of TeX (Computer Modern of texlive-base, Latin Modern of
// fonts-lmodern) and of fonts-urw-base35, the TrueType fonts of fonts-dejavu-core, and CFF
// programs: the tables inside the OpenType fonts of fonts-urw-base35 and the /FontFile3 programs
// of Ghostscript PDF/A fixtures (subsets with their own encodings and charsets).
#include <tessik/fonts/truetype_program.hpp>
#include <tessik/pdf/document.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace tessik::font_embedding::real_fonts {

using Bytes = std::vector<std::uint8_t>;

struct RealFont {
    std::string name;
    Bytes bytes;
};

inline Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of `paths` that exist, read.
template <std::size_t Count>
std::vector<RealFont> installed(const std::array<std::string_view, Count>& paths)
{
    std::vector<RealFont> fonts;
    for (const std::string_view path : paths) {
        if (std::filesystem::is_regular_file(path)) {
            fonts.push_back({std::filesystem::path(path).filename().string(), read_file(path)});
        }
    }
    return fonts;
}

// PFB files of TeX (their charstrings are read with RD or -|) and of URW (built-in and standard
// encodings, a symbol font).
inline std::vector<RealFont> type1_fonts()
{
    return installed(std::array<std::string_view, 9>{
        "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb",
        "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmmi10.pfb",
        "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmsy10.pfb",
        "/usr/share/texmf/fonts/type1/public/lm/lmr10.pfb",
        "/usr/share/texmf/fonts/type1/public/lm/lmmi10.pfb",
        "/usr/share/texmf/fonts/type1/public/lm/lmsy10.pfb",
        "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1",
        "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1",
        "/usr/share/fonts/type1/urw-base35/Z003-MediumItalic.t1",
    });
}

inline std::vector<RealFont> truetype_fonts()
{
    return installed(std::array<std::string_view, 3>{
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    });
}

// The /FontFile3 programs of a PDF fixture, decoded.
inline std::vector<RealFont> pdf_cff_programs(std::string_view fixture)
{
    const auto bytes = std::make_shared<const std::string>(test::read_fixture(fixture));
    const auto document = pdf::load_document(bytes, pdf::LoadOptions{});
    std::vector<RealFont> programs;
    if (!document) {
        return programs;
    }
    for (const auto& object : document->objects()) {
        const auto stream = object.object.as_stream();
        const pdf::Object* subtype = stream ? stream->dictionary().find("Subtype") : nullptr;
        if (!subtype || !subtype->is_name("Type1C")) {
            continue;
        }
        if (const auto decoded = document->decode_stream(*stream, std::numeric_limits<std::size_t>::max())) {
            programs.push_back({std::string(fixture) + " object " + std::to_string(object.id.number),
                                Bytes(decoded->begin(), decoded->end())});
        }
    }
    return programs;
}

inline std::vector<RealFont> cff_fonts()
{
    std::vector<RealFont> fonts;
    for (auto& font : installed(std::array<std::string_view, 3>{
             "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
             "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
             "/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf",
         })) {
        const auto sfnt = SfntFont::open(font.bytes);
        if (const auto table = sfnt ? sfnt->table("CFF ") : std::nullopt) {
            fonts.push_back({font.name + " CFF table", Bytes(table->begin(), table->end())});
        }
    }
    for (const std::string_view fixture : {"fonts/gs-pdfa2b-simple-fonts.pdf", "real/ghostscript_pdfa2b.pdf"}) {
        for (auto& program : pdf_cff_programs(fixture)) {
            fonts.push_back(std::move(program));
        }
    }
    return fonts;
}

}  // namespace tessik::font_embedding::real_fonts
