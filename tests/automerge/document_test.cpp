/*
 * Exercises the public Document API end to end: map, list, text and counter edits, commits, forks,
 * merges, change history and save/load. Most tests build one or more documents from fixed 16-byte
 * actor ids, edit them, and then compare reads such as keys, get, text or heads. Forked documents
 * edit concurrently, and merging in different orders must converge to the same state. Edits stay
 * in an open transaction until commit, and the history tests show that commit turns them into one
 * change with its own hash.
 */
#include <automerge/document.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace automerge;

namespace {

// The id is 16 copies of b, so actors compare by that byte: actor(2) is greater than actor(1),
// which the conflict test depends on.
ActorId actor(uint8_t b) { return ActorId{Bytes(16, b)}; }

std::string str_at(const Document& doc, ObjId obj, std::string_view key) {
    auto v = doc.get(obj, key);
    return v && !v->is_object ? v->scalar.bytes : std::string("<none>");
}

}  // namespace

// Keys come back sorted by raw bytes, not by insertion: "Z" sorts before lowercase letters, and
// the two-byte key sorts last because its first byte is above every ASCII byte.
TEST(Document, MapPutGetDeleteAndKeysInByteOrder) {
    Document doc(actor(1));
    ASSERT_TRUE(doc.put(kRoot, "b", Scalar::str("two")));
    ASSERT_TRUE(doc.put(kRoot, "a", Scalar::int64(-5)));
    ASSERT_TRUE(doc.put(kRoot, "\xc3\xa9", Scalar::boolean(true)));
    ASSERT_TRUE(doc.put(kRoot, "Z", Scalar::null()));
    EXPECT_EQ(doc.keys(kRoot), (std::vector<std::string>{"Z", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(doc.get(kRoot, "a")->scalar.int_value, -5);
    // Putting to an existing key replaces its value rather than adding a second entry.
    ASSERT_TRUE(doc.put(kRoot, "b", Scalar::str("three")));
    EXPECT_EQ(str_at(doc, kRoot, "b"), "three");
    ASSERT_TRUE(doc.del(kRoot, "b"));
    EXPECT_FALSE(doc.get(kRoot, "b").has_value());
    // Four keys were put and one was deleted, which leaves 3.
    EXPECT_EQ(doc.length(kRoot), 3u);
    // Deleting a key that never existed still succeeds.
    EXPECT_TRUE(doc.del(kRoot, "never-there"));
    EXPECT_TRUE(doc.commit("first").has_value());
    EXPECT_FALSE(doc.commit().has_value());  // nothing pending
}

// Each call below is invalid for its target and must fail without queuing an op. The pending_ops
// count before and after proves nothing partial was recorded.
TEST(Document, WrongTargetsAreErrorsAndChangeNothing) {
    Document doc(actor(1));
    auto list = doc.put_object(kRoot, "list", ObjType::List);
    ASSERT_TRUE(list);
    auto text = doc.put_object(kRoot, "text", ObjType::Text);
    ASSERT_TRUE(text);
    size_t before = doc.pending_ops();
    EXPECT_FALSE(doc.put(*list, "key", Scalar::int64(1)));
    EXPECT_FALSE(doc.insert(kRoot, 0, Scalar::int64(1)));
    // The list is empty, so index 1 is past its end; index 0 would be the only valid insert
    // position.
    EXPECT_FALSE(doc.insert(*list, 1, Scalar::int64(1)));
    EXPECT_FALSE(doc.del(*list, 0));
    // splice_text needs a Text object and is refused on a List.
    EXPECT_FALSE(doc.splice_text(*list, 0, 0, "x"));
    // The text is empty, so position 1 is past its end.
    EXPECT_FALSE(doc.splice_text(*text, 1, 0, "x"));
    // A lone 0xff byte is not valid UTF-8 and is rejected.
    EXPECT_FALSE(doc.splice_text(*text, 0, 0, std::string("\xff")));
    EXPECT_FALSE(doc.increment(kRoot, "missing", 1));
    // An ObjId the document never created is rejected.
    EXPECT_FALSE(doc.put(ObjId{999, 0}, "k", Scalar::int64(1)));
    EXPECT_EQ(doc.pending_ops(), before);
}

// Trace: inserts give [0,1,2,3,4]. Inserting -1 at 0 gives [-1,0,1,2,3,4], and deleting index 3
// removes 2. Putting 100 at index 0 gives [100,0,1,3,4], and the map inserted at 2 gives
// [100,0,map,1,3,4].
TEST(Document, ListsInsertDeleteAndNest) {
    Document doc(actor(1));
    ObjId list = *doc.put_object(kRoot, "items", ObjType::List);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(doc.insert(list, static_cast<size_t>(i), Scalar::int64(i)));
    ASSERT_TRUE(doc.insert(list, 0, Scalar::int64(-1)));
    ASSERT_TRUE(doc.del(list, 3));
    ASSERT_TRUE(doc.put(list, 0, Scalar::int64(100)));
    ObjId inner = *doc.insert_object(list, 2, ObjType::Map);
    ASSERT_TRUE(doc.put(inner, "x", Scalar::f64(1.5)));
    std::vector<int64_t> ints;
    // Objects are mapped to 999 so the whole list can be compared as integers.
    for (const Value& v : doc.list_items(list)) ints.push_back(v.is_object ? 999 : v.scalar.int_value);
    EXPECT_EQ(ints, (std::vector<int64_t>{100, 0, 999, 1, 3, 4}));
    EXPECT_EQ(doc.length(list), 6u);
    EXPECT_EQ(doc.get(inner, "x")->scalar.f64_value, 1.5);
}

// Positions and lengths count code points, not bytes. The string has 8 code points but more bytes,
// and index 6 skips h, the accented e, l, l, o and the space to land on the emoji.
TEST(Document, TextCountsCodePoints) {
    Document doc(actor(1));
    ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "h\xc3\xa9llo \xf0\x9f\x91\x8d!"));  // "héllo 👍!"
    EXPECT_EQ(doc.length(text), 8u);
    ASSERT_TRUE(doc.splice_text(text, 6, 1, "\xe2\x82\xac"));  // replace 👍 with €
    EXPECT_EQ(doc.text(text), "h\xc3\xa9llo \xe2\x82\xac!");
    // Removes the first two code points, including the two-byte one.
    ASSERT_TRUE(doc.splice_text(text, 0, 2, ""));
    EXPECT_EQ(doc.text(text), "llo \xe2\x82\xac!");
    // After the removal there are 6 code points, so 6 is the end. Appending two code points gives
    // 8.
    ASSERT_TRUE(doc.splice_text(text, 6, 0, "e\xcc\x81"));  // e + combining acute: two code points
    EXPECT_EQ(doc.length(text), 8u);
}

// Counter increments add up instead of overwriting. 10+5-2 gives 13, which the fork inherits.
// After the merge, the fork's +100 and the original's +1000 both apply: 13+100+1000 = 1113.
TEST(Document, CountersAddIncrements) {
    Document doc(actor(1));
    ASSERT_TRUE(doc.put(kRoot, "n", Scalar::counter(10)));
    ASSERT_TRUE(doc.increment(kRoot, "n", 5));
    ASSERT_TRUE(doc.increment(kRoot, "n", -2));
    doc.commit();
    Document other = doc.fork(actor(2));
    ASSERT_TRUE(other.increment(kRoot, "n", 100));
    other.commit();
    ASSERT_TRUE(doc.increment(kRoot, "n", 1000));
    doc.commit();
    ASSERT_TRUE(doc.merge(other));
    auto v = doc.get(kRoot, "n");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->scalar.type, ScalarType::Counter);
    EXPECT_EQ(v->scalar.int_value, 1113);
}

