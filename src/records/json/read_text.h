#pragma once

#include <string_view>
#include <utility>

#include "records/json/json_cursor.h"
#include "records/read_result.h"

namespace chat::json {

// Runs one typed reader over a whole JSON text and turns its first failure into the error
// of the result. Without positions the messages carry no " at line L column C".
template <typename T>
ReadResult<T> read_text(std::string_view text, T (*parse)(JsonCursor&), bool with_positions = true) {
    JsonCursor in(text, with_positions);
    try {
        T value = parse(in);
        in.expect_end();
        return ReadResult<T>::success(std::move(value));
    } catch (ReadError& error) {
        return ReadResult<T>::failure(std::move(error.message));
    }
}

}
