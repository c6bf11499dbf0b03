// The composer through ChatApp: drafts written as the user types, sending with mentions, the
// message editor, rename in place, the emoji picker, and the view-only refusals.

#include "app_fixture.h"

#include "app/mention_matching.h"
#include "doc/document_writes.h"

namespace chat::testing {
namespace {

using orvo_ui::Key;

class ComposerTest : public AppFixture {
protected:
    void SetUp() override {
        // The thread is closed and a frame is run so that typing goes to the channel composer
        // instead of the Reply field.
        AppFixture::SetUp();
        // Compose in the channel, not in the demonstration's open thread.
        m_app->navigation().close_thread();
        frame();
    }
    // The messages are copied into a member so the returned reference stays valid after the call.
    // The channel must hold at least one message, and each call replaces the copy, which makes
    // references from earlier calls invalid.
    const Message& last(const std::string& channel) {
        m_messages = messages(channel);
        return m_messages.back();
    }
    std::vector<Message> m_messages;
};

TEST_F(ComposerTest, TypingWritesTheDraftAndEnterSendsIt) {
    // Each keystroke writes the draft, so text typed in two separate calls ends up as one draft.
    type("Hello @nadia brook, see ");
    type("this 🎉");
    EXPECT_EQ(draft_text(doc(), "c_crit"), "Hello @nadia brook, see this 🎉");
    const size_t before = messages("c_crit").size();
    // The list is scrolled away from the bottom first, so the reset after sending can be seen.
    m_app->navigation().scroll_by(200);

    press_key(Key::Enter);
    const Message& sent = last("c_crit");
    EXPECT_EQ(messages("c_crit").size(), before + 1);
    EXPECT_EQ(sent.text, "Hello @nadia brook, see this 🎉");
    EXPECT_EQ(sent.author_id, "u_me");
    EXPECT_EQ(sent.ts, m_now);
    EXPECT_FALSE(sent.parent);
    // An rfind from position 0 that returns 0 means the id starts with "m_".
    EXPECT_EQ(sent.id.rfind("m_", 0), 0u);
    EXPECT_EQ(sent.id.size(), 34u);
    ASSERT_EQ(sent.mentions.size(), 1u);
    // The mention starts at byte 6, where the @ is, and covers 12 bytes, the whole of "@nadia
    // brook" including the surname.
    EXPECT_EQ(sent.mentions[0], (Mention{"u_nadia", 6, 12, false}));
    EXPECT_EQ(draft_text(doc(), "c_crit"), "");
    EXPECT_EQ(m_app->state().input.composer.text(), "");
    // Sending from the channel composer jumps to the latest message.
    EXPECT_EQ(nav().scroll.offset, 0);
    EXPECT_TRUE(nav().scroll.stick_to_bottom);
}

TEST_F(ComposerTest, BlankDraftSendsNothingAndStays) {
    // The draft holds only spaces and line breaks. Neither Enter nor the Send button sends it, and
    // the text is kept exactly as typed, not trimmed.
    type("  \n \n  ");
    const size_t before = messages("c_crit").size();
    press_key(Key::Enter);
    m_app->click(hit::Send{});
    EXPECT_EQ(messages("c_crit").size(), before);
    EXPECT_EQ(m_app->state().input.composer.text(), "  \n \n  ");
    EXPECT_EQ(draft_text(doc(), "c_crit"), "  \n \n  ");
}

TEST_F(ComposerTest, ShiftEnterInsertsALineBreak) {
    type("one");
    press_key(Key::Enter, orvo_ui::kModShift);
    type("two");
    EXPECT_EQ(draft_text(doc(), "c_crit"), "one\ntwo");
}

TEST_F(ComposerTest, DraftsBelongToTheirConversation) {
    type("for crit");
    m_app->click(hit::Channel{"c_general"});
    frame();
    EXPECT_EQ(m_app->state().input.composer.text(), "");
    // The placeholder is built from the name of the conversation that is now selected.
    EXPECT_EQ(m_app->state().input.composer.placeholder(), "Message #general");
    type("for general");
    m_app->click(hit::Channel{"c_crit"});
    frame();
    // Coming back restores the composer from the draft stored for c_crit.
    EXPECT_EQ(m_app->state().input.composer.text(), "for crit");
    EXPECT_EQ(draft_text(doc(), "c_general"), "for general");
}

TEST_F(ComposerTest, ReplyGoesIntoTheThreadAndKeepsTheListWhereItWas) {
    m_app->click(hit::OpenThread{"m_concept"});
    // Opening a thread makes the Reply field the active input, so typed text goes into the
    // thread's draft key and not the channel's.
    ASSERT_EQ(m_app->active_input(), ActiveInput::Reply);
    m_app->navigation().scroll_by(180);
    type("on it");
    EXPECT_EQ(draft_text(doc(), thread_draft_key("c_crit", "m_concept")), "on it");
    press_key(Key::Enter);
    const Message& sent = last("c_crit");
    EXPECT_EQ(sent.text, "on it");
    EXPECT_EQ(sent.parent, "m_concept");
    // A reply keeps the scroll position (180) and does not stick to the bottom, unlike a send from
    // the channel composer.
    EXPECT_EQ(nav().scroll.offset, 180);
    EXPECT_FALSE(nav().scroll.stick_to_bottom);
    EXPECT_EQ(draft_text(doc(), "c_crit"), "");
}

TEST_F(ComposerTest, EditLastKeyEditsTheNewestOwnMessageAndEnterSaves) {
    // Up on an empty composer starts editing the newest message that the local user wrote in this
    // conversation.
    press_key(Key::Up);
    ASSERT_EQ(m_app->state().input.editing, "m_me2");
    EXPECT_EQ(m_app->active_input(), ActiveInput::Editor);
    const orvo_ui::TextInput& editor = m_app->state().input.editor;
    // The caret starts at the end of the text, so the typed words are appended to the existing
    // message.
    EXPECT_EQ(editor.cursor_pos(), editor.text().size());
    type(" Moving it to 3pm.");
    m_now += 60;
    press_key(Key::Enter);
    EXPECT_FALSE(m_app->state().input.editing);
    // If m_me2 is missing, no expectation runs inside this loop.
    for (const Message& m : messages("c_crit"))
        if (m.id == "m_me2") {
            EXPECT_EQ(m.text, "That's the one. Starting a huddle to walk through the grid — jump in. Moving it to 3pm.");
            EXPECT_TRUE(m.edited);
        }
}

TEST_F(ComposerTest, EditEndsWithoutChangeOnEmptyTextOrCancel) {
    const std::vector<Message> before = messages("c_crit");
    m_app->composer().start_edit("m_me2");
    // Text made only of spaces counts as empty: saving ends the edit without writing anything and
    // clears the editor.
    m_app->composer().field(ActiveInput::Editor).set_text("   ");
    m_app->click(hit::EditSave{});
    EXPECT_FALSE(m_app->state().input.editing);
    EXPECT_EQ(m_app->state().input.editor.text(), "");

    m_app->composer().start_edit("m_me2");
    type(" more");
    // Escape cancels the edit, and comparing whole message lists shows that the typed " more" was
    // never saved.
    press_key(Key::Escape);
    EXPECT_FALSE(m_app->state().input.editing);
    EXPECT_EQ(messages("c_crit"), before);
}

TEST_F(ComposerTest, OnlyOwnMessagesOfTheConversationCanBeEdited) {
    // Edits are refused for another person's message and for an id that does not exist; in both
    // cases no edit starts.
    m_app->composer().start_edit("m_open");  // Nadia's
    EXPECT_FALSE(m_app->state().input.editing);
    m_app->composer().start_edit("m_nowhere");
    EXPECT_FALSE(m_app->state().input.editing);
    type("x");
    // Up starts an edit only when the composer is empty.
    press_key(Key::Up);  // the composer is not empty: no edit
    EXPECT_FALSE(m_app->state().input.editing);
}

TEST_F(ComposerTest, AddChannelCreatesItAndRenamesInPlace) {
    m_app->click(hit::AddChannel{"ws_acme", "cat_acme_main"});
    ASSERT_TRUE(m_app->state().input.renaming);
    const std::string id = m_app->state().input.renaming->id;
    // The channel is created right away with a default name and then opened for rename in place.
    EXPECT_EQ(m_app->state().input.rename.text(), "new-channel");
    EXPECT_EQ(m_app->active_input(), ActiveInput::Rename);
    // The surrounding spaces are trimmed on save, which gives "launch-plans", and the channel
    // stays in the category it was added to.
    m_app->composer().field(ActiveInput::Rename).set_text("  launch-plans ");
    press_key(Key::Enter);
    EXPECT_FALSE(m_app->state().input.renaming);
    bool found = false;
    for (const Channel& c : list_channels(doc()))
        if (c.id == id) {
            found = true;
            EXPECT_EQ(c.name, "launch-plans");
            EXPECT_EQ(c.category_id, "cat_acme_main");
        }
    EXPECT_TRUE(found);

    m_app->click(hit::AddCategory{"ws_acme"});
    ASSERT_TRUE(m_app->state().input.renaming);
    EXPECT_EQ(m_app->state().input.renaming->kind, RenameTarget::Kind::Category);
    EXPECT_EQ(m_app->state().input.rename.text(), "New Category");
    press_key(Key::Escape);
    EXPECT_FALSE(m_app->state().input.renaming);
}

TEST_F(ComposerTest, ViewOnlyChangesNothing) {
    m_app->set_permissions(orvo_ui::PermissionContext::view_only());
    const auto heads = doc().heads();
    m_app->click(hit::AddChannel{"ws_acme", "cat_acme_main"});
    m_app->click(hit::AddCategory{"ws_acme"});
    m_app->click(hit::CategoryToggle{"cat_acme_main"});
    m_app->click(hit::Reaction{"m_open", "🎉"});
    m_app->click(hit::StartCall{});
    m_app->click(hit::VoiceChannel{"c_huddle"});
    m_app->composer().field(ActiveInput::Composer).set_text("hello");
    m_app->click(hit::Send{});
    // Each attempt either writes nothing or is refused, so the heads stay the same after all of
    // them.
    EXPECT_EQ(doc().heads(), heads);
    EXPECT_FALSE(m_app->state().input.renaming);
    EXPECT_FALSE(m_app->call().local().in_call);
}

TEST_F(ComposerTest, EmojiPickerInsertsAtTheCaretOrReacts) {
    type("nice ");
    m_app->click(hit::ComposerEmoji{});
    EXPECT_TRUE(m_app->state().input.emoji.open);
    // With the composer focused, the picked emoji is inserted at the caret, which is after "nice
    // ".
    m_app->click(hit::EmojiChoice{"🚀"});
    EXPECT_EQ(draft_text(doc(), "c_crit"), "nice 🚀");

    auto reactors = [&](const std::string& emoji) {
        for (const Message& m : messages("c_crit"))
            if (m.id == "m_tomas")
                for (const Reaction& r : m.reactions)
                    if (r.emoji == emoji) return r.users;
        return std::vector<std::string>{};
    };
    // Opening the picker from a message's reaction button makes that message the target, so the
    // next choice becomes a reaction instead of inserted text.
    m_app->click(hit::AddReaction{"m_tomas", {10, 10}});
    EXPECT_EQ(m_app->state().input.emoji.target, "m_tomas");
    m_app->click(hit::EmojiChoice{"🔥"});
    EXPECT_EQ(reactors("🔥"), std::vector<std::string>{"u_me"});
    // The chip toggles the local user's own reaction.
    m_app->click(hit::Reaction{"m_tomas", "👍"});
    // After the first click only u_nadia is left, so u_me had already reacted with 👍 and the click
    // removed it; the second click adds it back.
    EXPECT_EQ(reactors("👍"), std::vector<std::string>{"u_nadia"});
    m_app->click(hit::Reaction{"m_tomas", "👍"});
    EXPECT_EQ(reactors("👍").size(), 2u);
}

TEST(MentionMatching, FindsPeopleByNameAtWordStarts) {
    const std::vector<Person> people = {
        {"u_ann", "Ann", "AN", 0, PersonStatus::Online, false},
        {"u_anna", "Anna Bell", "AB", 0, PersonStatus::Online, false},
        {"u_bot", "Build Bot", "BB", 0, PersonStatus::Online, true},
        {"u_zoe", "Zoë", "ZO", 0, PersonStatus::Online, false},
        {"u_empty", "", "", 0, PersonStatus::Online, false},
    };
    struct Case {
        const char* text;
        std::vector<Mention> expected;
    };
    // Matching ignores case and offsets count bytes: "@zoë" is 5 bytes long because ë takes two
    // bytes in UTF-8. An @ only counts at the start or after whitespace, which rules out "x@ann",
    // "(@ann" and "@@ann". The name must end where a letter or digit does not follow ("_" is
    // allowed; "2" and "ä" are not). In the bot case the second @ sits at byte 20: "ping\n" is 5
    // bytes, "@build bot" is 10 and " and " is 5.
    const std::vector<Case> cases = {
        {"@ANN hi", {{"u_ann", 0, 4, false}}},
        {"mail me at x@ann.org", {}},
        {"hi @Anna Bell!", {{"u_anna", 3, 10, false}}},
        {"@Annabel", {}},
        {"@Ann2", {}},
        {"@Ann_", {{"u_ann", 0, 4, false}}},
        {"ping\n@build bot and @ann", {{"u_bot", 5, 10, true}, {"u_ann", 20, 4, false}}},
        {"@zoë ok", {{"u_zoe", 0, 5, false}}},
        {"@ZOË", {{"u_zoe", 0, 5, false}}},
        {"@Annä", {}},
        {"@", {}},
        {"@@ann", {}},
        {"(@ann)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find_mentions(c.text, people), c.expected);
    }
}

}  // namespace
}  // namespace chat::testing
