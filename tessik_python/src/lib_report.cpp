// The read-only report classes: _tessik.ValidationReport owns one engine report and builds the
// other objects on demand; the rest are small snapshots. Nothing is cached: every property
// access converts anew, and no instance changes after it was made, so none needs a lock.

#include "lib.hpp"

#include <tessik/engine/json.hpp>
#include <tessik/report_text.hpp>

namespace tessik::python {

namespace {

using report::ValidationCheckCounts;
using report::ValidationCounts;

// The facts of the normalised document that Python sees.
struct DocumentFacts {
    // Copies four facts out of the engine's document, so a Python PdfDocument stays usable after
    // the report it came from is gone. Being a constructor from model::PdfDocument, it lets
    // report_document pass the engine object straight to new_instance.
    explicit DocumentFacts(const model::PdfDocument& document)
        : version(document.version),
          encrypted(document.encrypted),
          page_count(document.page_count),
          object_count(document.object_count)
    {
    }

    std::string version;
    bool encrypted;
    std::size_t page_count;
    std::size_t object_count;
};

// Texts in representations are shown in their quoted form, with combining marks escaped so
// that a representation never starts with a character that attaches to what comes before.
std::string represented(std::string_view text)
{
    return report_text::quoted_form(text, report_text::QuotedEscapes::NonPrintableOrGraphemeExtend);
}

PyObject* integer(std::size_t value) { return PyLong_FromSize_t(value); }
PyObject* boolean(bool value) { return PyBool_FromLong(value ? 1 : 0); }

// The classes have no constructor and cannot be subclassed; they are created once per process.
constexpr unsigned int report_class_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// The instance size comes from Boxed<Payload>, so Payload must be the same type that the class's
// dealloc_instance slot, its getters and its new_instance calls use. The name and slot table are
// kept as pointers and have to outlive the spec, which is why they are literals and
// namespace-scope arrays.
template <typename Payload>
constexpr PyType_Spec report_class_spec(const char* name, PyType_Slot* slots)
{
    return PyType_Spec{name, static_cast<int>(sizeof(Boxed<Payload>)), 0, report_class_flags, slots};
}

// A null object stays null through the cast, so a failed class creation still reaches the caller
// as null.
PyTypeObject* as_type(PyObject* object) { return reinterpret_cast<PyTypeObject*>(object); }

// ---- PdfObjectId -------------------------------------------------------------------------

const model::PdfObjectId& object_id_of(PyObject* self) { return payload_of<model::PdfObjectId>(self); }

PyObject* object_id_number(PyObject* self, void*) { return PyLong_FromUnsignedLong(object_id_of(self).object_number); }
PyObject* object_id_generation(PyObject* self, void*) { return PyLong_FromUnsignedLong(object_id_of(self).generation); }

// Object 12 of generation 0 is shown as PdfObjectId(12, 0), without the property names.
PyObject* object_id_repr(PyObject* self)
{
    const model::PdfObjectId& id = object_id_of(self);
    return text_of("PdfObjectId(", id.object_number, ", ", id.generation, ")");
}

// The third member of each entry is the setter; left null, it makes Python raise AttributeError on
// assignment. The all-null entry ends the table, and the tables below follow the same pattern.
PyGetSetDef object_id_properties[] = {
    {"object_number", object_id_number, nullptr, nullptr, nullptr},
    {"generation", object_id_generation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The deallocator must name the payload type that the spec was sized for, because it has to
// destroy the same C++ object that new_instance built. The zero entry ends the list.
PyType_Slot object_id_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<model::PdfObjectId>)},
    {Py_tp_repr, reinterpret_cast<void*>(object_id_repr)},
    {Py_tp_getset, object_id_properties},
    {0, nullptr},
};

// Has to be a namespace-scope object: class_from_spec takes it as a reference template argument,
// which needs static storage. Defining it creates no Python class yet.
PyType_Spec object_id_spec = report_class_spec<model::PdfObjectId>("builtins.PdfObjectId", object_id_slots);

// ---- ValidationFailure -------------------------------------------------------------------

const ValidationFailure& failure_of(PyObject* self) { return payload_of<ValidationFailure>(self); }

PyObject* failure_rule_id(PyObject* self, void*) { return text_of(failure_of(self).rule_id); }
PyObject* failure_message(PyObject* self, void*) { return text_of(failure_of(self).message); }

// A failure need not be tied to a PDF object; such a failure gives None rather than an id of
// zeros. Otherwise the id is copied into an object of its own, so it does not depend on the
// failure staying alive.
PyObject* failure_object_id(PyObject* self, void*)
{
    const auto& object_id = failure_of(self).object_id;
    if (!object_id) {
        Py_RETURN_NONE;
    }
    return new_instance<model::PdfObjectId>(pdf_object_id_type(), *object_id);
}

// Looks up the Python enum member by the text of category_value. The representation takes its text
// from category_word instead, so a change to one of them does not carry over to the other.
PyObject* failure_category(PyObject* self, void*)
{
    return python_enum_value("FailureCategory", report::category_value(failure_of(self).category));
}

// Building the quoted texts allocates C++ strings and can throw, so it happens inside guarded and
// not before it. The object id is not part of the representation, even when there is one.
PyObject* failure_repr(PyObject* self)
{
    const ValidationFailure& failure = failure_of(self);
    return guarded([&] {
        return text_of("ValidationFailure(rule_id=", represented(failure.rule_id),
                       ", category=", report::category_word(failure.category),
                       ", message=", represented(failure.message), ")");
    });
}

PyGetSetDef failure_properties[] = {
    {"rule_id", failure_rule_id, nullptr, nullptr, nullptr},
    {"message", failure_message, nullptr, nullptr, nullptr},
    {"object_id", failure_object_id, nullptr, nullptr, nullptr},
    {"category", failure_category, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot failure_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<ValidationFailure>)},
    {Py_tp_repr, reinterpret_cast<void*>(failure_repr)},
    {Py_tp_getset, failure_properties},
    {0, nullptr},
};

