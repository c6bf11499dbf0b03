/*
 * Builds an automerge document from a JSON script. build_document hands each entry to run_change,
 * which finds or creates the replica for the entry's actor, merges the replicas it names into it,
 * applies its ops through apply_ops and commits them as one change. Each op names its target by a
 * path that resolve walks from the root; scalar_from_json and make_type read the values, and
 * put_or_insert and the splice branch call the matching Document methods. Replicas are kept in a
 * ReplicaSet keyed by actor hex, and the result is a fresh document merged from all of them in
 * order of first use.
 */
#include "ops_script.h"

#include "hex.h"

#include <cmath>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>

namespace amtool {

using automerge::Document;
using automerge::Error;
using automerge::ObjId;
using automerge::ObjType;
using automerge::Result;
using automerge::Scalar;
using automerge::Status;
using nlohmann::json;

// Printed by main after the usage text.
const char* const kOpsFormatHelp = R"(OPS.json (input of `amtool build`) is a JSON array; each entry becomes one change:
  {"actor": "aa01", "time": 1700000000, "message": "text", "merge": ["bb02"], "ops": [OP, ...]}
  or just [OP, ...] (same actor as the entry before).
  actor    hex actor id; every actor edits its own replica of the document. Default: the
           actor of the entry before, or a random one for the first entry.
  time     commit time in seconds since the epoch (default: now). message: optional.
  merge    actors whose replicas are merged into this actor's replica before the ops run:
           without it, replicas edit concurrently.
  An entry whose ops are empty only merges. The output is the merge of every replica.
OP, addressed by "path": keys (strings) and indexes (integers) from the root map.
  {"op":"put", "path":["a","b"], "value":V}         set map key "b" of object ["a"]
  {"op":"put", "path":["list",2], "value":V}        overwrite list element 2
  {"op":"insert", "path":["list",2], "value":V}     insert before element 2 (= length: append)
  {"op":"delete", "path":["a","b"]}                 delete a map key or list element
  {"op":"increment", "path":["clicks"], "by":2}     add to a counter
  {"op":"splice_text", "path":["note"], "pos":3, "delete":1, "text":"é👍"}
  {"op":"splice", "path":["list"], "pos":0, "delete":2, "values":[V, ...]}
  Text positions count Unicode code points (the JS package counts UTF-16 units).
V, a value: null, true/false, an integer (signed 64-bit), a string, or tagged:
  {"counter":3} {"timestamp":1700000000000} (ms) {"uint":7} {"f64":1.5} ("NaN", "Infinity")
  {"bytes":"01ff"} {"unknown":{"type":10,"bytes":"ab"}}
  {"make":"map"} {"make":"list"} {"make":"text"}      a new empty object (put and insert only)
)";

// Callers return the Error directly from functions declared to return Status or Result.
static Error fail(std::string message) { return Error{std::move(message)}; }

