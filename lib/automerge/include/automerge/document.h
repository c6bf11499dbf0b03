// automerge::Document: a CRDT document in the Automerge binary format.
//
// Quick tour:
//   automerge::Document doc;                              // random actor id
//   auto list = doc.put_object(automerge::kRoot, "items", automerge::ObjType::List);
//   doc.insert(*list, 0, automerge::Scalar::str("milk"));
//   doc.commit("add milk");                              // one change
//   automerge::Bytes file = doc.save();                   // opens in @automerge/automerge
//   auto copy = automerge::Document::load(file);          // Result<Document>
//
// Edits collect in an open transaction until `commit`; reads always see them. Every mutating call
// returns a Status or Result: a wrong object type, a missing object or an index past the end is
// an Error value and changes nothing.
//
// Text positions and lengths count Unicode scalar values (code points). The JS package counts
// UTF-16 code units instead, so a character outside the Basic Multilingual Plane (most emoji)
// is 1 here and 2 there; both store one element per code point, so files are identical.
#pragma once

#include <automerge/types.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace automerge {

class DocumentState;

// What one load, apply_changes or sync message may expand to is bounded by its size: a few bytes
// of run-length data can declare billions of rows, and a compressed column can inflate a
// thousandfold. Past a bound the input fails with an error instead of exhausting memory or time.
// Besides the ops (below), an input may list 64 changes per byte (at least 65,536) with as many
// deps between them, and expand to 16 bytes per byte (at least 32 MiB) of inflated data and of
// the strings a run repeats (change messages, keys and mark names each op holds). The bounds are
// far above what real documents reach.
struct LoadOptions {
    // Upper bound on the ops one input may expand to. 0 picks a bound from the input: 1,024 ops
    // per input byte, at least 2^20, and at least twice the ops the document already holds (a
    // change may delete them all).
    size_t max_ops = 0;
    // Loading a document chunk rebuilds every change from the stored ops to check their hashes
    // against the stored heads. With this set, a document chunk loaded into an empty document
    // trusts its stored heads (its checksum is still checked) and the rebuild waits until
    // something needs the older changes' bytes or hashes (get_changes, sync, a merge, a change
    // that depends on them); a mismatch is reported then. For a store reopening its own file.
    bool defer_history = false;
};

class Document {
public:
    Document();
    explicit Document(ActorId actor);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // A deep copy with the same history; `actor` defaults to a new random one (two documents
    // must never commit under the same actor id). Object ids of this document are valid in the copy.
    Document fork(std::optional<ActorId> actor = std::nullopt) const;

    const ActorId& actor_id() const;
    void set_actor_id(ActorId actor);

    // ---- writing (inside the open transaction) ----
    Status put(ObjId obj, std::string_view key, const Scalar& value);
    Status put(ObjId obj, size_t index, const Scalar& value);
    Result<ObjId> put_object(ObjId obj, std::string_view key, ObjType type);
    Result<ObjId> put_object(ObjId obj, size_t index, ObjType type);
    Status insert(ObjId list, size_t index, const Scalar& value);
    Result<ObjId> insert_object(ObjId list, size_t index, ObjType type);
    Status del(ObjId obj, std::string_view key);
    Status del(ObjId obj, size_t index);
    // Adds `by` to the counter at key or index.
    Status increment(ObjId obj, std::string_view key, int64_t by);
    Status increment(ObjId obj, size_t index, int64_t by);
    // Deletes `delete_count` characters at `pos` of a text object and inserts `text` there.
    Status splice_text(ObjId text, size_t pos, size_t delete_count, std::string_view text_to_insert);
    // Same for a list: deletes then inserts scalar values.
    Status splice(ObjId list, size_t pos, size_t delete_count, std::span<const Scalar> values);

    // Ends the transaction as one change (deps = current heads). Returns its hash, or nothing
    // when no op was made. `time` is seconds since the epoch (default: now).
    std::optional<ChangeHash> commit(std::optional<std::string> message = std::nullopt,
                                     std::optional<int64_t> time = std::nullopt);
    // Number of ops in the open transaction.
    size_t pending_ops() const;

    // ---- reading ----
    // The winning value (greatest op id) at key or index, if any.
    std::optional<Value> get(ObjId obj, std::string_view key) const;
    std::optional<Value> get(ObjId obj, size_t index) const;
    // Every conflicting value, winner last.
    std::vector<Value> get_all(ObjId obj, std::string_view key) const;
    std::vector<Value> get_all(ObjId obj, size_t index) const;
    // Keys of a map in ascending byte order.
    std::vector<std::string> keys(ObjId obj) const;
    // Visible entries of a map or list; characters of a text.
    size_t length(ObjId obj) const;
    std::string text(ObjId obj) const;
    std::optional<ObjType> object_type(ObjId obj) const;
    // Values of a list, in order.
    std::vector<Value> list_items(ObjId list) const;
    // Calls `visit` with every visible key of a map and its winning value, in key order: one
    // lookup of the object for the whole map. Nothing for a missing object or a sequence.
    void for_each_entry(ObjId map, const std::function<void(std::string_view key, const Value& value)>& visit) const;

    std::string obj_id_text(ObjId obj) const;               // "_root" or "7@<actor hex>"
    std::optional<ObjId> parse_obj_id(std::string_view text) const;

    // ---- history ----
    std::vector<ChangeHash> heads() const;
    std::vector<ChangeInfo> changes_info() const;
    // Change chunks not reachable from `since` (all of them when empty), in causal order.
    std::vector<Bytes> get_changes(std::span<const ChangeHash> since = {}) const;
    std::optional<Bytes> get_change_by_hash(const ChangeHash& hash) const;
    bool has_change(const ChangeHash& hash) const;
    // Every object an op made since `heads` targets (ops of changes not reachable from them, and
    // of the open transaction), each once, in no particular order. Empty when nothing was made
    // since; every object when `heads` is empty or names a change this document lacks.
    std::vector<ObjId> objects_changed_since(std::span<const ChangeHash> heads) const;
    // Applies change chunks (any order; those whose deps are missing wait for them).
    Status apply_changes(std::span<const Bytes> changes, LoadOptions options = {});
    Status merge(const Document& other);
    // Deps of waiting changes, and the given heads, that this document lacks.
    std::vector<ChangeHash> get_missing_deps(std::span<const ChangeHash> heads = {}) const;

    // ---- storage ----
    // One document chunk with every change; columns of 256 bytes or more are DEFLATE-compressed.
    // Commits an open transaction first.
    Bytes save();
    Bytes save_nocompress();
    // The change chunks made or applied since the last save or save_incremental.
    Bytes save_incremental();
    // Any concatenation of document, change and compressed-change chunks.
    static Result<Document> load(std::span<const uint8_t> data, LoadOptions options = {});
    Status load_incremental(std::span<const uint8_t> data, LoadOptions options = {});

private:
    explicit Document(std::unique_ptr<DocumentState> state);
    std::unique_ptr<DocumentState> m_state;
};

}  // namespace automerge
