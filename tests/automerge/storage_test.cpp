/*
 * Tests that documents saved with or without compression load back with the same heads and root
 * values, that incremental bytes and snapshots combine, and that heads and counter values come out
 * the same however the changes arrive. sample builds one history with a list, a text and several
 * scalar kinds, and expect_same compares two documents by heads, root keys and root values.
 */
#include <automerge/document.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace automerge;

namespace {

// Sixteen copies of one byte, so a greater byte gives a greater actor: actor(3) sorts after
// actor(2).
ActorId actor(uint8_t b) { return ActorId{Bytes(16, b)}; }

// Makes 42 changes: one setup commit, one commit per loop step, and a final commit for the root
// scalars.
Document sample(uint8_t who) {
    Document doc(actor(who));
    ObjId list = *doc.put_object(kRoot, "list", ObjType::List);
    ObjId text = *doc.put_object(kRoot, "text", ObjType::Text);
    doc.commit("setup", 1700000000);
    for (int i = 0; i < 40; ++i) {
        // Appending at length() always adds at the end; after 40 steps with 8 deletes (i = 0, 5,
        // ..., 35) the list holds 32 elements.
        doc.insert(list, doc.length(list), Scalar::uint64(static_cast<uint64_t>(i)));
        // Six of the 40 characters (i = 0, 7, ..., 35) are four UTF-8 bytes but one character, so
        // length counts characters, not bytes.
        doc.splice_text(text, doc.length(text), 0, i % 7 == 0 ? "\xf0\x9f\x98\x80" : "x");
        // At i = 0 this deletes the element just inserted, leaving the list empty after that step.
        if (i % 5 == 0) doc.del(list, 0);
        doc.commit(std::nullopt, 1700000000 + i);
    }
    doc.put(kRoot, "every", Scalar::timestamp(1700000000123));
    doc.put(kRoot, "bytes", Scalar::byte_string(std::string("\x00\xff", 2)));
    doc.put(kRoot, "f", Scalar::f64(-0.25));
    doc.put(kRoot, "n", Scalar::counter(3));
    // A value of type code 12 with raw bytes, which must also survive a save and load.
    doc.put(kRoot, "odd", Scalar::unknown(12, "\x01\x02"));
    doc.commit();
    return doc;
}

// Compares only the root level: nested objects are matched by text and length, not element by
// element.
void expect_same(const Document& a, const Document& b) {
    EXPECT_EQ(a.heads(), b.heads());
    EXPECT_EQ(a.keys(kRoot), b.keys(kRoot));
    for (const std::string& key : a.keys(kRoot)) {
        auto va = a.get(kRoot, key), vb = b.get(kRoot, key);
        ASSERT_TRUE(va && vb) << key;
        EXPECT_EQ(va->is_object, vb->is_object) << key;
        if (va->is_object) {
            EXPECT_EQ(a.text(va->obj), b.text(vb->obj)) << key;
            EXPECT_EQ(a.length(va->obj), b.length(vb->obj)) << key;
        } else {
            EXPECT_TRUE(va->scalar == vb->scalar) << key;
        }
    }
}

}  // namespace

