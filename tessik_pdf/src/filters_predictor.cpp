#include "filter_stages.hpp"

#include <tessik/checked_arithmetic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tessik::pdf::filter_stages {
namespace {

constexpr int no_predictor = 1;
constexpr int tiff_predictor = 2;
constexpr int first_png_predictor = 10;
constexpr int last_png_predictor = 15;

// A row never needs more bytes than this; larger parameters are refused rather than overflowing.
constexpr std::uint64_t max_row_bytes = std::uint64_t{1} << 32;

// The bytes of one row of samples, or nothing when colors × bits × columns does not fit 64 bits
// (products of /Colors and /Columns near 2^31 wrap around to 0 or any other small size).
std::optional<std::uint64_t> row_bytes(const FilterParams& params)
{
    const std::optional<std::uint64_t> bits =
        checked::multiply(std::uint64_t(params.colors), std::uint64_t(params.bits_per_component),
                          std::uint64_t(params.columns));
    if (!bits) {
        return std::nullopt;
    }
    return *bits / 8 + (*bits % 8 != 0 ? 1 : 0);
}

// Undoes the prediction row by row. Rows that arrive whole are decoded straight from the input; rows
// split between two pieces of input are collected first, growing with the data, so absurd /Columns
// cost nothing until the data is there, and never past the output cap: a row is held whole, so one
// longer than the cap fails with the decode limit (even in the rare chain where a later step would
// shrink it). A last row cut short is decoded as far as it goes: both predictors work left to right,
// so its prefix is exact.
class PredictorStage : public Stage {
public:
    // `encoded_row_size` counts the row prefix too; predictor_problem() has refused parameters
    // whose rows would be empty or too long.
    PredictorStage(const FilterParams& params, std::size_t encoded_row_size, std::size_t row_prefix,
                   std::size_t max_output, Stage& next)
        : params_(params), encoded_row_size_(encoded_row_size), row_prefix_(row_prefix), max_output_(max_output),
          output_(next)
    {
    }

    Status write(std::string_view input) override
    {
        // Every round below takes at least one byte only while rows are not empty.
        if (encoded_row_size_ == 0) {
            return std::unexpected(decode_failure("predictor rows are empty"));
        }
        while (!input.empty() && !done_) {
            std::string_view row;
            if (pending_.empty() && input.size() >= encoded_row_size_) {
                row = input.substr(0, encoded_row_size_);
                input.remove_prefix(encoded_row_size_);
            } else {
                const std::size_t take = std::min(input.size(), encoded_row_size_ - pending_.size());
                const std::size_t held = pending_.size() + take;
                if (held > row_prefix_ && held - row_prefix_ > max_output_) {
                    return std::unexpected(decode_limit(max_output_));
                }
                pending_.append(input.substr(0, take));
                input.remove_prefix(take);
                if (pending_.size() < encoded_row_size_) {
                    break;
                }
                row = pending_;
            }
            if (Status status = emit_row(row); !status) {
                return status;
            }
            pending_.clear();
            done_ = output_.consumer_done();
        }
        return {};
    }

    Status finish() override
    {
        if (!done_ && !pending_.empty()) {
            if (Status status = emit_row(pending_); !status) {
                return status;
            }
        }
        return output_.finish();
    }

protected:
    // Decodes one encoded (possibly short) row into `decoded`, which holds the row decoded before.
    virtual Status decode_row(std::string_view encoded, std::string& decoded) = 0;

    const FilterParams& params() const { return params_; }

private:
    Status emit_row(std::string_view encoded)
    {
        if (Status status = decode_row(encoded, decoded_); !status) {
            return status;
        }
        return output_.append(decoded_);
    }

    FilterParams params_;
    std::size_t encoded_row_size_;
    std::size_t row_prefix_;  // bytes before the samples of an encoded row
    std::size_t max_output_;
    std::string pending_;
    std::string decoded_;
    ChunkWriter output_;
};

// Predictor 2: each sample is stored as its difference to the sample of the same colour component one
// pixel to the left, modulo 2 to the power of the bits per component.
class TiffPredictor final : public PredictorStage {
public:
    TiffPredictor(const FilterParams& params, std::size_t max_output, Stage& next)
        : PredictorStage(params, static_cast<std::size_t>(row_bytes(params).value_or(0)), 0, max_output, next)
    {
    }

private:
    Status decode_row(std::string_view encoded, std::string& row) override
    {
        row.assign(encoded);
        auto* bytes = reinterpret_cast<unsigned char*>(row.data());
        const std::size_t colors = static_cast<std::size_t>(params().colors);
        switch (params().bits_per_component) {
        case 8:
            for (std::size_t i = colors; i < row.size(); ++i) {
                bytes[i] = static_cast<unsigned char>(bytes[i] + bytes[i - colors]);
            }
            break;
        case 16:
            for (std::size_t i = 2 * colors; i + 1 < row.size(); i += 2) {
                const unsigned left = (unsigned(bytes[i - 2 * colors]) << 8) | bytes[i + 1 - 2 * colors];
                const unsigned value = ((unsigned(bytes[i]) << 8) | bytes[i + 1]) + left;
                bytes[i] = static_cast<unsigned char>(value >> 8);
                bytes[i + 1] = static_cast<unsigned char>(value);
            }
            break;
        default:
            decode_packed_row(bytes, row.size());
            break;
        }
        return {};
    }

