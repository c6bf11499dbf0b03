#pragma once

// The emoji the picker offers: a row of frequent ones and four sections of twelve.

#include <array>
#include <string_view>

namespace chat::views {

struct EmojiSection {
    std::string_view title;
    std::array<std::string_view, 12> emoji;
};

inline constexpr std::array<std::string_view, 6> kFrequentEmoji = {"👍", "🎉", "❤️", "😂", "🚀", "👀"};

inline constexpr std::array<EmojiSection, 4> kEmojiSections = {{
    {"Smileys", {"😀", "😄", "😁", "😂", "🙂", "😉", "😍", "😎", "🤔", "😇", "🥳", "😴"}},
    {"Gestures", {"👍", "👎", "👏", "🙌", "🙏", "💪", "🤝", "👋", "✌️", "🤙", "👀", "🫶"}},
    {"Symbols", {"❤️", "🔥", "⭐", "✨", "🎉", "🚀", "💯", "✅", "❌", "⚡", "💡", "📌"}},
    {"Objects", {"☕", "🍕", "🎧", "📷", "🖥️", "📝", "🐛", "🌈", "🌙", "☀️", "🎈", "🧩"}},
}};

}  // namespace chat::views
