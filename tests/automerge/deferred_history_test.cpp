// A document loaded with its history deferred must behave exactly like one loaded the usual way,
// whatever is done with it next; only a damaged history surfaces later.
#include <automerge/document.h>
#include <automerge/sync.h>

#include "chunk.h"
#include "leb128.h"

#include <gtest/gtest.h>

#include <functional>

using namespace automerge;

namespace {

// An actor id of 16 equal bytes, so each writer below is told apart by one byte.
ActorId actor(uint8_t b) { return ActorId{Bytes(16, b)}; }

constexpr int64_t kTime = 1700000000;

// Three writers: A starts, B and C take A's work and go on concurrently, so the saved document
// has two heads and A's last change is not one of them.
Bytes three_writers() {
    // A's twenty commits append to the text and the list, every sixth splice inserting a four-byte
    // sequence instead of "ab", which gives the history many changes and multi-byte text.
    Document a(actor(0xa1));
    ObjId text = *a.put_object(kRoot, "text", ObjType::Text);
    ObjId list = *a.put_object(kRoot, "list", ObjType::List);
    a.commit("start", kTime);
    for (int i = 0; i < 20; ++i) {
        a.splice_text(text, a.length(text), 0, i % 6 == 0 ? "\xf0\x9f\x98\x80" : "ab");
        a.insert(list, a.length(list), Scalar::int64(i));
        a.commit(std::nullopt, kTime + i);
    }
    // B and C both start from A's last change and then edit apart, each writing "who", so the
    // merged root holds two conflicting values for that key.
    Document b = a.fork(actor(0xb2));
    Document c = a.fork(actor(0xc3));
    b.splice_text(text, 3, 2, "B");
    b.put(kRoot, "who", Scalar::str("b"));
    b.commit(std::nullopt, kTime + 100);
    c.del(list, 0);
    c.put(kRoot, "who", Scalar::str("c"));
    c.put(kRoot, "n", Scalar::counter(2));
    c.commit(std::nullopt, kTime + 101);
    // After merging, B's document has B's and C's changes as its two heads, and A's last change
    // lies behind both.
    b.merge(c);
    return b.save();
}

Result<Document> load(const Bytes& bytes, bool defer) {
    LoadOptions options;
    options.defer_history = defer;
    return Document::load(bytes, options);
}

// Compares heads, then every value of every root key, conflicts included; objects are compared by
// their text, which is what the root's text object holds.
void expect_same(const Document& eager, const Document& deferred) {
    EXPECT_EQ(eager.heads(), deferred.heads());
    for (const std::string& key : eager.keys(kRoot)) {
        auto e = eager.get_all(kRoot, key), d = deferred.get_all(kRoot, key);
        ASSERT_EQ(e.size(), d.size()) << key;
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(e[i].is_object, d[i].is_object) << key;
            if (e[i].is_object)
                EXPECT_EQ(eager.text(e[i].obj), deferred.text(d[i].obj)) << key;
            else
                EXPECT_TRUE(e[i].scalar == d[i].scalar) << key;
        }
    }
    EXPECT_EQ(eager.keys(kRoot), deferred.keys(kRoot));
}

ObjId obj_at(const Document& doc, std::string_view key) { return doc.get(kRoot, key)->obj; }

// Runs a sync exchange until neither side has anything to send.
void sync_until_quiet(Document& left, Document& right) {
    // Both sides produce their message before either receives one, and the exchange is over once
    // neither has anything to send; twenty rounds bound it.
    SyncState ls, rs;
    for (int round = 0; round < 20; ++round) {
        auto to_right = generate_sync_message(left, ls);
        auto to_left = generate_sync_message(right, rs);
        if (!to_right && !to_left) return;
        if (to_right) ASSERT_TRUE(receive_sync_message(right, rs, *to_right));
        if (to_left) ASSERT_TRUE(receive_sync_message(left, ls, *to_left));
    }
    FAIL() << "sync did not settle";
}

}  // namespace