// These are the same names json_dump.cpp writes for non-finite f64 values, so such values survive
// a dump-and-build round trip.
static std::optional<double> special_float(const std::string& name) {
    if (name == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (name == "Infinity") return std::numeric_limits<double>::infinity();
    if (name == "-Infinity") return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// nlohmann stores a non-negative parsed integer as unsigned, so values up to INT64_MAX are
// accepted from that form too; 9223372036854775808 gives nothing.
static std::optional<int64_t> signed_of(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
        return int64_t(value.get<uint64_t>());
    return std::nullopt;
}

Result<Scalar> scalar_from_json(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return Scalar::null();
    case json::value_t::boolean: return Scalar::boolean(value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
        auto v = signed_of(value);
        // e.g. 18446744073709551615 fails here and has to be written as
        // {"uint":18446744073709551615}.
        if (!v) return fail("integer out of the signed 64-bit range (use {\"uint\":...})");
        return Scalar::int64(*v);
    }
    // Untagged floats are accepted as f64, although the dump always tags them.
    case json::value_t::number_float: return Scalar::f64(value.get<double>());
    case json::value_t::string: return Scalar::str(value.get_ref<const std::string&>());
    case json::value_t::object: break;
    default: return fail("not a value: " + value.dump());
    }
    // Only single-field tagged objects are values; {"make":...} is taken earlier by put_or_insert,
    // so in splice values it fails below as an unknown tag.
    if (value.size() != 1) return fail("a tagged value has exactly one field: " + value.dump());
    const std::string& tag = value.begin().key();
    const json& inner = value.begin().value();
    if (tag == "counter" || tag == "timestamp") {
        auto v = signed_of(inner);
        if (!v) return fail("\"" + tag + "\" needs a signed 64-bit integer");
        return tag == "counter" ? Scalar::counter(*v) : Scalar::timestamp(*v);
    }
    if (tag == "uint") {
        // Negative signed integers are rejected before get<uint64_t> would convert them.
        if (!inner.is_number_unsigned() && !(inner.is_number_integer() && inner.get<int64_t>() >= 0))
            return fail("\"uint\" needs a non-negative integer");
        return Scalar::uint64(inner.get<uint64_t>());
    }
    if (tag == "f64") {
        // is_number includes integers, so {"f64":2} gives 2.0.
        if (inner.is_number()) return Scalar::f64(inner.get<double>());
        if (inner.is_string())
            if (auto v = special_float(inner.get<std::string>())) return Scalar::f64(*v);
        return fail("\"f64\" needs a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
    }
    if (tag == "bytes") {
        std::optional<std::string> bytes = inner.is_string() ? from_hex(inner.get<std::string>()) : std::nullopt;
        if (!bytes) return fail("\"bytes\" needs a hex string");
        return Scalar::byte_string(*bytes);
    }
    if (tag == "unknown") {
        // The type code must be a non-negative integer of at most 15; a negative one is stored as
        // signed and fails the unsigned check.
        if (!inner.is_object() || !inner.contains("type") || !inner["type"].is_number_unsigned() ||
            inner["type"].get<uint64_t>() > 15 || !inner.contains("bytes") || !inner["bytes"].is_string())
            return fail("\"unknown\" needs {\"type\": 0..15, \"bytes\": hex}");
        std::optional<std::string> bytes = from_hex(inner["bytes"].get<std::string>());
        if (!bytes) return fail("\"unknown\" needs hex bytes");
        return Scalar::unknown(uint8_t(inner["type"].get<uint64_t>()), *bytes);
    }
    return fail("unknown value tag \"" + tag + "\"");
}

// Only an object of exactly one field, {"make": "map" | "list" | "text"}, creates an object; any
// other value is read as a scalar.
static std::optional<ObjType> make_type(const json& value) {
    if (!value.is_object() || value.size() != 1 || !value.contains("make") || !value["make"].is_string())
        return std::nullopt;
    const std::string& name = value["make"].get_ref<const std::string&>();
    if (name == "map") return ObjType::Map;
    if (name == "list") return ObjType::List;
    if (name == "text") return ObjType::Text;
    return std::nullopt;
}

// One step of a path: a map key or a list index.
struct PathStep {
    bool is_index = false;
    std::string key;
    size_t index = 0;
};

// A string is always a key, even "0"; a non-negative integer is an index; anything else is an
// error.
static Result<PathStep> path_step(const json& element) {
    PathStep step;
    if (element.is_string()) {
        step.key = element.get<std::string>();
        return step;
    }
    if (element.is_number_unsigned() || (element.is_number_integer() && element.get<int64_t>() >= 0)) {
        step.is_index = true;
        step.index = element.get<size_t>();
        return step;
    }
    return fail("a path element must be a key or an index: " + element.dump());
}

// Walks `count` steps of the path from the root; each step must reach an object.
static Result<ObjId> resolve(const Document& doc, const json& path, size_t count) {
    // Walking starts at the root map; count 0 returns the root itself.
    ObjId obj = automerge::kRoot;
    for (size_t i = 0; i < count; ++i) {
        auto step = path_step(path[i]);
        if (!step) return step.error();
        std::optional<automerge::Value> value =
            step->is_index ? doc.get(obj, step->index) : doc.get(obj, std::string_view(step->key));
        // A missing entry and a scalar entry both fail, reporting which element stopped the walk.
        if (!value || !value->is_object) return fail("path " + path.dump() + ": element " + std::to_string(i) + " is not an object");
        obj = value->obj;
    }
    return obj;
}

// Resolves all but the last element to the parent object and returns the last element unresolved,
// so the caller chooses put, insert, delete or increment; for ["a","b"] it resolves "a" and
// returns key "b".
static Result<std::pair<ObjId, PathStep>> resolve_parent(const Document& doc, const json& op) {
    if (!op.contains("path") || !op["path"].is_array() || op["path"].empty())
        return fail("\"path\" must be a non-empty array");
    const json& path = op["path"];
    auto obj = resolve(doc, path, path.size() - 1);
    if (!obj) return obj.error();
    auto last = path_step(path.back());
    if (!last) return last.error();
    return std::make_pair(*obj, *last);
}

// An absent field counts as 0, so a splice without "pos" starts at the beginning and one without
// "delete" removes nothing.
static Result<size_t> size_field(const json& op, const char* name) {
    if (!op.contains(name)) return size_t{0};
    const json& value = op[name];
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0))
        return value.get<size_t>();
    return fail(std::string("\"") + name + "\" must be a non-negative integer");
}

