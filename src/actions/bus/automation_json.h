#pragma once

// JSON forms of the resource tree and of search results, as orvo-chatctl prints them.

#include <string>
#include <vector>

#include <orvo_actions/resource.h>
#include <orvo_ui/search_catalog.h>

namespace chat {

// [{"id","kind","label","actions":[{"id","label","destructive","parameter"}],"children":[...]}]
std::string resources_json(const std::vector<orvo_actions::Resource>& roots);
// [{"title","section","key"}]
std::string search_hits_json(const std::vector<orvo_ui::SearchHit>& hits);

}
