// _tessik.SafetyLimits: the one mutable class of the module, a Python-side record of the
// twelve safety limits with a borrow state that keeps a setter from changing an object that a
// validation is reading.

#include "lib.hpp"

#include <array>
#include <limits>
#include <type_traits>

namespace tessik::python {

namespace {

// One limit: its Python names and how it is read from and written to the engine record.
struct LimitField {
    // The same string serves as the constructor keyword, the attribute name, the label in the
    // representation and the name passed to convert_argument, so renaming it changes all four.
    const char* name;
    const char* default_name;  // the class attribute carrying its default
    // to_field_value compares against this before write narrows the number. For a 32-bit member it
    // would be 4294967295, and 4294967296 would be refused rather than stored as 0.
    std::uint64_t largest;     // the largest value of the field's type
    std::uint64_t (*read)(const limits::SafetyLimits&);
    // Narrows with a plain cast and checks nothing, so the value must already have passed
    // convert_field for this same entry.
    void (*write)(limits::SafetyLimits&, std::uint64_t);
};

// The member pointer is a template argument, not a function parameter, so the two lambdas below
// capture nothing. That lets them convert to the plain function pointers of LimitField and keeps
// the whole table a compile-time constant.
template <auto Member>
constexpr LimitField field(const char* name, const char* default_name)
{
    using Value = std::remove_cvref_t<decltype(std::declval<limits::SafetyLimits&>().*Member)>;
    return LimitField{
        name,
        default_name,
        std::numeric_limits<Value>::max(),
        [](const limits::SafetyLimits& record) -> std::uint64_t { return record.*Member; },
        [](limits::SafetyLimits& record, std::uint64_t value) { record.*Member = static_cast<Value>(value); },
    };
}

using limits::SafetyLimits;

// In the engine record's field order, which is also the order of the constructor's keywords
// and of the representation.
constexpr std::array limit_fields = {
    field<&SafetyLimits::max_input_size>("max_input_size", "DEFAULT_MAX_INPUT_SIZE"),
    field<&SafetyLimits::max_decoded_stream_size>("max_decoded_stream_size", "DEFAULT_MAX_DECODED_STREAM_SIZE"),
    field<&SafetyLimits::max_total_decoded_content_size>("max_total_decoded_content_size",
                                                         "DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE"),
    field<&SafetyLimits::max_form_invocations>("max_form_invocations", "DEFAULT_MAX_FORM_INVOCATIONS"),
    field<&SafetyLimits::max_object_count>("max_object_count", "DEFAULT_MAX_OBJECT_COUNT"),
    field<&SafetyLimits::max_reference_depth>("max_reference_depth", "DEFAULT_MAX_REFERENCE_DEPTH"),
    field<&SafetyLimits::max_xref_revisions>("max_xref_revisions", "DEFAULT_MAX_XREF_REVISIONS"),
    field<&SafetyLimits::max_table_span>("max_table_span", "DEFAULT_MAX_TABLE_SPAN"),
    field<&SafetyLimits::max_table_grid_rows>("max_table_grid_rows", "DEFAULT_MAX_TABLE_GRID_ROWS"),
    field<&SafetyLimits::max_table_grid_columns>("max_table_grid_columns", "DEFAULT_MAX_TABLE_GRID_COLUMNS"),
    field<&SafetyLimits::max_table_grid_cells>("max_table_grid_cells", "DEFAULT_MAX_TABLE_GRID_CELLS"),
    field<&SafetyLimits::max_unicode_cmap_mappings>("max_unicode_cmap_mappings",
                                                    "DEFAULT_MAX_UNICODE_CMAP_MAPPINGS"),
};

// Derives the keyword list from limit_fields, so that slot i of the bound arguments always belongs
// to limit_fields[i]. limits_new relies on this match.
constexpr std::array<const char*, limit_fields.size()> field_names()
{
    std::array<const char*, limit_fields.size()> names{};
    for (std::size_t i = 0; i < limit_fields.size(); ++i) {
        names[i] = limit_fields[i].name;
    }
    return names;
}

constexpr auto constructor_keywords = field_names();
constexpr Signature constructor_signature{"SafetyLimits.__new__()", {}, constructor_keywords};

// The payload of an instance. The borrow state is 0 when free, the number of shared borrows
// (validation calls, getters, representations in progress) when positive, and -1 while a
// setter holds the object. Nobody ever waits for it: a borrow that cannot be had fails at once.
struct LimitsRecord {
    // Copies the values, so a new instance shares no state with the record it was made from.
    explicit LimitsRecord(const SafetyLimits& values) : limits(values) {}

    SafetyLimits limits;
    std::atomic<std::intptr_t> borrow{0};

