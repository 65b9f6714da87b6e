// _tessik_testing: hands the Python tests a report object built from a fixed engine report, so
// that the report classes can be checked on failures that no real document yields yet.

#include "lib.hpp"

#include <stdexcept>

namespace {

using namespace tessik;

PyObject* sample_report(PyObject*, PyObject*)
{
    return python::guarded([] {
        report::ValidationReport sample;
        sample.source = std::filesystem::path("dir/caf\xe9.pdf");
        sample.profile = ValidationProfile::PdfA2a;
        sample.is_compliant = false;
        sample.rules = {154, 152, 2};
        sample.checks = {5};
        sample.document.version = "1.7";
        sample.document.encrypted = true;
        sample.document.page_count = 3;
        sample.document.object_count = 42;
        sample.failures = {
            {"PDFA2A-SAMPLE-001", "value \"x\"\tends in \\", PdfObjectId{7, 0}, FailureCategory::Metadata},
            {"PDFA2A-SAMPLE-001", "e\xcc\x81 with a combining accent\x1f", std::nullopt, FailureCategory::Conformance},
            {"PDFA2A-TAIL-001", "caf\xc3\xa9", PdfObjectId{12, 3}, FailureCategory::Conformance},
        };
        return python::new_validation_report(std::move(sample));
    });
}

// A C++ exception other than running out of memory, as no engine call can raise it on purpose.
PyObject* failing_call(PyObject*, PyObject*)
{
    return python::guarded([]() -> PyObject* { throw std::runtime_error("table of 3 entries is short"); });
}

PyMethodDef methods[] = {
    {"sample_report", sample_report, METH_NOARGS, nullptr},
    {"failing_call", failing_call, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_tessik_testing", nullptr, 0, methods, slots,
                          nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__tessik_testing() { return PyModuleDef_Init(&definition); }
