#pragma once

#include <set>
#include <string>

namespace orvo_ui {

// Who else is looking at the same things right now. Shots use an empty one.
class PresenceContext {
public:
    static PresenceContext empty() { return {}; }

    void set_present(const std::string& person_id, bool present) {
        if (present)
            m_present.insert(person_id);
        else
            m_present.erase(person_id);
    }
    bool is_present(const std::string& person_id) const { return m_present.count(person_id) > 0; }
    size_t count() const { return m_present.size(); }

private:
    std::set<std::string> m_present;
};

}  // namespace orvo_ui