// Both sides put "k" as the next op after the shared base, so their ops have equal counters and
// only the actor decides the winner.
TEST(Document, ConcurrentPutsConflictAndGreatestOpIdWins) {
    Document a(actor(1));
    a.put(kRoot, "k", Scalar::str("base"));
    a.commit();
    Document b = a.fork(actor(2));
    a.put(kRoot, "k", Scalar::str("from a"));
    a.commit();
    b.put(kRoot, "k", Scalar::str("from b"));
    b.commit();
    ASSERT_TRUE(a.merge(b));
    ASSERT_TRUE(b.merge(a));
    // Same counter on both sides: the greater actor id wins.
    EXPECT_EQ(str_at(a, kRoot, "k"), "from b");
    EXPECT_EQ(str_at(b, kRoot, "k"), "from b");
    // get_all still reports both conflicting values; only get picks one.
    EXPECT_EQ(a.get_all(kRoot, "k").size(), 2u);
    EXPECT_EQ(a.heads(), b.heads());
    // Two concurrent changes that neither side has built on leave two heads, and both documents
    // report the same set after merging each way.
    EXPECT_EQ(a.heads().size(), 2u);
}

// Three forks edit the same text concurrently: a and b insert after "a", and c deletes "c".
// Merging them in opposite orders must give identical text. Each inserted run stays contiguous
// rather than interleaving with the other, in either order.
TEST(Document, ConcurrentInsertsConvergeAndKeepRunsTogether) {
    Document a(actor(1));
    ObjId text = *a.put_object(kRoot, "t", ObjType::Text);
    a.splice_text(text, 0, 0, "ac");
    a.commit();
    Document b = a.fork(actor(2));
    Document c = a.fork(actor(3));
    a.splice_text(text, 1, 0, "XXX");
    a.commit();
    b.splice_text(text, 1, 0, "yy");
    b.commit();
    c.splice_text(text, 1, 1, "");
    c.commit();
    // The forks under actors 9 and 8 make no ops of their own, so their heads can match.
    Document merged_ab = a.fork(actor(9));
    merged_ab.merge(b);
    merged_ab.merge(c);
    Document merged_cb = c.fork(actor(8));
    merged_cb.merge(b);
    merged_cb.merge(a);
    EXPECT_EQ(merged_ab.text(text), merged_cb.text(text));
    std::string t = merged_ab.text(text);
    EXPECT_TRUE(t == "aXXXyy" || t == "ayyXXX") << t << " c=" << c.text(text) << " b=" << b.text(text);
    EXPECT_EQ(merged_ab.heads(), merged_cb.heads());
}

