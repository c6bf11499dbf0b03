// Parses arbitrary bytes as a Fluent resource and formats every message it yields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvo_ui/fluent_parser.h"
#include "orvo_ui/i18n_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto resource = orvo_ui::fluent::parse(text);
    orvo_ui::I18nManager manager;
    manager.init("en-US");
    manager.add_resource("en-US", text);
    for (const auto& entry : resource.entries)
        if (!entry.is_term) (void)manager.lookup(entry.id, {{"name", "x"}});
    return 0;
}
