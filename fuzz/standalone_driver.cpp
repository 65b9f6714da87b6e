// A small coverage-guided fuzzing driver for compilers without libFuzzer (g++). It links with a target
// that defines LLVMFuzzerTestOneInput and takes a subset of libFuzzer's command line:
//
//   filters_fuzz [-max_total_time=S] [-runs=N] [-seed=N] [-timeout=S] [-max_len=N]
//                [-artifact_prefix=PATH] [CORPUS_DIR_OR_FILE...]
//
// It first runs every input given (files, or the files of directories), then mutates them. Code built
// with -fsanitize-coverage=trace-pc reports each basic block it enters; an input that reaches a new
// pair of blocks, or a known pair a new number of times, joins the corpus (and is written to the
// first directory given). A crash (sanitizer report, abort, segmentation fault) or an input running
// longer than the timeout is written to PATH + "crash-<hash>" or "timeout-<hash>".
//
// A target that defines LLVMFuzzerCustomMutator mutates its inputs itself, as under libFuzzer, and
// reaches the driver's own mutations through LLVMFuzzerMutate.
//
// Without any input it runs zero bytes only, as libFuzzer does with -runs=1: give it a corpus.
#include <sanitizer/common_interface_defs.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Each input goes through `run`, which clears the hit map, publishes the input in file-level
// variables and calls the target; instrumented blocks meanwhile count themselves in `hits` through
// `__sanitizer_cov_trace_pc`. `new_coverage` then folds `hits` into the lasting `seen` map, so it
// has to be called after each run and before the next one wipes the counts. `main` replays the
// given inputs to set that baseline, then loops: mutate a corpus entry, run it, keep it if it
// added coverage. The published input serves the signal handlers, the sanitizer death callback and
// a watchdog thread, which can save it at the moment of failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so linking succeeds when the target defines no mutator; its address is then null, which is
// what `Mutator::mutate` tests.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                                                     std::size_t max_size, unsigned int seed);

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// --- Coverage -------------------------------------------------------------------------------------

constexpr std::size_t map_size = std::size_t{1} << 16;
// Counts for the current run only, one saturating byte per slot. A slot is a 16-bit hash of two
// consecutive blocks, so different pairs can share one and the reported totals count slots.
std::array<std::uint8_t, map_size> hits{};
std::array<std::uint8_t, map_size> seen{};  // bucket bits seen so far per block pair
// Holds the hashed form of the last block entered, not its address; `run` resets it so that the
// first pair of an input does not depend on the input before it.
std::uintptr_t previous_block = 0;

// Hit counts in buckets, so that looping once more is not news but looping much more is.
std::uint8_t bucket(std::uint8_t count)
{
    // Each nonzero count maps to exactly one bit, so a byte of `seen` can record all eight ranges
    // at once. For example 3 gives 4, 5 gives 8 and 100 gives 64: going from 5 to 7 loops changes
    // nothing, going from 5 to 8 sets a new bit.
    if (count == 0) return 0;
    if (count <= 3) return static_cast<std::uint8_t>(1U << (count - 1));
    if (count <= 7) return 8;
    if (count <= 15) return 16;
    if (count <= 31) return 32;
    if (count <= 127) return 64;
    return 128;
}

// Returns how many slots showed a count range not met before, and records them as it goes, so a
// second call after the same run returns 0.
std::size_t new_coverage()
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < map_size; ++i) {
        if (hits[i] == 0) continue;
        const std::uint8_t bits = bucket(hits[i]);
        if ((seen[i] & bits) != bits) {
            seen[i] |= bits;
            ++found;
        }
    }
    return found;
}

std::size_t covered_pairs()
{
    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](std::uint8_t b) { return b != 0; }));
}

// --- The input being run, for the crash and timeout handlers --------------------------------------

const std::uint8_t* current_data = nullptr;
std::size_t current_size = 0;
// Doubles as the watchdog's on/off switch: the thread measures only while it is nonzero. It is
// atomic because the main thread writes it while the watchdog reads it.
std::atomic<std::int64_t> current_start_ns{0};  // 0 when no input runs
std::string artifact_prefix = "./";

// The result names saved files, so identical bytes map to the same name and are stored once. The
// multiplication wraps modulo 2^64; an empty input returns the starting value.
std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ULL;
    }
    return hash;
}

