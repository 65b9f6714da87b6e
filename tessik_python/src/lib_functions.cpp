// The four validation functions: argument conversion, the engine call with the interpreter
// released, and the mapping of engine errors onto Python exceptions.

#include "lib.hpp"

#include <array>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include <tessik/error.hpp>
#include <tessik/engine/engine_stack.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/engine/validation_profile.hpp>

namespace tessik::python {

namespace {

using validation::ValidationOptions;

// ---- The engine calls --------------------------------------------------------------------

// Path bytes with a NUL inside would be cut short where the file is opened and so name
// another file; they are refused as an input error of their own.
class PathErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "path"; }
    std::string message(int) const override { return "file name contained an unexpected NUL byte"; }
};

const std::error_category& path_error_category()
{
    static const PathErrorCategory category;
    return category;
}

std::optional<ValidationError> refused_path(std::string_view path)
{
    if (path.find('\0') == std::string_view::npos) {
        return std::nullopt;
    }
    return ValidationError(error::InputIo{std::error_code(1, path_error_category())});
}

ValidationResult<ValidationReport> validate_file(const std::string& path, const ValidationOptions& options)
{
    if (auto refusal = refused_path(path)) {
        return std::unexpected(std::move(*refusal));
    }
    return validation::validate_pdf(std::filesystem::path(path), options);
}

// The yes-or-no answers: the engine's lazy check, which stops at the first failure.
ValidationResult<bool> file_compliance(const std::string& path, const ValidationOptions& options)
{
    if (auto refusal = refused_path(path)) {
        return std::unexpected(std::move(*refusal));
    }
    return validation::is_pdf_compliant(std::filesystem::path(path), options);
}

ValidationResult<bool> bytes_compliance(std::string_view bytes, const ValidationOptions& options)
{
    return validation::is_pdf_compliant_bytes(bytes, options);
}

// Runs `engine` with the thread detached from the interpreter, on a stack the engine's deepest
// recursion fits in (the calling thread's helper when its own is too small). A C++ exception
// (only running out of memory is expected) is caught on that stack, before the interpreter is
// re-attached, and raised as a Python error; the result is then empty. The exception's message
// is kept in a fixed buffer, since copying it into a string could itself throw while detached.
template <typename Engine>
auto run_detached(Engine&& engine) -> std::optional<decltype(engine())>
{
    std::optional<decltype(engine())> outcome;
    bool out_of_memory = false;
    std::array<char, 256> message{};
    auto guarded_engine = [&]() noexcept {
        try {
            outcome.emplace(engine());
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        } catch (const std::exception& exception) {
            std::strncpy(message.data(), exception.what(), message.size() - 1);
        } catch (...) {
        }
    };
    bool ran = false;
    Py_BEGIN_ALLOW_THREADS
    ran = validation::run_with_engine_stack(guarded_engine);
    Py_END_ALLOW_THREADS
    // Not running at all means no helper with the stack could be started: memory ran out too.
    if (out_of_memory || !ran) {
        PyErr_NoMemory();
    } else if (!outcome) {
        raise_unexpected_failure(message.data());
    }
    return outcome;
}

// ---- Engine errors -----------------------------------------------------------------------

PyObject* new_exception_class(const char* name, PyObject* base)
{
    return base == nullptr ? nullptr : PyErr_NewExceptionWithDoc(name, nullptr, base, nullptr);
}

// The I/O error's own text: the operating system's description and number, or the message
// of an error the file facility raised itself.
std::string io_error_text(const std::error_code& code)
{
    if (code.category() != std::system_category()) {
        return code.message();
    }
    char buffer[256];
    const char* description = strerror_r(code.value(), buffer, sizeof buffer);  // GNU: may return a static text
    return std::string(description) + " (os error " + std::to_string(code.value()) + ")";
}

PyObject* exception_class(ValidationErrorKind kind)
{
    switch (kind) {
    case ValidationErrorKind::Parser:
        return parse_error_class();
    case ValidationErrorKind::SafetyLimit:
        return safety_limit_error_class();
    case ValidationErrorKind::Profile:
        return profile_error_class();
    case ValidationErrorKind::InputIo:
        break;
    }
    return validation_error_class();
}

