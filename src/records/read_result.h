#pragma once

#include <orvo_base/result.h>

namespace chat {

// What a JSON reader returns: the whole record, or the text of the first problem found
// (never a partly read record).
template <typename T>
using ReadResult = orvo_base::Result<T>;

}  // namespace chat
