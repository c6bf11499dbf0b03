// Arbitrary bytes into the chat record readers. A read must either fail with a positioned
// message or give a record that writes back to text which reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/record_json.h"

namespace {

template <typename T>
void check(std::string_view input, chat::ReadResult<T> (*read)(std::string_view)) {
    chat::ReadResult<T> result = read(input);
    if (!result.is_ok()) {
        if (result.error().find(" at line ") == std::string::npos) std::abort();
        return;
    }
    const std::string text = chat::to_json_text(result.value());
    chat::ReadResult<T> again = read(text);
    if (!again.is_ok() || !(again.value() == result.value())) std::abort();
    if (chat::to_json_text(again.value()) != text) std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, chat::read_chat_action);
    check(input, chat::read_chat_operation);
    check(input, chat::read_chat_call_continuation);
    check(input, chat::read_agent_work);
    return 0;
}