TEST(DeferredHistory, BehavesLikeAnEagerLoadWhateverComesNext) {
    // Every case loads the same bytes twice, once eagerly and once deferred, and runs its step on
    // both.
    const Bytes saved = three_writers();
    struct Case {
        const char* name;
        std::function<void(Document&)> step;
    };
    const std::vector<Case> cases = {
        {"nothing", [](Document&) {}},
        {"commit as a writer whose last change is not a head",
         [](Document& doc) {
             // Writing again as actor A makes the new change follow A's earlier changes, which are
             // behind the heads and so sit in the deferred history.
             doc.set_actor_id(actor(0xa1));
             doc.splice_text(obj_at(doc, "text"), 0, 0, "A!");
             doc.commit("again", kTime + 200);
         }},
        {"commit as a new writer, twice",
         [](Document& doc) {
             doc.set_actor_id(actor(0xd4));
             doc.put(kRoot, "who", Scalar::str("d"));
             doc.commit(std::nullopt, kTime + 300);
             doc.increment(kRoot, "n", 5);
             doc.commit(std::nullopt, kTime + 301);
         }},
        {"apply a later change and every loaded change again",
         [&saved](Document& doc) {
             Document other = std::move(*Document::load(saved));
             const std::vector<ChangeHash> before = other.heads();
             other.set_actor_id(actor(0xe5));
             other.insert(obj_at(other, "list"), 0, Scalar::str("first"));
             other.commit(std::nullopt, kTime + 400);
             // The second call hands over every change again, including ones already present; it
             // must still succeed and leave both documents equal.
             ASSERT_TRUE(doc.apply_changes(other.get_changes(before)));
             ASSERT_TRUE(doc.apply_changes(other.get_changes()));
         }},
        {"merge a concurrent writer",
         [&saved](Document& doc) {
             Document other = std::move(*Document::load(saved));
             other.set_actor_id(actor(0xf6));
             other.del(kRoot, "who");
             other.commit(std::nullopt, kTime + 500);
             doc.set_actor_id(actor(0xa1));
             doc.put(kRoot, "who", Scalar::str("a"));
             doc.commit(std::nullopt, kTime + 501);
             // The concurrent delete and put of "who" must resolve the same way in both loads.
             ASSERT_TRUE(doc.merge(other));
         }},
        {"sync with an empty peer",
         [](Document& doc) {
             Document peer(actor(0x77));
             // The empty peer can only catch up by being sent the whole history, including the
             // part that was deferred.
             sync_until_quiet(doc, peer);
             EXPECT_EQ(peer.heads(), doc.heads());
             EXPECT_EQ(peer.text(obj_at(peer, "text")), doc.text(obj_at(doc, "text")));
         }},
        {"save, edit and save again",
         [](Document& doc) {
             // Saving right after the load, before any edit, must give bytes that load again.
             auto reloaded = Document::load(doc.save());
             ASSERT_TRUE(reloaded) << reloaded.error().message;
             doc.set_actor_id(actor(0xb2));
             doc.put(kRoot, "after", Scalar::boolean(true));
             doc.commit(std::nullopt, kTime + 600);
             reloaded = Document::load(doc.save());
             ASSERT_TRUE(reloaded) << reloaded.error().message;
             EXPECT_EQ(reloaded->heads(), doc.heads());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto eager = load(saved, false);
        auto deferred = load(saved, true);
        ASSERT_TRUE(eager && deferred);
        // Taken before the step so objects_changed_since can be asked relative to the loaded
        // state.
        const std::vector<ChangeHash> loaded_heads = eager->heads();
        c.step(*eager);
        c.step(*deferred);
        expect_same(*eager, *deferred);
        auto since_load = [](Document& doc, const std::vector<ChangeHash>& heads) {
            std::vector<ObjId> ids = doc.objects_changed_since(heads);
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        // Only the first of the two heads is given, so the other writer's changes count as changed
        // too and the deferred document must know its history to answer the same way.
        EXPECT_EQ(since_load(*eager, {loaded_heads[0]}), since_load(*deferred, {loaded_heads[0]}));
        EXPECT_EQ(eager->get_changes(), deferred->get_changes());
        // Both save to documents with the same changes.
        auto from_deferred = Document::load(deferred->save());
        ASSERT_TRUE(from_deferred) << from_deferred.error().message;
        EXPECT_EQ(from_deferred->get_changes(), eager->get_changes());
    }
}

// A document chunk whose stored heads do not match its ops, with a correct checksum.
Bytes with_wrong_head(Bytes doc) {
    // Skips the first 9 bytes of the chunk: 4 bytes, the 4-byte checksum at offset 4, and a byte
    // the checksum also covers; then reads the contents' length.
    std::span<const uint8_t> in(doc);
    in = in.subspan(9);
    auto length = detail::read_uleb(in);
    // Offset where the contents begin, measured from what is left of the span.
    const size_t contents_at = doc.size() - in.size();
    auto actors = detail::read_uleb(in);
    // Skips each actor id by its length prefix to reach the list of heads.
    for (uint64_t i = 0; i < *actors; ++i) {
        auto n = detail::read_uleb(in);
        in = in.subspan(*n);
    }
    detail::read_uleb(in);  // head count
    const size_t head_at = doc.size() - in.size();
    // Flips one bit of the first stored head, so the heads no longer match the changes the ops
    // give.
    doc[head_at] ^= 0x01;
    std::span<const uint8_t> contents(doc.data() + contents_at, *length);
    // The checksum covers the bytes from offset 8 up to the contents together with the contents;
    // its first 4 bytes are written back at offset 4, so loading gets past the checksum and fails
    // only on the heads.
    auto hash = detail::sha256(std::span<const uint8_t>(doc).subspan(8, contents_at - 8), contents);
    std::copy(hash.begin(), hash.begin() + 4, doc.begin() + 4);
    return doc;
}

TEST(DeferredHistory, AStoredHeadThatDoesNotMatchShowsWhenTheHistoryIsNeeded) {
    const Bytes damaged = with_wrong_head(three_writers());
    auto eager = load(damaged, false);
    // The eager load checks the stored heads at once and refuses the document.
    ASSERT_FALSE(eager);
    EXPECT_EQ(eager.error().message, "mismatching heads");

    auto deferred = load(damaged, true);
    // The deferred load does not rebuild the history yet, so the damage goes unnoticed here.
    ASSERT_TRUE(deferred) << deferred.error().message;
    Document other = std::move(*Document::load(three_writers()));
    // Merging needs the history, so the rebuild runs now and reports the mismatch.
    Status merged = deferred->merge(other);
    ASSERT_FALSE(merged);
    EXPECT_NE(merged.error().message.find("does not match"), std::string::npos);
    // Asked again, the same answer, and nothing half-rebuilt is handed out.
    EXPECT_FALSE(deferred->merge(other));
    // The failed rebuild gives no changes at all rather than part of them.
    EXPECT_TRUE(deferred->get_changes().empty());
}
