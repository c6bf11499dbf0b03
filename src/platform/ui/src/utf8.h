#pragma once

#include <orvo_base/utf8.h>

namespace orvo_ui {
namespace utf8 = orvo_base::utf8;
}