PyType_Spec failure_spec = report_class_spec<ValidationFailure>("builtins.ValidationFailure", failure_slots);

// ---- ValidationCounts and ValidationCheckCounts ------------------------------------------

const ValidationCounts& counts_of(PyObject* self) { return payload_of<ValidationCounts>(self); }

PyObject* counts_total(PyObject* self, void*) { return integer(counts_of(self).total); }
PyObject* counts_passed(PyObject* self, void*) { return integer(counts_of(self).passed); }
PyObject* counts_failed(PyObject* self, void*) { return integer(counts_of(self).failed); }

// Prints the three stored numbers as they are, for example ValidationCounts(total=10, passed=7,
// failed=3). Nothing here derives one from the others or checks that they add up.
PyObject* counts_repr(PyObject* self)
{
    const ValidationCounts& counts = counts_of(self);
    return text_of("ValidationCounts(total=", counts.total, ", passed=", counts.passed, ", failed=", counts.failed,
                   ")");
}

PyGetSetDef counts_properties[] = {
    {"total", counts_total, nullptr, nullptr, nullptr},
    {"passed", counts_passed, nullptr, nullptr, nullptr},
    {"failed", counts_failed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot counts_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<ValidationCounts>)},
    {Py_tp_repr, reinterpret_cast<void*>(counts_repr)},
    {Py_tp_getset, counts_properties},
    {0, nullptr},
};

PyType_Spec counts_spec = report_class_spec<ValidationCounts>("builtins.ValidationCounts", counts_slots);

// The failed count is the one number this class exposes, so Python code cannot work out a pass
// rate for checks as it can for rules.
PyObject* check_counts_failed(PyObject* self, void*) { return integer(payload_of<ValidationCheckCounts>(self).failed); }

PyObject* check_counts_repr(PyObject* self)
{
    return text_of("ValidationCheckCounts(failed=", payload_of<ValidationCheckCounts>(self).failed, ")");
}

PyGetSetDef check_counts_properties[] = {
    {"failed", check_counts_failed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot check_counts_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<ValidationCheckCounts>)},
    {Py_tp_repr, reinterpret_cast<void*>(check_counts_repr)},
    {Py_tp_getset, check_counts_properties},
    {0, nullptr},
};

PyType_Spec check_counts_spec =
    report_class_spec<ValidationCheckCounts>("builtins.ValidationCheckCounts", check_counts_slots);

