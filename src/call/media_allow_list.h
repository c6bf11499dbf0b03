#pragma once
// Who may send us media: the endpoint ids from the tickets of the participants of our call,
// each with the participant's user id. Read by the network threads, replaced by the UI thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace chat {

struct AllowedPeer {
    std::string endpoint_id;
    // The only sender name frames from this endpoint may carry; nothing accepts any name
    // (for hand-run tools only).
    std::optional<std::string> user_id;
};

class MediaAllowList {
public:
    void set(std::vector<AllowedPeer> peers);
    void allow_any(bool any);
    bool allows_endpoint(const std::string& endpoint_id) const;
    bool allows_frame(const std::string& endpoint_id, const std::string& sender) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::optional<std::string>> m_peers;
    bool m_any = false;
};

}  // namespace chat
