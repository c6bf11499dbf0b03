/*
 * Typed accessors over the automerge document. Readers turn a missing key, an object where a
 * scalar belongs, or a scalar of another type into the type's default. The get_* readers look the
 * key up and hand the value to the matching *_of reading, so both paths convert alike.
 */
#include "doc/document_access.h"

#include <cmath>
#include <limits>
#include <string>

#include <orvo_base/verify.h>

namespace chat {

using automerge::ObjType;
using automerge::Scalar;
using automerge::ScalarType;

namespace {

std::optional<ObjId> object_at(const Document& doc, ObjId parent, std::string_view key, ObjType type) {
    auto value = doc.get(parent, key);
    if (!value) return std::nullopt;
    return object_of(*value, type);
}

ObjId ensure_object(Document& doc, ObjId parent, std::string_view key, ObjType type, const char* step) {
    // Only an object of the same type is reused; a list where a map is wanted, or a scalar, is
    // overwritten by a new empty object, and what it held is dropped.
    if (auto existing = object_at(doc, parent, key, type)) return *existing;
    auto made = doc.put_object(parent, key, type);
    ORVO_VERIFY(made, std::string("chat: ") + step);
    return *made;
}

}

ObjId ensure_map(Document& doc, ObjId parent, std::string_view key) {
    return ensure_object(doc, parent, key, ObjType::Map, "put map");
}

ObjId ensure_list(Document& doc, ObjId parent, std::string_view key) {
    return ensure_object(doc, parent, key, ObjType::List, "put list");
}

ObjId ensure_text(Document& doc, ObjId parent, std::string_view key) {
    return ensure_object(doc, parent, key, ObjType::Text, "put text");
}

std::optional<ObjId> get_map(const Document& doc, ObjId parent, std::string_view key) {
    return object_at(doc, parent, key, ObjType::Map);
}

std::optional<ObjId> get_list(const Document& doc, ObjId parent, std::string_view key) {
    return object_at(doc, parent, key, ObjType::List);
}

std::optional<ObjId> get_text_object(const Document& doc, ObjId parent, std::string_view key) {
    return object_at(doc, parent, key, ObjType::Text);
}

std::optional<ObjId> object_of(const automerge::Value& value, ObjType type) {
    if (!value.is_object || value.obj_type != type) return std::nullopt;
    return value.obj;
}

std::string string_of(const automerge::Value& value) {
    // Only a String scalar counts; bytes or numbers read as "" rather than being converted.
    if (value.is_object || value.scalar.type != ScalarType::String) return {};
    return value.scalar.bytes;
}

std::int64_t i64_of(const automerge::Value& value) { return value.is_object ? 0 : scalar_as_i64(value.scalar); }

bool bool_of(const automerge::Value& value) {
    // Only a Boolean scalar counts; an integer 1 reads as false.
    return !value.is_object && value.scalar.type == ScalarType::Boolean && value.scalar.bool_value;
}

std::string get_string(const Document& doc, ObjId parent, std::string_view key) {
    auto value = doc.get(parent, key);
    if (!value || value->is_object || value->scalar.type != ScalarType::String) return {};
    // The looked-up value is a local copy, so its bytes can be moved out.
    return std::move(value->scalar.bytes);
}

std::int64_t scalar_as_i64(const Scalar& scalar) {
    switch (scalar.type) {
    case ScalarType::Int:
    case ScalarType::Counter:
    case ScalarType::Timestamp:
        return scalar.int_value;
    case ScalarType::Uint:
        return static_cast<std::int64_t>(scalar.uint_value);
    case ScalarType::F64: {
        double v = scalar.f64_value;
        if (std::isnan(v)) return 0;
        // 2^63 is exactly representable as a double and already lies outside int64, hence the >=.
        // The negative bound -2^63 is int64's minimum itself, so <= maps it to that same value.
        constexpr double kTwoTo63 = 9223372036854775808.0;
        if (v >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
        if (v <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
        // In range the cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
        return static_cast<std::int64_t>(v);
    }
    default:
        // Every other scalar type reads as 0.
        return 0;
    }
}

std::int64_t get_i64(const Document& doc, ObjId parent, std::string_view key) {
    auto value = doc.get(parent, key);
    return value ? i64_of(*value) : 0;
}

bool get_bool(const Document& doc, ObjId parent, std::string_view key) {
    auto value = doc.get(parent, key);
    return value && bool_of(*value);
}

std::string get_text(const Document& doc, ObjId parent, std::string_view key) {
    auto text = get_text_object(doc, parent, key);
    return text ? doc.text(*text) : std::string{};
}

void put_string(Document& doc, ObjId obj, std::string_view key, std::string_view value) {
    (void)doc.put(obj, key, Scalar::str(value));
}

void put_i64(Document& doc, ObjId obj, std::string_view key, std::int64_t value) {
    (void)doc.put(obj, key, Scalar::int64(value));
}

void put_bool(Document& doc, ObjId obj, std::string_view key, bool value) {
    (void)doc.put(obj, key, Scalar::boolean(value));
}

bool put_string_if_changed(Document& doc, ObjId obj, std::string_view key, std::string_view value) {
    // Compares typed readings, so a missing key and an empty value count as equal and the key is
    // not created. The same holds for 0 in put_i64_if_changed and false in put_bool_if_changed.
    if (get_string(doc, obj, key) == value) return false;
    return doc.put(obj, key, Scalar::str(value)).ok();
}

bool put_i64_if_changed(Document& doc, ObjId obj, std::string_view key, std::int64_t value) {
    // A stored Uint 7, or a float 7.5, reads as 7 and so matches 7 without a write.
    if (get_i64(doc, obj, key) == value) return false;
    return doc.put(obj, key, Scalar::int64(value)).ok();
}

bool put_bool_if_changed(Document& doc, ObjId obj, std::string_view key, bool value) {
    if (get_bool(doc, obj, key) == value) return false;
    return doc.put(obj, key, Scalar::boolean(value)).ok();
}

ObjId append_map(Document& doc, ObjId list, const char* step) {
    // Inserting at the current length appends; the new map's index is the length read just before.
    auto made = doc.insert_object(list, doc.length(list), ObjType::Map);
    ORVO_VERIFY(made, std::string("chat: ") + step);
    return *made;
}

}
