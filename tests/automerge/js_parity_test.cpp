// Edits whose changes must hash exactly as @automerge/automerge 3.5.0 makes them (expected
// hashes taken from the JS package with the same actors, edits and times), found by the
// interop tests.
#include <automerge/document.h>

#include <gtest/gtest.h>

using namespace automerge;

namespace {

std::string only_head(const Document& doc) {
    auto heads = doc.heads();
    return heads.size() == 1 ? heads[0].hex() : "heads: " + std::to_string(heads.size());
}

}  // namespace

// JS splices write the inserted characters first, then the deletes.
TEST(JsParity, SpliceTextInsertsBeforeDeleting) {
    Document doc(*ActorId::from_hex("aa01"));
    auto text = doc.put_object(kRoot, "t", ObjType::Text);
    ASSERT_TRUE(text.ok());
    ASSERT_TRUE(doc.splice_text(*text, 0, 0, "ab").ok());
    doc.commit(std::nullopt, 0);
    ASSERT_TRUE(doc.splice_text(*text, 0, 1, "X").ok());
    doc.commit(std::nullopt, 0);
    EXPECT_EQ(doc.text(*text), "Xb");
    EXPECT_EQ(only_head(doc), "1183fdcb39de5d8b7e1289aefe7bd8e321f5337b6c756515355e24634b51a8ef");
}

// A local change depends on the heads and also on the actor's own previous change, even when
// that change is already an ancestor of a head.
TEST(JsParity, LocalChangeDependsOnOwnPreviousChange) {
    Document a(*ActorId::from_hex("1a1a"));
    Document b(*ActorId::from_hex("2b2b"));
    ASSERT_TRUE(a.put(kRoot, "x", Scalar::int64(1)).ok());
    a.commit(std::nullopt, 0);
    ASSERT_TRUE(b.merge(a).ok());
    ASSERT_TRUE(a.put(kRoot, "y", Scalar::int64(2)).ok());
    a.commit(std::nullopt, 1);
    ASSERT_TRUE(b.merge(a).ok());
    ASSERT_TRUE(b.put(kRoot, "z", Scalar::int64(3)).ok());
    b.commit(std::nullopt, 2);
    ASSERT_TRUE(a.merge(b).ok());
    ASSERT_TRUE(a.put(kRoot, "w", Scalar::int64(4)).ok());
    a.commit(std::nullopt, 3);
    auto changes = a.changes_info();
    ASSERT_EQ(changes.size(), 4u);
    std::vector<std::string> deps;
    for (const auto& dep : changes.back().deps) deps.push_back(dep.hex());
    EXPECT_EQ(deps, (std::vector<std::string>{"964cc5bb2d60b87af62f00850d46e2468153318e6b699786f1d6dddfdabbc917",
                                              "a893481fe15a0a0d5a9f84778d248f2a7ef3e2c0c7c98aadad47565297a43f81"}));
    EXPECT_EQ(only_head(a), "608d140883b25f5d1075729709d61574d9e2ee6771e759ca1cf28691a7f412f4");
}

// Putting the very value a key or element already holds (one visible value, same type) makes
// no op, so a change of only such puts is no change at all. With a conflict, the put is made.
TEST(JsParity, PutOfTheSameValueIsNoOp) {
    Document doc(*ActorId::from_hex("aa"));
    ASSERT_TRUE(doc.put(kRoot, "flag", Scalar::boolean(true)).ok());
    auto list = doc.put_object(kRoot, "list", ObjType::List);
    ASSERT_TRUE(list.ok());
    ASSERT_TRUE(doc.insert(*list, 0, Scalar::str("y")).ok());
    doc.commit(std::nullopt, 0);

    ASSERT_TRUE(doc.put(kRoot, "flag", Scalar::boolean(true)).ok());
    ASSERT_TRUE(doc.put(*list, 0, Scalar::str("y")).ok());
    EXPECT_EQ(doc.pending_ops(), 0u);
    EXPECT_FALSE(doc.commit(std::nullopt, 0).has_value());

    ASSERT_TRUE(doc.put(kRoot, "flag", Scalar::int64(1)).ok());  // another type: a real put
    EXPECT_EQ(doc.pending_ops(), 1u);
}

// Putting the winning value of a conflicted key keeps that op and deletes the others: one del
// op whose pred is the losing ops. (Putting a losing or a new value is a normal put.)
TEST(JsParity, PutOfTheWinningValueDeletesTheConflict) {
    Document a(*ActorId::from_hex("aa"));
    Document b(*ActorId::from_hex("bb"));
    ASSERT_TRUE(a.put(kRoot, "k", Scalar::int64(1)).ok());
    a.commit(std::nullopt, 0);
    ASSERT_TRUE(b.put(kRoot, "k", Scalar::int64(2)).ok());
    b.commit(std::nullopt, 0);
    ASSERT_TRUE(a.merge(b).ok());
    ASSERT_EQ(a.get_all(kRoot, "k").size(), 2u);

    ASSERT_TRUE(a.put(kRoot, "k", Scalar::int64(2)).ok());
    a.commit(std::nullopt, 5);
    EXPECT_EQ(a.get_all(kRoot, "k").size(), 1u);
    EXPECT_EQ(only_head(a), "323c9846f3ff23067fe121c43be26f380e3a2916ca357ffa7fba3d8f63cc451d");
}
