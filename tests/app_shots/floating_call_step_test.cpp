/*
 * Checks how scene names become floating-call step plans. collapse_from_scene_name reads the
 * number after the "floating-call-collapse-" prefix, and plan_floating_call_step turns a whole
 * scene name into flags for detaching, hovering off, dragging back and reattaching, plus a pin
 * handoff time and a collapse value. Each function is checked against a table of names and the
 * results they must give.
 */
#include <gtest/gtest.h>

#include "app/shots/floating_call_step.h"

namespace chat::shots {
namespace {

TEST(FloatingCallStep, CollapseValueFromTheSceneName) {
    // The expected values fit 1 − n/1000 floored at 0, e.g. 250 gives 0.75 and 7 gives 0.993. A
    // number is accepted only as plain digits with an optional leading '+', and only up to 65535.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"floating-call-collapse-250", 0.75},
        {"floating-call-collapse-+250", 0.75},
        {"floating-call-collapse-0", 1.0},
        {"floating-call-collapse-1000", 0.0},
        {"floating-call-collapse-5000", 0.0},
        {"floating-call-collapse-65535", 0.0},
        {"floating-call-collapse-0007", 0.993},
        {"floating-call-collapse-65536", std::nullopt},  // above the 16-bit range
        {"floating-call-collapse-", std::nullopt},
        {"floating-call-collapse-+", std::nullopt},
        {"floating-call-collapse--5", std::nullopt},
        {"floating-call-collapse-2.5", std::nullopt},
        {"floating-call-collapse-12a", std::nullopt},
        {"floating-call-collapse- 12", std::nullopt},
        {"floating-call", std::nullopt},
        {"call", std::nullopt},
    };
    for (const auto& [name, value] : cases) {
        std::optional<double> got = collapse_from_scene_name(name);
        // Presence must match before the value is compared, so a rejected name never reaches the
        // dereference on the next line.
        ASSERT_EQ(got.has_value(), value.has_value()) << name;
        // A tolerance is used because 0.993 and 0.75 come from floating-point arithmetic.
        if (value) EXPECT_NEAR(*got, *value, 1e-9) << name;
    }
}

TEST(FloatingCallStep, WhatEachSceneAsksOfTheSurface) {
    struct Case {
        const char* name;
        bool detach, hover, drag_back, reattach;
        std::optional<int> pin;
    };
    // In these cases only the "returning" and "returned" scenes give a 500 ms pin handoff, the
    // other floating-call scenes give 1000, and names outside the family give none at all.
    const Case cases[] = {
        {"floating-call-attached", false, false, false, false, 1000},
        {"floating-call", true, false, false, false, 1000},
        {"floating-call-hover", true, true, false, false, 1000},
        {"floating-call-returning", true, false, true, false, 500},
        {"floating-call-returned", true, false, true, true, 500},
        {"floating-call-collapse-250", true, false, false, false, 1000},
        {"call", false, false, false, false, std::nullopt},
        {"context", false, false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        FloatingCallStep step = plan_floating_call_step(c.name);
        EXPECT_EQ(step.detach, c.detach) << c.name;
        EXPECT_EQ(step.hover_leave, c.hover) << c.name;
        EXPECT_EQ(step.drag_back, c.drag_back) << c.name;
        EXPECT_EQ(step.reattach, c.reattach) << c.name;
        EXPECT_EQ(step.pin_handoff_ms, c.pin) << c.name;
    }
    // The collapse scene also detaches, so collapse is a separate field alongside the flags, not a
    // replacement for them.
    EXPECT_EQ(plan_floating_call_step("floating-call-collapse-250").collapse, 0.75);
    EXPECT_FALSE(plan_floating_call_step("floating-call-hover").collapse);
}

}  // namespace
}  // namespace chat::shots
