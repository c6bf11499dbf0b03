/*
 * Stores and returns clipboard text through SDL's system clipboard while SDL video is initialised,
 * and otherwise through a process-local string guarded by a mutex.
 */
#include "orvo_ui/clipboard.h"

#include <SDL.h>

#include <mutex>

namespace orvo_ui::clipboard {

namespace {

std::mutex g_mutex;
std::string g_local;

bool system_available() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

void set_text(const std::string& text) {
    // A failed SDL write also falls back to the local copy.
    if (system_available() && SDL_SetClipboardText(text.c_str()) == 0) return;
    std::lock_guard lock(g_mutex);
    g_local = text;
}

std::string get_text() {
    if (system_available()) {
        char* text = SDL_GetClipboardText();
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }
    std::lock_guard lock(g_mutex);
    return g_local;
}

}  // namespace orvo_ui::clipboard
