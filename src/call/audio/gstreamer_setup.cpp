/*
 * Initializes GStreamer once per process through call_once, caches whether gst_init_check
 * succeeded, and finds element factories only after that.
 */
#include "call/audio/gstreamer_setup.h"

#include <gst/gst.h>

#include <mutex>
#include <string>

namespace chat {

bool start_gstreamer() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
    });
    return ready;
}

bool gstreamer_has_element(std::string_view name) {
    if (!start_gstreamer()) return false;
    GstElementFactory* factory = gst_element_factory_find(std::string(name).c_str());
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

}  // namespace chat
