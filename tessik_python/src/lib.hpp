#pragma once

// Shared declarations of the _tessik extension module. Everything here runs with the calling
// thread attached to the interpreter unless a comment says otherwise.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <charconv>
#include <concepts>
#include <new>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tessik/limits.hpp>
#include <tessik/engine/engine_stack.hpp>
#include <tessik/engine/report.hpp>

namespace tessik::python {

// An owned (strong) reference, released when it goes out of scope.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) : object_(owned) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// ---- Texts -------------------------------------------------------------------------------

// A Python str built from pieces of UTF-8 text and unsigned integers (written in decimal),
// through the interpreter's Unicode writer. Returns a new reference or null with an error set.
class TextPiece {
public:
    TextPiece(std::string_view text) : text_(text) {}
    TextPiece(const char* text) : text_(text) {}
    TextPiece(const std::string& text) : text_(text) {}
    template <std::unsigned_integral Number>
        requires(!std::same_as<Number, bool>)
    TextPiece(Number number)
    {
        const auto written = std::to_chars(digits_, digits_ + sizeof digits_, number);
        text_ = std::string_view(digits_, static_cast<std::size_t>(written.ptr - digits_));
    }
    TextPiece(const TextPiece&) = delete;
    TextPiece& operator=(const TextPiece&) = delete;

    std::string_view text() const { return text_; }

private:
    char digits_[24] = {};
    std::string_view text_;
};

PyObject* compose_text(std::span<const TextPiece* const> pieces);

template <typename... Pieces>
PyObject* text_of(const Pieces&... pieces)
{
    const TextPiece converted[] = {TextPiece(pieces)...};
    const TextPiece* pointers[sizeof...(Pieces)];
    for (std::size_t i = 0; i < sizeof...(Pieces); ++i) {
        pointers[i] = &converted[i];
    }
    return compose_text(pointers);
}

// "true" or "false", as the representations write flags.
inline std::string_view flag_word(bool flag) { return flag ? "true" : "false"; }

// ---- Errors ------------------------------------------------------------------------------

// TypeError "'{class}' object is not an instance of '{expected}'", or "'None' is not an
// instance of '{expected}'" for None. Always returns false, so a converter can return it.
bool raise_cast_error(PyObject* object, const char* expected);

// SystemError "the validation engine failed unexpectedly", followed by ": {message}" when the
// C++ exception had a message. Always returns nullptr.
PyObject* raise_unexpected_failure(const char* message);

// Runs C++ code that builds a Python object and may run out of memory on the way:
// std::bad_alloc becomes MemoryError and any other C++ exception SystemError with its message,
// so that no C++ exception reaches the interpreter. The thread's exception state is made first,
// while memory is left for it.
template <typename Body>
PyObject* guarded(Body&& body)
{
    validation::prepare_thread();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& exception) {
        return raise_unexpected_failure(exception.what());
    } catch (...) {
        return raise_unexpected_failure("");
    }
}

// Adds the note "while processing '{argument}'" to the exception being raised. A failure to
// add the note is ignored: the original exception is what the caller must see.
void note_processing(const char* argument);

// Runs a conversion of the named argument; on failure its exception gets the note above.
template <typename Convert>
bool convert_argument(const char* argument, Convert&& convert)
{
    if (convert()) {
        return true;
    }
    note_processing(argument);
    return false;
}

// ---- Argument binding --------------------------------------------------------------------

// Parameters of a callable: leading parameters that may be given by position or by keyword,
// then keyword-only ones. Every positional parameter is required; keyword-only ones default
// to absent. Messages name the callable as `callable` ("validate_pdf()").
struct Signature {
    const char* callable;
    std::span<const char* const> positional;
    std::span<const char* const> keyword_only;

    std::size_t size() const { return positional.size() + keyword_only.size(); }
};

// Binds a vectorcall (positional array and keyword-name tuple) into `bound` (one borrowed
// reference or null per parameter, positional ones first).
bool bind_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   std::span<PyObject*> bound);

// The same for a tuple and a dictionary (tp_new).
bool bind_tuple(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound);

// ---- Types and classes created once per process --------------------------------------------

