/*
 * Tests time-driven UI state, where every method takes the current time in seconds as an argument
 * so that no real clock is involved. `Transition` moves a value between 0 and 1 over a duration,
 * and `FloatingPlacement` tracks a card through drag, detach and animated hand-back. `TooltipHost`
 * shows a label after a hover delay, and `PermissionContext` limits actions, in one form according
 * to an environment variable.
 */
#include <gtest/gtest.h>

#include "orvo_ui/floating_placement.h"
#include "orvo_ui/permission_context.h"
#include "orvo_ui/tooltip_host.h"
#include "orvo_ui/transition.h"

using namespace orvo_ui;

TEST(Transition, MovesBetweenStatesOverItsDuration) {
    // With a 0.2 s duration opened at 10, 10.1 is half way (0.5) and 10.3 is past the end (1). At
    // the midpoint the eased curve also gives 0.5.
    Transition t = Transition::closed(0.2);
    EXPECT_DOUBLE_EQ(t.value(0), 0);
    EXPECT_FALSE(t.is_animating(0));
    t.set_open(true, 10);
    EXPECT_TRUE(t.is_open());
    EXPECT_DOUBLE_EQ(t.value(10), 0);
    EXPECT_NEAR(t.value(10.1), 0.5, 1e-9);
    EXPECT_NEAR(t.eased(10.1), 0.5, 1e-9);
    EXPECT_TRUE(t.is_animating(10.1));
    EXPECT_DOUBLE_EQ(t.value(10.3), 1);
    EXPECT_FALSE(t.is_animating(10.3));

    // Reversing half way takes half the time back.
    t.set_open(false, 11);
    // Closing at 11 reaches 0.5 by 11.1. Reopening from there needs only the remaining 0.1 s, so
    // the value is 1 at 11.2.
    t.set_open(true, 11.1);
    EXPECT_NEAR(t.value(11.1), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(t.value(11.2), 1);

    // A pinned value ignores time and does not animate; pinning 7 is clamped to 1.
    t.pin(0.75);
    EXPECT_DOUBLE_EQ(t.value(99), 0.75);
    EXPECT_FALSE(t.is_animating(99));
    t.pin(7);
    EXPECT_DOUBLE_EQ(t.value(0), 1);
    EXPECT_DOUBLE_EQ(Transition::open().value(0), 1);
}

TEST(FloatingPlacement, DragInsideKeepsTheCardWhereDropped) {
    FloatingPlacement p;
    p.set_attached_chrome({500, 300, 200, 150}, {12, 40, 12, 0});
    Rect window{0, 0, 1280, 800};
    ASSERT_TRUE(p.begin_drag(window, {600, 310}));
    EXPECT_EQ(p.state(0), PlacementState::Dragging);
    // The grab point moves by (−100, −100), so the card's top-left goes from (500, 300) to (400,
    // 200). While dragging, it is drawn through a non-identity transform; after the drop that
    // transform is identity again.
    auto update = p.update_drag({500, 210});
    EXPECT_TRUE(update.moved);
    EXPECT_FALSE(update.left_window);
    EXPECT_EQ(p.rect(0), (Rect{400, 200, 200, 150}));
    EXPECT_FALSE(p.presentation_transform(0).is_identity());
    EXPECT_FALSE(p.end_drag());
    EXPECT_EQ(p.state(0), PlacementState::Attached);
    EXPECT_EQ(p.rect(0), (Rect{400, 200, 200, 150}));
    EXPECT_TRUE(p.presentation_transform(0).is_identity());

    // Dropped partly outside, it is pulled back inside.
    p.begin_drag(window, {450, 210});
    p.update_drag({1270, 210});
    EXPECT_FALSE(p.end_drag());
    EXPECT_DOUBLE_EQ(p.rect(0).right(), 1280);
}

TEST(FloatingPlacement, LeavingTheWindowDetachesAndReturningHandsOff) {
    FloatingPlacement p;
    p.set_attached_chrome({500, 300, 200, 150}, {12, 40, 12, 0});
    Rect window{0, 0, 1280, 800};
    p.begin_drag(window, {600, 310});
    // x = 1300 is past the 1280-wide window, so the drag reports leaving it and `end_drag` returns
    // true.
    EXPECT_TRUE(p.update_drag({1300, 310}).left_window);
    EXPECT_TRUE(p.end_drag());

    p.detach_to_desktop({1400, 300, 200, 150});
    EXPECT_EQ(p.state(0), PlacementState::Detached);
    EXPECT_FALSE(p.is_adopted());
    // Once adoption is confirmed, `begin_drag` is refused and the card moves only by
    // `move_detached_by`: 1400 − 10 = 1390 and 300 + 5 = 305.
    p.confirm_app_adoption();
    EXPECT_TRUE(p.is_adopted());
    EXPECT_FALSE(p.begin_drag(window, {0, 0}));
    p.move_detached_by({-10, 5});
    EXPECT_EQ(p.protocol_rect(0), (Rect{1390, 305, 200, 150}));

    // Handing back at t = 100 animates from the desktop rect (x 1390) to the chrome rect (x 500);
    // half way through, x lies between the two. By t = 101 the card is Attached at the chrome
    // rect.
    p.reattach_to_app(100);
    EXPECT_TRUE(p.is_handoff_animating(100.1));
    EXPECT_EQ(p.state(100.1), PlacementState::HandoffAnimating);
    Rect mid = p.rect(100 + FloatingPlacement::kHandoffSeconds / 2);
    EXPECT_LT(mid.x, 1390);
    EXPECT_GT(mid.x, 500);
    EXPECT_FALSE(p.is_handoff_animating(100 + FloatingPlacement::kHandoffSeconds));
    EXPECT_EQ(p.state(101), PlacementState::Attached);
    EXPECT_EQ(p.rect(101), (Rect{500, 300, 200, 150}));
}

TEST(FloatingPlacement, PinnedHandoffIsStill) {
    FloatingPlacement p;
    p.set_attached_chrome({500, 300, 200, 150}, {});
    p.detach_to_desktop({760, 300, 200, 150});
    // With the handoff pinned, `rect` gives the same result at any time and nothing counts as
    // animating. The state still reads HandoffAnimating until `reset` returns it to Attached.
    p.pin_handoff_for_visual_review(100);
    p.reattach_to_app(0);
    Rect a = p.rect(0), b = p.rect(50);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(p.is_handoff_animating(0));
    EXPECT_EQ(p.state(0), PlacementState::HandoffAnimating);
    p.reset();
    EXPECT_EQ(p.state(0), PlacementState::Attached);
}

TEST(TooltipHost, ShowsAfterTheDelayAndHidesWhenLeft) {
    // The delay is 0.5 s: a hover at 10 shows nothing at 10.4 and shows at 10.5. Tick returns true
    // on the tick that reveals the tooltip.
    TooltipHost host(0.5);
    AccessNode send("chat.send", "Send message", AccessRole::Button);
    host.on_pointer(10, send);
    EXPECT_TRUE(host.is_pending());
    EXPECT_FALSE(host.tick(10.4));
    EXPECT_TRUE(host.tick(10.5));
    ASSERT_TRUE(host.visible().has_value());
    EXPECT_EQ(host.visible()->label, "Send message");
    host.on_pointer(11, send);  // same node: stays
    EXPECT_TRUE(host.visible().has_value());
    // Moving to another node hides the tooltip at once and restarts the delay: 11.1 + 0.5 gives
    // 11.6.
    host.on_pointer(11.1, AccessNode("chat.attach", "Attach a workspace file", AccessRole::Button));
    EXPECT_FALSE(host.visible().has_value());
    EXPECT_FALSE(host.tick(11.2));
    EXPECT_TRUE(host.tick(11.6));
    // Leaving every node hides the tooltip, and no later tick shows it again.
    host.on_pointer(12, std::nullopt);
    EXPECT_FALSE(host.visible().has_value());
    EXPECT_FALSE(host.tick(20));
}

TEST(PermissionContext, ViewOnlySettingAndForms) {
    // `full` passes a check with no argument. `view_only` denies Change but still allows View.
    EXPECT_TRUE(PermissionContext::full().check());
    EXPECT_FALSE(PermissionContext::view_only().check(Permission::Change));
    EXPECT_TRUE(PermissionContext::view_only().check(Permission::View));
    // `permissive` reads ORVO_UI_VIEW_ONLY: unset or "0" allows Change and Attach, "1" denies
    // Change. The variable is process-wide, so it is unset again at the end for other tests.
    unsetenv("ORVO_UI_VIEW_ONLY");
    EXPECT_TRUE(PermissionContext::permissive().check(Permission::Attach));
    setenv("ORVO_UI_VIEW_ONLY", "1", 1);
    EXPECT_FALSE(PermissionContext::permissive().check(Permission::Change));
    setenv("ORVO_UI_VIEW_ONLY", "0", 1);
    EXPECT_TRUE(PermissionContext::permissive().check(Permission::Change));
    unsetenv("ORVO_UI_VIEW_ONLY");
}