// ---- PdfDocument -------------------------------------------------------------------------

const DocumentFacts& document_of(PyObject* self) { return payload_of<DocumentFacts>(self); }

PyObject* document_version(PyObject* self, void*) { return text_of(document_of(self).version); }
PyObject* document_encrypted(PyObject* self, void*) { return boolean(document_of(self).encrypted); }
PyObject* document_page_count(PyObject* self, void*) { return integer(document_of(self).page_count); }
PyObject* document_object_count(PyObject* self, void*) { return integer(document_of(self).object_count); }

// The version is text and appears in quoted form, while the counts are printed as bare numbers. As
// in failure_repr, the quoting can throw and therefore stays inside guarded.
PyObject* document_repr(PyObject* self)
{
    const DocumentFacts& document = document_of(self);
    return guarded([&] {
        return text_of("PdfDocument(version=", represented(document.version),
                       ", encrypted=", flag_word(document.encrypted), ", page_count=", document.page_count,
                       ", object_count=", document.object_count, ")");
    });
}

PyGetSetDef document_properties[] = {
    {"version", document_version, nullptr, nullptr, nullptr},
    {"encrypted", document_encrypted, nullptr, nullptr, nullptr},
    {"page_count", document_page_count, nullptr, nullptr, nullptr},
    {"object_count", document_object_count, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot document_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<DocumentFacts>)},
    {Py_tp_repr, reinterpret_cast<void*>(document_repr)},
    {Py_tp_getset, document_properties},
    {0, nullptr},
};

PyType_Spec document_spec = report_class_spec<DocumentFacts>("builtins.PdfDocument", document_slots);

// ---- ValidationReport --------------------------------------------------------------------

const ValidationReport& report_of(PyObject* self) { return payload_of<ValidationReport>(self); }

// A report without a source path gives None. On POSIX a path may hold arbitrary bytes, which a
// Python string cannot take as UTF-8, so it is made valid first. For a name that was not valid
// UTF-8 the result differs from the real path and may not open the file.
PyObject* report_source(PyObject* self, void*)
{
    const auto& source = report_of(self).source;
    if (!source) {
        Py_RETURN_NONE;
    }
    return guarded([&] { return text_of(utf8::to_valid_utf8(source->native())); });
}

// Gives an enum member found by the profile's text, the same text that report_repr prints in
// quotes.
PyObject* report_profile(PyObject* self, void*)
{
    return python_enum_value("ValidationProfile", report::as_str(report_of(self).profile));
}

PyObject* report_is_compliant(PyObject* self, void*) { return boolean(report_of(self).is_compliant); }

// The counts are copied into an object of their own, so the result remains valid after the report
// has been freed.
PyObject* report_rules(PyObject* self, void*)
{
    return new_instance<ValidationCounts>(validation_counts_type(), report_of(self).rules);
}

PyObject* report_checks(PyObject* self, void*)
{
    return new_instance<ValidationCheckCounts>(validation_check_counts_type(), report_of(self).checks);
}

// The conversion to DocumentFacts happens here: the version and three plain values are copied, and
// the rest of the engine's document stays with the report.
PyObject* report_document(PyObject* self, void*)
{
    return new_instance<DocumentFacts>(pdf_document_type(), report_of(self).document);
}

// Builds a complete list of copied failures on each read, so changing that list in Python does not
// touch the report. Code that loops by index should keep the list in a variable: reading
// report.failures[i] for 1000 failures would create 1,000,000 objects instead of 1000.
PyObject* report_failures(PyObject* self, void*)
{
    const auto& failures = report_of(self).failures;
    // Fetched once before the loop and tested here, so that a class that could not be created ends
    // the call even when there are no failures to convert.
    PyTypeObject* type = validation_failure_type();
    if (type == nullptr) {
        return nullptr;
    }
    // The new list has the right length but empty slots, so it must not reach Python code before
    // the loop has filled it. If an element cannot be made, Ref frees the list along with the
    // elements already stored.
    Ref list(PyList_New(static_cast<Py_ssize_t>(failures.size())));
    if (!list) {
        return nullptr;
    }
    for (std::size_t i = 0; i < failures.size(); ++i) {
        PyObject* failure = new_instance<ValidationFailure>(type, failures[i]);
        if (failure == nullptr) {
            return nullptr;
        }
        // Takes over the reference to `failure`, so it must not be released here as well. The
        // macro does not release an earlier entry, which is fine because each slot of the new list
        // is filled once.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), failure);
    }
    // Gives the owned reference to the caller; returning list.get() would leave it with a list
    // that Ref has just released.
    return list.release();
}