// The exception classes, created on first use and kept for the life of the process.
PyObject* validation_error_class();
PyObject* parse_error_class();
PyObject* safety_limit_error_class();
PyObject* profile_error_class();

// The seven classes; null with an error set when creation fails.
PyTypeObject* safety_limits_type();
PyTypeObject* pdf_object_id_type();
PyTypeObject* validation_failure_type();
PyTypeObject* validation_counts_type();
PyTypeObject* validation_check_counts_type();
PyTypeObject* pdf_document_type();
PyTypeObject* validation_report_type();

// An object created once per process, whichever thread asks first, and then kept for the
// life of the process. Each has its own lock, so creating one object may ask for another
// (an exception class for its base). PyMutex detaches a waiting thread from the interpreter,
// so a thread that holds the lock can always make progress.
class CreatedOnce {
public:
    // The kept object (borrowed), created by `create` on first use; null with an error set
    // when creation fails (a later call tries again).
    PyObject* get(PyObject* (*create)())
    {
        PyMutex_Lock(&lock_);
        if (object_ == nullptr) {
            object_ = create();
        }
        PyObject* result = object_;
        PyMutex_Unlock(&lock_);
        return result;
    }

private:
    PyMutex lock_ = {};
    PyObject* object_ = nullptr;
};

// An instance of one of our classes: the object header followed by a C++ payload, which is
// constructed in place after the interpreter's allocation and destroyed before it frees the
// memory.
template <typename Payload>
struct Boxed {
    PyObject ob_base;
    Payload value;
};

template <typename Payload>
Payload& payload_of(PyObject* self)
{
    return reinterpret_cast<Boxed<Payload>*>(self)->value;
}

// A new instance of `type` with a payload built from `args`, or null with an error set.
template <typename Payload, typename... Args>
PyObject* new_instance(PyTypeObject* type, Args&&... args)
{
    if (type == nullptr) {
        return nullptr;
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        return nullptr;
    }
    try {
        new (&payload_of<Payload>(self)) Payload(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        // The payload was never built: free the bare object without running its destructor.
        type->tp_free(self);
        Py_DECREF(type);
        return PyErr_NoMemory();
    }
    return self;
}

template <typename Payload>
void dealloc_instance(PyObject* self)
{
    PyTypeObject* type = Py_TYPE(self);
    payload_of<Payload>(self).~Payload();
    type->tp_free(self);
    Py_DECREF(type);  // instances of heap types own a reference to their type
}

// ---- SafetyLimits ------------------------------------------------------------------------

// A shared borrow of a _tessik.SafetyLimits object, held by a validation call from argument
// conversion to its end so that a setter on another thread fails instead of changing the
// limits mid-call.
class LimitsBorrow {
public:
    LimitsBorrow() = default;
    LimitsBorrow(const LimitsBorrow&) = delete;
    LimitsBorrow& operator=(const LimitsBorrow&) = delete;
    ~LimitsBorrow();

    // Takes the borrow of `object` (None: nothing to borrow, the defaults apply). Raises the
    // cast error or RuntimeError "Already mutably borrowed".
    bool acquire(PyObject* object);

    // The engine record: a copy of the borrowed object's fields, or the defaults.
    limits::SafetyLimits limits() const;

private:
    PyObject* object_ = nullptr;  // strong reference while borrowed
};

// ---- Reports -----------------------------------------------------------------------------

// A new _tessik.ValidationReport owning the engine report, or null with an error set.
PyObject* new_validation_report(report::ValidationReport&& report);

// Calls tessik._enums.<enum_name>(value); errors of the import, the lookup or the call are
// left set unchanged.
PyObject* python_enum_value(const char* enum_name, std::string_view value);

// ---- Import ------------------------------------------------------------------------------

// Maps all of the module's machine code into the process, so that the first validation does not
// fault it in page by page (a hint to the kernel: nothing fails when it is not taken).
void map_module_code();

// ---- Functions ---------------------------------------------------------------------------

// The four validation functions, in the order the module registers them.
std::span<PyMethodDef> validation_functions();

}  // namespace tessik::python