// Only async-signal-safe calls: it runs from signal handlers and the sanitizers' death callback.
void write_artifact(const char* kind)
{
    if (current_data == nullptr) return;
    char path[4096];
    std::uint64_t hash = fnv1a(current_data, current_size);
    char hex[17];
    // Fills from the right, since the lowest four bits of the hash are the last hex digit.
    for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = "0123456789abcdef"[hash & 15];
    hex[16] = '\0';
    // Keeps 64 bytes free for what follows the prefix: "timeout", the dash and 17 bytes of `hex`
    // need 25. A longer prefix is cut instead of overrunning `path`.
    const std::size_t prefix = std::min(artifact_prefix.size(), sizeof path - 64);
    std::memcpy(path, artifact_prefix.data(), prefix);
    std::size_t at = prefix;
    for (const char* p = kind; *p; ++p) path[at++] = *p;
    path[at++] = '-';
    // Copies all 17 bytes of `hex`, including the terminator that `open` needs.
    for (const char c : hex) path[at++] = c;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        std::size_t written = 0;
        // `write` may accept only part of the data, so it is repeated from where it stopped until
        // everything is out or it fails.
        while (written < current_size) {
            const ssize_t n = write(fd, current_data + written, current_size - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        close(fd);
        const char note[] = "\n==fuzz== input written to ";
        [[maybe_unused]] ssize_t ignored = write(2, note, sizeof note - 1);
        ignored = write(2, path, at);
        ignored = write(2, "\n", 1);
    }
    // A sanitizer report can be followed by an abort signal, which would bring a second handler
    // here; the null pointer makes that call return at once.
    current_data = nullptr;  // once only
}

void on_death() { write_artifact("crash"); }

// Restoring the default action before raising the signal again lets the process die of the
// original signal, so the caller still sees a crash in the exit status.
void on_signal(int signal_number)
{
    write_artifact("crash");
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Uses the steady clock, so a change of the system time cannot trigger or hide a timeout.
std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The input has to outlive the call, because only its pointer and size are published. The start
// time is set last and cleared first, so the watchdog is armed only while the pointer is set. The
// target's return value is ignored.
void run(const Bytes& input)
{
    hits.fill(0);
    previous_block = 0;
    current_data = input.data();
    current_size = input.size();
    current_start_ns.store(now_ns(), std::memory_order_relaxed);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    current_start_ns.store(0, std::memory_order_relaxed);
    current_data = nullptr;
}

// --- Mutations ------------------------------------------------------------------------------------

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    // Works on a copy of a random corpus entry, through one to eight stacked rounds. The corpus
    // must not be empty: `below(0)` returns 0, and `corpus[0]` would then be read out of bounds.
    // `main` returns before the loop in that case.
    Bytes mutate(const std::vector<Bytes>& corpus, std::size_t max_len)
    {
        Bytes input = corpus[below(corpus.size())];
        const std::size_t rounds = 1 + below(8);
        for (std::size_t round = 0; round < rounds; ++round) {
            if (LLVMFuzzerCustomMutator != nullptr) {
                const std::size_t size = std::min(input.size(), max_len);
                // The custom mutator writes in place and may grow the input, so the buffer is
                // first stretched to the full `max_len`, then cut to the size it returns.
                input.resize(max_len);
                input.resize(LLVMFuzzerCustomMutator(input.data(), size, max_len, static_cast<unsigned>(random_())));
            } else {
                mutate_once(input, corpus);
            }
        }
        // The driver's own mutations may grow past the limit between rounds, so the cut comes once
        // at the end.
        if (input.size() > max_len) input.resize(max_len);
        return input;
    }

    // One of the driver's own mutations, for LLVMFuzzerMutate.
    std::size_t mutate_in_place(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                const std::vector<Bytes>& corpus)
    {
        // Mutates a copy, because an insertion may outgrow the caller's buffer; only the first
        // `max_size` bytes go back. It draws from the same generator as `mutate`, which may be
        // running further up the call stack.
        Bytes input(data, data + size);
        mutate_once(input, corpus);
        const std::size_t kept = std::min(input.size(), max_size);
        std::copy_n(input.begin(), kept, data);
        return kept;
    }

private:
    // Gives 0 to n - 1, and 0 for n = 0 without drawing a number.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(random_()); }

    void mutate_once(Bytes& input, const std::vector<Bytes>& corpus)
    {
        static constexpr std::array<std::uint8_t, 12> interesting{0, 1, 0x7F, 0x80, 0xFF, '>', '~', 'z', '!',
                                                                   'u', 0x78, 0x9C};
        switch (below(9)) {
        case 0:  // flip a bit
            if (!input.empty()) input[below(input.size())] ^= static_cast<std::uint8_t>(1U << below(8));
            break;
        case 1:  // a random byte
            if (!input.empty()) input[below(input.size())] = byte();
            break;
        case 2:  // an interesting byte
            if (!input.empty()) input[below(input.size())] = interesting[below(interesting.size())];
            break;
        case 3: {  // insert random bytes
            // The + 1 makes the position after the last byte possible, so bytes can also be
            // appended, or put into an empty input.
            const std::size_t at = below(input.size() + 1);
            const std::size_t count = 1 + below(16);
            Bytes fresh(count);
            for (auto& b : fresh) b = byte();
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin(), fresh.end());
            break;
        }
        case 4: {  // erase a range
            if (input.empty()) break;
            const std::size_t at = below(input.size());
            // Bounded by what remains after `at`: with 10 bytes and `at` 7, one to three bytes go,
            // so the range cannot pass the end.
            const std::size_t count = 1 + below(std::min<std::size_t>(input.size() - at, 64));
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + count));
            break;
        }
        case 5: {  // copy a range elsewhere
            if (input.empty()) break;
            const std::size_t from = below(input.size());
            const std::size_t count = 1 + below(std::min<std::size_t>(input.size() - from, 256));
            // Copied out first, because `insert` may not take iterators into the vector it is
            // changing.
            const Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                              input.begin() + static_cast<std::ptrdiff_t>(from + count));
            const std::size_t at = below(input.size() + 1);
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        case 6: {  // splice with another input
            const Bytes& other = corpus[below(corpus.size())];
            // Both cut points may fall at the very start or end, so either part can be empty or
            // whole.
            const std::size_t keep = below(input.size() + 1);
            const std::size_t from = below(other.size() + 1);
            input.resize(keep);
            input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        case 7:  // cut the end off
            // Always shorter than before, possibly empty.
            if (!input.empty()) input.resize(below(input.size()));
            break;
        default:  // a new header: another chain, other parameters, another cap
            if (!input.empty()) input[below(std::min<std::size_t>(input.size(), 4))] = byte();
            break;
        }
    }

    std::mt19937_64 random_;
};