TEST(Storage, EmptyDocumentIsFourteenBytes) {
    Document doc;
    Bytes saved = doc.save();
    // The save must match these bytes exactly; loading them gives a document with no heads.
    Bytes expected = {0x85, 0x6f, 0x4a, 0x83, 0xb8, 0x1a, 0x95, 0x44, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(saved, expected);
    auto loaded = Document::load(saved);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(loaded->heads().empty());
}

TEST(Storage, SaveLoadRoundTripsContentAndHeads) {
    Document doc = sample(1);
    for (bool compress : {true, false}) {
        // Both encodings must load, and each reloaded document must re-save to identical bytes.
        Bytes saved = compress ? doc.save() : doc.save_nocompress();
        auto loaded = Document::load(saved);
        ASSERT_TRUE(loaded) << loaded.error().message;
        expect_same(doc, *loaded);
        // A loaded document saves to the same bytes.
        EXPECT_EQ(compress ? loaded->save() : loaded->save_nocompress(), saved);
    }
}

TEST(Storage, IncrementalSavesConcatenateWithTheSnapshot) {
    Document doc(actor(1));
    doc.put(kRoot, "a", Scalar::int64(1));
    Bytes file = doc.save();
    // The snapshot already covers the pending put of "a", so nothing is left for an incremental
    // save.
    EXPECT_TRUE(doc.save_incremental().empty());
    doc.put(kRoot, "b", Scalar::int64(2));
    doc.commit();
    doc.put(kRoot, "c", Scalar::int64(3));
    doc.commit();
    // Holds the two changes after the snapshot; appended to it, the bytes load as one file.
    Bytes increment = doc.save_incremental();
    EXPECT_FALSE(increment.empty());
    file.insert(file.end(), increment.begin(), increment.end());
    auto loaded = Document::load(file);
    ASSERT_TRUE(loaded) << loaded.error().message;
    expect_same(doc, *loaded);

    Document other(actor(2));
    // The same bytes applied to an empty document with another actor give the same content.
    ASSERT_TRUE(other.load_incremental(file));
    expect_same(doc, other);
}

TEST(Storage, MergedHistoriesRoundTrip) {
    Document a = sample(1);
    Document b = a.fork(actor(2));
    Document c = a.fork(actor(3));
    b.put(kRoot, "winner", Scalar::str("b"));
    b.commit();
    c.put(kRoot, "winner", Scalar::str("c"));
    // c puts "winner" concurrently with b, so both values remain, and c's delete of "f" must
    // survive the reload.
    c.del(kRoot, "f");
    c.commit();
    a.merge(b);
    a.merge(c);
    auto loaded = Document::load(a.save());
    ASSERT_TRUE(loaded) << loaded.error().message;
    expect_same(a, *loaded);
    EXPECT_EQ(loaded->get_all(kRoot, "winner").size(), 2u);
    EXPECT_FALSE(loaded->get(kRoot, "f").has_value());
}

TEST(Storage, SavedBytesFollowEditsAfterALoad) {
    Document doc = sample(1);
    Bytes first = doc.save();
    auto loaded = Document::load(first);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->save(), first);
    // Left uncommitted: the next save must still include it, since the reload reads "later" back
    // as 7.
    ASSERT_TRUE(loaded->put(kRoot, "later", Scalar::int64(7)));
    Bytes second = loaded->save();
    EXPECT_NE(second, first);
    auto again = Document::load(second);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->get(kRoot, "later")->scalar.int_value, 7);
    expect_same(*loaded, *again);
}

TEST(Storage, DocumentChunkMergesIntoADocumentWithHistory) {
    // A snapshot loaded into a document that already has changes goes through the change path.
    Document base = sample(1);
    Document mine = base.fork(actor(2));
    mine.put(kRoot, "mine", Scalar::str("2"));
    mine.commit();
    Document theirs = base.fork(actor(3));
    theirs.put(kRoot, "theirs", Scalar::str("3"));
    ObjId text = theirs.get(kRoot, "text")->obj;
    // Replaces three characters at index 2 with one three-byte character.
    theirs.splice_text(text, 2, 3, "\xe2\x82\xac");
    theirs.commit();
    ASSERT_TRUE(mine.load_incremental(theirs.save()));
    Document expected = base.fork(actor(4));
    expected.merge(mine);
    expected.merge(theirs);
    expect_same(expected, mine);
    // mine's change and theirs' change are concurrent, so both are heads.
    EXPECT_EQ(mine.heads().size(), 2u);
}

