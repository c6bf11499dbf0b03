// The quick switcher (Ctrl+K) as the window drives it: its catalog and its query field.

#include "app_fixture.h"

#include <string>

#include "app/quick_switcher.h"
#include "doc/seeds.h"

namespace chat::testing {
namespace {

class QuickSwitcherTest : public AppFixture {
protected:
    // The switcher is owned by the app; the test reaches it only through the app.
    QuickSwitcher& switcher() { return m_app->quick_switcher(); }
    // Sets the query and reads the results straight away, returning their titles in result order.
    std::vector<std::string> titles_for(const std::string& query) {
        switcher().search_mut().set_query(query);
        std::vector<std::string> titles;
        for (const auto& hit : switcher().search().results()) titles.push_back(hit.result.title);
        return titles;
    }
};

TEST_F(QuickSwitcherTest, FindsWhatTheDocumentHoldsBeforeItIsCommitted) {
    // Ctrl+K opens the switcher through normal key routing.
    press_key(orvo_ui::letter_key('K'), orvo_ui::kModCtrl);
    ASSERT_TRUE(switcher().is_open());
    EXPECT_TRUE(titles_for("quillon").empty());

    seed_detail::write_person(doc(), "u_quillon", "Quillon Ames", "QA", 0, "online");
    // Confirms the person is written but not committed, so the match below must come from the
    // working document.
    ASSERT_GT(doc().pending_ops(), 0u);
    EXPECT_EQ(titles_for("quillon"), std::vector<std::string>{"Quillon Ames"});
}

}  // namespace
}  // namespace chat::testing
