/*
 * Checks the typed readers (get_i64, get_string, get_bool, get_text, get_list, get_map) and the
 * ensure_ and put_..._if_changed helpers over a Document. The tests expect a reader to return a
 * default rather than fail when a key is missing or holds another kind of value. Each case writes
 * under kRoot of a new Document, so no state carries from one case to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/document_access.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

// kMax and kMin are the bounds a float reading is clamped to when it falls outside the int64
// range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct IntegerCase {
    const char* name;
    Scalar stored;
    std::int64_t expected;
};

TEST(DocumentAccess, GetI64ReadsEveryIntegerLikeScalar) {
    // Worked readings: the unsigned all-ones value keeps its bits and reads -1. -3.9 truncates
    // toward zero to -3. 2^63 is one past kMax, so it saturates to kMax. NaN reads 0. Strings,
    // booleans and null read 0 even when the string holds digits.
    const IntegerCase cases[] = {
        {"int", Scalar::int64(-42), -42},
        {"uint keeps its bits", Scalar::uint64(0xFFFFFFFFFFFFFFFFull), -1},
        {"uint small", Scalar::uint64(7), 7},
        {"float truncates toward zero", Scalar::f64(-3.9), -3},
        {"float positive", Scalar::f64(2.99), 2},
        {"float saturates high", Scalar::f64(1e30), kMax},
        {"float saturates low", Scalar::f64(-1e30), kMin},
        {"float 2^63 saturates", Scalar::f64(9223372036854775808.0), kMax},
        {"float infinity", Scalar::f64(std::numeric_limits<double>::infinity()), kMax},
        {"float NaN reads 0", Scalar::f64(std::nan("")), 0},
        {"counter", Scalar::counter(12), 12},
        {"timestamp raw value", Scalar::timestamp(1782464400000), 1782464400000},
        {"string is not an integer", Scalar::str("5"), 0},
        {"boolean is not an integer", Scalar::boolean(true), 0},
        {"null", Scalar::null(), 0},
    };
    for (const auto& c : cases) {
        // A new document per case, so each put lands on an absent key.
        Document doc;
        ASSERT_TRUE(doc.put(kRoot, "n", c.stored));
        // Streaming c.name makes a failure name its case.
        EXPECT_EQ(get_i64(doc, kRoot, "n"), c.expected) << c.name;
    }
}

TEST(DocumentAccess, CounterReadsItsIncrementedValue) {
    Document doc;
    ASSERT_TRUE(doc.put(kRoot, "n", Scalar::counter(5)));
    // A counter of 5 incremented by 3 reads 8, so get_i64 returns the accumulated value and not
    // the value first put.
    ASSERT_TRUE(doc.increment(kRoot, "n", 3));
    EXPECT_EQ(get_i64(doc, kRoot, "n"), 8);
}

TEST(DocumentAccess, MistypedValuesReadAsDefaults) {
    Document doc;
    ASSERT_TRUE(doc.put(kRoot, "int", Scalar::int64(1)));
    ASSERT_TRUE(doc.put(kRoot, "str", Scalar::str("text")));
    ASSERT_TRUE(doc.put_object(kRoot, "map", ObjType::Map));
    // "plain" holds a string scalar, which get_text must not treat as a text object.
    ASSERT_TRUE(doc.put(kRoot, "plain", Scalar::str("not a text object")));
    EXPECT_EQ(get_string(doc, kRoot, "int"), "");
    EXPECT_EQ(get_string(doc, kRoot, "map"), "");
    EXPECT_EQ(get_string(doc, kRoot, "missing"), "");
    EXPECT_FALSE(get_bool(doc, kRoot, "str"));
    EXPECT_FALSE(get_bool(doc, kRoot, "int"));
    EXPECT_EQ(get_i64(doc, kRoot, "map"), 0);
    EXPECT_EQ(get_text(doc, kRoot, "plain"), "");
    EXPECT_EQ(get_text(doc, kRoot, "missing"), "");
    // The object readers return optionals, and a map key yields an id only from the reader of the
    // matching kind.
    EXPECT_FALSE(get_list(doc, kRoot, "map"));
    EXPECT_TRUE(get_map(doc, kRoot, "map"));
    EXPECT_FALSE(get_map(doc, kRoot, "str"));
}

TEST(DocumentAccess, EnsureKeepsAnObjectOfTheRightKindAndReplacesAnythingElse) {
    Document doc;
    const ObjId map = *doc.put_object(kRoot, "m", ObjType::Map);
    ASSERT_TRUE(doc.put(map, "kept", Scalar::int64(1)));
    // ensure_map returns the id already stored, and the map's contents survive.
    EXPECT_EQ(ensure_map(doc, kRoot, "m"), map);
    EXPECT_EQ(get_i64(doc, map, "kept"), 1);

    // A map where a list is expected reads as absent and is replaced by an empty list.
    EXPECT_FALSE(get_list(doc, kRoot, "m"));
    const ObjId list = ensure_list(doc, kRoot, "m");
    EXPECT_EQ(doc.object_type(list), ObjType::List);
    EXPECT_EQ(doc.length(list), 0u);
    EXPECT_EQ(get_list(doc, kRoot, "m"), list);

    ASSERT_TRUE(doc.put(kRoot, "t", Scalar::str("plain")));
    // The string scalar under "t" is replaced by a text object, and a second ensure_text returns
    // the same id instead of creating another.
    const ObjId text = ensure_text(doc, kRoot, "t");
    EXPECT_EQ(doc.object_type(text), ObjType::Text);
    EXPECT_EQ(ensure_text(doc, kRoot, "t"), text);
}

TEST(DocumentAccess, ConditionalPutsWriteOnlyADifferentReading) {
    Document doc;
    // Each conditional put compares with what the reader returns, so writing a default to an
    // absent key writes nothing; pending_ops of 0 confirms no op was queued.
    EXPECT_FALSE(put_bool_if_changed(doc, kRoot, "flag", false));  // absent reads false
    EXPECT_FALSE(put_i64_if_changed(doc, kRoot, "n", 0));
    EXPECT_FALSE(put_string_if_changed(doc, kRoot, "s", ""));
    EXPECT_EQ(doc.pending_ops(), 0u);
    EXPECT_TRUE(put_i64_if_changed(doc, kRoot, "n", 5));
    EXPECT_FALSE(put_i64_if_changed(doc, kRoot, "n", 5));
    ASSERT_TRUE(doc.put(kRoot, "u", Scalar::uint64(5)));
    EXPECT_FALSE(put_i64_if_changed(doc, kRoot, "u", 5));  // the same integer, stored unsigned
}

}
}
