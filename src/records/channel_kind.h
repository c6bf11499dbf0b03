#pragma once

namespace chat {

// The kind of a channel; written as the bare JSON string "Text" or "Voice".
enum class ChannelKind { Text, Voice };

}
