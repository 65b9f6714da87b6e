// The extension module _tessik: its definition and its one start-up step. The only exported
// symbol is PyInit__tessik.

#include "lib.hpp"

namespace tessik::python {

namespace {

// Adds `object` to the module as `name` and appends the name to the module's __all__, which is
// created when missing.
bool add_public(PyObject* module, const char* name, PyObject* object)
{
    if (object == nullptr || PyModule_AddObjectRef(module, name, object) != 0) {
        return false;
    }
    PyObject* namespace_ = PyModule_GetDict(module);  // borrowed; the module keeps it
    PyObject* names = nullptr;
    if (PyDict_GetItemStringRef(namespace_, "__all__", &names) < 0) {
        return false;
    }
    Ref all(names);
    if (!all) {
        all = Ref(PyList_New(0));
        if (!all || PyDict_SetItemString(namespace_, "__all__", all.get()) != 0) {
            return false;
        }
    }
    Ref text(PyUnicode_FromString(name));
    return text && PyList_Append(all.get(), text.get()) == 0;
}

bool add_type(PyObject* module, const char* name, PyTypeObject* type)
{
    return add_public(module, name, reinterpret_cast<PyObject*>(type));
}

bool add_functions(PyObject* module)
{
    Ref module_name(PyModule_GetNameObject(module));
    if (!module_name) {
        return false;
    }
    for (PyMethodDef& definition : validation_functions()) {
        Ref function(PyCFunction_NewEx(&definition, module, module_name.get()));
        if (!function || !add_public(module, definition.ml_name, function.get())) {
            return false;
        }
    }
    return true;
}

// The start-up step: the module's code mapped, then the exception classes, the seven classes and
// the four functions, in this order. Nothing else happens at import.
int exec_module(PyObject* module)
{
    if (!PyModule_Check(module)) {
        raise_cast_error(module, "module");
        return -1;
    }
    map_module_code();
    const bool added = add_public(module, "ValidationError", validation_error_class()) &&
                       add_public(module, "ParseError", parse_error_class()) &&
                       add_public(module, "SafetyLimitError", safety_limit_error_class()) &&
                       add_public(module, "ProfileError", profile_error_class()) &&
                       add_type(module, "SafetyLimits", safety_limits_type()) &&
                       add_type(module, "PdfObjectId", pdf_object_id_type()) &&
                       add_type(module, "ValidationFailure", validation_failure_type()) &&
                       add_type(module, "ValidationCounts", validation_counts_type()) &&
                       add_type(module, "ValidationCheckCounts", validation_check_counts_type()) &&
                       add_type(module, "PdfDocument", pdf_document_type()) &&
                       add_type(module, "ValidationReport", validation_report_type()) && add_functions(module);
    return added ? 0 : -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    // The classes and exception classes are created once per process and shared by every
    // import, so they must never reach a second interpreter: an import there fails cleanly.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_tessik",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace tessik::python

PyMODINIT_FUNC PyInit__tessik() { return PyModuleDef_Init(&tessik::python::module_definition); }
