#include <gtest/gtest.h>

#include <orvo_ui/scene.h>
#include <orvo_ui/search_view.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

namespace {

using orvo_actions::ActionAddress;
using orvo_ui::InputEvent;
using orvo_ui::KeyEvent;
using orvo_ui::SearchView;

orvo_ui::SearchResult result(const std::string& section, const std::string& key, const std::string& title) {
    return {section, title, std::nullopt, "in " + section, orvo_ui::action_target({key, "open"})};
}

KeyEvent key(orvo_ui::Key k, uint32_t modifiers = 0) { return KeyEvent{k, true, false, modifiers}; }
KeyEvent ctrl_k() { return key(orvo_ui::letter_key('K'), orvo_ui::kModCtrl); }

// A catalog of the test's own and an operation handler that records what it was asked to run.
class SearchViewTest : public ::testing::Test {
protected:
    SearchViewTest()
        : m_catalog("Test", 3),
          m_view([this] { return &m_catalog; }, [this](const ActionAddress& a) { m_invoked.push_back(a); }) {
        // Ranked: the exact matches c1, p1, w1 first, then the prefix match c2; sections come
        // in the order they first appear.
        m_catalog.upsert("chat.channel:c1", result("Conversations", "chat.channel:c1", "#design"), "design");
        m_catalog.upsert("chat.person:p1", result("People", "chat.person:p1", "Desi"), "design desi");
        m_catalog.upsert("chat.channel:c2", result("Conversations", "chat.channel:c2", "#designers"), "designers");
        m_catalog.upsert("chat.workspace:w1", result("Workspaces", "chat.workspace:w1", "Design"), "design");
        m_catalog.upsert("chat.message:m1", result("Messages", "chat.message:m1", "lunch?"), "lunch");
    }

    void type(const std::string& text) { EXPECT_TRUE(m_view.handle_event(orvo_ui::TextEvent{text})); }

    std::vector<std::string> row_texts() const {
        std::vector<std::string> out;
        for (const SearchView::Row& row : m_view.rows())
            out.push_back(row.result ? "  " + m_view.results()[*row.result].result.title : row.section);
        return out;
    }

    std::string selected_title() const {
        return m_view.selected() ? m_view.results()[*m_view.selected()].result.title : std::string("(none)");
    }

    orvo_ui::SearchCatalog m_catalog;
    SearchView m_view;
    std::vector<ActionAddress> m_invoked;
};

}  // namespace

TEST_F(SearchViewTest, CtrlKOpensAndEscapeClosesWithoutRunningAnything) {
    EXPECT_FALSE(m_view.handle_event(key(orvo_ui::Key::Enter)));  // closed: the app's events stay the app's
    EXPECT_FALSE(m_view.handle_event(orvo_ui::TextEvent{"x"}));
    EXPECT_TRUE(m_view.handle_event(ctrl_k()));
    EXPECT_TRUE(m_view.is_open());
    type("lunch");
    EXPECT_EQ(m_view.results().size(), 1u);
    EXPECT_TRUE(m_view.handle_event(key(orvo_ui::Key::Escape)));
    EXPECT_FALSE(m_view.is_open());
    EXPECT_TRUE(m_invoked.empty());
    // Opening again starts from an empty field.
    EXPECT_TRUE(m_view.handle_event(ctrl_k()));
    EXPECT_EQ(m_view.query(), "");
    EXPECT_TRUE(m_view.results().empty());
    EXPECT_TRUE(m_view.handle_event(ctrl_k()));
    EXPECT_FALSE(m_view.is_open());
}

