#include <tessik/metadata/schemas.hpp>

#include <string>

#include <pugixml.hpp>

namespace tessik::metadata {

namespace {

bool is_variable_name_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || byte >= 0x80;
}

// Declares every $name of the text, so that variable references compile: which variables
// exist is a matter of evaluation, not of the expression's form.
void declare_variables(std::string_view text, pugi::xpath_variable_set& variables) {
    for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos; dollar = text.find('$', dollar + 1)) {
        std::size_t end = dollar + 1;
        while (end < text.size() && is_variable_name_byte(text[end])) {
            ++end;
        }
        if (end > dollar + 1) {
            variables.add(std::string(text.substr(dollar + 1, end - dollar - 1)).c_str(), pugi::xpath_type_string);
        }
    }
}

}  // namespace

bool is_xpath_expression(std::string_view text) {
    // The compiler reads a C string; XML text never holds NUL, and a NUL must not hide the rest.
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    try {
        pugi::xpath_variable_set variables;
        declare_variables(text, variables);
        const std::string expression(text);
        const pugi::xpath_query query(expression.c_str(), &variables);
        return static_cast<bool>(query);
    } catch (const pugi::xpath_exception&) {
        // A refusal comes as this exception in the exception-enabled build. Running out of
        // memory is no judgement of the text: std::bad_alloc goes on to the caller, as anywhere.
        return false;
    }
}

}  // namespace tessik::metadata
