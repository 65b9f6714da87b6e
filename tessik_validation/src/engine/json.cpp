/*
 * Turns a validation report into one line of JSON in two steps. json_report first copies the
 * report into a flat record, and write_json then builds a JSON tree from such a record and prints
 * it. The small helpers each build one nested value and share no state. The tree is an
 * ordered_json, so the order of the assignments is the order of the keys in the output.
 */
#include <tessik/engine/json.hpp>

#include <tessik/report_text.hpp>

#include <nlohmann/json.hpp>

namespace tessik::json {
namespace {

using Json = nlohmann::ordered_json;

// A missing id becomes an explicit null, so the object_id key is present in every failure.
Json object_id_json(const std::optional<model::PdfObjectId>& object_id)
{
    if (!object_id) {
        return nullptr;
    }
    Json value = Json::object();
    value["object_number"] = object_id->object_number;
    value["generation"] = object_id->generation;
    return value;
}

Json failure_json(const JsonFailure& failure)
{
    Json value = Json::object();
    value["rule"] = failure.rule;
    value["message"] = failure.message;
    value["object_id"] = object_id_json(failure.object_id);
    value["category"] = report::category_value(failure.category);
    return value;
}

Json counts_json(const report::ValidationCounts& counts)
{
    Json value = Json::object();
    value["total"] = counts.total;
    value["passed"] = counts.passed;
    value["failed"] = counts.failed;
    return value;
}

// Every kind other than Parser is written as operational, so a kind added to the enum would be too
// until it gets its own case here.
std::string_view error_kind_value(JsonErrorKind kind)
{
    return kind == JsonErrorKind::Parser ? "parser" : "operational";
}

Json record_json(const JsonValidationReport& record)
{
    Json value = Json::object();
    // The file, rules, checks and error keys are left out when absent, whereas profile is always
    // written, as null if need be.
    if (record.file) {
        value["file"] = *record.file;
    }
    value["profile"] = record.profile ? Json(report::as_str(*record.profile)) : Json(nullptr);
    value["compliant"] = record.compliant;
    if (record.rules) {
        value["rules"] = counts_json(*record.rules);
    }
    if (record.checks) {
        Json checks = Json::object();
        checks["failed"] = record.checks->failed;
        value["checks"] = std::move(checks);
    }
    // Starting from an empty array makes a record without failures print [] instead of null.
    Json failures = Json::array();
    for (const JsonFailure& failure : record.failures) {
        failures.push_back(failure_json(failure));
    }
    value["failures"] = std::move(failures);
    // json_report does not set the error, so this part serves records filled in elsewhere.
    if (record.error) {
        Json error = Json::object();
        error["kind"] = error_kind_value(record.error->kind);
        error["rule"] = record.error->rule;
        error["message"] = record.error->message;
        value["error"] = std::move(error);
    }
    return value;
}

}  // namespace

JsonValidationReport json_report(const report::ValidationReport& report)
{
    JsonValidationReport record;
    if (report.source) {
        // A native path may hold bytes that are not UTF-8, which JSON text cannot carry, so it is
        // converted here.
        record.file = utf8::to_valid_utf8(report.source->native());
    }
    record.profile = report.profile;
    record.compliant = report.is_compliant;
    record.rules = report.rules;
    record.checks = report.checks;
    record.failures.reserve(report.failures.size());
    for (const report::ValidationFailure& failure : report.failures) {
        record.failures.push_back(JsonFailure{failure.rule_id, failure.message, failure.object_id, failure.category});
    }
    return record;
}

std::expected<std::string, std::string> write_json(const JsonValidationReport& record)
{
    // Texts are valid UTF-8 where they are made; should one slip through anyway, the writer
    // repairs it rather than refusing the whole report.
    try {
        // Indent -1 puts everything on one line, and false leaves non-ASCII characters unescaped.
        return record_json(record).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& failure) {
        // Only the JSON library's exceptions become an error text; others, such as a failed
        // allocation, pass through to the caller.
        return std::unexpected(std::string(failure.what()));
    }
}

}  // namespace tessik::json
