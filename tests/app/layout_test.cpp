// Layout flags from the window width and text scale, and the two flaps: their first paint,
// their overrides across the thresholds, and their animation.

#include "app_fixture.h"

namespace chat::testing {
namespace {

class LayoutTest : public AppFixture {};

TEST_F(LayoutTest, ThresholdsFollowTheLayoutWidth) {
    struct Case {
        double width;
        double text_scale;
        bool narrow;
        bool compact;
    };
    // At scale 1.0, narrow means below 760 and compact below 1040. At 1.5 both limits grow by the
    // scale (1140 and 1560). At 0.5 the results match scale 1.0 (700 is narrow, 800 is only
    // compact), so a scale below 1 does not lower the limits.
    const std::vector<Case> cases = {
        {759, 1.0, true, true},    {760, 1.0, false, true},   {1039, 1.0, false, true},
        {1040, 1.0, false, false}, {1280, 1.0, false, false}, {1200, 1.5, false, true},
        {1140, 1.5, false, true},  {1139, 1.5, true, true},   {1560, 1.5, false, false},
        {1559, 1.5, false, true},  {700, 0.5, true, true},    {800, 0.5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " at scale " << c.text_scale);
        layout(c.width, 800, c.text_scale);
        EXPECT_EQ(m_app->state().layout.narrow, c.narrow);
        EXPECT_EQ(m_app->state().layout.compact, c.compact);
    }
}

TEST_F(LayoutTest, NoViewportLeavesFlagsAndFlapsAsTheyWere) {
    layout(700);
    ASSERT_TRUE(m_app->state().layout.narrow);
    // A width of 0.5 is treated as no viewport, so both the narrow flag and the flap's last
    // condition stay as the 700 layout left them.
    layout(0.5);
    EXPECT_TRUE(m_app->state().layout.narrow);
    EXPECT_TRUE(m_app->state().overlays.left_flap.last_condition().value());
}

TEST_F(LayoutTest, FirstPaintSetsFlapsWithoutAnimating) {
    struct Case {
        double width;
        double left;
        double right;
    };
    for (const Case& c : std::vector<Case>{{1280, 1, 0}, {700, 0, 0}}) {
        // SetUp is run again so that each case starts on a new instance and its layout is the
        // first paint.
        SetUp();
        layout(c.width);
        EXPECT_EQ(m_app->state().overlays.left_flap.value(), c.left) << c.width;
        EXPECT_EQ(m_app->state().overlays.right_flap.value(), c.right) << c.width;
        // Not busy means no animation was started: the flaps were set straight to their values.
        EXPECT_FALSE(m_app->is_busy()) << c.width;
    }
}

TEST_F(LayoutTest, CrossingAThresholdDropsTheExplicitOverride) {
    layout(900);  // compact: the side panel is closed unless opened
    const FlapState& right = m_app->state().overlays.right_flap;
    m_app->click(hit::ToggleRightFlap{});
    EXPECT_EQ(right.override_state(), FlapOverride::Open);
    // Inside the same band an explicit override holds; only crossing a limit resets it to
    // Automatic.
    layout(950);  // still compact: the override holds
    EXPECT_EQ(right.override_state(), FlapOverride::Open);
    layout(1100);  // across the compact threshold
    EXPECT_EQ(right.override_state(), FlapOverride::Automatic);
    // Back on Automatic at 1100 the side panel follows the wide layout's default, which is closed.
    EXPECT_FALSE(right.is_open());

    layout(700);
    const FlapState& left = m_app->state().overlays.left_flap;
    m_app->click(hit::ToggleLeftFlap{});
    EXPECT_EQ(left.override_state(), FlapOverride::Open);
    layout(1280);
    EXPECT_EQ(left.override_state(), FlapOverride::Automatic);
    EXPECT_TRUE(left.is_open());  // the drawer is shown outside the narrow layout
}

TEST_F(LayoutTest, AToggledFlapAnimatesToItsTargetAndRests) {
    layout(1280);
    m_app->click(hit::ToggleLeftFlap{});
    const FlapState& left = m_app->state().overlays.left_flap;
    EXPECT_FALSE(left.is_open());
    double previous = left.value();
    int frames = 0;
    do {
        // Each step advances the clock by a 60 Hz frame. The loop is capped at 600 frames, so an
        // animation that never settles still ends the test.
        m_monotonic += 1.0 / 60;
        layout(1280);
        EXPECT_LE(left.value(), previous);
        previous = left.value();
        ++frames;
    } while (m_app->is_busy() && frames < 600);
    EXPECT_EQ(left.value(), 0.0);
    EXPECT_GT(frames, 5);  // it slid rather than jumped
    EXPECT_FALSE(left.animating());
}

TEST_F(LayoutTest, ALongPauseStepsAtMostATenthOfASecond) {
    layout(1280);
    m_app->click(hit::ToggleLeftFlap{});
    m_monotonic += 5;  // the window slept
    layout(1280);
    // The elapsed time is clamped to 0.1 s. The flap moves from 1 toward 0 with rate 14, which
    // leaves exp(-1.4), about 0.247.
    const double expected = 1.0 - (1.0 - std::exp(-14.0 * 0.1));
    EXPECT_NEAR(m_app->state().overlays.left_flap.value(), expected, 1e-9);
}

TEST_F(LayoutTest, DismissClosesAnOpenDrawerOnlyInTheNarrowLayout) {
    layout(700);
    m_app->click(hit::ToggleLeftFlap{});
    ASSERT_EQ(m_app->state().overlays.left_flap.override_state(), FlapOverride::Open);
    m_app->click(hit::Dismiss{});
    // In the narrow layout Dismiss closes the drawer through an explicit Closed override, not by
    // going back to Automatic.
    EXPECT_EQ(m_app->state().overlays.left_flap.override_state(), FlapOverride::Closed);

    layout(900);  // compact, not narrow: the side panel is what Dismiss closes
    m_app->click(hit::ToggleRightFlap{});
    m_app->click(hit::Dismiss{});
    EXPECT_EQ(m_app->state().overlays.right_flap.override_state(), FlapOverride::Closed);
}

TEST_F(LayoutTest, ChoosingAChannelInTheNarrowLayoutClosesTheDrawer) {
    layout(700);
    m_app->click(hit::ToggleLeftFlap{});
    m_app->click(hit::Channel{"c_general"});
    EXPECT_EQ(nav().selected_channel, "c_general");
    EXPECT_EQ(m_app->state().overlays.left_flap.override_state(), FlapOverride::Closed);
}

}  // namespace
}  // namespace chat::testing
