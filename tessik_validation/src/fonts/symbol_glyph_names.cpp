// The Symbol font's glyph names that count as known glyph names, sorted byte by byte. Other
// names of that font (therefore, omega1, Upsilon1, integral, apple, ...) are deliberately absent.

#include "encoding_tables.hpp"

#include <algorithm>
#include <functional>

namespace tessik::font_encodings::tables {

using namespace std::string_view_literals;

namespace {

// Supplies a fixed list of glyph names as views of string literals, checked at compile time and
// then copied into the constant that other code uses. Bisection needs strict byte order, so a new
// name must go in its sorted place: capitals precede small letters ("Zeta" before "aleph"), and a
// prefix precedes its longer form ("phi" before "phi1"). The stated size must grow with the list,
// since too few names would leave empty views at the end, which the first check rejects.
constexpr std::array<std::string_view, 123> names = {
    "Alpha"sv, "Beta"sv, "Chi"sv, "Delta"sv, "Epsilon"sv, "Eta"sv, "Gamma"sv, "Ifraktur"sv, "Iota"sv,
    "Kappa"sv, "Lambda"sv, "Mu"sv, "Nu"sv, "Omega"sv, "Omicron"sv, "Phi"sv, "Pi"sv, "Psi"sv, "Rfraktur"sv,
    "Rho"sv, "Sigma"sv, "Tau"sv, "Theta"sv, "Upsilon"sv, "Xi"sv, "Zeta"sv, "aleph"sv, "alpha"sv, "angle"sv,
    "angleleft"sv, "approxequal"sv, "arrowboth"sv, "arrowdown"sv, "arrowleft"sv, "arrowright"sv, "arrowup"sv,
    "asteriskmath"sv, "beta"sv, "bracketleftbt"sv, "bracketlefttp"sv, "bracketrightbt"sv, "bracketrighttp"sv,
    "bullet"sv, "chi"sv, "circlemultiply"sv, "circleplus"sv, "club"sv, "congruent"sv, "copyrightsans"sv,
    "copyrightserif"sv, "degree"sv, "delta"sv, "diamond"sv, "divide"sv, "dotmath"sv, "element"sv,
    "ellipsis"sv, "emptyset"sv, "epsilon"sv, "equivalence"sv, "eta"sv, "existential"sv, "florin"sv,
    "fraction"sv, "gamma"sv, "gradient"sv, "greaterequal"sv, "heart"sv, "infinity"sv, "intersection"sv,
    "iota"sv, "kappa"sv, "lambda"sv, "lessequal"sv, "logicaland"sv, "logicalnot"sv, "logicalor"sv,
    "lozenge"sv, "minute"sv, "mu"sv, "multiply"sv, "notelement"sv, "notequal"sv, "notsubset"sv, "nu"sv,
    "omega"sv, "omicron"sv, "parenrightbt"sv, "parenrighttp"sv, "partialdiff"sv, "phi"sv, "phi1"sv, "pi"sv,
    "plusminus"sv, "product"sv, "propersubset"sv, "propersuperset"sv, "proportional"sv, "psi"sv, "radical"sv,
    "reflexsubset"sv, "reflexsuperset"sv, "registersans"sv, "registerserif"sv, "rho"sv, "second"sv, "sigma"sv,
    "sigma1"sv, "space"sv, "spade"sv, "suchthat"sv, "summation"sv, "tau"sv, "theta"sv, "theta1"sv,
    "trademarksans"sv, "trademarkserif"sv, "union"sv, "universal"sv, "upsilon"sv, "weierstrass"sv, "xi"sv,
    "zeta"sv,
};

// Lookups search the list by bisection.
static_assert(std::ranges::none_of(names, &std::string_view::empty));
// The search stops at the first neighbour that is greater than or equal to the next, so reaching
// the end proves strictly rising order and also rules out duplicates.
static_assert(std::ranges::adjacent_find(names, std::ranges::greater_equal{}) == names.end());

}  // namespace

// The copied views still point at the literals, which live as long as the program.
const std::array<std::string_view, 123> symbol_glyph_names = names;

}  // namespace tessik::font_encodings::tables