// However the changes arrive, the heads are the changes nothing else depends on: here the tips
// of three concurrent branches, one of them a merge of two others.
TEST(Storage, HeadsAreTheTipsWhateverWayTheChangesArrive) {
    Document base(actor(1));
    base.put(kRoot, "base", Scalar::int64(0));
    base.commit(std::nullopt, 0);
    std::vector<Document> branches;
    std::vector<ChangeHash> tips;
    // Four branches from one base, with actors 2 to 5, each committing a put of "k".
    for (uint8_t who = 2; who <= 5; ++who) {
        branches.push_back(base.fork(actor(who)));
        branches.back().put(kRoot, "k", Scalar::int64(who));
        tips.push_back(*branches.back().commit(std::nullopt, who));
    }
    // The merge commit depends on the tips of branches 0 and 1, so neither tip remains a head.
    ASSERT_TRUE(branches[0].merge(branches[1]));
    branches[0].put(kRoot, "merged", Scalar::int64(1));
    std::vector<ChangeHash> expected = {*branches[0].commit(std::nullopt, 9), tips[2], tips[3]};
    // Sorted because heads() is compared as a sorted list.
    std::sort(expected.begin(), expected.end());
    Document all = base.fork(actor(6));
    for (const Document& branch : branches) ASSERT_TRUE(all.merge(branch));
    ASSERT_EQ(all.heads(), expected);

    std::vector<Bytes> changes = all.get_changes();
    // Reversed, each change comes before the changes it depends on.
    std::vector<Bytes> reversed(changes.rbegin(), changes.rend());
    struct Way {
        const char* name;
        std::function<Result<Document>()> arrive;
    };
    // Together, the step is the whole list and the loop runs once; one by one, each change is
    // applied alone, so a change may arrive before its dependencies.
    auto applied = [](std::span<const Bytes> list, bool one_by_one) -> Result<Document> {
        Document doc(actor(7));
        for (size_t i = 0; i < list.size(); i += one_by_one ? 1 : list.size())
            if (Status st = doc.apply_changes(list.subspan(i, one_by_one ? 1 : list.size())); !st) return st.error();
        return doc;
    };
    const Way ways[] = {
        {"loaded", [&] { return Document::load(all.save()); }},
        {"loaded with the history deferred",
         [&] { return Document::load(all.save(), LoadOptions{.defer_history = true}); }},
        {"applied together", [&] { return applied(changes, false); }},
        {"applied together, last first", [&] { return applied(reversed, false); }},
        {"applied one by one, last first", [&] { return applied(reversed, true); }},
        {"a snapshot into a branch", [&] {
             // A document that has history takes the snapshot through the change path.
             Document doc = branches[2].fork(actor(7));
             if (Status st = doc.load_incremental(all.save()); !st) return Result<Document>(st.error());
             return Result<Document>(std::move(doc));
         }},
    };
    for (const Way& way : ways) {
        auto doc = way.arrive();
        ASSERT_TRUE(doc) << way.name << ": " << doc.error().message;
        EXPECT_EQ(doc->heads(), expected) << way.name;
    }
}

// A loaded counter shows every increment listed after it, at a map key and at a list element,
// with increments from two actors, and two concurrent counters at one key.
TEST(Storage, LoadedCountersAddTheirIncrements) {
    Document doc(actor(1));
    ObjId list = *doc.put_object(kRoot, "list", ObjType::List);
    // n starts at 10, and list element 0 starts at 1.
    doc.put(kRoot, "n", Scalar::counter(10));
    doc.insert(list, 0, Scalar::counter(1));
    doc.insert(list, 1, Scalar::str("after"));
    doc.commit(std::nullopt, 0);
    Document other = doc.fork(actor(2));
    // Two concurrent counters at "m" give a conflict with both values.
    doc.put(kRoot, "m", Scalar::counter(1000));
    other.put(kRoot, "m", Scalar::counter(2000));
    // Over 50 rounds, n gets +2 and -1 each round (10 + 100 - 50 = 60), and element 0 gets +3 (1 +
    // 150 = 151).
    for (int i = 0; i < 50; ++i) {
        doc.increment(kRoot, "n", 2);
        doc.increment(list, 0, 3);
        doc.commit(std::nullopt, 0);
        other.increment(kRoot, "n", -1);
        other.commit(std::nullopt, 0);
    }
    // Each increment applies to its own actor's counter, giving 1000 + 7 and 2000 + 5.
    doc.increment(kRoot, "m", 7);
    other.increment(kRoot, "m", 5);
    doc.commit(std::nullopt, 0);
    other.commit(std::nullopt, 0);
    ASSERT_TRUE(doc.merge(other));
    // Deferring the history must not change the counter values read back.
    for (bool defer : {false, true}) {
        auto loaded = Document::load(doc.save(), LoadOptions{.defer_history = defer});
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->get(kRoot, "n")->scalar.int_value, 10 + 100 - 50);
        std::vector<int64_t> m;
        for (const Value& v : loaded->get_all(kRoot, "m")) m.push_back(v.scalar.int_value);
        std::sort(m.begin(), m.end());
        EXPECT_EQ(m, (std::vector<int64_t>{1007, 2005}));
        ObjId loaded_list = loaded->get(kRoot, "list")->obj;
        EXPECT_EQ(loaded->get(loaded_list, 0)->scalar.int_value, 1 + 150);
        // Increments add no elements: the list still holds the counter and "after".
        EXPECT_EQ(loaded->length(loaded_list), 2u);
    }
}