// The mutator and corpus of the main loop, for LLVMFuzzerMutate.
Mutator* active_mutator = nullptr;
// Points at the vector itself, not its elements, so it stays valid when `corpus` grows and
// reallocates.
const std::vector<Bytes>* active_corpus = nullptr;

// --- Command line and main loop -------------------------------------------------------------------

Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// With name "runs", the argument "-runs=100" sets `value` to "100". "-runs" without the equals
// sign does not match, and `value` is left untouched.
bool flag(std::string_view argument, std::string_view name, std::string& value)
{
    const std::string prefix = "-" + std::string(name) + "=";
    if (!argument.starts_with(prefix)) return false;
    value = std::string(argument.substr(prefix.size()));
    return true;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size)
{
    // Before the main loop sets both pointers there is no generator to draw from, so the data
    // stays as it is.
    if (active_mutator == nullptr || active_corpus == nullptr) return std::min(size, max_size);
    return active_mutator->mutate_in_place(data, size, max_size, *active_corpus);
}

// Called by code built with -fsanitize-coverage=trace-pc at every basic block.
extern "C" void __sanitizer_cov_trace_pc()
{
    const auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // The current address is only shifted while the previous one was hashed, so entering A then B
    // normally lands in another slot than B then A. The mask keeps the index below 65536.
    const std::size_t pair = ((block >> 1) ^ previous_block) & (map_size - 1);
    // Stops at 255, since wrapping to 0 would make a very hot pair look as if it had not run.
    if (hits[pair] != 0xFF) ++hits[pair];
    // Multiplication binds tighter than the shift, so this keeps the top 16 bits of the 64-bit
    // product, the width of a map index.
    previous_block = (block >> 2) * 0x9E3779B97F4A7C15ULL >> 48;
}