// Raises the Python exception of an engine error: the built-in FileNotFoundError or OSError
// for input I/O errors (created from the message alone, so errno and filename stay unset),
// else the module's exception class of the error's kind with the error's text.
PyObject* raise_validation_error(const ValidationError& error)
{
    PyObject* type = nullptr;
    std::string message;
    if (const auto* io = error.get_if<error::InputIo>()) {
        type = io->code == std::errc::no_such_file_or_directory ? PyExc_FileNotFoundError : PyExc_OSError;
        message = io_error_text(io->code);
    } else {
        type = exception_class(error.kind());
        message = error.message();
    }
    if (type == nullptr) {
        return nullptr;
    }
    Ref text(text_of(message));
    if (!text) {
        return nullptr;
    }
    Ref exception(PyObject_CallOneArg(type, text.get()));
    if (exception) {
        PyErr_SetRaisedException(exception.release());
    }
    return nullptr;
}

PyObject* report_result(ValidationResult<ValidationReport>&& outcome)
{
    if (!outcome) {
        return raise_validation_error(outcome.error());
    }
    return new_validation_report(std::move(*outcome));
}

PyObject* compliance_result(const ValidationResult<bool>& outcome)
{
    if (!outcome) {
        return raise_validation_error(outcome.error());
    }
    return PyBool_FromLong(*outcome ? 1 : 0);
}

// ---- Arguments ---------------------------------------------------------------------------

// os.fspath of the argument, which must give a str; its bytes in the file-system encoding
// (undecodable bytes come back through surrogate escapes).
bool convert_path(PyObject* object, std::string& path)
{
    return convert_argument("path", [&] {
        Ref text(PyOS_FSPath(object));
        if (!text) {
            return false;
        }
        if (!PyUnicode_Check(text.get())) {
            return raise_cast_error(text.get(), "str");
        }
        Ref encoded(PyUnicode_EncodeFSDefault(text.get()));
        if (!encoded) {
            return false;
        }
        path.assign(PyBytes_AS_STRING(encoded.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
        return true;
    });
}

// A bytes object (or an instance of a subclass). It is read in place while detached, which is
// safe because bytes never change; the reference keeps it alive until the call returns.
bool convert_data(PyObject* object, Ref& data)
{
    return convert_argument("data", [&] {
        if (!PyBytes_Check(object)) {
            return raise_cast_error(object, "bytes");
        }
        data = Ref(Py_NewRef(object));
        return true;
    });
}

// A tessik._enums.ValidationProfile member or a str, parsed leniently by the engine. A str needs
// no enumeration: tessik._enums (and Python's enum module behind it) is imported only for other
// objects, so that a first call with a str does not pay for that import.
bool parse_validation_profile(PyObject* object, std::optional<ValidationProfile>& profile)
{
    Ref text;
    if (PyUnicode_Check(object)) {
        text = Ref(Py_NewRef(object));
    } else {
        Ref enumeration(PyImport_ImportModuleAttrString("tessik._enums", "ValidationProfile"));
        if (!enumeration) {
            return false;
        }
        const int is_member = PyObject_IsInstance(object, enumeration.get());
        if (is_member < 0) {
            return false;
        }
        if (is_member == 0) {
            PyErr_SetString(PyExc_TypeError, "profile must be a ValidationProfile, a string, or None");
            return false;
        }
        text = Ref(PyObject_GetAttrString(object, "value"));
        if (!text) {
            return false;
        }
        if (!PyUnicode_Check(text.get())) {
            return raise_cast_error(text.get(), "str");
        }
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (utf8 == nullptr) {
        return false;
    }
    auto parsed = report::profile_from_str(std::string_view(utf8, static_cast<std::size_t>(size)));
    if (!parsed) {
        Ref message(text_of(parsed.error().message()));
        if (message) {
            PyErr_SetObject(PyExc_ValueError, message.get());
        }
        return false;
    }
    profile = *parsed;
    return true;
}

bool validation_options(PyObject* profile, const LimitsBorrow& borrow, ValidationOptions& options)
{
    if (profile != nullptr && profile != Py_None && !parse_validation_profile(profile, options.profile)) {
        return false;
    }
    options.limits = borrow.limits();
    return true;
}

constexpr const char* path_parameter[] = {"path"};
constexpr const char* data_parameter[] = {"data"};
constexpr const char* option_parameters[] = {"profile", "limits"};

enum class Input : unsigned char { Path, Bytes };

// One call's converted arguments. The shared borrow of the limits object lasts as long as
// this record, that is until the function returns, whatever the outcome.
struct Call {
    std::string path;
    Ref data;
    LimitsBorrow borrow;
    ValidationOptions options;

    std::string_view bytes() const
    {
        return {PyBytes_AS_STRING(data.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.get()))};
    }

    // Binds and converts the arguments in their fixed order: the input, the limits, the
    // profile.
    bool prepare(const char* callable, Input input, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
    {
        const Signature signature{callable, input == Input::Path ? path_parameter : data_parameter,
                                  option_parameters};
        PyObject* bound[3] = {};
        if (!bind_fastcall(signature, args, nargs, kwnames, bound)) {
            return false;
        }
        const bool converted = input == Input::Path ? convert_path(bound[0], path) : convert_data(bound[0], data);
        return converted && borrow.acquire(bound[2]) && validation_options(bound[1], borrow, options);
    }
};

// ---- The functions -----------------------------------------------------------------------

// One call of a validation function: its arguments converted, `engine` run detached on them,
// and its outcome turned into the Python result by `result`.
template <typename Engine, typename Result>
PyObject* validation_call(const char* callable, Input input, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, Engine engine, Result result)
{
    return guarded([&]() -> PyObject* {
        Call call;
        if (!call.prepare(callable, input, args, nargs, kwnames)) {
            return nullptr;
        }
        auto outcome = run_detached([&] { return engine(call); });
        return outcome ? result(std::move(*outcome)) : nullptr;
    });
}

PyObject* validate_pdf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return validation_call(
        "validate_pdf()", Input::Path, args, nargs, kwnames,
        [](const Call& call) { return validate_file(call.path, call.options); }, report_result);
}

PyObject* validate_pdf_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return validation_call(
        "validate_pdf_bytes()", Input::Bytes, args, nargs, kwnames,
        [](const Call& call) { return validation::validate_pdf_bytes(call.bytes(), call.options); }, report_result);
}

PyObject* is_pdf_compliant(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return validation_call(
        "is_pdf_compliant()", Input::Path, args, nargs, kwnames,
        [](const Call& call) { return file_compliance(call.path, call.options); }, compliance_result);
}

PyObject* is_pdf_compliant_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return validation_call(
        "is_pdf_compliant_bytes()", Input::Bytes, args, nargs, kwnames,
        [](const Call& call) { return bytes_compliance(call.bytes(), call.options); }, compliance_result);
}

