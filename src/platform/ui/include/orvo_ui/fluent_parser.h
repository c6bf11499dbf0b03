#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvo_ui::fluent {

// Pieces of a message's text.
struct TextElement { std::string text; };
struct VariableRef { std::string name; };                     // { $name }
struct MessageRef { std::string id; std::string attribute; }; // { other } / { other.attr }
struct TermRef { std::string id; };                           // { -term }
struct Literal { std::string value; };                        // { "text" } / { 42 }
using Element = std::variant<TextElement, VariableRef, MessageRef, TermRef, Literal>;
using Pattern = std::vector<Element>;

struct Entry {
    std::string id;  // without the "-" of a term
    bool is_term = false;
    bool has_value = false;
    Pattern value;
    std::map<std::string, Pattern> attributes;
    size_t line = 0;  // 1-based line of the entry's first line
};

struct ParseError {
    size_t line = 0;
    std::string message;
};

struct Resource {
    std::vector<Entry> entries;
    std::vector<ParseError> errors;
};

// Parses Fluent text: comments ("#", "##", "###"), blank lines, messages and terms with
// single- or multi-line values, attributes and simple placeables (variables, message and term
// references, string and number literals). Anything else is reported as an error and skipped
// up to the next entry; the entries around it are kept. Invalid UTF-8 rejects the whole text.
Resource parse(std::string_view text);

}  // namespace orvo_ui::fluent
