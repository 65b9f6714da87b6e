// Helpers shared by the module's functions and classes: texts, argument binding, the cast
// error and its note and the bridge to tessik._enums.

#include "lib.hpp"

#include <algorithm>
#include <vector>

namespace tessik::python {

// Adds up the sizes of the pieces first, then writes them in order through one writer, so the text
// is built without intermediate strings. Returns a new reference, or null with a Python exception
// set; no pieces give an empty string.
PyObject* compose_text(std::span<const TextPiece* const> pieces)
{
    Py_ssize_t length = 0;
    for (const TextPiece* piece : pieces) {
        length += static_cast<Py_ssize_t>(piece->text().size());
    }
    // The length counts UTF-8 bytes, never fewer than the characters they encode, and only sizes
    // the buffer in advance.
    PyUnicodeWriter* writer = PyUnicodeWriter_Create(length);
    if (writer == nullptr) {
        return nullptr;
    }
    for (const TextPiece* piece : pieces) {
        const std::string_view text = piece->text();
        if (PyUnicodeWriter_WriteUTF8(writer, text.data(), static_cast<Py_ssize_t>(text.size())) != 0) {
            // A failed write, such as one of malformed UTF-8, leaves the writer with this
            // function, which must discard it; on success PyUnicodeWriter_Finish frees it.
            PyUnicodeWriter_Discard(writer);
            return nullptr;
        }
    }
    return PyUnicodeWriter_Finish(writer);
}

// Returns null each time, so that a caller can set the error and return in one statement.
// `message` must not be null, since its first byte is read.
PyObject* raise_unexpected_failure(const char* message)
{
    if (message[0] == '\0') {
        PyErr_SetString(PyExc_SystemError, "the validation engine failed unexpectedly");
    } else {
        PyErr_Format(PyExc_SystemError, "the validation engine failed unexpectedly: %s", message);
    }
    return nullptr;
}

bool raise_cast_error(PyObject* object, const char* expected)
{
    if (object == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
        return false;
    }
    // Looking up the name can itself fail; that exception then stays set in place of the
    // TypeError, so false still means that an error is pending.
    Ref class_name(PyType_GetQualName(Py_TYPE(object)));
    if (class_name) {
        PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", class_name.get(), expected);
    }
    return false;
}

void note_processing(const char* argument)
{
    // Takes the exception out of the thread state, as the calls below must not run with one
    // pending. Without a pending exception there is nothing to annotate.
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) {
        return;
    }
    Ref note(PyUnicode_FromFormat("while processing '%s'", argument));
    if (note) {
        Ref added(PyObject_CallMethod(raised, "add_note", "O", note.get()));
    }
    PyErr_Clear();  // the note is a courtesy; its own failure must not replace the error
    // Hands the reference back to the interpreter, so `raised` needs no release here.
    PyErr_SetRaisedException(raised);
}

namespace {

// The index of the parameter named `name`, or the signature's size when there is none.
std::size_t parameter_index(const Signature& signature, PyObject* name)
{
    // The index runs on from the positional names into the keyword-only ones: with positional a, b
    // and keyword-only c, c gives 2 and an unknown name gives 3.
    std::size_t index = 0;
    for (const auto parameters : {signature.positional, signature.keyword_only}) {
        for (const char* parameter : parameters) {
            if (PyUnicode_Check(name) && PyUnicode_EqualToUTF8(name, parameter)) {
                return index;
            }
            ++index;
        }
    }
    return index;
}

// Fills `bound`, one slot per parameter in signature order, with pointers whose reference counts
// are left alone, so the call's arguments must outlive their use. An omitted keyword-only
// parameter is no error: its slot stays null.
bool bind_arguments(const Signature& signature, PyObject* const* args, std::size_t nargs,
          std::span<const std::pair<PyObject*, PyObject*>> keywords, std::span<PyObject*> bound)
{
    std::fill(bound.begin(), bound.end(), nullptr);
    const std::size_t accepted = signature.positional.size();
    // Must precede the copy, which would otherwise run past the positional slots.
    if (nargs > accepted) {
        PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given", signature.callable,
                     accepted, nargs, nargs == 1 ? "was" : "were");
        return false;
    }
    std::copy(args, args + nargs, bound.begin());
    for (const auto& [name, value] : keywords) {
        const std::size_t index = parameter_index(signature, name);
        if (index == signature.size()) {
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", signature.callable, name);
            return false;
        }
        // A filled slot means the parameter was already given: for positional a, b, a call (1,
        // a=2) finds slot 0 taken.
        if (bound[index] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%S'", signature.callable, name);
            return false;
        }
        bound[index] = value;
    }
    for (std::size_t i = 0; i < accepted; ++i) {
        if (bound[i] == nullptr) {
            // Stops at the first empty positional slot, hence the fixed count of 1 and the
            // singular wording.
            PyErr_Format(PyExc_TypeError, "%s missing %d required %s %s: '%s'", signature.callable, 1, "positional",
                         "argument", signature.positional[i]);
            return false;
        }
    }
    return true;
}

}  // namespace

bool bind_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   std::span<PyObject*> bound)
{
    // `nargs` may carry the vectorcall offset flag in its top bit, which has to be masked off
    // before it is used as a count.
    const auto positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
    std::vector<std::pair<PyObject*, PyObject*>> keywords;
    if (kwnames != nullptr) {
        const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        keywords.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            // Keyword values follow the positional ones in `args`: for (1, b=2), `positional` is 1
            // and the value of b is args[1].
            keywords.emplace_back(PyTuple_GET_ITEM(kwnames, i), args[positional + static_cast<std::size_t>(i)]);
        }
    }
    return bind_arguments(signature, args, positional, keywords, bound);
}

bool bind_tuple(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound)
{
    std::vector<std::pair<PyObject*, PyObject*>> keywords;
    if (kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        // The dictionary is the call's own fresh keyword dictionary, so no other thread sees it.
        while (PyDict_Next(kwargs, &position, &name, &value)) {
            keywords.emplace_back(name, value);
        }
    }
    return bind_arguments(signature, PySequence_Fast_ITEMS(args), static_cast<std::size_t>(PyTuple_GET_SIZE(args)), keywords,
                bound);
}

// Imports the attribute, then calls it with the text as its single argument. Returns a new
// reference, or null with the exception of whichever step failed.
PyObject* python_enum_value(const char* enum_name, std::string_view value)
{
    Ref enumeration(PyImport_ImportModuleAttrString("tessik._enums", enum_name));
    if (!enumeration) {
        return nullptr;
    }
    Ref text(text_of(value));
    if (!text) {
        return nullptr;
    }
    return PyObject_CallOneArg(enumeration.get(), text.get());
}

}  // namespace tessik::python
