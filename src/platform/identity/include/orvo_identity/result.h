#pragma once

#include <orvo_base/result.h>

namespace orvo_identity {

// A value, or an error text for the user.
template <typename T>
using Result = orvo_base::Result<T>;

}  // namespace orvo_identity
