// The stack a validation runs on: the deepest inputs fit in what the engine says it needs, and a
// caller with less stack gets a thread with enough.
#include <tessik/engine/engine_stack.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/fixed_ceilings.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../structure/structure_fixtures.hpp"

namespace tessik::validation {
namespace {

constexpr unsigned char paint = 0xA5;

template <typename Work>
void* run_work(void* work)
{
    (*static_cast<Work*>(work))();
    return nullptr;
}

// The lowest byte of the painted stack that no longer holds the paint. Not instrumented: the
// sanitizer may still mark parts of the finished thread's frames.
__attribute__((no_sanitize("address"))) std::size_t first_touched(const unsigned char* stack, std::size_t size)
{
    std::size_t index = 0;
    while (index < size && stack[index] == paint) {
        ++index;
    }
    return index;
}

// Runs `work` on a new thread whose stack of `size` bytes is painted first, and returns the
// deepest extent of stack the thread used.
template <typename Work>
std::size_t stack_used_by(Work& work, std::size_t size)
{
    void* stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    EXPECT_NE(stack, MAP_FAILED);
    if (stack == MAP_FAILED) {
        return size;
    }
    std::memset(stack, paint, size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, size);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, run_work<Work>, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    const std::size_t used = size - first_touched(static_cast<const unsigned char*>(stack), size);
    ::munmap(stack, size);
    return used;
}

// Runs `work` on a new thread whose stack is `size` bytes.
template <typename Work>
void run_with_stack(Work& work, std::size_t size)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, run_work<Work>, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

std::string nested_dictionaries(std::size_t depth)
{
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        text += "<< /A ";
    }
    text += "1";
    for (std::size_t level = 0; level < depth; ++level) {
        text += " >>";
    }
    return text;
}

// A PDF/A-2b file that holds every deep structure at once, each just below the ceiling that would
// make the file unreadable or end its validation: containers nested in the catalog and the page
// (and far deeper in an object nothing refers to, which only the raw scan reads), and an
// annotation appearance that paints a form that paints a form, each form's content holding
// nested operands.
std::string deepest_file()
{
    constexpr std::size_t container_depth = fixed_ceilings::object_nesting - 1;
    constexpr std::uint32_t forms = fixed_ceilings::content_nesting - 8;
    constexpr std::uint32_t first_form = 11;
    std::vector<test::TestObject> objects = {
        {9, nested_arrays(4 * fixed_ceilings::raw_value_nesting)},
        {10, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N 11 0 R >> >>"},
    };
    const std::string deep_operands = nested_arrays(container_depth) + " n ";
    for (std::uint32_t form = 0; form < forms; ++form) {
        const std::uint32_t number = first_form + form;
        const bool last = form + 1 == forms;
        objects.push_back({number,
                           fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1]{}",
                                       last ? "" : fmt::format(" /Resources << /XObject << /F {} 0 R >> >>", number + 1)),
                           deep_operands + (last ? "" : "/F Do")});
    }
    return test::pdfa_file(test::PdfaFile{.part = 2,
                                          .catalog_entries = "/Deep " + nested_arrays(container_depth) +
                                                             " /Deeper " + nested_dictionaries(container_depth),
                                          .page_entries = "/Annots [10 0 R] /Deep " + nested_dictionaries(container_depth),
                                          .objects = objects});
}

// The same, embedded as the innermost of the levels of embedded files that are validated.
std::string deepest_chain()
{
    std::string file = deepest_file();
    for (std::size_t level = 0; level < fixed_ceilings::nested_validation_levels; ++level) {
        file = test::pdfa_file(test::PdfaFile{.part = 2, .embedded = file});
    }
    return file;
}

// A file whose catalog holds containers nested far past every ceiling.
std::string deep_catalog(const std::string& nested)
{
    return test::pdfa_file(test::PdfaFile{.part = 2, .catalog_entries = "/Deep " + nested});
}