    // Samples of 1, 2 or 4 bits, most significant first.
    void decode_packed_row(unsigned char* bytes, std::size_t size) const
    {
        const unsigned bits = static_cast<unsigned>(params().bits_per_component);
        const unsigned mask = (1U << bits) - 1;
        const std::uint64_t colors = static_cast<std::uint64_t>(params().colors);
        // Padding bits at the end of a row are no samples.
        const std::uint64_t samples =
            std::min(std::uint64_t(size) * 8 / bits, colors * static_cast<std::uint64_t>(params().columns));
        for (std::uint64_t sample = colors; sample < samples; ++sample) {
            const unsigned value = (read_sample(bytes, sample, bits) + read_sample(bytes, sample - colors, bits)) & mask;
            write_sample(bytes, sample, bits, value);
        }
    }

    static unsigned read_sample(const unsigned char* bytes, std::uint64_t sample, unsigned bits)
    {
        const std::uint64_t bit = sample * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        return (bytes[bit / 8] >> shift) & ((1U << bits) - 1);
    }

    static void write_sample(unsigned char* bytes, std::uint64_t sample, unsigned bits, unsigned value)
    {
        const std::uint64_t bit = sample * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        const unsigned mask = ((1U << bits) - 1) << shift;
        bytes[bit / 8] = static_cast<unsigned char>((bytes[bit / 8] & ~mask) | (value << shift));
    }
};

// Predictors 10 to 15: every row starts with a byte naming its own PNG filter type (ISO/IEC 15948);
// which of 10 to 15 the parameters name does not matter.
class PngPredictor final : public PredictorStage {
public:
    PngPredictor(const FilterParams& params, std::size_t max_output, Stage& next)
        : PredictorStage(params, static_cast<std::size_t>(row_bytes(params).value_or(0)) + 1, 1, max_output, next),
          pixel_bytes_(static_cast<std::size_t>(
              std::max<std::uint64_t>(1, (std::uint64_t(params.colors) * unsigned(params.bits_per_component) + 7) / 8)))
    {
    }

private:
    enum : unsigned char { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

    Status decode_row(std::string_view encoded, std::string& row) override
    {
        // `row` holds the row before: it becomes the row above, and the older one is overwritten.
        std::swap(row, above_);
        const std::size_t size = encoded.size() - 1;
        // The row above the first row is zeros; a short last row reads only its own length of it.
        if (above_.size() < size) {
            above_.resize(size, '\0');
        }
        row.resize(size);
        const auto* in = reinterpret_cast<const unsigned char*>(encoded.data()) + 1;
        auto* bytes = reinterpret_cast<unsigned char*>(row.data());
        const auto* above = reinterpret_cast<const unsigned char*>(above_.data());
        const std::size_t left = pixel_bytes_;
        const auto type = static_cast<unsigned char>(encoded[0]);
        switch (type) {
        case None:
            std::copy_n(in, size, bytes);
            break;
        case Sub:
            for (std::size_t i = 0; i < size; ++i) {
                bytes[i] = static_cast<unsigned char>(in[i] + (i >= left ? bytes[i - left] : 0));
            }
            break;
        case Up:
            for (std::size_t i = 0; i < size; ++i) {
                bytes[i] = static_cast<unsigned char>(in[i] + above[i]);
            }
            break;
        case Average:
            for (std::size_t i = 0; i < size; ++i) {
                const unsigned before = i >= left ? bytes[i - left] : 0;
                bytes[i] = static_cast<unsigned char>(in[i] + ((before + above[i]) >> 1));
            }
            break;
        case Paeth:
            for (std::size_t i = 0; i < size; ++i) {
                const int a = i >= left ? bytes[i - left] : 0;
                const int b = above[i];
                const int c = i >= left ? above[i - left] : 0;
                bytes[i] = static_cast<unsigned char>(in[i] + paeth(a, b, c));
            }
            break;
        default:
            return std::unexpected(decode_failure(fmt::format("invalid PNG predictor row type {}", type)));
        }
        return {};
    }

    static int paeth(int a, int b, int c)
    {
        const int p = a + b - c;
        const int pa = std::abs(p - a);
        const int pb = std::abs(p - b);
        const int pc = std::abs(p - c);
        if (pa <= pb && pa <= pc) {
            return a;
        }
        return pb <= pc ? b : c;
    }

    std::size_t pixel_bytes_;
    std::string above_;
};

bool is_png_predictor(int predictor) { return predictor >= first_png_predictor && predictor <= last_png_predictor; }

}  // namespace

std::optional<std::string> predictor_problem(const FilterParams& params)
{
    if (params.predictor == no_predictor) {
        return std::nullopt;
    }
    if (params.predictor != tiff_predictor && !is_png_predictor(params.predictor)) {
        return fmt::format("unsupported predictor {}", params.predictor);
    }
    const int bits = params.bits_per_component;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return fmt::format("invalid BitsPerComponent {}", bits);
    }
    if (params.colors < 1) {
        return fmt::format("invalid Colors {}", params.colors);
    }
    if (params.columns < 1) {
        return fmt::format("invalid Columns {}", params.columns);
    }
    const std::optional<std::uint64_t> row = row_bytes(params);
    if (!row || *row >= max_row_bytes) {
        return std::string("predictor rows too long");
    }
    if (*row == 0) {
        return std::string("predictor rows are empty");
    }
    return std::nullopt;
}

std::unique_ptr<Stage> make_predictor_stage(const FilterParams& params, std::size_t max_output, Stage& next)
{
    if (params.predictor == tiff_predictor) {
        return std::make_unique<TiffPredictor>(params, max_output, next);
    }
    if (is_png_predictor(params.predictor)) {
        return std::make_unique<PngPredictor>(params, max_output, next);
    }
    return nullptr;
}

}  // namespace tessik::pdf::filter_stages