TEST_F(SearchViewTest, ResultsAreGroupedBySectionAndTheKeyboardRunsTheSelectedOne) {
    m_view.open();
    type("DES");
    type("i");
    type("gn");
    EXPECT_EQ(m_view.query(), "DESign");
    // Page size 3: c1, p1, w1 first; moving past the last loads the next page (c2).
    EXPECT_EQ(row_texts(), (std::vector<std::string>{"Conversations", "  #design", "People", "  Desi", "Workspaces",
                                                     "  Design"}));
    EXPECT_EQ(selected_title(), "#design");
    for (int i = 0; i < 3; ++i) m_view.handle_event(key(orvo_ui::Key::Down));
    EXPECT_EQ(row_texts(), (std::vector<std::string>{"Conversations", "  #design", "  #designers", "People", "  Desi",
                                                     "Workspaces", "  Design"}));
    EXPECT_EQ(selected_title(), "Design");  // display order: #design, #designers, Desi, Design
    m_view.handle_event(key(orvo_ui::Key::Down));
    EXPECT_EQ(selected_title(), "Design");  // stays on the last
    m_view.handle_event(key(orvo_ui::Key::Up));
    m_view.handle_event(key(orvo_ui::Key::Up));
    EXPECT_EQ(selected_title(), "#designers");

    EXPECT_TRUE(m_view.handle_event(key(orvo_ui::Key::Enter)));
    EXPECT_FALSE(m_view.is_open());
    ASSERT_EQ(m_invoked.size(), 1u);
    EXPECT_EQ(m_invoked[0], (ActionAddress{"chat.channel:c2", "open"}));
}

TEST_F(SearchViewTest, BackspaceEditsTheQueryByCharacterAndAChangedCatalogIsSearchedAfresh) {
    m_view.open();
    type("lunché");
    EXPECT_TRUE(m_view.results().empty());
    m_view.handle_event(key(orvo_ui::Key::Backspace));
    EXPECT_EQ(m_view.query(), "lunch");
    ASSERT_EQ(m_view.results().size(), 1u);
    m_view.handle_event(key(orvo_ui::Key::Enter));
    ASSERT_EQ(m_invoked.size(), 1u);
    EXPECT_EQ(m_invoked[0], (ActionAddress{"chat.message:m1", "open"}));

    // A cursor from before a change is not followed: the list starts again from the catalog.
    m_view.open();
    type("design");
    m_catalog.remove("chat.channel:c2");
    m_catalog.upsert("chat.channel:c3", result("Conversations", "chat.channel:c3", "#designs"), "designs");
    for (int i = 0; i < 5; ++i) m_view.handle_event(key(orvo_ui::Key::Down));
    std::vector<std::string> titles;
    for (const auto& hit : m_view.results()) titles.push_back(hit.result.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"#design", "Desi", "Design", "#designs"}));
}

TEST_F(SearchViewTest, PaintedResultsCanBeClickedAndAClickBesideThePanelCloses) {
    orvo_ui::TextRenderer text;
    const orvo_ui::Theme theme = orvo_ui::Theme::dark();
    const orvo_ui::Rect viewport{0, 0, 900, 700};
    orvo_ui::Scene scene;
    m_view.paint(scene, text, theme, viewport);
    EXPECT_TRUE(scene.empty());  // closed: nothing painted

    m_view.open();
    type("design");
    m_view.paint(scene, text, theme, viewport);
    EXPECT_FALSE(scene.empty());
    // Rows are laid out top to bottom: field, section, result, section, result, ...; the
    // second result ("Desi") lies below the first.
    auto click = [&](double y) {
        return m_view.handle_event(orvo_ui::PointerButtonEvent{{450, y}, orvo_ui::PointerButton::Primary, true, 1, 0});
    };
    const double top = std::min(96.0, 700 * 0.12);
    const double desi_y = top + 48 + 28 + 48 + 28 + 24;  // field, section, result, section, middle of a result
    EXPECT_TRUE(click(desi_y));
    ASSERT_EQ(m_invoked.size(), 1u);
    EXPECT_EQ(m_invoked[0], (ActionAddress{"chat.person:p1", "open"}));
    EXPECT_FALSE(m_view.is_open());

    m_view.open();
    scene.clear();
    m_view.paint(scene, text, theme, viewport);
    EXPECT_TRUE(click(top + 10));  // the field itself keeps it open
    EXPECT_TRUE(m_view.is_open());
    EXPECT_TRUE(click(680));  // below the panel
    EXPECT_FALSE(m_view.is_open());
    EXPECT_EQ(m_invoked.size(), 1u);
}
