#pragma once

// The large workspace the document and sync benchmarks run on: 100,000 messages over 50 channels
// ("c_00" holding 5,000 of them), every fifth message with reactions, every tenth a reply in a
// thread, committed in changes of at most 1,000 messages.

#include <automerge/document.h>

#include <string>

inline constexpr int kBigWorkspaceChannels = 50;

// The id of the index-th message of channel `channel` ("m_{channel}_{index}").
std::string big_workspace_message_id(int channel, int index);
automerge::Document build_big_workspace();
