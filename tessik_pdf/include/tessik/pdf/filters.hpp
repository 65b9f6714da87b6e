#pragma once

#include <tessik/pdf/error.hpp>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// Stream filters: decoding stored stream data through a /Filter chain under an output cap.
namespace tessik::pdf {

// The decode parameters a filter step uses (from /DecodeParms). Only FlateDecode and LZWDecode
// read them: the predictor entries, and EarlyChange for LZWDecode.
struct FilterParams {
    int predictor = 1;
    int colors = 1;
    int bits_per_component = 8;
    int columns = 1;
    int early_change = 1;
};

struct FilterStep {
    std::string_view name;  // without the solidus, e.g. "FlateDecode"
    FilterParams params;
};

// How decode_filters goes about its work; the output is the same either way.
struct DecodeOptions {
    // Intact Flate data alone is inflated at once, for speed (see decode_filters). Off, the Flate
    // stage decodes all Flate data, as tests and benchmarks that compare the two decoders ask.
    bool whole_buffer_inflate = true;
    // When set, grows by the work done that is in no output: the bytes that whole-buffer inflates
    // produced and let go before the Flate stage took the data over, or that the Flate stage decoded
    // again where it asked the whole-buffer inflate (see filter_stages::FlateFallback), and the bytes
    // that one step of a chain handed to the next.
    std::size_t* discarded_bytes = nullptr;
    // The decoded size that the stream's dictionary states, or 0 when it states none: the whole-buffer
    // inflate's first guess of the output's size for the last step of a chain of Flate data alone.
    // Only a guess: a wrong value costs a buffer of the wrong size, never another output, and a value
    // that no data of the stream's length decodes to, or that reaches the cap, is not used.
    std::size_t stated_size = 0;
    // Whether `out` must hold the output's first max_output bytes when the decode fails with
    // DecodeLimit (see decode_filters). A caller that drops the output of such a decode says no:
    // Flate data that the whole-buffer inflate finds too large then fails at once, `out` empty,
    // rather than being decoded again up to the cap.
    bool prefix_on_limit = true;
};

// Decodes data through the steps in order into `out` (cleared first); fails with DecodeLimit as soon as the
// output would exceed max_output bytes, and `out` then holds its first max_output bytes (fewer only when a
// predictor row longer than the cap stopped it, or none when the options say the caller drops them), so a
// small cap reads the start of a stream and no more.
//
// Each step streams its output into the next in small chunks, so the output never grows past the cap (a
// decompression bomb stops after max_output bytes); what a step hands the next may be at most four times
// the cap (hexadecimal text is twice what it stands for), so a step whose output the next one drops
// stops there too. The exception is intact Flate data alone (with its
// predictor), which is decoded at once, for speed, into one buffer of at most max_output bytes. A predictor
// holds one row; a row longer than the cap fails with DecodeLimit. Other failures:
// - UnsupportedFilter: an image codec this reader never decodes (DCTDecode, JBIG2Decode, CCITTFaxDecode,
//   or JPXDecode anywhere but at the end of the chain);
// - DecodeFailure: an unknown filter name, bad predictor parameters, more than 32 decoding steps,
//   corrupt data.
// Flate data that inflates to its end marker but whose Adler-32 check value is wrong fails with the
// DecodeFailure flate_check_value_refusal, and `out` then holds what the data inflated to (through
// the steps after it), which readers show.
// A JPXDecode step that ends the chain passes its input through (the codestream is the result), and so
// does Crypt: the reader decrypts before decoding and hands over only identity crypt filters.
// Data that simply stops before its end-of-data marker yields what was decoded up to that point.
inline constexpr std::string_view flate_check_value_refusal = "corrupt Flate data: incorrect data check";
[[nodiscard]] std::expected<void, Error> decode_filters(std::span<const FilterStep> steps, std::string_view data,
                                          std::size_t max_output, std::string& out, DecodeOptions options = {});

// Decodes like decode_filters, but only the first `length` bytes of the output: `out` holds them, or the
// whole output when it is shorter. The stages stop once the prefix is complete, at the latest one chunk
// (64 KiB of a stage's output) past it: what lies further is never decoded (a bomb there costs no time)
// and corrupt data there goes unnoticed; corrupt data before that fails as in decode_filters. The prefix
// counts against max_output like any output.
[[nodiscard]] std::expected<void, Error> decode_filters_prefix(std::span<const FilterStep> steps, std::string_view data,
                                                 std::size_t length, std::size_t max_output, std::string& out,
                                                 DecodeOptions options = {});

// True for the names decode_filters recognises, abbreviations included (whether or not it decodes them).
bool is_known_filter(std::string_view name);

// True for the image codecs decode_filters never decodes (DCTDecode, JBIG2Decode, CCITTFaxDecode and
// their abbreviations); decode_filters fails on them with ErrorKind::UnsupportedFilter.
bool is_undecoded_image_filter(std::string_view name);

}  // namespace tessik::pdf
