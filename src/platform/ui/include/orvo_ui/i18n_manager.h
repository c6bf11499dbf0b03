#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo_ui/fluent_parser.h"

namespace orvo_ui {

// Fake translations that show untranslated or clipped texts at a glance.
enum class PseudoLocale {
    Accented,  // "[Ḿéšśáǵé]": accented letters, bracketed
    Bidi,      // right-to-left marks around each word
};

// Localised strings of one thread, in Fluent syntax. Use `current()`; each thread has its own.
class I18nManager {
public:
    using Arguments = std::map<std::string, std::string>;

    struct AddOutcome {
        bool accepted = false;  // the resource was stored (its messages may all exist already)
        size_t added = 0;       // messages and terms that are new for the locale
        std::vector<fluent::ParseError> errors;
    };

    // The calling thread's manager.
    static I18nManager& current();

    I18nManager() = default;

    // Selects the locale lookups use ("en-US"). Invalid tags are refused (returns false).
    bool init(const std::string& locale);
    bool is_initialized() const { return !m_locale.empty(); }

    // Adds Fluent text under `locale`. Refused for an empty or invalid locale tag. Existing
    // messages keep their text; the revision changes when anything new was added.
    AddOutcome add_resource(const std::string& locale, std::string_view text);

    // The message's text with `{ $name }` placeables filled from `args`; the key itself when
    // no locale in use has the message.
    std::string lookup(const std::string& key, const Arguments& args = {}) const;
    // The message's text without arguments; the key itself when missing.
    std::string lookup_plain(const std::string& key) const;
    bool has_message(const std::string& key) const;

    // Changes every time lookups may give other results (init, resources, pseudo-locale).
    uint64_t revision() const { return m_revision; }
    const std::string& current_locale() const { return m_locale; }
    std::optional<PseudoLocale> pseudo_locale() const { return m_pseudo; }
    void set_pseudo_locale(std::optional<PseudoLocale> pseudo);

    // Whether `tag` looks like a BCP 47 language tag ("en", "en-US", "sr-Latn-RS").
    static bool is_valid_locale(const std::string& tag);

private:
    struct Bundle {
        std::map<std::string, fluent::Entry> messages;
        std::map<std::string, fluent::Entry> terms;
    };
    std::vector<const Bundle*> chain() const;
    const fluent::Entry* find_message(const std::string& key) const;
    const fluent::Entry* find_term(const std::string& key) const;
    std::string format(const fluent::Pattern& pattern, const Arguments& args, int depth) const;
    mutable size_t m_patterns_left = 0;  // budget of the lookup being formatted
    std::string pseudo(std::string_view text) const;

    std::string m_locale;
    std::map<std::string, Bundle> m_bundles;
    std::optional<PseudoLocale> m_pseudo;
    uint64_t m_revision = 0;
};

}  // namespace orvo_ui