template <PyObject* (*Function)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>
PyCFunction as_method()
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

// No documentation of their own: only the signature, from which __text_signature__ comes.
PyMethodDef functions[] = {
    {"is_pdf_compliant", as_method<is_pdf_compliant>(), METH_FASTCALL | METH_KEYWORDS,
     "is_pdf_compliant(path, *, profile=None, limits=None)\n--\n\n"},
    {"is_pdf_compliant_bytes", as_method<is_pdf_compliant_bytes>(), METH_FASTCALL | METH_KEYWORDS,
     "is_pdf_compliant_bytes(data, *, profile=None, limits=None)\n--\n\n"},
    {"validate_pdf", as_method<validate_pdf>(), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf(path, *, profile=None, limits=None)\n--\n\n"},
    {"validate_pdf_bytes", as_method<validate_pdf_bytes>(), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf_bytes(data, *, profile=None, limits=None)\n--\n\n"},
};

}  // namespace

std::span<PyMethodDef> validation_functions() { return functions; }

PyObject* validation_error_class()
{
    static CreatedOnce type;
    return type.get([] { return new_exception_class("_tessik.ValidationError", PyExc_Exception); });
}

PyObject* parse_error_class()
{
    static CreatedOnce type;
    return type.get([] { return new_exception_class("_tessik.ParseError", validation_error_class()); });
}

PyObject* safety_limit_error_class()
{
    static CreatedOnce type;
    return type.get([] { return new_exception_class("_tessik.SafetyLimitError", validation_error_class()); });
}

PyObject* profile_error_class()
{
    static CreatedOnce type;
    return type.get([] { return new_exception_class("_tessik.ProfileError", validation_error_class()); });
}

}  // namespace tessik::python