static Status put_or_insert(Document& doc, const json& op, bool insert) {
    auto where = resolve_parent(doc, op);
    if (!where) return where.error();
    auto& [obj, step] = *where;
    if (!op.contains("value")) return fail("missing \"value\"");
    const json& value = op["value"];
    // Insert needs an index, while put accepts either a key or an index.
    if (insert && !step.is_index) return fail("insert needs an index as the last path element");
    if (auto type = make_type(value)) {
        // The new object's id is not kept; later ops reach the object by its path.
        Result<ObjId> made = insert ? doc.insert_object(obj, step.index, *type)
                             : step.is_index ? doc.put_object(obj, step.index, *type)
                                             : doc.put_object(obj, std::string_view(step.key), *type);
        if (!made) return made.error();
        return {};
    }
    auto scalar = scalar_from_json(value);
    if (!scalar) return scalar.error();
    // An index equal to the list's length appends, as the help text says.
    if (insert) return doc.insert(obj, step.index, *scalar);
    return step.is_index ? doc.put(obj, step.index, *scalar) : doc.put(obj, std::string_view(step.key), *scalar);
}

static Status apply_op_unchecked(Document& doc, const json& op) {
    if (!op.is_object() || !op.contains("op") || !op["op"].is_string()) return fail("an op needs an \"op\" name");
    const std::string& name = op["op"].get_ref<const std::string&>();
    if (name == "put") return put_or_insert(doc, op, false);
    if (name == "insert") return put_or_insert(doc, op, true);
    if (name == "delete" || name == "increment") {
        auto where = resolve_parent(doc, op);
        if (!where) return where.error();
        auto& [obj, step] = *where;
        if (name == "delete") return step.is_index ? doc.del(obj, step.index) : doc.del(obj, std::string_view(step.key));
        // A missing "by" increments by 1.
        std::optional<int64_t> by = op.contains("by") ? signed_of(op["by"]) : std::optional<int64_t>(1);
        if (!by) return fail("\"by\" must be a signed 64-bit integer");
        return step.is_index ? doc.increment(obj, step.index, *by) : doc.increment(obj, std::string_view(step.key), *by);
    }
    if (name == "splice_text" || name == "splice") {
        // Unlike the other ops, the whole path is resolved to the object being spliced, and an
        // empty path means the root.
        if (!op.contains("path") || !op["path"].is_array()) return fail("\"path\" must be an array");
        auto obj = resolve(doc, op["path"], op["path"].size());
        if (!obj) return obj.error();
        auto pos = size_field(op, "pos");
        if (!pos) return pos.error();
        auto count = size_field(op, "delete");
        if (!count) return count.error();
        if (name == "splice_text") {
            if (op.contains("text") && !op["text"].is_string()) return fail("\"text\" must be a string");
            std::string text = op.contains("text") ? op["text"].get<std::string>() : std::string();
            return doc.splice_text(*obj, *pos, *count, text);
        }
        // Splice values are scalars only, tagged ones included; objects cannot be spliced in.
        std::vector<Scalar> values;
        if (op.contains("values")) {
            if (!op["values"].is_array()) return fail("\"values\" must be an array");
            for (const json& value : op["values"]) {
                auto scalar = scalar_from_json(value);
                if (!scalar) return scalar.error();
                values.push_back(std::move(*scalar));
            }
        }
        return doc.splice(*obj, *pos, *count, values);
    }
    return fail("unknown op \"" + name + "\"");
}

Status apply_op(Document& doc, const json& op) {
    // get<> on a JSON value of the wrong type throws; catching it here turns it into an error for
    // this op alone.
    try {
        return apply_op_unchecked(doc, op);
    } catch (const json::exception& e) {
        return fail(std::string("bad op: ") + e.what());
    }
}

