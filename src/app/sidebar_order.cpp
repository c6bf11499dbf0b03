#include "app/sidebar_order.h"

namespace chat {

std::vector<const Channel*> sidebar_channels(const ReadModelSnapshot& model, std::string_view workspace) {
    std::vector<const Channel*> out;
    for (const Channel& channel : model.channels)
        if (channel.workspace_id == workspace && channel.category_id.empty()) out.push_back(&channel);
    for (const Category& category : model.categories) {
        if (category.workspace_id != workspace) continue;
        for (const Channel& channel : model.channels)
            if (channel.workspace_id == workspace && channel.category_id == category.id) out.push_back(&channel);
    }
    return out;
}

}  // namespace chat
