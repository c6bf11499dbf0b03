/*
 * Runs one call's audio on GStreamer: a capture section whose app sink yields encoded microphone
 * packets, and a playback pipeline whose mixer is fed by one branch per sender, each an app source
 * behind an AudioJitterBuffer. Pipelines are parsed from text descriptions, and shared meters and
 * failure flags are attached to their elements as object data. A synchronous bus handler feeds
 * level readings to those meters and sets failure flags on errors, from GStreamer's threads. The
 * public calls poll the flags: a failed capture is stopped on the next take, and a failed branch
 * is rebuilt when its sender's next non-empty frame arrives. With echo elements the capture is a
 * bin inside the playback pipeline, so start_capture starts the playback first.
 */
#include "call/audio/call_audio.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "call/audio/audio_descriptions.h"
#include "call/audio/audio_jitter_buffer.h"
#include "call/audio/gstreamer_setup.h"
#include "call/audio/speaking_meter.h"

namespace chat {

namespace {

// Object data keys: the meter a level element reports to, and the failure flag of a section (the
// capture or one branch).
constexpr const char* kMeterKey = "orvo-speaking-meter";
constexpr const char* kFailedKey = "orvo-section-failed";

using FailedFlag = std::shared_ptr<std::atomic<bool>>;

// Stores a heap copy of the shared_ptr under `key`, so the element keeps the meter or flag alive
// even after the owning Capture or Branch is gone while bus messages may still arrive; GLib runs
// the deleter when the data is replaced or the object is finalized.
template <typename T>
void attach(GstElement* element, const char* key, std::shared_ptr<T> value) {
    g_object_set_data_full(G_OBJECT(element), key, new std::shared_ptr<T>(std::move(value)),
                           [](gpointer data) { delete static_cast<std::shared_ptr<T>*>(data); });
}

// Null when nothing is stored under `key`; the raw pointer stays valid only as long as the object
// holds its data.
template <typename T>
T* attached(gpointer object, const char* key) {
    auto* value = static_cast<std::shared_ptr<T>*>(g_object_get_data(G_OBJECT(object), key));
    return value ? value->get() : nullptr;
}

// Takes the largest per-channel RMS, so stereo readings of -60 and -42 dB give -42. A missing or
// mistyped field gives -infinity, and non-double entries are skipped.
double loudest_rms(const GstStructure* level) {
    double loudest = -std::numeric_limits<double>::infinity();
    // The level element reports one value per channel in a GValueArray, a type GLib deprecates.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GValue* rms = gst_structure_get_value(level, "rms");
    if (!rms || !G_VALUE_HOLDS(rms, g_value_array_get_type())) return loudest;
    auto* channels = static_cast<GValueArray*>(g_value_get_boxed(rms));
    for (guint i = 0; channels && i < channels->n_values; ++i) {
        const GValue* channel = g_value_array_get_nth(channels, i);
        if (G_VALUE_HOLDS_DOUBLE(channel)) loudest = std::max(loudest, g_value_get_double(channel));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return loudest;
}

// Walks from the erroring element up through every parent and sets each failure flag it finds, so
// an error deep inside a branch or capture bin reaches that bin's flag. Each step owns one
// reference: the first is taken here, get_parent returns a new one, and the current one is
// released before moving up. A null source does nothing.
void mark_failed(GstObject* source) {
    GstObject* object = source ? GST_OBJECT(gst_object_ref(source)) : nullptr;
    while (object) {
        if (auto* failed = attached<std::atomic<bool>>(object, kFailedKey)) failed->store(true);
        GstObject* parent = gst_object_get_parent(object);
        gst_object_unref(object);
        object = parent;
    }
}

// Runs on whichever thread posts: level readings go to their meters, errors mark their section
// failed, and nothing is queued on the bus (nobody pops it).
GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* structure = gst_message_get_structure(message);
            // Only messages named "level" count, and only from elements that carry a meter, which
            // are the level elements given one by attach.
            if (structure && gst_structure_has_name(structure, "level"))
                if (auto* meter = attached<SpeakingMeter>(GST_MESSAGE_SRC(message), kMeterKey))
                    meter->observe(loudest_rms(structure));
            break;
        }
        case GST_MESSAGE_ERROR: mark_failed(GST_MESSAGE_SRC(message)); break;
        default: break;
    }
    // A sync handler that returns GST_BUS_DROP must unref the message itself.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// No handler data is needed because everything the handler uses is found through the message
// source's object data.
void watch_bus(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, on_bus_message, nullptr, nullptr);
    gst_object_unref(bus);
}