PyObject* report_to_json(PyObject* self, PyObject*)
{
    // Failure can come in two ways: an error value from write_json becomes a ValueError with its
    // message, while a C++ exception is left to guarded. The return type is spelled out because
    // the lambda returns both nullptr and a PyObject pointer.
    return guarded([&]() -> PyObject* {
        auto written = json::write_json(json::json_report(report_of(self)));
        if (!written) {
            PyErr_SetString(PyExc_ValueError, written.error().c_str());
            return nullptr;
        }
        return text_of(*written);
    });
}

// str() gives the full text report, unlike repr(), which gives a one-line summary.
PyObject* report_str(PyObject* self)
{
    return guarded([&] { return text_of(report::text_report(report_of(self))); });
}

// The failures entry is their number and not the list, so a report with three failures ends in
// failures=3 and stays short however many there are.
PyObject* report_repr(PyObject* self)
{
    const ValidationReport& report = report_of(self);
    return guarded([&] {
        return text_of("ValidationReport(profile=", represented(report::as_str(report.profile)),
                       ", is_compliant=", flag_word(report.is_compliant),
                       ", failures=", report.failures.size(), ")");
    });
}

PyGetSetDef report_properties[] = {
    {"source", report_source, nullptr, nullptr, nullptr},
    {"profile", report_profile, nullptr, nullptr, nullptr},
    {"is_compliant", report_is_compliant, nullptr, nullptr, nullptr},
    {"rules", report_rules, nullptr, nullptr, nullptr},
    {"checks", report_checks, nullptr, nullptr, nullptr},
    {"document", report_document, nullptr, nullptr, nullptr},
    {"failures", report_failures, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The part of the text before the two dashes is what Python offers as the method's signature;
// $self marks the bound instance there and is not an argument to pass.
PyMethodDef report_methods[] = {
    {"to_json", report_to_json, METH_NOARGS, "to_json($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Without the Py_tp_str entry, str() would fall back to the short representation.
PyType_Slot report_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<ValidationReport>)},
    {Py_tp_repr, reinterpret_cast<void*>(report_repr)},
    {Py_tp_str, reinterpret_cast<void*>(report_str)},
    {Py_tp_getset, report_properties},
    {Py_tp_methods, report_methods},
    {0, nullptr},
};

PyType_Spec report_spec = report_class_spec<ValidationReport>("builtins.ValidationReport", report_slots);

// The class of `Spec`, created on first use.
template <PyType_Spec& Spec>
PyTypeObject* class_from_spec()
{
    // Each Spec instantiates its own function and so has its own static holder; the six classes
    // never share one. The lambda needs no capture because Spec is a template argument.
    static CreatedOnce type;
    return as_type(type.get([] { return PyType_FromSpec(&Spec); }));
}

}  // namespace

// Each accessor must be paired with the payload its spec was sized for, as in
// new_instance<ValidationCounts> with validation_counts_type(). With a mismatched pair the
// instance would have the wrong size and the wrong deallocator, and the compiler would not notice,
// since all accessors return the same pointer type.
PyTypeObject* pdf_object_id_type() { return class_from_spec<object_id_spec>(); }
PyTypeObject* validation_failure_type() { return class_from_spec<failure_spec>(); }
PyTypeObject* validation_counts_type() { return class_from_spec<counts_spec>(); }
PyTypeObject* validation_check_counts_type() { return class_from_spec<check_counts_spec>(); }
PyTypeObject* pdf_document_type() { return class_from_spec<document_spec>(); }
PyTypeObject* validation_report_type() { return class_from_spec<report_spec>(); }

// Takes the report by rvalue so that a long failure list can be moved instead of copied. The
// caller must not rely on the contents of its own report afterwards.
PyObject* new_validation_report(ValidationReport&& report)
{
    return new_instance<ValidationReport>(validation_report_type(), std::move(report));
}

}  // namespace tessik::python