    // Adds one shared borrow unless a setter holds the object: a state of 2 becomes 3, while -1
    // returns false at once. The acquire order pairs with the release in end_exclusive, so a
    // reader that gets in after a setter sees the value it wrote.
    bool try_share()
    {
        std::intptr_t state = borrow.load(std::memory_order_relaxed);
        while (state >= 0) {
            // A failed exchange reloads `state`, and the weak form may also fail for no reason, so
            // the loop tests the sign again before each new attempt.
            if (borrow.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }
    // Subtracts instead of storing 0 because other shares may still be open. The release order
    // makes the finished reads visible to the setter that next takes the object. Call it once for
    // each successful try_share.
    void end_share() { borrow.fetch_sub(1, std::memory_order_release); }

    // Succeeds only from 0, so a single open share is enough to refuse it. The strong exchange
    // matters because there is no retry: a spurious failure would reach Python as a RuntimeError.
    bool try_exclusive()
    {
        std::intptr_t free = 0;
        return borrow.compare_exchange_strong(free, -1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    // A plain store is enough: while the state is -1, try_share refuses it and try_exclusive needs
    // 0, so nobody else can have changed it.
    void end_exclusive() { borrow.store(0, std::memory_order_release); }
};

LimitsRecord& record_of(PyObject* self) { return payload_of<LimitsRecord>(self); }

// On false the Python exception is set and no share is held, so the caller must return without
// calling end_share.
bool share_or_raise(LimitsRecord& record)
{
    if (record.try_share()) {
        return true;
    }
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return false;
}

// A Python integer (or an object with __index__) as the value of `field`.
bool to_field_value(PyObject* value, const LimitField& field, std::uint64_t& result)
{
    // Both branches give an owned reference, which Ref can then release. A bool is a Python int
    // and passes as 0 or 1; a float has no __index__ and ends in a TypeError.
    Ref number(PyLong_Check(value) ? Py_NewRef(value) : PyNumber_Index(value));
    if (!number) {
        return false;
    }
    // The interpreter's own OverflowError for a negative value or one beyond 64 bits.
    const unsigned long long converted = PyLong_AsUnsignedLongLong(number.get());
    // The largest 64-bit value, 18446744073709551615, equals the error marker, so only the pending
    // exception tells a valid number from a failure.
    if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        return false;
    }
    if (converted > field.largest) {
        PyErr_SetString(PyExc_OverflowError, "number too large to fit in target type");
        return false;
    }
    result = converted;
    return true;
}

// Used by both the constructor and the setters, so they accept exactly the same values for a
// field.
bool convert_field(PyObject* value, const LimitField& field, std::uint64_t& result)
{
    return convert_argument(field.name, [&] { return to_field_value(value, field, result); });
}

// Binding the keywords takes memory: running out of it raises MemoryError, as anywhere else.
PyObject* limits_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    return guarded([&]() -> PyObject* {
        // Starts as null pointers; the loop below reads a null slot as a keyword that was not
        // given.
        std::array<PyObject*, limit_fields.size()> bound{};
        if (!bind_tuple(constructor_signature, args, kwargs, bound)) {
            return nullptr;
        }
        // Begins with the defaults and overwrites just the given fields: with max_table_span=5
        // alone, the other eleven keep their default values.
        SafetyLimits values = SafetyLimits::defaults();
        for (std::size_t i = 0; i < limit_fields.size(); ++i) {
            // None means the default, not the absence of a limit; unlimited() is the separate way
            // to get that.
            if (bound[i] == nullptr || bound[i] == Py_None) {
                continue;
            }
            std::uint64_t value = 0;
            if (!convert_field(bound[i], limit_fields[i], value)) {
                return nullptr;
            }
            limit_fields[i].write(values, value);
        }
        // The instance is made after all conversions have succeeded, so a bad argument never
        // leaves a partly filled object behind.
        return new_instance<LimitsRecord>(type, values);
    });
}

// A static method receives no class or instance, so the type has to come from
// safety_limits_type().
PyObject* limits_unlimited(PyObject*, PyObject*)
{
    return new_instance<LimitsRecord>(safety_limits_type(), SafetyLimits::unlimited());
}

// Serves all twelve attributes; the closure is the table entry that limit_properties stored. The
// share covers just the read, and the Python integer is built from the copy after it has ended.
PyObject* get_limit(PyObject* self, void* closure)
{
    const auto& field = *static_cast<const LimitField*>(closure);
    LimitsRecord& record = record_of(self);
    if (!share_or_raise(record)) {
        return nullptr;
    }
    const std::uint64_t value = field.read(record.limits);
    record.end_share();
    return PyLong_FromUInt64(value);
}

int set_limit(PyObject* self, PyObject* value, void* closure)
{
    const auto& field = *static_cast<const LimitField*>(closure);
    // Python calls the setter with a null value for a `del` statement.
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "property has no deleter");
        return -1;
    }
    std::uint64_t converted = 0;
    // Converting comes before the exclusive borrow because __index__ can run Python code that
    // reads this very object, which would fail while the state is -1. A failed conversion also
    // leaves the old value in place.
    if (!convert_field(value, field, converted)) {
        return -1;
    }
    LimitsRecord& record = record_of(self);
    if (!record.try_exclusive()) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return -1;
    }
    // Nothing may return or throw between the borrow and end_exclusive: a state left at -1 would
    // make every later read, write and validation call with this object fail.
    field.write(record.limits, converted);
    record.end_exclusive();
    return 0;
}

PyObject* limits_repr(PyObject* self)
{
    LimitsRecord& record = record_of(self);
    if (!share_or_raise(record)) {
        return nullptr;
    }
    // Copies the record under one share, so the twelve printed values belong to the same moment.
    // The share ends before the text is built, since an exception from a string allocation would
    // otherwise skip end_share.
    const SafetyLimits values = record.limits;
    record.end_share();

    return guarded([&] {
        std::string text = "SafetyLimits(";
        for (std::size_t i = 0; i < limit_fields.size(); ++i) {
            if (i > 0) {
                text += ", ";
            }
            text += limit_fields[i].name;
            text += '=';
            text += TextPiece(limit_fields[i].read(values)).text();
        }
        text += ')';
        return text_of(text);
    });
}

// The extra last element stays zeroed and is the end marker that Python looks for. The array has
// static storage because the type keeps using these entries after it is created.
std::array<PyGetSetDef, limit_fields.size() + 1> limit_properties = [] {
    std::array<PyGetSetDef, limit_fields.size() + 1> properties{};
    for (std::size_t i = 0; i < limit_fields.size(); ++i) {
        // The closure points into limit_fields, which lives as long as the program. The const_cast
        // merely fits the void pointer of the C interface; getter and setter cast it back to
        // const.
        properties[i] = PyGetSetDef{limit_fields[i].name, get_limit, set_limit, nullptr,
                                    const_cast<LimitField*>(&limit_fields[i])};
    }
    return properties;
}();

PyMethodDef limit_methods[] = {
    {"unlimited", limits_unlimited, METH_NOARGS | METH_STATIC,
     "unlimited()\n--\n\nDisable all configurable safety limits. Use only with trusted files."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot limit_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(limits_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<LimitsRecord>)},
    {Py_tp_repr, reinterpret_cast<void*>(limits_repr)},
    {Py_tp_getset, limit_properties.data()},
    {Py_tp_methods, limit_methods},
    {Py_tp_doc, const_cast<char*>(
                    "SafetyLimits(*, max_input_size=None, max_decoded_stream_size=None, "
                    "max_total_decoded_content_size=None, max_form_invocations=None, max_object_count=None, "
                    "max_reference_depth=None, max_xref_revisions=None, max_table_span=None, "
                    "max_table_grid_rows=None, max_table_grid_columns=None, max_table_grid_cells=None, "
                    "max_unicode_cmap_mappings=None)\n--\n\n")},
    {0, nullptr},
};

// Not an immutable type: the DEFAULT_ attributes may be rebound from Python. They are only
// informational; the constructor and the functions keep their own copies of the defaults.
PyType_Spec limit_spec = {
    "builtins.SafetyLimits",
    static_cast<int>(sizeof(Boxed<LimitsRecord>)),
    0,
    Py_TPFLAGS_DEFAULT,
    limit_slots,
};

// Returns a new reference, or null with an exception set; in that case Ref drops the partly built
// type.
PyObject* create_safety_limits_type()
{
    Ref type(PyType_FromSpec(&limit_spec));
    if (!type) {
        return nullptr;
    }
    const SafetyLimits defaults = SafetyLimits::defaults();
    for (const LimitField& field : limit_fields) {
        Ref value(PyLong_FromUInt64(field.read(defaults)));
        // The null test must come first, because setting an attribute to a null value means
        // deleting it.
        if (!value || PyObject_SetAttrString(type.get(), field.default_name, value.get()) != 0) {
            return nullptr;
        }
    }
    return type.release();
}

}  // namespace

