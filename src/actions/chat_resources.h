#pragma once

// The chat entities as resources of the action framework: the root of the tree and the
// resource for one id. Both are built from the document's read model each time they are asked.

#include <automerge/document.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvo_actions/resource.h>

namespace chat {

// What the user has open; the open workspace comes first in the root tree.
struct ResourceSelection {
    std::string workspace;
};

inline constexpr size_t kRootWorkspaceLimit = 8;
inline constexpr size_t kRootResourceBudget = 72;  // workspaces, channels and categories together
inline constexpr size_t kRootPeopleLimit = 23;

// Workspaces (with their channels and categories within the budget), then "chat.people".
std::vector<orvo_actions::Resource> root_resources(const automerge::Document& doc, const ResourceSelection& selection,
                                                   std::string_view local_user);

// The resource with that id, or nothing when the prefix is unknown or the entity is gone.
std::optional<orvo_actions::Resource> resource_by_id(const automerge::Document& doc,
                                                     const ResourceSelection& selection, std::string_view local_user,
                                                     std::string_view id);

// Marks every action with the id "delete" destructive, at every depth.
void mark_delete_actions_destructive(orvo_actions::Resource& resource);

}
