#pragma once

#include <memory>

#include "orvo_ui/action_registry.h"
#include "orvo_ui/launch_config.h"
#include "orvo_ui/result.h"

namespace orvo_ui {

// The running toolkit application: owns the window, the frame loop, the application object and
// the action registry. Made by `launch::run` for the window command.
class App {
public:
    explicit App(const LaunchConfig& config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    ActionRegistry& action_registry_mut() { return m_registry; }
    const ActionRegistry& action_registry() const { return m_registry; }
    const LaunchConfig& config() const { return m_config; }
    persist::Store* store() const { return m_store.get(); }

    // Opens the store, creates the application and the window, and runs until the window
    // closes. Fails with a message when any of those cannot be done.
    Status run();
    // Asks the loop to end after the current frame (any thread).
    static void request_quit();

private:
    const LaunchConfig& m_config;
    ActionRegistry m_registry;
    std::shared_ptr<persist::Store> m_store;
};

}  // namespace orvo_ui