PyTypeObject* safety_limits_type()
{
    static CreatedOnce type;
    return reinterpret_cast<PyTypeObject*>(type.get(create_safety_limits_type));
}

// Ends the share before dropping the reference, since that may free the record holding the
// counter. A borrow without an object has nothing to undo. Touching the reference count requires
// the thread to be attached to the interpreter here.
LimitsBorrow::~LimitsBorrow()
{
    if (object_ != nullptr) {
        record_of(object_).end_share();
        Py_DECREF(object_);
    }
}

// A missing argument or None succeeds without holding anything, and limits() then gives the
// defaults. Use each borrow for one acquire: object_ is overwritten, so an earlier share would
// never be ended.
bool LimitsBorrow::acquire(PyObject* object)
{
    if (object == nullptr || object == Py_None) {
        return true;
    }
    return convert_argument("limits", [&] {
        PyTypeObject* type = safety_limits_type();
        if (type == nullptr) {
            return false;
        }
        // The exact type is required because record_of reinterprets the object's memory as a boxed
        // LimitsRecord.
        if (!Py_IS_TYPE(object, type)) {
            return raise_cast_error(object, "SafetyLimits");
        }
        if (!share_or_raise(record_of(object))) {
            return false;
        }
        // Stored once the share is held, so the destructor never ends a share that was not taken.
        // The reference keeps the record alive for the whole borrow.
        object_ = Py_NewRef(object);
        return true;
    });
}

// Returns a copy. Reading without a further share is sound because the one taken by acquire keeps
// setters out.
limits::SafetyLimits LimitsBorrow::limits() const
{
    return object_ == nullptr ? SafetyLimits::defaults() : record_of(object_).limits;
}

}  // namespace tessik::python
