#pragma once

#include <orvo_base/result.h>

namespace orvo_ui {

using orvo_base::Result;
using orvo_base::Status;

}  // namespace orvo_ui