int main(int argc, char** argv)
{
    double max_total_time = 0;
    std::uint64_t max_runs = 0;
    // Replaced by -seed when given; the value in use is printed below so that it can be passed
    // again.
    std::uint64_t seed = static_cast<std::uint64_t>(now_ns());
    double timeout = 10;
    // Limits mutated inputs only; the given ones are replayed at full length.
    std::size_t max_len = 16384;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        const std::string_view argument = argv[i];
        if (flag(argument, "max_total_time", value)) max_total_time = std::stod(value);
        else if (flag(argument, "runs", value)) max_runs = std::stoull(value);
        else if (flag(argument, "seed", value)) seed = std::stoull(value);
        else if (flag(argument, "timeout", value)) timeout = std::stod(value);
        else if (flag(argument, "max_len", value)) max_len = std::stoull(value);
        else if (flag(argument, "artifact_prefix", value)) artifact_prefix = value;
        else if (argument.starts_with("-")) std::fprintf(stderr, "==fuzz== ignoring %s\n", argv[i]);
        else inputs.emplace_back(argument);
    }

    __sanitizer_set_death_callback(on_death);
    for (const int signal_number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        ::signal(signal_number, on_signal);
    }
    // Polls every 100 ms, so a timeout is noticed up to about that much late. The main thread is
    // still inside the target then, so `_Exit` ends the process without running destructors or
    // exit handlers. The loop has no end, hence the detach.
    std::thread([timeout] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::int64_t start = current_start_ns.load(std::memory_order_relaxed);
            if (start != 0 && double(now_ns() - start) / 1e9 > timeout) {
                std::fprintf(stderr, "==fuzz== timeout: one input ran longer than %g s\n", timeout);
                write_artifact("timeout");
                std::_Exit(70);
            }
        }
    }).detach();

    std::vector<Bytes> corpus;
    std::filesystem::path output_dir;
    for (const auto& path : inputs) {
        if (std::filesystem::is_directory(path)) {
            // Only the first directory receives new inputs; later ones are just read.
            // Subdirectories are not entered.
            if (output_dir.empty()) output_dir = path;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
            }
        } else {
            corpus.push_back(read_file(path));
        }
    }
    const std::size_t given = corpus.size();
    std::printf("==fuzz== seed %llu, %zu inputs given\n", static_cast<unsigned long long>(seed), given);

    const auto started = Clock::now();
    double slowest = 0;
    const auto timed_run = [&](const Bytes& input) {
        const auto before = Clock::now();
        run(input);
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - before).count());
    };
    // Every given input stays in the corpus, even if it adds no coverage; the result of
    // `new_coverage` is dropped because only its update of `seen` matters here.
    for (const Bytes& input : corpus) {
        timed_run(input);
        new_coverage();
    }
    if (corpus.empty()) {
        timed_run(Bytes{});
        std::printf("==fuzz== no corpus: ran the empty input only\n");
        return 0;
    }
    std::printf("==fuzz== replayed %zu inputs, %zu block pairs covered\n", given, covered_pairs());

    Mutator mutator(seed);
    active_mutator = &mutator;
    active_corpus = &corpus;
    std::uint64_t runs = 0;
    auto last_report = started;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        // With neither limit set, the third condition ends the loop before any mutation, so the
        // program only replays. Elapsed time includes the replay: with 60 s allowed and 20 s spent
        // replaying, 40 s remain. `runs` counts mutated inputs only.
        if ((max_total_time > 0 && elapsed >= max_total_time) || (max_runs > 0 && runs >= max_runs) ||
            (max_total_time <= 0 && max_runs == 0)) {
            break;
        }
        Bytes input = mutator.mutate(corpus, max_len);
        timed_run(input);
        ++runs;
        if (new_coverage() > 0) {
            if (!output_dir.empty()) {
                char name[32];
                std::snprintf(name, sizeof name, "%016llx",
                              static_cast<unsigned long long>(fnv1a(input.data(), input.size())));
                write_file(output_dir / name, input);
            }
            // Comes after the file is written, because the move empties `input`.
            corpus.push_back(std::move(input));
        }
        if (Clock::now() - last_report > std::chrono::seconds(30)) {
            last_report = Clock::now();
            std::printf("==fuzz== %.0f s: %llu runs, corpus %zu, %zu block pairs\n", elapsed,
                        static_cast<unsigned long long>(runs), corpus.size(), covered_pairs());
            std::fflush(stdout);
        }
    }
    const double total = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("==fuzz== done: %llu runs in %.0f s (%.0f/s), corpus %zu (%zu new), %zu block pairs, "
                "slowest input %.3f s\n",
                static_cast<unsigned long long>(runs), total, double(runs) / total, corpus.size(),
                corpus.size() - given, covered_pairs(), slowest);
    return 0;
}