// Parses one description into a pipeline (`as_bin` false) or a bin with its unlinked pads
// ghosted; nothing when any element is missing or any property is wrong.
GstElement* parse(const std::string& description, bool as_bin) {
    GError* error = nullptr;
    GstElement* element = as_bin ? gst_parse_bin_from_description(description.c_str(), TRUE, &error)
                                 : gst_parse_launch(description.c_str(), &error);
    // Any parse error rejects the result, even when a partial element came back with it; ref_sink
    // then unref disposes of the floating reference.
    if (error) {
        g_error_free(error);
        if (element) gst_object_unref(gst_object_ref_sink(element));
        return nullptr;
    }
    // The caller gets one real, non-floating reference, so a later gst_bin_add takes its own, and
    // teardown must unref after removing from the bin.
    return element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr;
}

// Returns a new reference that the caller must unref, or null when no child has that name.
GstElement* child(GstElement* bin, const char* name) { return gst_bin_get_by_name(GST_BIN(bin), name); }

// The element is set to NULL before unref so its streaming threads stop; the pointer is cleared so
// a second call does nothing.
void stop_and_drop(GstElement*& element) {
    if (!element) return;
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
    element = nullptr;
}

// A process-wide counter gives each playback a distinct probe name, which is handed to both the
// output and the microphone descriptions so the canceller finds its probe.
std::string next_probe_name() {
    static std::atomic<unsigned> count{0};
    return "orvo_echo_probe_" + std::to_string(count++);
}

}  // namespace

struct CallAudio::Impl {
    struct Capture {
        GstElement* pipeline = nullptr;  // its own pipeline, or null inside the playback's
        GstElement* section = nullptr;   // what was parsed: the pipeline itself, or a bin
        // Owned reference from child(), released in stop_capture.
        GstElement* sink = nullptr;
        std::shared_ptr<SpeakingMeter> meter = std::make_shared<SpeakingMeter>();
        FailedFlag failed = std::make_shared<std::atomic<bool>>(false);
        bool cancels_echo = false;
    };

    struct Branch {
        GstElement* bin = nullptr;
        // Owned reference to the branch's app source; frames are pushed into it.
        GstElement* src = nullptr;
        // The mixer request pad this branch is linked to; null until requested.
        GstPad* mixer_pad = nullptr;
        std::shared_ptr<SpeakingMeter> meter = std::make_shared<SpeakingMeter>();
        FailedFlag failed = std::make_shared<std::atomic<bool>>(false);
        AudioJitterBuffer jitter;
        // Buffers the app source accepted; starts again at 0 when the branch is rebuilt.
        std::uint64_t played = 0;
    };

    struct Playback {
        GstElement* pipeline = nullptr;
        GstElement* mixer = nullptr;
        std::string probe;  // empty without an echo probe
        // The transparent comparator lets speaking() and played() look up by string_view without
        // building a string.
        std::map<std::string, Branch, std::less<>> branches;
    };

    CallAudioOptions options;
    // Whether GStreamer started; when false, the capture and playback calls return without doing
    // anything.
    bool gstreamer = false;
    bool echo_elements = false;
    std::optional<Capture> capture;
    std::optional<Playback> playback;

    bool start_playback();
    void stop_playback();
    Branch* branch_for(const std::string& sender);
    void drop_branch(Branch& branch);
    bool start_capture();
    void stop_capture();
    void push(Branch& branch, std::uint64_t now_ns);
};

