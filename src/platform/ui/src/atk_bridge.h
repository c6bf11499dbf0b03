#pragma once

// Exposes an application's accessibility tree on the desktop accessibility bus (AT-SPI) through
// ATK and the ATK bridge (toolkit internal). One accessible object stands for each node; the
// actions assistive tools send come back to the application as semantic actions.
#include <functional>
#include <memory>
#include <string>

#include "orvo_ui/geometry.h"

namespace orvo_ui {

class Application;

class AtkBridge {
public:
    struct Window {
        std::string title;                          // the accessible application's name
        std::function<Rect(Rect)> to_window;        // logical rectangle -> window pixels
        std::function<Point()> screen_origin;       // the window's top-left on the desktop
    };

    // Starts the bridge when the desktop offers an accessibility bus (a session bus or
    // AT_SPI_BUS_ADDRESS) and neither NO_AT_BRIDGE=1 nor ORVO_UI_ACCESSIBILITY=0 turns it off.
    // Returns null, with a note on standard error when the bus refused, otherwise.
    static std::unique_ptr<AtkBridge> start_if_available(Application& application, Window window);

    ~AtkBridge();
    AtkBridge(const AtkBridge&) = delete;
    AtkBridge& operator=(const AtkBridge&) = delete;

    // Called by the frame loop on every turn: dispatches the bus messages that arrived (without
    // ever waiting) and hands the bus back to the watcher. True when an action reached the
    // application, so the loop draws a frame.
    bool pump();
    // Called after each frame: brings the accessible objects up to date with the application's
    // tree and announces what changed.
    void refresh();

    class Impl;

private:
    explicit AtkBridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace orvo_ui
