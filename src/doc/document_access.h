#pragma once

// The small set of operations through which every reader and writer touches the workspace
// document. Readers never fail: a missing or mistyped value reads as its default. The ensure_*
// writers replace whatever is in the way and end the process ("put map", ...) only when the
// document refuses to create an object under a map the caller has just obtained.

#include <automerge/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chat {

using automerge::Document;
using automerge::ObjId;

ObjId ensure_map(Document& doc, ObjId parent, std::string_view key);
ObjId ensure_list(Document& doc, ObjId parent, std::string_view key);
ObjId ensure_text(Document& doc, ObjId parent, std::string_view key);

std::optional<ObjId> get_map(const Document& doc, ObjId parent, std::string_view key);
std::optional<ObjId> get_list(const Document& doc, ObjId parent, std::string_view key);
std::optional<ObjId> get_text_object(const Document& doc, ObjId parent, std::string_view key);

// The string scalar under key, else "".
std::string get_string(const Document& doc, ObjId parent, std::string_view key);
// The integer under key: signed, unsigned (its bits as signed), float (truncated, saturating,
// NaN as 0), counter or timestamp (raw value). Else 0.
std::int64_t get_i64(const Document& doc, ObjId parent, std::string_view key);
// The boolean under key, else false.
bool get_bool(const Document& doc, ObjId parent, std::string_view key);
// The content of the text object under key, else "" (a plain string there reads as "" too).
std::string get_text(const Document& doc, ObjId parent, std::string_view key);

// The integer reading of one scalar, as get_i64 does it.
std::int64_t scalar_as_i64(const automerge::Scalar& scalar);

// The same readings of a value already in hand (from Document::for_each_entry, say).
std::string string_of(const automerge::Value& value);
std::int64_t i64_of(const automerge::Value& value);
bool bool_of(const automerge::Value& value);
std::optional<ObjId> object_of(const automerge::Value& value, automerge::ObjType type);

// Conditional scalar writes: put only when the typed reading of the stored value differs
// (a missing or mistyped value counts as the type's default). Each returns whether it wrote.
bool put_string_if_changed(Document& doc, ObjId obj, std::string_view key, std::string_view value);
bool put_i64_if_changed(Document& doc, ObjId obj, std::string_view key, std::int64_t value);
bool put_bool_if_changed(Document& doc, ObjId obj, std::string_view key, bool value);

// Unconditional scalar puts; a refused put is ignored.
void put_string(Document& doc, ObjId obj, std::string_view key, std::string_view value);
void put_i64(Document& doc, ObjId obj, std::string_view key, std::int64_t value);
void put_bool(Document& doc, ObjId obj, std::string_view key, bool value);

// Appends a new map at the end of a list; `step` names the failure.
ObjId append_map(Document& doc, ObjId list, const char* step);

}
