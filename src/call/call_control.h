#pragma once

// The local user's part in calls: joining and leaving a voice channel, the microphone, deafen
// and audio-only flags, the overlay's own flags, and the media service that carries the call.
// Every change the call's other participants must see is published as a chat action, in a fixed
// order (join, ticket, state), so every peer sees the same call.

#include <functional>
#include <memory>
#include <string>

#include <automerge/document.h>

#include "call/local_call.h"
#include "call/media_service.h"
#include "records/chat_action.h"

namespace chat {

class CallControl {
public:
    struct Hooks {
        // Publishes one action into the workspace document.
        std::function<void(const ChatAction&)> publish;
        // Whether the local user may take part in calls now.
        std::function<bool()> may_call;
        // Runs before joining: the place to start services a call needs (the peer endpoint).
        std::function<void()> before_join;
        // Asks for a frame after a change the window shows.
        std::function<void()> request_repaint;
    };

    // Starts outside any call, with the in-process loopback media service.
    explicit CallControl(Hooks hooks);
    ~CallControl();
    CallControl(const CallControl&) = delete;
    CallControl& operator=(const CallControl&) = delete;

    const CallState& state() const { return m_state; }
    const LocalCall& local() const { return m_state.local; }
    MediaService* media() const { return m_media.get(); }

    void set_user(std::string user_id) { m_user = std::move(user_id); }
    void set_media_service(std::unique_ptr<MediaService> media);

    // Joins `channel_id` (leaving another call first), unmuted only if not muted before, and
    // connects to the participants `doc` lists. Nothing when calls are not allowed.
    void join(const std::string& channel_id, const automerge::Document& doc);
    void leave();
    // Unmuting also undeafens; deafening also mutes.
    void toggle_mute();
    void toggle_deafen();
    void toggle_audio_only();
    void toggle_expanded();
    void toggle_participants();
    // Collapses the expanded overlay; false when it was not expanded.
    bool collapse();
    // Forgets the call without publishing anything (rendered scenes start from here).
    void reset();

    // The frame's call upkeep, in this order: a screen share that stopped by itself is published
    // (with the document's other content steps), then the media step keeps the service connected
    // to the call's participants in `doc` (outside a call, the notice goes).
    void publish_stopped_share();
    void media_step(const automerge::Document& doc);

private:
    void publish_state();
    void connect_participants(const automerge::Document& doc);
    bool allowed() const { return !m_hooks.may_call || m_hooks.may_call(); }
    void changed() {
        if (m_hooks.request_repaint) m_hooks.request_repaint();
    }

    Hooks m_hooks;
    std::string m_user;
    CallState m_state;
    std::unique_ptr<MediaService> m_media;
};

}  // namespace chat
