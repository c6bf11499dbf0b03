// The window's session-bus object: requests from another process's client reach the live
// document, the navigation and the resources through ChatApp's update.

#include "app_fixture.h"

#include <future>

#include "private_bus.h"
#include "actions/bus/bus_client.h"

namespace chat::testing {
namespace {

class BusTest : public AppFixture {
protected:
    void SetUp() override {
        // Without a private bus daemon the test is skipped rather than failed.
        if (m_bus.address().empty()) GTEST_SKIP() << "no private session bus: " << m_bus.error();
        // The address is set before the app is built and served, so that both connect to the
        // private bus rather than a desktop session.
        setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().c_str(), 1);
        AppFixture::SetUp();
        ASSERT_TRUE(m_app->serve_bus(m_dir.path()));
    }
    // Keeps the private address from leaking into later tests in the same process.
    void TearDown() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    // Sends one request from another thread while this thread keeps running frames.
    orvo_ui::Result<std::string> call(const AutomationRequest& request) {
        // The request runs on its own thread because the app answers only while frames run. This
        // thread calls frame() every 5 ms until the answer is ready, and would wait forever if it
        // blocked instead.
        auto answer = std::async(std::launch::async, [&]() -> orvo_ui::Result<std::string> {
            auto client = BusClient::find(m_dir.path());
            // find can fail outright or succeed without finding a window; both end as a failed
            // result.
            if (!client) return orvo_ui::Result<std::string>::failure(client.error());
            if (!client.value()) return orvo_ui::Result<std::string>::failure("no instance found");
            return client.value()->call(request);
        });
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) frame();
        return answer.get();
    }

    PrivateBus m_bus;
};

TEST_F(BusTest, ApplyDumpAndOpenReachTheWindow) {
    auto applied = call(AutomationRequest::apply(
        R"({"SendMessage":{"channel":"c_general","id":"m_0123456789abcdef0123456789abcdef","author":"u_me","ts":1782477600,"text":"from the bus","parent":null,"attachment":null,"mentions":[],"reference":null}})"));
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(messages("c_general").back().text, "from the bus");

    auto dump = call(AutomationRequest::dump());
    ASSERT_TRUE(dump) << dump.error();
    EXPECT_NE(dump.value().find("from the bus"), std::string::npos);

    // c_kernel, ws_orvo and ws_acme are not made here; they come from the document the app opens
    // on a fresh data directory. Opening the channel also selects its workspace.
    auto opened = call(AutomationRequest::invoke("chat.channel:c_kernel", "open"));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(nav().selected_workspace, "ws_orvo");
    EXPECT_EQ(nav().selected_channel, "c_kernel");

    auto resources = call(AutomationRequest::resources());
    ASSERT_TRUE(resources) << resources.error();
    // The open workspace leads the tree.
    EXPECT_LT(resources.value().find("chat.workspace:ws_orvo"), resources.value().find("chat.workspace:ws_acme"));

    auto found = call(AutomationRequest::search("kernel"));
    ASSERT_TRUE(found) << found.error();
    EXPECT_NE(found.value().find("chat.channel:c_kernel"), std::string::npos);
}

}  // namespace
}  // namespace chat::testing
