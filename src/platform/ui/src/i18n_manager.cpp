/*
 * Keeps a per-thread translation store. Text parsed by fluent::parse is filed by normalized locale
 * into bundles of messages and terms, and lookups search the current locale's bundle first and
 * then its bare language bundle. Formatting walks a pattern's elements recursively, with a
 * reference depth limit and a pattern and byte budget that each lookup resets. A revision counter
 * goes up when the locale is set, when new entries are added and when the pseudo-locale mode
 * changes. Pseudo modes rewrite only the text elements of patterns, not arguments or literals.
 */
#include "orvo_ui/i18n_manager.h"

#include <cctype>

#include "utf8.h"

namespace orvo_ui {

namespace {

// References nested deeper than this render as their placeholder instead of being followed, which
// also ends reference cycles.
constexpr int kMaxReferenceDepth = 10;
// A message that references others many times over could expand exponentially: one lookup
// formats at most this many patterns and this many bytes.
constexpr size_t kMaxPatternsPerLookup = 4096;
constexpr size_t kMaxFormattedBytes = 64 * 1024;

// "en-US" gives "en"; a tag without a dash gives an empty string, so it has no separate language
// fallback.
std::string language_of(const std::string& locale) {
    auto dash = locale.find('-');
    return dash == std::string::npos ? std::string() : locale.substr(0, dash);
}

}  // namespace

// Each thread gets its own manager, with its own locale, bundles and revision.
I18nManager& I18nManager::current() {
    thread_local I18nManager manager;
    return manager;
}

// Subtags are split on '-' or '_', each 1 to 8 characters long. The first must be letters only,
// with at least 2 of them; the rest may also contain digits. "en_US" passes, while "e-US", "en-"
// and "1a" fail.
bool I18nManager::is_valid_locale(const std::string& tag) {
    if (tag.empty() || tag.size() > 64) return false;
    size_t start = 0;
    bool first = true;
    while (start <= tag.size()) {
        size_t end = tag.find_first_of("-_", start);
        if (end == std::string::npos) end = tag.size();
        size_t len = end - start;
        if (len == 0 || len > 8) return false;
        for (size_t i = start; i < end; ++i) {
            unsigned char c = static_cast<unsigned char>(tag[i]);
            if (first ? !std::isalpha(c) : !std::isalnum(c)) return false;
        }
        if (first && (len < 2 || len > 8)) return false;
        first = false;
        if (end == tag.size()) break;
        start = end + 1;
    }
    return true;
}

// Underscores become dashes, so "en_US" and "en-US" name the same bundle. The revision goes up
// even when the same locale is set again.
bool I18nManager::init(const std::string& locale) {
    if (!is_valid_locale(locale)) return false;
    std::string normal = locale;
    for (char& c : normal)
        if (c == '_') c = '-';
    m_locale = normal;
    ++m_revision;
    return true;
}

// Parse errors are returned even when the resource is accepted. With an invalid locale, nothing is
// stored and the function returns before accepted is set.
I18nManager::AddOutcome I18nManager::add_resource(const std::string& locale, std::string_view text) {
    AddOutcome outcome;
    fluent::Resource resource = fluent::parse(text);
    outcome.errors = std::move(resource.errors);
    if (!is_valid_locale(locale)) {
        outcome.errors.push_back({0, "no valid locale to add the resource under"});
        return outcome;
    }
    std::string normal = locale;
    for (char& c : normal)
        if (c == '_') c = '-';
    Bundle& bundle = m_bundles[normal];
    outcome.accepted = true;
    for (auto& entry : resource.entries) {
        auto& table = entry.is_term ? bundle.terms : bundle.messages;
        // emplace does not overwrite, so the first entry added under an id wins, and only new ids
        // are counted.
        if (table.emplace(entry.id, std::move(entry)).second) ++outcome.added;
    }
    // The revision goes up only when some entry is new; a resource that repeats known ids changes
    // nothing.
    if (outcome.added > 0) ++m_revision;
    return outcome;
}

// Gives at most two bundles, the exact locale and then its language, and none before init
// succeeds.
std::vector<const I18nManager::Bundle*> I18nManager::chain() const {
    std::vector<const Bundle*> bundles;
    if (m_locale.empty()) return bundles;
    if (auto it = m_bundles.find(m_locale); it != m_bundles.end()) bundles.push_back(&it->second);
    std::string language = language_of(m_locale);
    if (!language.empty())
        if (auto it = m_bundles.find(language); it != m_bundles.end()) bundles.push_back(&it->second);
    return bundles;
}

const fluent::Entry* I18nManager::find_message(const std::string& key) const {
    for (const Bundle* b : chain())
        if (auto it = b->messages.find(key); it != b->messages.end()) return &it->second;
    return nullptr;
}

const fluent::Entry* I18nManager::find_term(const std::string& key) const {
    for (const Bundle* b : chain())
        if (auto it = b->terms.find(key); it != b->terms.end()) return &it->second;
    return nullptr;
}

// An entry that has attributes but no value counts as absent.
bool I18nManager::has_message(const std::string& key) const {
    const fluent::Entry* e = find_message(key);
    return e && e->has_value;
}

// Each call uses one unit of m_patterns_left, shared across the whole recursive lookup. Once it
// runs out, every nested format returns an empty string.
std::string I18nManager::format(const fluent::Pattern& pattern, const Arguments& args, int depth) const {
    std::string out;
    if (m_patterns_left == 0) return out;
    --m_patterns_left;
    for (const auto& element : pattern) {
        // The size is checked before each element, so the text is cut back to the cap on the next
        // pass.
        if (out.size() >= kMaxFormattedBytes) {
            out.resize(kMaxFormattedBytes);
            break;
        }
        if (const auto* t = std::get_if<fluent::TextElement>(&element)) {
            out += m_pseudo ? pseudo(t->text) : t->text;
        } else if (const auto* v = std::get_if<fluent::VariableRef>(&element)) {
            auto it = args.find(v->name);
            // A missing argument is left visible as "{$name}".
            out += it != args.end() ? it->second : "{$" + v->name + "}";
        } else if (const auto* m = std::get_if<fluent::MessageRef>(&element)) {
            // Past the depth limit, the reference is treated as unknown and renders as "{id}" or
            // "{id.attr}".
            const fluent::Entry* e = depth < kMaxReferenceDepth ? find_message(m->id) : nullptr;
            const fluent::Pattern* p = nullptr;
            // A plain reference uses the message value, while an attribute reference uses only
            // that attribute and never falls back to the value.
            if (e && m->attribute.empty() && e->has_value) p = &e->value;
            if (e && !m->attribute.empty())
                if (auto a = e->attributes.find(m->attribute); a != e->attributes.end()) p = &a->second;
            out += p ? format(*p, args, depth + 1)
                     : "{" + m->id + (m->attribute.empty() ? "" : "." + m->attribute) + "}";
        } else if (const auto* tr = std::get_if<fluent::TermRef>(&element)) {
            const fluent::Entry* e = depth < kMaxReferenceDepth ? find_term(tr->id) : nullptr;
            // Terms are formatted without the caller's arguments, so variables inside a term show
            // as placeholders.
            out += e ? format(e->value, {}, depth + 1) : "{-" + tr->id + "}";
        } else if (const auto* l = std::get_if<fluent::Literal>(&element)) {
            out += l->value;
        }
    }
    return out;
}

// An unknown key, or one without a value, comes back unchanged as the text. Otherwise the pattern
// budget is refilled for this lookup.
std::string I18nManager::lookup(const std::string& key, const Arguments& args) const {
    const fluent::Entry* e = find_message(key);
    if (!e || !e->has_value) return key;
    m_patterns_left = kMaxPatternsPerLookup;
    std::string text = format(e->value, args, 0);
    // Accented mode also brackets the whole text, which makes clipped or joined strings easy to
    // spot.
    return m_pseudo == PseudoLocale::Accented ? "[" + text + "]" : text;
}

std::string I18nManager::lookup_plain(const std::string& key) const { return lookup(key, {}); }

void I18nManager::set_pseudo_locale(std::optional<PseudoLocale> pseudo_locale) {
    // Setting the same mode again leaves the revision untouched.
    if (pseudo_locale == m_pseudo) return;
    m_pseudo = pseudo_locale;
    ++m_revision;
}

// Reads m_pseudo unchecked; format calls it only when a mode is set.
std::string I18nManager::pseudo(std::string_view text) const {
    if (*m_pseudo == PseudoLocale::Bidi) {
        // Right-to-left override around every word shows mirrored layouts.
        std::string out;
        bool in_word = false;
        for (char c : text) {
            bool space = c == ' ' || c == '\n';
            // Each word is wrapped in U+202E and U+202C. For example, "hi there" becomes RLO "hi"
            // PDF, a space, then RLO "there" PDF.
            if (!space && !in_word) out += "\u202E";
            if (space && in_word) out += "\u202C";
            in_word = !space;
            out += c;
        }
        if (in_word) out += "\u202C";
        return out;
    }
    static const char32_t kAccented[26] = {U'á', U'ƀ', U'ç', U'đ', U'é', U'ƒ', U'ǵ', U'ĥ', U'í', U'ĵ', U'ķ', U'ĺ', U'ḿ',
                                           U'ń', U'ó', U'ṕ', U'ʠ', U'ŕ', U'š', U'ť', U'ú', U'ṽ', U'ŵ', U'ẋ', U'ý', U'ž'};
    static const char32_t kAccentedUpper[26] = {U'Á', U'Ɓ', U'Ç', U'Đ', U'É', U'Ƒ', U'Ǵ', U'Ĥ', U'Í',
                                                U'Ĵ', U'Ķ', U'Ĺ', U'Ḿ', U'Ń', U'Ó', U'Ṕ', U'Ɋ', U'Ŕ',
                                                U'Š', U'Ť', U'Ú', U'Ṽ', U'Ŵ', U'Ẋ', U'Ý', U'Ž'};
    std::string out;
    // Works byte by byte: only ASCII letters are replaced, and the bytes of multi-byte UTF-8
    // characters pass through unchanged.
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            utf8::append(out, kAccented[c - 'a']);
        else if (c >= 'A' && c <= 'Z')
            utf8::append(out, kAccentedUpper[c - 'A']);
        else
            out += c;
    }
    return out;
}

}  // namespace orvo_ui
