/*
 * Renders an automerge document as ordered JSON by recursion. document_to_json starts at the root;
 * object_to_json turns a text, list, map or table object into a string, array or object;
 * entry_to_json reads each key or index; and value_to_json sends nested objects back to
 * object_to_json and scalars to scalar_to_json. Scalars that JSON cannot tell apart are wrapped in
 * single-field tagged objects. With the conflicts option, an entry holding more than one value
 * becomes a tagged array of all of them.
 */
#include "json_dump.h"

#include "hex.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace amtool {

using nlohmann::ordered_json;

ordered_json scalar_to_json(const automerge::Scalar& scalar) {
    using automerge::ScalarType;
    switch (scalar.type) {
    case ScalarType::Null: return nullptr;
    case ScalarType::Boolean: return scalar.bool_value;
    case ScalarType::Int: return scalar.int_value;
    // Unsigned values are tagged so they are not read back as the untagged signed Int.
    case ScalarType::Uint: return ordered_json{{"uint", scalar.uint_value}};
    case ScalarType::F64: {
        double v = scalar.f64_value;
        // JSON has no NaN or infinite numbers, so these become strings; they are the same names
        // special_float in ops_script.cpp parses back.
        if (std::isnan(v)) return ordered_json{{"f64", "NaN"}};
        if (std::isinf(v)) return ordered_json{{"f64", v > 0 ? "Infinity" : "-Infinity"}};
        return ordered_json{{"f64", v}};
    }
    // The string's content sits in the bytes field; main dumps with the replace error handler, so
    // invalid UTF-8 here does not make the dump throw.
    case ScalarType::String: return scalar.bytes;
    case ScalarType::Bytes: return ordered_json{{"bytes", to_hex(scalar.bytes)}};
    case ScalarType::Counter: return ordered_json{{"counter", scalar.int_value}};
    case ScalarType::Timestamp: return ordered_json{{"timestamp", scalar.int_value}};
    case ScalarType::Unknown:
        return ordered_json{{"unknown", {{"type", scalar.unknown_type_code}, {"bytes", to_hex(scalar.bytes)}}}};
    }
    // Reached only if the type holds a value outside the listed enumerators.
    return nullptr;
}

static ordered_json value_to_json(const automerge::Document& doc, const automerge::Value& value,
                                  const DumpOptions& options) {
    if (value.is_object) return object_to_json(doc, value.obj, options);
    return scalar_to_json(value.scalar);
}

// Where is a size_t index for lists or a string_view key for maps, selecting the matching get and
// get_all overloads.
template <class Where>
static ordered_json entry_to_json(const automerge::Document& doc, automerge::ObjId obj, Where where,
                                  const DumpOptions& options) {
    if (options.conflicts) {
        std::vector<automerge::Value> all = doc.get_all(obj, where);
        // A single value is not a conflict and falls through to the plain get below, as do zero
        // values.
        if (all.size() > 1) {
            ordered_json list = ordered_json::array();
            for (const auto& value : all) list.push_back(value_to_json(doc, value, options));
            return ordered_json{{"conflicts", std::move(list)}};
        }
    }
    std::optional<automerge::Value> value = doc.get(obj, where);
    // An absent key or index becomes JSON null.
    return value ? value_to_json(doc, *value, options) : ordered_json(nullptr);
}

ordered_json object_to_json(const automerge::Document& doc, automerge::ObjId obj, const DumpOptions& options) {
    std::optional<automerge::ObjType> type = doc.object_type(obj);
    // An id the document does not know yields null instead of an error.
    if (!type) return nullptr;
    switch (*type) {
    case automerge::ObjType::Text: return doc.text(obj);
    case automerge::ObjType::List: {
        ordered_json list = ordered_json::array();
        size_t length = doc.length(obj);
        for (size_t i = 0; i < length; ++i) list.push_back(entry_to_json(doc, obj, i, options));
        return list;
    }
    case automerge::ObjType::Map:
    case automerge::ObjType::Table: {
        ordered_json map = ordered_json::object();
        // ordered_json keeps insertion order, so keys appear in the order doc.keys returns them.
        for (const std::string& key : doc.keys(obj)) map[key] = entry_to_json(doc, obj, std::string_view(key), options);
        return map;
    }
    }
    // Reached only for an object type outside the listed enumerators.
    return nullptr;
}

ordered_json document_to_json(const automerge::Document& doc, const DumpOptions& options) {
    return object_to_json(doc, automerge::kRoot, options);
}

}  // namespace amtool