// History bookkeeping. Op numbers run across changes: the first change has op 1, so the second
// starts at 2 and holds two ops. Each change depends on the heads at its commit.
TEST(Document, ChangesFollowHistory) {
    Document doc(actor(1));
    doc.put(kRoot, "a", Scalar::int64(1));
    auto first = doc.commit("one", 1700000000);
    doc.put(kRoot, "b", Scalar::int64(2));
    doc.put(kRoot, "c", Scalar::int64(3));
    auto second = doc.commit(std::nullopt, 1700000001);
    ASSERT_TRUE(first && second);
    auto info = doc.changes_info();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].seq, 1u);
    EXPECT_EQ(info[0].start_op, 1u);
    EXPECT_EQ(info[0].op_count, 1u);
    EXPECT_EQ(info[0].message, "one");
    EXPECT_EQ(info[1].start_op, 2u);
    EXPECT_EQ(info[1].op_count, 2u);
    EXPECT_EQ(info[1].deps, std::vector<ChangeHash>{*first});
    EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{*second});
    std::vector<ChangeHash> since{*first};
    // get_changes with a set of heads returns only changes not already covered by them; without
    // arguments it returns every change.
    EXPECT_EQ(doc.get_changes(since).size(), 1u);
    EXPECT_EQ(doc.get_changes().size(), 2u);

    // Changes arriving before their deps wait for them.
    Document other(actor(2));
    auto all = doc.get_changes();
    std::vector<Bytes> late{all[1]};
    // The second change arrives without its dependency, so it is held back. Heads stay empty and
    // the missing hash is reported until the first change arrives and both apply.
    ASSERT_TRUE(other.apply_changes(late));
    EXPECT_TRUE(other.heads().empty());
    EXPECT_EQ(other.get_missing_deps(), std::vector<ChangeHash>{*first});
    std::vector<Bytes> early{all[0]};
    ASSERT_TRUE(other.apply_changes(early));
    EXPECT_EQ(other.heads(), doc.heads());
    EXPECT_TRUE(other.get_missing_deps().empty());
}

// After the merge, "b" is in conflict, "count" has both increments (1+4 = 5) and "gone" is
// deleted. for_each_entry visits only visible keys, in byte order, each with the same winning
// value as get.
TEST(Document, ForEachEntryGivesVisibleKeysWithTheirWinners) {
    Document left(actor(1));
    ASSERT_TRUE(left.put(kRoot, "b", Scalar::str("two")));
    ASSERT_TRUE(left.put(kRoot, "gone", Scalar::str("x")));
    ASSERT_TRUE(left.put(kRoot, "count", Scalar::counter(1)));
    auto inner = left.put_object(kRoot, "a", ObjType::Map);
    ASSERT_TRUE(inner);
    left.commit();
    Document right = left.fork(actor(2));
    ASSERT_TRUE(right.put(kRoot, "b", Scalar::str("right")));
    ASSERT_TRUE(right.increment(kRoot, "count", 4));
    right.commit();
    ASSERT_TRUE(left.put(kRoot, "b", Scalar::str("left")));
    ASSERT_TRUE(left.del(kRoot, "gone"));
    left.commit();
    ASSERT_TRUE(left.merge(right));

    std::vector<std::pair<std::string, Value>> seen;
    left.for_each_entry(kRoot, [&](std::string_view key, const Value& value) { seen.emplace_back(key, value); });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, "a");
    EXPECT_TRUE(seen[0].second.is_object);
    EXPECT_EQ(seen[1].first, "b");
    EXPECT_EQ(seen[1].second.scalar.bytes, left.get(kRoot, "b")->scalar.bytes);  // the same winner as get
    EXPECT_EQ(seen[2].first, "count");
    EXPECT_EQ(seen[2].second.scalar.int_value, 5);

    // A list, an unknown object id and an empty map all yield no callbacks.
    auto list = left.put_object(kRoot, "list", ObjType::List);
    ASSERT_TRUE(list);
    size_t calls = 0;
    auto count = [&](std::string_view, const Value&) { ++calls; };
    left.for_each_entry(*list, count);
    left.for_each_entry(ObjId{999, 0}, count);
    left.for_each_entry(*inner, count);
    EXPECT_EQ(calls, 0u);
}

