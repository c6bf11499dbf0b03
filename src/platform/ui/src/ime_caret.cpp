/*
 * Keeps the last reported caret rectangle per thread; take returns it once and clears it.
 */
#include "ime_caret.h"

namespace orvo_ui::ime_caret {

namespace {
thread_local std::optional<Rect> g_caret;
}

void report(const Rect& caret) { g_caret = caret; }

std::optional<Rect> take() {
    auto caret = g_caret;
    g_caret.reset();
    return caret;
}

}  // namespace orvo_ui::ime_caret
