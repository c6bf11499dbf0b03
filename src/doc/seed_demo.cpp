/*
 * Fills a never-seeded document with the demonstration data set as one committed change: people,
 * three workspaces with their categories and channels, a running call in the huddle voice channel,
 * a busy design-crit channel with attachments, an edit history and a thread, and a welcome
 * message. seed_demo returns false without writing when the document is already seeded. Otherwise
 * it runs commit_pending before any seed write, then begin_seed marks the document and creates the
 * root maps. The helpers below then write into the open transaction, and commit_change closes it
 * once at the end. Every timestamp is built by at() from one fixed base, so the seeded order is
 * the same on every run.
 */
#include "doc/apply_chat_action.h"
#include "doc/channel_order.h"
#include "doc/document_access.h"
#include "doc/document_commit.h"
#include "doc/message_store.h"
#include "doc/read_model.h"
#include "doc/seeds.h"

namespace chat {

namespace {

constexpr std::int64_t kDemoDay0900 = 1782464400;  // 09:00 UTC of the demonstration day

// Offset from the 09:00 base in whole seconds; for example at(11, 4) is the base plus 2 * 3600 + 4
// * 60 = 7440 seconds, and at(9, 0) is the base itself. Hours before 9 would give negative
// offsets.
constexpr std::int64_t at(int hour, int minute) { return kDemoDay0900 + (hour - 9) * 3600 + minute * 60; }

// N counts the terminating NUL, so this yields the byte length of a string literal; a multi-byte
// character such as the welcome text's leading emoji counts once per byte, not once per character.
template <size_t N>
constexpr size_t bytes(const char (&)[N]) { return N - 1; }

// The long texts are sized for the views' layouts; their lengths are checked here.
constexpr char kOpenText[] =
    "New call overlay mock is up: tiles now pull into a 2x2 grid instead of the old filmstrip. It reads far calmer to me.";
constexpr char kConceptText[] =
    "Here's the frame: the host tile keeps the live camera, and everyone else collapses to chips when they're audio only";
constexpr char kMe1Text[] =
    "Love it. Could the follow-the-host affordance live on the host tile itself, instead of down in the controls bar?";
constexpr char kTomasText[] =
    "+1 to that. And can we read every colour from the OS theme so the overlay never clashes with the desktop?";
constexpr char kGretaText[] =
    "Screen-share stage is wired up: the presenter now gets a big featured tile and everyone else drops to the filmstrip "
    "beneath it. Try it in the huddle.";
constexpr char kWelcomeText[] =
    "\xF0\x9F\x91\x8B Welcome to Acme Design on Orvo! Channels belong to the workspace you are in right now; switch "
    "workspaces from the rail on the left.";
constexpr char kFsSyncTopic[] = "projection + hydration, p2p";
constexpr char kNotesName[] = "media-on-quic.md";
// The expected numbers are byte counts, so changing a word or a punctuation character in any of
// these texts makes this fail to compile until the matching number is updated.
static_assert(bytes(kOpenText) == 116 && bytes(kConceptText) == 115 && bytes(kMe1Text) == 112 &&
              bytes(kTomasText) == 105 && bytes(kGretaText) == 149 && bytes(kWelcomeText) == 136 &&
              bytes(kFsSyncTopic) == 27 && bytes(kNotesName) == 16);

constexpr char kParty[] = "\xF0\x9F\x8E\x89";      // 🎉
constexpr char kHeart[] = "\xE2\x9D\xA4\xEF\xB8\x8F";  // ❤️
constexpr char kFire[] = "\xF0\x9F\x94\xA5";       // 🔥
constexpr char kThumbsUp[] = "\xF0\x9F\x91\x8D";   // 👍
constexpr char kRocket[] = "\xF0\x9F\x9A\x80";     // 🚀
constexpr char kEyes[] = "\xF0\x9F\x91\x80";       // 👀
constexpr char kWave[] = "\xF0\x9F\x91\x8B";       // 👋

// Sets only author, timestamp, text and reactions; every other field keeps its default, and
// callers set attachment, edited, history or parent on the returned record before inserting it.
// Each reaction is given as {emoji, {person ids in reaction order}}.
MessageRecord message(std::string author, std::int64_t ts, std::string text, std::vector<Reaction> reactions = {}) {
    MessageRecord record;
    record.author = std::move(author);
    record.ts = ts;
    record.text = std::move(text);
    record.reactions = std::move(reactions);
    return record;
}

// Six people. The local one takes the kDemoPersonId constants and colour index 0, and the status
// words cover all four that status_from_word distinguishes.
void seed_people(Document& doc) {
    seed_detail::write_person(doc, kDemoPersonId, kDemoPersonName, kDemoPersonInitials, 0, "online");
    seed_detail::write_person(doc, "u_nadia", "Nadia Brook", "NB", 1, "online");
    seed_detail::write_person(doc, "u_tomas", "Tomas Reed", "TR", 2, "idle");
    seed_detail::write_person(doc, "u_greta", "Greta Moss", "GM", 3, "online");
    seed_detail::write_person(doc, "u_owen", "Owen Clark", "OC", 5, "dnd");
    seed_detail::write_person(doc, "u_edith", "Edith Lowe", "EL", 6, "offline");
}

// Workspace orders run 0 to 2 across the rail, while category orders and channel orders restart at
// 0 inside each workspace and each category; for example c_standup is 0 and c_huddle is 1 within
// cat_acme_voice.
void seed_places(Document& doc) {
    seed_detail::write_workspace(doc, "ws_acme", "Acme Design", "AD", 0, 0);
    seed_detail::write_workspace(doc, "ws_orvo", "Orvo Core", "OV", 1, 1);
    seed_detail::write_workspace(doc, "ws_jam", "Weekend Jam", "WJ", 3, 2);

    write_category(doc, {"cat_acme_main", "ws_acme", "Channels", 0});
    write_category(doc, {"cat_acme_voice", "ws_acme", "Voice", 1});
    write_category(doc, {"cat_orvo_eng", "ws_orvo", "Engineering", 0});
    write_category(doc, {"cat_orvo_voice", "ws_orvo", "Voice", 1});
    write_category(doc, {"cat_jam_main", "ws_jam", "Hangout", 0});

    constexpr ChannelKind kText = ChannelKind::Text;
    constexpr ChannelKind kVoice = ChannelKind::Voice;
    const ChannelFields channels[] = {
        {"c_general", "ws_acme", "cat_acme_main", "general", "Company-wide announcements", kText, 0},
        {"c_crit", "ws_acme", "cat_acme_main", "design-crit", "Share work, get sharp feedback", kText, 1},
        {"c_frontend", "ws_acme", "cat_acme_main", "frontend", "ui toolkit + app shells", kText, 2},
        {"c_random", "ws_acme", "cat_acme_main", "random", "Off-topic & watercooler", kText, 3},
        {"c_standup", "ws_acme", "cat_acme_voice", "Daily Standup", "", kVoice, 0},
        {"c_huddle", "ws_acme", "cat_acme_voice", "Design Huddle", "", kVoice, 1},
        {"c_kernel", "ws_orvo", "cat_orvo_eng", "kernel", "bootc + immutable base", kText, 0},
        {"c_compositor", "ws_orvo", "cat_orvo_eng", "compositor", "2D clusters & sandboxing", kText, 1},
        {"c_fssync", "ws_orvo", "cat_orvo_eng", "fs-sync", kFsSyncTopic, kText, 2},
        {"c_releases", "ws_orvo", "cat_orvo_eng", "releases", "ship logs", kText, 3},
        {"c_warroom", "ws_orvo", "cat_orvo_voice", "War Room", "", kVoice, 0},
        {"c_ideas", "ws_jam", "cat_jam_main", "ideas", "weekend hacks", kText, 0},
        {"c_music", "ws_jam", "cat_jam_main", "music", "now playing", kText, 1},
    };
    // Written in array order; each entry carries its own order field.
    for (const ChannelFields& channel : channels) write_channel(doc, channel);
}

// Three participants in c_huddle, each with a different one of the four flags set.
void seed_call(Document& doc) {
    using SetCallState = ChatAction::SetCallState;
    const SetCallState states[] = {
        {"c_huddle", "u_nadia", true, false, false, false},
        {"c_huddle", "u_tomas", false, true, false, false},
        {"c_huddle", "u_greta", false, false, false, true},
    };
    // For each participant the JoinCall action is written before its SetCallState, so every state
    // write follows that person's join in the same channel.
    for (const SetCallState& state : states) {
        write_chat_action(doc, ChatAction{ChatAction::JoinCall{state.channel, state.user}});
        write_chat_action(doc, ChatAction{state});
    }
}

// Top-level messages get fixed ids through insert_message, at times from 11:04 to 12:02. The
// replies at the end are threaded under m_concept.
void seed_design_crit(Document& doc) {
    insert_message(doc, "c_crit", "m_open",
                   message("u_nadia", at(11, 4), kOpenText, {{kParty, {"u_me", "u_tomas"}}}));

    MessageRecord frame = message("u_nadia", at(11, 5), kConceptText,
                                    {{kHeart, {"u_me", "u_greta", "u_tomas"}}, {kFire, {"u_owen"}}});
    frame.attachment = Attachment{Attachment::Image{"call-overlay-v3.png", "orvo-demo://call-grid", 640, 360}};
    insert_message(doc, "c_crit", "m_concept", frame);

    insert_message(doc, "c_crit", "m_me1", message("u_me", at(11, 9), kMe1Text));
    insert_message(doc, "c_crit", "m_tomas", message("u_tomas", at(11, 16), kTomasText, {{kThumbsUp, {"u_me", "u_nadia"}}}));

    MessageRecord notes = message("u_owen", at(11, 30), "Dropping the transport notes here so they don't get lost.");
    notes.attachment = Attachment{Attachment::File{kNotesName, "demo:media-on-quic", 18944}};
    insert_message(doc, "c_crit", "m_owen", notes);

    MessageRecord clip = message("u_greta", at(11, 36),
                                 "Screen recording of the tile-promotion motion \xE2\x80\x94 this is the feel I'm after:",
                                 {{kFire, {"u_me", "u_nadia"}}});
    clip.attachment = Attachment{Attachment::Video{"tile-promotion.webm", "demo:tile-promotion", 1280, 720, 6815744}};
    insert_message(doc, "c_crit", "m_clip", clip);

    MessageRecord greta = message("u_greta", at(11, 59), kGretaText,
                                  {{kRocket, {"u_me", "u_nadia", "u_tomas", "u_owen"}}, {kEyes, {"u_edith"}}});
    // Marked edited, with one history entry at 11:57 holding the earlier text, two minutes before
    // the message's own 11:59 timestamp; with more edits the list would stay oldest first.
    greta.edited = true;
    greta.history = {{at(11, 57),
                      "Wired up screen-share \xE2\x80\x94 the presenter gets a featured tile, everyone else goes to a "
                      "filmstrip."}};
    insert_message(doc, "c_crit", "m_greta", greta);

    insert_message(doc, "c_crit", "m_me2",
                   message("u_me", at(12, 2), "That's the one. Starting a huddle to walk through the grid \xE2\x80\x94 jump in."));

    // Captures doc by reference and sets parent to m_concept on every reply. insert_new_message
    // takes no id, unlike the insert_message calls above.
    auto reply = [&](std::string author, std::int64_t ts, std::string text, std::vector<Reaction> reactions = {}) {
        MessageRecord record = message(std::move(author), ts, std::move(text), std::move(reactions));
        record.parent = "m_concept";
        insert_new_message(doc, "c_crit", record);
    };
    // The replies at 11:07, 11:08 and 11:10 fall after their root m_concept at 11:05.
    reply("u_tomas", at(11, 7), "Should the chips show a mic-level ring when someone's talking?");
    reply("u_nadia", at(11, 8), "Yeah \xE2\x80\x94 a thin accent ring that pulses. I'll spec the motion token.",
          {{kThumbsUp, {"u_me"}}});
    reply("u_me", at(11, 10), "Perfect, that keeps the audio-only state legible.");
}

}

// The order matters: the seeded check comes first, then commit_pending, then begin_seed before any
// content, and a single commit_change comes last.
bool seed_demo(Document& doc) {
    // A document that is already seeded is left untouched, so this can run on every update.
    if (is_seeded(doc)) return false;
    commit_pending(doc);
    seed_detail::begin_seed(doc);
    seed_people(doc);
    seed_places(doc);
    seed_call(doc);
    seed_design_crit(doc);
    // The welcome message sits at at(9, 0), the earliest timestamp in the set, and goes into
    // c_general without a fixed id.
    insert_new_message(doc, "c_general", message("u_edith", at(9, 0), kWelcomeText, {{kWave, {"u_me", "u_nadia", "u_tomas"}}}));
    commit_change(doc);
    return true;
}

}
