// Plays a sine tone into each of N sinks (<prefix>1 … <prefix>N, tone k at
// 200 + 50 k Hz) over one PulseAudio connection, with low latency, until it
// is sent SIGINT or SIGTERM. One connection for all the players leaves the
// server's client slots (64) to the jobs being measured.
#include <pulse/pulseaudio.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each sink gets one playback stream and one Tone, which holds its frequency and how far it has
// played. PulseAudio asks for data through Fill, which runs inside pa_mainloop_iterate on the main
// thread, so a Tone needs no lock. The context has to be ready before streams are made on it. The
// signal handler only sets a flag, and the main loop ends on that flag or on a lost connection.
constexpr uint32_t kRate = 44100;

struct Tone {
    double frequency = 0;
    uint64_t frame = 0;  // frames written so far; the phase comes from it
    std::vector<int16_t> buffer;
};

void Fill(pa_stream* stream, size_t bytes, void* context) {
    auto* tone = static_cast<Tone*>(context);
    // A frame is two 16-bit samples, 4 bytes: a request for 4096 bytes gives 1024 frames.
    size_t frames = bytes / 4;
    tone->buffer.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // Time counts from the start of the stream and not of this request, so the wave joins up
        // between calls.
        double t = static_cast<double>(tone->frame + i) / kRate;
        auto sample = static_cast<int16_t>(16384.0 * std::sin(2 * M_PI * tone->frequency * t));
        tone->buffer[2 * i] = tone->buffer[2 * i + 1] = sample;
    }
    tone->frame += frames;
    // With no free callback the library copies the data, so the buffer can be used again at the
    // next call.
    pa_stream_write(stream, tone->buffer.data(), frames * 4, nullptr, 0, PA_SEEK_RELATIVE);
}

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Tones into many sinks over one connection"};
    int count = 32;
    std::string prefix = "vbench";
    app.add_option("--count", count, "sinks")->capture_default_str();
    app.add_option("--sink-prefix", prefix, "sink names are <prefix>1 … <prefix>N")->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    signal(SIGINT, RequestStop);
    signal(SIGTERM, RequestStop);

    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Velmora tone player");
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return 1;
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        // A failed or closed context never becomes ready, and without this test the loop would not
        // end.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return 1;
        pa_mainloop_iterate(loop, 1, nullptr);
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // 50 ms at 176400 bytes a second is 8820 bytes. The fields set to -1 are left to the server.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(50 * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    std::vector<std::unique_ptr<Tone>> tones;
    std::vector<pa_stream*> streams;
    // Counts from 1 to match the sink names: the first tone is 250 Hz, the thirty-second 1800 Hz.
    for (int k = 1; k <= count; ++k) {
        auto tone = std::make_unique<Tone>();
        tone->frequency = 200.0 + 50.0 * k;
        pa_stream* stream = pa_stream_new(context, ("tone " + std::to_string(k)).c_str(), &spec, nullptr);
        // The stream keeps this bare pointer. It stays good when the unique_ptr moves into the
        // vector, since the Tone itself does not move.
        pa_stream_set_write_callback(stream, &Fill, tone.get());
        std::string sink = prefix + std::to_string(k);
        if (pa_stream_connect_playback(stream, sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            return 1;
        streams.push_back(stream);
        tones.push_back(std::move(tone));
    }
    while (!stopRequested && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        pa_mainloop_iterate(loop, 1, nullptr);
    // Streams go before their context, and the context before the loop that it runs on.
    for (pa_stream* stream : streams) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return 0;
}
