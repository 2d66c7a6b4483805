// An ALSA capture card for tests, loaded by alsa-lib from the configuration
// (pcm_type.velmora_clocked { lib "…" }), for machines without sound
// hardware. Its "DMA" runs on CLOCK_MONOTONIC from the start of the stream
// and fills the buffer the application chose with a 1 kHz tone; like a real
// card it goes on while the application is held still (SIGSTOP, a swap
// storm), and overruns when the application has not read for longer than the
// buffer holds: the next call sees -EPIPE. A timer wakes the application once
// a period, as a card's interrupt does.
// PIC: the versioned entry symbol of a shared plugin, as alsa-lib looks it up.
#ifndef PIC
#define PIC
#endif
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace {

struct ClockedCard {
    snd_pcm_ioplug_t io{};
    int timer = -1;
    timespec started{};
    bool running = false;
    bool overran = false;  // stopped by an overrun, as a card's DMA is, until prepared
};

ClockedCard& Card(snd_pcm_ioplug_t* io) { return *static_cast<ClockedCard*>(io->private_data); }

// Frames the card has captured since the stream started.
uint64_t Captured(const ClockedCard& card) {
    if (!card.running) return 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = (now.tv_sec - card.started.tv_sec) * 1'000'000'000LL + (now.tv_nsec - card.started.tv_nsec);
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns) * card.io.rate / 1'000'000'000ULL;
}

// More captured than read than the buffer holds: frames were overwritten,
// and the card stops until it is prepared again.
bool Overran(ClockedCard& card) {
    if (!card.overran && card.running && Captured(card) - card.io.appl_ptr > card.io.buffer_size) card.overran = true;
    return card.overran;
}

int Start(snd_pcm_ioplug_t* io) {
    ClockedCard& card = Card(io);
    clock_gettime(CLOCK_MONOTONIC, &card.started);
    card.running = true;
    const long periodNs = static_cast<long>(io->period_size * 1'000'000'000ULL / io->rate);
    itimerspec every{{periodNs / 1'000'000'000, periodNs % 1'000'000'000},
                     {periodNs / 1'000'000'000, periodNs % 1'000'000'000}};
    return timerfd_settime(card.timer, 0, &every, nullptr) == 0 ? 0 : -errno;
}

int Stop(snd_pcm_ioplug_t* io) {
    ClockedCard& card = Card(io);
    card.running = false;
    itimerspec never{};
    timerfd_settime(card.timer, 0, &never, nullptr);
    return 0;
}

// After an overrun too: the stream starts again from nothing.
int Prepare(snd_pcm_ioplug_t* io) {
    Stop(io);
    Card(io).overran = false;
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    ClockedCard& card = Card(io);
    if (Overran(card)) return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(Captured(card) % io->buffer_size);
}

// The tone at the frames being read: continuous from the stream's start.
snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
    for (snd_pcm_uframes_t i = 0; i < size; ++i) {
        const double t = static_cast<double>(io->appl_ptr + i) / io->rate;
        const auto sample = static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * 1000.0 * t));
        for (unsigned channel = 0; channel < io->channels; ++channel) {
            const snd_pcm_channel_area_t& area = areas[channel];
            auto* at = static_cast<uint8_t*>(area.addr) + (area.first + area.step * (offset + i)) / 8;
            *reinterpret_cast<int16_t*>(at) = sample;
        }
    }
    return static_cast<snd_pcm_sframes_t>(size);
}

// Readable once a period is there; an overrun shows as an error, as on a card.
int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int count, unsigned short* revents) {
    if (count != 1) return -EINVAL;
    ClockedCard& card = Card(io);
    uint64_t expirations = 0;
    [[maybe_unused]] ssize_t got = read(card.timer, &expirations, sizeof expirations);
    *revents = 0;
    if (Overran(card))
        *revents = POLLIN | POLLERR;
    else if (card.running && Captured(card) - io->appl_ptr >= io->period_size)
        *revents = POLLIN;
    (void)fds;
    return 0;
}

int Close(snd_pcm_ioplug_t* io) {
    ClockedCard* card = &Card(io);
    if (card->timer >= 0) close(card->timer);
    delete card;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = Start;
    callbacks.stop = Stop;
    callbacks.prepare = Prepare;
    callbacks.pointer = Pointer;
    callbacks.transfer = Transfer;
    callbacks.poll_revents = PollRevents;
    callbacks.close = Close;
    return callbacks;
}();

int Constrain(snd_pcm_ioplug_t* io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    int error;
    if ((error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 44100, 44100)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 1 << 20)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
        // A second at least, as some cards have: a recorder merely slowed
        // down by a busy machine does not overrun it, one held still does.
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 44100 * 4, 4 << 20)) < 0)
        return error;
    return 0;
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(velmora_clocked) {
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0) continue;
        std::string_view key(id);
        if (key == "comment" || key == "type" || key == "hint") continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;
    auto* card = new ClockedCard;
    card->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (card->timer < 0) {
        delete card;
        return -errno;
    }
    card->io.version = SND_PCM_IOPLUG_VERSION;
    card->io.name = "Velmora clocked test card";
    card->io.callback = &kCallbacks;
    card->io.private_data = card;
    card->io.poll_fd = card->timer;
    card->io.poll_events = POLLIN;
    int error = snd_pcm_ioplug_create(&card->io, name, stream, mode);
    if (error < 0) {
        close(card->timer);
        delete card;
        return error;
    }
    if ((error = Constrain(&card->io)) < 0) {
        snd_pcm_ioplug_delete(&card->io);
        return error;
    }
    *pcmp = card->io.pcm;
    return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(velmora_clocked)
}
