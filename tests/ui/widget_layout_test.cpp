/*
 * Tests compute_widget_layout and BoundNodeMap: how rows and columns split space among fixed, fill
 * and placed children, how fixed sizes are clipped to what the parent has left, and the errors for
 * invalid sizes, a stale node map and negative widget sizes. Also covers the map's rejection of
 * duplicate ids and of trees deeper than kMaxWidgetDepth. Every layout needs a BoundNodeMap
 * rebuilt from exactly the tree being laid out.
 */
#include <gtest/gtest.h>

#include "orvo_ui/bound_node_map.h"
#include "orvo_ui/widget_layout.h"

using namespace orvo_ui;

namespace {

// Rebuilds a fresh map from the same tree, failing the test if the rebuild fails, then lays the
// tree out.
Result<WidgetLayout, WidgetLayoutError> lay_out(const WidgetNode& root, double w, double h) {
    BoundNodeMap map;
    EXPECT_TRUE(map.rebuild(root).is_ok());
    return compute_widget_layout(root, map, w, h);
}

}  // namespace

TEST(WidgetLayout, RowsAndColumnsShareSpace) {
    // Root content is 980 x 580 at (10, 10); the second argument acts as the gap between children,
    // as traced below.
    WidgetNode root = WidgetNode::row("root").padded(Insets::all(10), 10);
    root.add(WidgetNode::column("sidebar").sized(Length::fixed(200), Length::fill()));
    WidgetNode& main = root.add(WidgetNode::column("main"));
    main.add(WidgetNode::stack("messages"));
    main.add(WidgetNode::stack("composer").sized(Length::fill(), Length::fixed(80)));
    root.add(WidgetNode::stack("overlay").placed({100, 50, 300, 200}));

    auto layout = lay_out(root, 1000, 600);
    ASSERT_TRUE(layout.is_ok()) << layout.error().display();
    EXPECT_EQ(layout->rect("sidebar"), (Rect{10, 10, 200, 580}));
    // Main starts after sidebar plus gap, at 10 + 200 + 10 = 220, and takes the rest: 980 − 200 −
    // 10 = 770.
    EXPECT_EQ(layout->rect("main"), (Rect{220, 10, 770, 580}));
    EXPECT_EQ(layout->rect("messages"), (Rect{220, 10, 770, 500}));
    // Messages fill 580 − 80 = 500, and the composer starts directly below, with no gap inside
    // main.
    EXPECT_EQ(layout->rect("composer"), (Rect{220, 510, 770, 80}));
    // A placed child is offset from the root's padded origin, (100, 50) + (10, 10), keeps its size
    // and takes no row space.
    EXPECT_EQ(layout->rect("overlay"), (Rect{110, 60, 300, 200}));
    EXPECT_FALSE(layout->rect("missing").has_value());
}

TEST(WidgetLayout, FixedChildrenNeverPassTheParent) {
    WidgetNode root = WidgetNode::column("root");
    root.add(WidgetNode::stack("a").sized(Length::fill(), Length::fixed(300)));
    root.add(WidgetNode::stack("b").sized(Length::fill(), Length::fixed(300)));
    // a takes 300 of 400 px, so b starts at 300 and is clipped from 300 to the remaining 100.
    auto layout = lay_out(root, 100, 400);
    ASSERT_TRUE(layout.is_ok());
    EXPECT_EQ(layout->rect("b"), (Rect{0, 300, 100, 100}));
}

TEST(WidgetLayout, Errors) {
    WidgetNode root = WidgetNode::column("root");
    root.add(WidgetNode::stack("a"));
    BoundNodeMap map;
    ASSERT_TRUE(map.rebuild(root).is_ok());

    struct Case {
        const char* name;
        double w, h;
        WidgetLayoutError::Kind kind;
        const char* message;
    };
    // Sizes must be positive and finite; the message prints both values, with infinity shown as
    // "inf".
    const std::vector<Case> cases = {
        {"zero width", 0, 10, WidgetLayoutError::Kind::InvalidSize, "invalid layout size 0 x 10"},
        {"negative", 10, -5, WidgetLayoutError::Kind::InvalidSize, "invalid layout size 10 x -5"},
        {"not finite", std::numeric_limits<double>::infinity(), 5, WidgetLayoutError::Kind::InvalidSize,
         "invalid layout size inf x 5"},
    };
    for (const auto& c : cases) {
        auto layout = compute_widget_layout(root, map, c.w, c.h);
        ASSERT_FALSE(layout.is_ok()) << c.name;
        EXPECT_EQ(layout.error().kind, c.kind) << c.name;
        EXPECT_EQ(layout.error().display(), c.message) << c.name;
    }

    // The copy gains a child the map was never rebuilt for, so layout reports StaleNodeMap.
    WidgetNode changed = root;
    changed.add(WidgetNode::stack("b"));
    auto stale = compute_widget_layout(changed, map, 100, 100);
    ASSERT_FALSE(stale.is_ok());
    EXPECT_EQ(stale.error().kind, WidgetLayoutError::Kind::StaleNodeMap);

    WidgetNode negative = WidgetNode::column("root");
    // The map accepts a negative fixed size; only layout rejects it, naming the widget id.
    negative.add(WidgetNode::stack("bad").sized(Length::fixed(-3), Length::fill()));
    BoundNodeMap negative_map;
    ASSERT_TRUE(negative_map.rebuild(negative).is_ok());
    auto bad = compute_widget_layout(negative, negative_map, 100, 100);
    ASSERT_FALSE(bad.is_ok());
    EXPECT_EQ(bad.error().display(), "widget \"bad\" has a negative or invalid size");
}

TEST(BoundNodeMap, RejectsDuplicateIdsAndDeepTrees) {
    WidgetNode root = WidgetNode::column("root");
    root.add(WidgetNode::stack("same"));
    // Duplicate ids fail the rebuild, and the error names the shared id.
    root.add(WidgetNode::stack("same"));
    BoundNodeMap map;
    auto status = map.rebuild(root);
    ASSERT_FALSE(status.is_ok());
    EXPECT_EQ(status.error(), "two widgets share the id \"same\"");

    WidgetNode deep = WidgetNode::stack("d0");
    WidgetNode* cursor = &deep;
    // The deepest unnamed child sits kMaxWidgetDepth + 1 levels below d0, one past the limit.
    for (int i = 1; i <= kMaxWidgetDepth + 1; ++i) cursor = &cursor->add(WidgetNode::stack());
    EXPECT_FALSE(map.rebuild(deep).is_ok());
}
