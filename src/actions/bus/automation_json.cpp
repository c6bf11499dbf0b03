/*
 * Turns the resource tree and search hits into single-line JSON text for the automation interface.
 * resource_json calls itself for each child, so the output nests exactly as deep as the tree. Both
 * public functions dump with the replace handler, so invalid UTF-8 in labels becomes replacement
 * characters instead of throwing.
 */
#include "actions/bus/automation_json.h"

#include <nlohmann/json.hpp>

namespace chat {
namespace {

nlohmann::json resource_json(const orvo_actions::Resource& resource) {
    nlohmann::json actions = nlohmann::json::array();
    for (const orvo_actions::ActionSpec& spec : resource.actions()) {
        // Stays JSON null for actions without a text parameter, so every action object still
        // carries the "parameter" key.
        nlohmann::json parameter = nullptr;
        if (spec.parameter())
            parameter = {{"name", orvo_actions::ActionParameter::kName},
                         {"label", spec.parameter()->label},
                         {"placeholder", spec.parameter()->placeholder}};
        actions.push_back({{"id", spec.id()},
                           {"label", spec.label()},
                           {"destructive", spec.is_destructive()},
                           {"parameter", parameter}});
    }
    nlohmann::json children = nlohmann::json::array();
    for (const orvo_actions::Resource& child : resource.children()) children.push_back(resource_json(child));
    return {{"id", resource.id()},
            {"kind", resource.kind()},
            {"label", resource.label()},
            {"actions", actions},
            {"children", children}};
}

}  // namespace

std::string resources_json(const std::vector<orvo_actions::Resource>& roots) {
    nlohmann::json out = nlohmann::json::array();
    for (const orvo_actions::Resource& root : roots) out.push_back(resource_json(root));
    // An indent of -1 gives compact output on one line, and false keeps non-ASCII characters
    // unescaped.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string search_hits_json(const std::vector<orvo_ui::SearchHit>& hits) {
    nlohmann::json out = nlohmann::json::array();
    for (const orvo_ui::SearchHit& hit : hits)
        out.push_back({{"title", hit.result.title}, {"section", hit.result.section}, {"key", hit.key}});
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
