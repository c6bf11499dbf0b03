/*
 * Turns a program identifier into words for a label. The name is split at `_`, `-`, `.`, spaces
 * and case changes. Each word that is not an acronym (two or more characters, none lower case) is
 * lower-cased, and the first word, unless it is an acronym, gets a capital. Words are joined by
 * single spaces, so "send_message" gives "Send message", "HTTPLink" gives "HTTP link", and an
 * empty name gives an empty string.
 */
#include "orvo_actions/humanize.h"

#include <vector>

namespace orvo_actions {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_separator(char c) { return c == '_' || c == '-' || c == '.' || c == ' '; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string> split_words(std::string_view name) {
    std::vector<std::string> words;
    std::string word;
    // Runs of separators produce no empty words, because flush skips an empty word.
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (is_separator(c)) {
            flush();
            continue;
        }
        // The first letter of a word never causes a split, so a leading capital stays with its
        // word.
        if (!word.empty() && is_upper(c)) {
            const char prev = word.back();
            const bool next_lower = i + 1 < name.size() && is_lower(name[i + 1]);
            // "sendMessage" splits before M; "HTTPLink" splits before the L that starts "Link".
            if (is_lower(prev) || (is_upper(prev) && next_lower)) flush();
        }
        word += c;
    }
    flush();
    return words;
}

bool is_acronym(const std::string& word) {
    if (word.size() < 2) return false;
    for (char c : word)
        if (is_lower(c)) return false;
    return true;
}

}  // namespace

std::string humanize_identifier(std::string_view name) {
    std::string out;
    bool first = true;
    for (std::string& word : split_words(name)) {
        if (!is_acronym(word)) {
            for (char& c : word) c = to_lower(c);
            // word is never empty here, because split_words keeps only non-empty words.
            if (first) word[0] = to_upper(word[0]);
        }
        if (!first) out += ' ';
        out += word;
        first = false;
    }
    return out;
}

}  // namespace orvo_actions