TEST(EngineStackTest, DeepestInputsFitTheStackTheEngineNeeds)
{
    const std::size_t far = 4 * fixed_ceilings::raw_value_nesting;
    const std::vector<std::shared_ptr<const std::string>> files = {
        std::make_shared<const std::string>(deepest_chain()),
        std::make_shared<const std::string>(deep_catalog(nested_arrays(far))),
        std::make_shared<const std::string>(deep_catalog(nested_dictionaries(far))),
    };
    std::size_t deepest = 0;
    for (const auto& file : files) {
        for (const auto& limits : {limits::SafetyLimits::defaults(), limits::SafetyLimits::unlimited()}) {
            bool finished = false;
            auto validate = [&] {
                const ValidationOptions options{.limits = limits, .profile = report::ValidationProfile::PdfA2b};
                (void)validate_pdf_bytes(pdf::InputBytes(file), options);
                (void)is_pdf_compliant_bytes(pdf::InputBytes(file), options);
                finished = true;
            };
            deepest = std::max(deepest, stack_used_by(validate, 4 * engine_stack_need));
            EXPECT_TRUE(finished);
        }
    }
    std::cout << "deepest stack used: " << deepest << " bytes; the engine needs at most " << engine_stack_need << "\n";
    EXPECT_LT(deepest, engine_stack_need);
}

TEST(EngineStackTest, CallerWithLittleStackGetsAThreadWithEnough)
{
    // The last size is an ordinary stack, well past what the engine needs in either build.
    const std::size_t ordinary = engine_stack_size + (std::size_t{1} << 20);
    for (const std::size_t size : {std::size_t{64} << 10, std::size_t{128} << 10, ordinary}) {
        pthread_t caller{};
        pthread_t worker{};
        std::optional<std::size_t> room;
        bool ran = false;
        auto call = [&] {
            caller = pthread_self();
            auto work = [&]() noexcept {
                worker = pthread_self();
                room = stack_room();
            };
            ran = run_with_engine_stack(work);
        };
        run_with_stack(call, size);
        ASSERT_TRUE(ran);
        ASSERT_TRUE(room.has_value());
        EXPECT_GE(*room, engine_stack_need) << size;
        // An ordinary stack runs the work in place: no thread is started for it.
        EXPECT_EQ(pthread_equal(caller, worker) != 0, size > engine_stack_size) << size;
    }
}

// The caller's work lives in its frames: a cancellation of the caller waits until the work is done.
TEST(EngineStackTest, CancelledCallerLeavesOnlyOnceItsWorkIsDone)
{
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    auto call = [&] {
        auto work = [&]() noexcept {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
        };
        static_cast<void>(run_with_engine_stack(work));
        pthread_testcancel();
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{64} << 10);
    pthread_t caller;
    ASSERT_EQ(pthread_create(&caller, &attributes, run_work<decltype(call)>, &call), 0);
    pthread_attr_destroy(&attributes);
    while (!started) {
        std::this_thread::yield();
    }
    pthread_cancel(caller);
    void* result = nullptr;
    pthread_join(caller, &result);
    EXPECT_TRUE(finished);
    EXPECT_EQ(result, PTHREAD_CANCELED);
}

// The main thread's room is worked out without the threads library, which reads the process's
// memory map for it; both must put the floor at the same place.
TEST(EngineStackTest, MainThreadRoomIsWhatTheThreadsLibraryReports)
{
    ASSERT_EQ(getpid(), gettid()) << "GoogleTest runs tests on the main thread";
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    void* floor = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(pthread_attr_getstack(&attributes, &floor, &size), 0);
    pthread_attr_destroy(&attributes);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::optional<std::size_t> room = stack_room();
    ASSERT_TRUE(room.has_value());
    // stack_room measures from its own frame, a few hundred bytes below this one.
    const std::size_t reported = here - reinterpret_cast<std::uintptr_t>(floor);
    EXPECT_LE(*room, reported);
    EXPECT_GT(*room + 4096, reported);
}

}  // namespace
}  // namespace tessik::validation
