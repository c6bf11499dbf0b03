/*
 * Turns an attachment record into the icon, caption and detail strings of its tile. Images show
 * pixel dimensions. Videos show dimensions when both are known, plus a formatted size. Plain files
 * show an upper-cased extension plus size.
 */
#include "app/views/attachment_text.h"

#include "orvo_ui/format.h"

namespace chat::views {

namespace {

std::string extension_upper(const std::string& name) {
    auto dot = name.rfind('.');
    // There is no extension for a name without a dot, ending in a dot, or starting with its only
    // dot: "report.pdf" gives "PDF", while "archive." and ".env" give "".
    if (dot == std::string::npos || dot + 1 >= name.size() || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

std::string dimensions(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

}  // namespace

AttachmentCaption attachment_caption(const Attachment& attachment) {
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value))
        return {"🖼", "🖼  " + image->name, dimensions(image->w, image->h)};
    if (const auto* video = std::get_if<Attachment::Video>(&attachment.value)) {
        std::string size = orvo_ui::format::bytes(video->size);
        // A video with either dimension zero gets the word "video" in place of dimensions.
        std::string detail = (video->w > 0 && video->h > 0) ? dimensions(video->w, video->h) + " · " + size
                                                            : "video · " + size;
        return {"🎬", "🎬  " + video->name, detail};
    }
    const auto& file = std::get<Attachment::File>(attachment.value);
    std::string size = orvo_ui::format::bytes(file.size);
    std::string ext = extension_upper(file.name);
    return {"📄", file.name, ext.empty() ? size : ext + " · " + size};
}

}  // namespace chat::views