// Everything is built in a local and moved into `playback` only on success, so a failure leaves no
// playback and the next frame tries again.
bool CallAudio::Impl::start_playback() {
    Playback started;
    if (echo_elements) started.probe = next_probe_name();
    started.pipeline = parse(playback_output_description(options.devices, started.probe), false);
    if (!started.pipeline) return false;
    started.mixer = child(started.pipeline, "mix");
    // The bus handler is in place before PLAYING, so errors raised while starting already mark
    // their sections.
    watch_bus(started.pipeline);
    if (!started.mixer || gst_element_set_state(started.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (started.mixer) gst_object_unref(started.mixer);
        stop_and_drop(started.pipeline);
        return false;
    }
    playback = std::move(started);
    return true;
}

// Stops the bin first, then gives the request pad back to the mixer, then removes the bin; the
// last unref drops the reference from parse, since the pipeline held its own. Needs `playback`,
// and a non-null src and bin.
void CallAudio::Impl::drop_branch(Branch& branch) {
    gst_element_set_state(branch.bin, GST_STATE_NULL);
    if (branch.mixer_pad) {
        gst_element_release_request_pad(playback->mixer, branch.mixer_pad);
        gst_object_unref(branch.mixer_pad);
    }
    gst_object_unref(branch.src);
    gst_bin_remove(GST_BIN(playback->pipeline), branch.bin);
    gst_object_unref(branch.bin);
}

// A healthy existing branch is reused; a failed one is torn down and replaced by a fresh branch,
// with a new jitter buffer, meter and played count. Null when a new one cannot be built.
CallAudio::Impl::Branch* CallAudio::Impl::branch_for(const std::string& sender) {
    auto found = playback->branches.find(sender);
    if (found != playback->branches.end()) {
        if (!found->second.failed->load()) return &found->second;
        drop_branch(found->second);
        playback->branches.erase(found);
    }
    Branch branch;
    branch.bin = parse(playback_branch_description(), true);
    if (!branch.bin) return nullptr;
    branch.src = child(branch.bin, "src");
    GstElement* level = child(branch.bin, "level");
    GstPad* out = gst_element_get_static_pad(branch.bin, "src");
    bool ok = branch.src && GST_IS_APP_SRC(branch.src) && level && out;
    if (ok) {
        // Opus at 48 kHz, one channel, mapping family 0.
        GstCaps* caps = gst_caps_new_simple("audio/x-opus", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, 1,
                                            "channel-mapping-family", G_TYPE_INT, 0, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(branch.src), caps);
        gst_caps_unref(caps);
        // Meter and flag are attached before the bin joins the pipeline, so its first messages
        // already find them.
        attach(level, kMeterKey, branch.meter);
        attach(branch.bin, kFailedKey, branch.failed);
        gst_bin_add(GST_BIN(playback->pipeline), branch.bin);
        // The bin is added before its pad is linked, and sync_state_with_parent then brings it to
        // the pipeline's running state.
        branch.mixer_pad = gst_element_request_pad_simple(playback->mixer, "sink_%u");
        ok = branch.mixer_pad && GST_PAD_LINK_SUCCESSFUL(gst_pad_link(out, branch.mixer_pad)) &&
             gst_element_sync_state_with_parent(branch.bin);
    }
    // The lookup references are released on both the success and the failure path.
    if (level) gst_object_unref(level);
    if (out) gst_object_unref(out);
    if (!ok) {
        // Once the bin has a parent it must be unlinked and removed, so drop_branch does it;
        // otherwise only the owned references are dropped.
        if (GST_OBJECT_PARENT(branch.bin)) {
            drop_branch(branch);
        } else {
            if (branch.src) gst_object_unref(branch.src);
            gst_object_unref(branch.bin);
        }
        return nullptr;
    }
    // The sender is absent here, so this inserts; map nodes do not move, so the returned pointer
    // stays valid while the entry exists.
    return &playback->branches.emplace(sender, std::move(branch)).first->second;
}

// Each due packet becomes a buffer holding a copy of its payload, stamped with the jitter buffer's
// running-time PTS, a 20 ms duration, and DISCONT at a timeline start. push_buffer takes ownership
// of the buffer; only accepted pushes count as played.
void CallAudio::Impl::push(Branch& branch, std::uint64_t now_ns) {
    for (AudioJitterBuffer::Packet& packet : branch.jitter.release(now_ns)) {
        GstBuffer* buffer = gst_buffer_new_memdup(packet.payload.data(), packet.payload.size());
        GST_BUFFER_PTS(buffer) = packet.pts_ns;
        GST_BUFFER_DURATION(buffer) = AudioJitterBuffer::kPacketNs;
        if (packet.discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        if (gst_app_src_push_buffer(GST_APP_SRC(branch.src), buffer) == GST_FLOW_OK) ++branch.played;
    }
}

// Every source gets end of stream before the pipeline stops. Then this code's own references to
// pads, sources, bins, mixer and pipeline are dropped. release_all stops the capture first, so a
// shared capture section leaves the pipeline before it goes.
void CallAudio::Impl::stop_playback() {
    if (!playback) return;
    for (auto& [sender, branch] : playback->branches) gst_app_src_end_of_stream(GST_APP_SRC(branch.src));
    gst_element_set_state(playback->pipeline, GST_STATE_NULL);
    for (auto& [sender, branch] : playback->branches) {
        if (branch.mixer_pad) gst_object_unref(branch.mixer_pad);
        gst_object_unref(branch.src);
        gst_object_unref(branch.bin);
    }
    gst_object_unref(playback->mixer);
    gst_object_unref(playback->pipeline);
    playback.reset();
}

bool CallAudio::Impl::start_capture() {
    // The echo canceller must share a pipeline with the probe it listens to, so with echo
    // cancelling the capture is a section of the playback's pipeline. Its app sink does not sync
    // on the clock, so it adds nothing to the latency of what is played.
    if (echo_elements && !playback) start_playback();
    const bool shared = echo_elements && playback && !playback->probe.empty();
    Capture started;
    started.cancels_echo = shared;
    // The microphone is parsed as a bin only when it joins the playback pipeline, and as its own
    // pipeline otherwise.
    started.section = parse(microphone_description(options.devices, shared ? playback->probe : ""), shared);
    if (!started.section) return false;
    started.pipeline = shared ? nullptr : started.section;
    started.sink = child(started.section, "sink");
    GstElement* level = child(started.section, "level");
    bool ok = started.sink && GST_IS_APP_SINK(started.sink) && level;
    if (ok) {
        attach(level, kMeterKey, started.meter);
        attach(started.section, kFailedKey, started.failed);
        if (shared) {
            gst_bin_add(GST_BIN(playback->pipeline), started.section);
            ok = gst_element_sync_state_with_parent(started.section);
        } else {
            // A standalone capture needs its own bus handler, since its messages do not reach the
            // playback's bus.
            watch_bus(started.section);
            ok = gst_element_set_state(started.section, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        }
    }
    if (level) gst_object_unref(level);
    // The half-built capture is stored even on failure, so stop_capture does all teardown in one
    // place and `capture` is empty afterwards.
    capture = std::move(started);
    if (!ok) stop_capture();
    return ok;
}

void CallAudio::Impl::stop_capture() {
    if (!capture) return;
    gst_element_set_state(capture->section, GST_STATE_NULL);
    // Only a section that sits in the playback's pipeline is removed from it; a standalone
    // pipeline is simply stopped and released.
    if (!capture->pipeline && GST_OBJECT_PARENT(capture->section) && playback)
        gst_bin_remove(GST_BIN(playback->pipeline), capture->section);
    if (capture->sink) gst_object_unref(capture->sink);
    gst_object_unref(capture->section);
    capture.reset();
}

CallAudio::CallAudio(CallAudioOptions options) : m(std::make_unique<Impl>()) {
    m->options = std::move(options);
    m->gstreamer = start_gstreamer();
    // Echo cancelling is used only when the option is set and both factories exist; otherwise no
    // probe is made and the capture runs standalone.
    m->echo_elements = m->options.echo_cancellation && gstreamer_has_element("webrtcdsp") &&
                       gstreamer_has_element("webrtcechoprobe");
}

CallAudio::~CallAudio() { release_all(); }

std::vector<std::vector<std::uint8_t>> CallAudio::take_microphone_packets() {
    std::vector<std::vector<std::uint8_t>> packets;
    if (!m->gstreamer) return packets;
    // A failed capture is stopped and nothing is returned; the next call starts a new one.
    if (m->capture && m->capture->failed->load()) {
        m->stop_capture();
        return packets;
    }
    if (!m->capture && !m->start_capture()) return packets;
    // A zero timeout never blocks: every waiting sample is drained, and buffers that cannot be
    // mapped are skipped.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(m->capture->sink), 0)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            packets.emplace_back(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    return packets;
}

void CallAudio::release_microphone() { m->stop_capture(); }

bool CallAudio::has_microphone() const { return m->capture.has_value(); }

bool CallAudio::microphone_cancels_echo() const { return m->capture && m->capture->cancels_echo; }

void CallAudio::play(const std::vector<MediaFrame>& audio_frames) {
    if (!m->gstreamer) return;
    const bool any = std::any_of(audio_frames.begin(), audio_frames.end(),
                                 [](const MediaFrame& frame) { return !frame.payload.empty(); });
    // The playback starts only when at least one frame has a payload, so empty steps do not open
    // the output.
    if (!m->playback && (!any || !m->start_playback())) return;
    for (const MediaFrame& frame : audio_frames) {
        if (frame.payload.empty()) continue;
        // Frames whose sender's branch cannot be built are dropped.
        if (Impl::Branch* branch = m->branch_for(frame.sender)) branch->jitter.push(frame.sequence, frame.payload);
    }
    const GstClockTime now = gst_element_get_current_running_time(m->playback->pipeline);
    // Without a valid running time nothing is released this step, and held packets wait for the
    // next.
    if (!GST_CLOCK_TIME_IS_VALID(now)) return;
    // Every branch is released, including ones without new frames this step, so held packets still
    // go out on time.
    for (auto& [sender, branch] : m->playback->branches) m->push(branch, now);
}

bool CallAudio::has_playback() const { return m->playback.has_value(); }

void CallAudio::release_all() {
    m->stop_capture();
    m->stop_playback();
}

bool CallAudio::microphone_speaking() const { return m->capture && m->capture->meter->speaking(); }

double CallAudio::microphone_level_db() const {
    return m->capture ? m->capture->meter->level_db() : -std::numeric_limits<double>::infinity();
}

bool CallAudio::speaking(std::string_view sender) const {
    if (!m->playback) return false;
    auto found = m->playback->branches.find(sender);
    return found != m->playback->branches.end() && found->second.meter->speaking();
}

std::uint64_t CallAudio::played(std::string_view sender) const {
    if (!m->playback) return 0;
    auto found = m->playback->branches.find(sender);
    return found == m->playback->branches.end() ? 0 : found->second.played;
}

}  // namespace chat