// objects_changed_since reports the objects targeted by ops not covered by the given heads. This
// includes merged changes and ops still in the open transaction.
TEST(Document, ObjectsChangedSinceNameTheTargetsOfLaterOps) {
    Document doc(actor(1));
    auto channel = doc.put_object(kRoot, "channel", ObjType::Map);
    auto text = doc.put_object(*channel, "text", ObjType::Text);
    auto other = doc.put_object(kRoot, "other", ObjType::List);
    ASSERT_TRUE(channel && text && other);
    doc.commit();
    const std::vector<ChangeHash> base = doc.heads();
    Document peer = doc.fork(actor(2));

    // Nothing has happened since base, so the result is empty.
    EXPECT_TRUE(doc.objects_changed_since(base).empty());
    ASSERT_TRUE(peer.splice_text(*text, 0, 0, "hi"));
    peer.commit();
    ASSERT_TRUE(doc.put(*channel, "name", Scalar::str("general")));
    doc.commit();
    ASSERT_TRUE(doc.merge(peer));
    ASSERT_TRUE(doc.insert(*other, 0, Scalar::int64(1)));  // still in the open transaction

    auto sorted = [](std::vector<ObjId> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(sorted(doc.objects_changed_since(base)), sorted({*channel, *text, *other}));
    // The peer's heads already cover its text edit, so only the local put and the uncommitted
    // insert remain.
    EXPECT_EQ(sorted(doc.objects_changed_since(peer.heads())), sorted({*channel, *other}));
    // Heads it cannot place, or none at all: every object.
    const std::vector<ObjId> all = sorted({kRoot, *channel, *text, *other});
    EXPECT_EQ(sorted(doc.objects_changed_since({})), all);
    // A hash the document does not hold cannot be placed in history, so like empty heads it yields
    // every object, the root included.
    ChangeHash unknown;
    unknown.bytes.fill(0xab);
    EXPECT_EQ(sorted(doc.objects_changed_since(std::vector<ChangeHash>{unknown})), all);
}

// 7919 shares no factor with 10, 2000 or 10000, so (i*7919)%count runs through every number below
// count exactly once in a scrambled order. For count 10, i=1 gives "k9". The keys are unique
// strings, one of which is deleted and one overwritten with an integer.
TEST(Document, MapsOfAnySizeKeepKeysInByteOrderWhateverTheInsertOrder) {
    for (int count : {10, 2000, 10000}) {  // the last two outgrow one chunk of keys, as made and as loaded
        SCOPED_TRACE(count);
        Document doc(actor(1));
        std::vector<std::string> keys;
        for (int i = 0; i < count; ++i) keys.push_back("k" + std::to_string((i * 7919) % count));
        for (const std::string& key : keys) ASSERT_TRUE(doc.put(kRoot, key, Scalar::str(key)));
        ASSERT_TRUE(doc.del(kRoot, keys[3]));
        ASSERT_TRUE(doc.put(kRoot, keys[5], Scalar::int64(5)));
        doc.commit();
        std::vector<std::string> expected = keys;
        // Expected order is plain string order, so "k10" sorts before "k2".
        std::sort(expected.begin(), expected.end());
        expected.erase(std::find(expected.begin(), expected.end(), keys[3]));
        EXPECT_EQ(doc.keys(kRoot), expected);
        EXPECT_EQ(doc.get(kRoot, keys[5])->scalar.int_value, 5);
        EXPECT_FALSE(doc.get(kRoot, keys[3]));
        auto loaded = Document::load(doc.save());
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->keys(kRoot), expected);
        for (const std::string& key : expected)
            if (key != keys[5]) ASSERT_EQ(loaded->get(kRoot, key)->scalar.bytes, key);
        ASSERT_TRUE(loaded->put(kRoot, "a-new-first", Scalar::null()));
        ASSERT_TRUE(loaded->put(kRoot, "k5000x", Scalar::null()));
        // "k5000x" lands among the existing keys at its sorted place, found by lower_bound.
        // "a-new-first" sorts before every "k" key, so it goes to the front.
        expected.insert(std::lower_bound(expected.begin(), expected.end(), "k5000x"), "k5000x");
        expected.insert(expected.begin(), "a-new-first");
        EXPECT_EQ(loaded->keys(kRoot), expected);
    }
}
