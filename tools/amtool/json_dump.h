// A document, or one value of it, as JSON.
//
// Maps are objects (keys in ascending byte order), lists are arrays, text objects are strings.
// Null, booleans, signed integers and strings stand as themselves; the scalars JSON cannot tell
// apart are tagged: {"counter":3}, {"timestamp":1700000000000} (milliseconds), {"uint":7},
// {"f64":1.5} (non-finite: "NaN", "Infinity", "-Infinity"), {"bytes":"01ff"} (lower-case hex),
// {"unknown":{"type":10,"bytes":"ab"}} for a value type this library does not know.
// With `conflicts`, a key or index holding several concurrent values is shown as
// {"conflicts":[v1, ..., winner]}, in the order the library gives (winner last).
#pragma once

#include <automerge/document.h>

#include <nlohmann/json_fwd.hpp>

namespace amtool {

struct DumpOptions {
    bool conflicts = false;
};

nlohmann::ordered_json scalar_to_json(const automerge::Scalar& scalar);
nlohmann::ordered_json object_to_json(const automerge::Document& doc, automerge::ObjId obj,
                                      const DumpOptions& options = {});
nlohmann::ordered_json document_to_json(const automerge::Document& doc, const DumpOptions& options = {});

}  // namespace amtool