Status apply_ops(Document& doc, const json& ops) {
    if (!ops.is_array()) return fail("\"ops\" must be an array");
    for (size_t i = 0; i < ops.size(); ++i) {
        Status status = apply_op(doc, ops[i]);
        // The message names the op's position, e.g. "op 2: missing \"value\"".
        if (!status) return fail("op " + std::to_string(i) + ": " + status.error().message);
    }
    return {};
}

namespace {

struct Replica {
    std::string actor_hex;
    Document doc;
};

class ReplicaSet {
public:
    // An unseen actor is parsed from hex and stored under its hex() form; an empty or unparsable
    // id is rejected.
    Result<Replica*> get(const std::string& actor_hex) {
        for (Replica& replica : m_replicas)
            if (replica.actor_hex == actor_hex) return &replica;
        auto actor = automerge::ActorId::from_hex(actor_hex);
        if (!actor || actor->bytes.empty()) return fail("bad actor id \"" + actor_hex + "\"");
        // The document is created with this actor, so its commits are attributed to it.
        m_replicas.push_back(Replica{actor->hex(), Document(*actor)});
        return &m_replicas.back();
    }
    std::deque<Replica>& all() { return m_replicas; }

private:
    std::deque<Replica> m_replicas;  // in order of first use; references stay valid
};

}  // namespace

// current_actor is shared across entries, so an entry without "actor", or a bare list of ops,
// continues with the previous entry's actor.
static Status run_change(ReplicaSet& replicas, std::string& current_actor, const json& entry) {
    // A bare array entry is itself the list of ops.
    const json* ops = &entry;
    std::optional<std::string> message;
    std::optional<int64_t> time;
    std::vector<std::string> merges;
    if (entry.is_object()) {
        if (entry.contains("actor")) {
            if (!entry["actor"].is_string()) return fail("\"actor\" must be a hex string");
            current_actor = entry["actor"].get<std::string>();
        }
        if (entry.contains("time")) {
            time = signed_of(entry["time"]);
            if (!time) return fail("\"time\" must be an integer (seconds)");
        }
        if (entry.contains("message")) {
            if (!entry["message"].is_string()) return fail("\"message\" must be a string");
            message = entry["message"].get<std::string>();
        }
        if (entry.contains("merge")) {
            if (!entry["merge"].is_array()) return fail("\"merge\" must be a list of actors");
            for (const json& actor : entry["merge"]) {
                if (!actor.is_string()) return fail("\"merge\" must be a list of actors");
                merges.push_back(actor.get<std::string>());
            }
        }
        // Static, so the pointer stays valid after this block; an object without "ops" only merges
        // and commits.
        static const json kNoOps = json::array();
        ops = entry.contains("ops") ? &entry["ops"] : &kNoOps;
    } else if (!entry.is_array()) {
        return fail("a change is an object or a list of ops");
    }
    // Only the first entry that names no actor gets a random one, which later entries then reuse.
    if (current_actor.empty()) current_actor = automerge::ActorId::random().hex();
    auto target = replicas.get(current_actor);
    if (!target) return target.error();
    Document& doc = (*target)->doc;
    for (const std::string& other_hex : merges) {
        auto other = replicas.get(other_hex);
        if (!other) return other.error();
        // Naming the target's own actor in "merge" is skipped rather than merging a replica into
        // itself.
        if (*other == *target) continue;
        if (Status status = doc.merge((*other)->doc); !status) return status;
    }
    // A failing op returns before the commit below.
    if (Status status = apply_ops(doc, *ops); !status) return status;
    doc.commit(message, time);
    return {};
}

Result<Document> build_document(const json& script) {
    if (!script.is_array()) return fail("the ops file must hold a JSON array of changes");
    ReplicaSet replicas;
    std::string current_actor;
    // Catches JSON type errors from the entry fields read in run_change and reports them for the
    // whole file.
    try {
        for (size_t i = 0; i < script.size(); ++i) {
            Status status = run_change(replicas, current_actor, script[i]);
            if (!status) return fail("change " + std::to_string(i) + ": " + status.error().message);
        }
    } catch (const json::exception& e) {
        return fail(std::string("bad ops file: ") + e.what());
    }
    // Replicas that never merged each other's edits meet only here, so their concurrent changes
    // end up side by side in this document.
    Document out;
    for (Replica& replica : replicas.all())
        if (Status status = out.merge(replica.doc); !status) return status.error();
    return out;
}

}  // namespace amtool
