/*
 * Binds the AlsaApi interface to alsa-lib: the methods that take a PCM hand their arguments to the
 * matching snd_pcm_* call, and a negative result is alsa-lib's own error code. Two methods do more
 * than forward: PcmHints copies the library's hint array into strings the caller owns, and Status
 * takes one snapshot and copies values out of it. The object has no fields, but its constructor
 * replaces alsa-lib's error handler, so library messages start going to the trace once RealAlsaApi
 * builds the instance.
 */
#include "velmora/platform/alsa/alsa_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// Owns the array PcmHints obtains, so that it is freed on every way out, including an exception
// while entries are copied. Null means nothing was obtained and nothing is freed.
struct HintList {
    void** hints = nullptr;
    ~HintList() {
        if (hints) snd_device_name_free_hint(hints);
    }
};

// snd_device_name_get_hint returns a malloc'd copy, or null when absent.
std::string HintField(const void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (!value) return {};
    std::string text(value);
    free(value);
    return text;
}

// alsa-lib prints its complaints (no card, unknown PCM) to standard error
// from whichever thread made the call; ours go to the trace instead.
void ForwardAlsaError(const char* file, int line, const char* function, int error, const char* format, ...) {
    // With nobody listening the message is dropped and the formatting below is skipped.
    if (!TraceListening()) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Cuts a message longer than 511 characters short and still terminates it.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string message = std::string("alsa-lib: ") + text;
    // Zero means the message carries no error code, so no error text is added.
    if (error) message += std::string(": ") + snd_strerror(error);
    // Gives a line such as: alsa-lib: Unknown PCM foo (snd_pcm_open, pcm.c:120). A null function
    // or file becomes a question mark, because a string cannot be built from a null pointer.
    message += std::string(" (") + (function ? function : "?") + ", " + (file ? file : "?") + ":" + std::to_string(line) + ")";
    TraceLine(message);
}

class RealAlsa final : public AlsaApi {
public:
    // The handler belongs to the process, not to this object, so it also receives errors from
    // alsa-lib calls made elsewhere.
    RealAlsa() { snd_lib_error_set_handler(&ForwardAlsaError); }

    std::vector<AlsaHint> PcmHints() override {
        std::vector<AlsaHint> out;
        HintList list;
        // Card -1 asks for the hints of all cards. A failure gives an empty list, which the caller
        // cannot tell from a system without PCMs.
        if (snd_device_name_hint(-1, "pcm", &list.hints) < 0 || !list.hints) return out;
        // The array ends with a null pointer. The texts are copied here because list frees the
        // array on return.
        for (void** hint = list.hints; *hint; ++hint)
            out.push_back({HintField(*hint, "NAME"), HintField(*hint, "DESC"), HintField(*hint, "IOID")});
        return out;
    }

    int Open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) override {
        return snd_pcm_open(pcm, name, stream, mode);
    }
    int Close(snd_pcm_t* pcm) override { return snd_pcm_close(pcm); }

    int HwParamsAny(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) override { return snd_pcm_hw_params_any(pcm, hw); }
    int HwParamsSetAccess(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_access_t access) override {
        return snd_pcm_hw_params_set_access(pcm, hw, access);
    }
    int HwParamsSetFormat(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_format_t format) override {
        return snd_pcm_hw_params_set_format(pcm, hw, format);
    }
    int HwParamsSetChannels(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, unsigned channels) override {
        return snd_pcm_hw_params_set_channels(pcm, hw, channels);
    }
    int HwParamsSetRateResample(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, unsigned allow) override {
        return snd_pcm_hw_params_set_rate_resample(pcm, hw, allow);
    }
    int HwParamsSetRate(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, unsigned rate, int dir) override {
        return snd_pcm_hw_params_set_rate(pcm, hw, rate, dir);
    }
    // alsa-lib writes the limit it settled on back through frames and dir, so a caller that needs
    // its original value again must set it anew.
    int HwParamsSetPeriodSizeMax(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t* frames,
                                 int* dir) override {
        return snd_pcm_hw_params_set_period_size_max(pcm, hw, frames, dir);
    }
    int HwParamsSetPeriodSizeNear(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t* frames,
                                  int* dir) override {
        return snd_pcm_hw_params_set_period_size_near(pcm, hw, frames, dir);
    }
    int HwParamsSetBufferSizeNear(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t* frames) override {
        return snd_pcm_hw_params_set_buffer_size_near(pcm, hw, frames);
    }
    int HwParams(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) override { return snd_pcm_hw_params(pcm, hw); }

    int SwParamsCurrent(snd_pcm_t* pcm, snd_pcm_sw_params_t* sw) override { return snd_pcm_sw_params_current(pcm, sw); }
    int SwParamsSetAvailMin(snd_pcm_t* pcm, snd_pcm_sw_params_t* sw, snd_pcm_uframes_t frames) override {
        return snd_pcm_sw_params_set_avail_min(pcm, sw, frames);
    }
    int SwParams(snd_pcm_t* pcm, snd_pcm_sw_params_t* sw) override { return snd_pcm_sw_params(pcm, sw); }

    int Prepare(snd_pcm_t* pcm) override { return snd_pcm_prepare(pcm); }
    int Start(snd_pcm_t* pcm) override { return snd_pcm_start(pcm); }
    int Drop(snd_pcm_t* pcm) override { return snd_pcm_drop(pcm); }
    // Both the argument and the result count frames, not bytes; buffer must have room for frames
    // times the frame size.
    snd_pcm_sframes_t ReadInterleaved(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames) override {
        return snd_pcm_readi(pcm, buffer, frames);
    }
    int Recover(snd_pcm_t* pcm, int error, int silent) override { return snd_pcm_recover(pcm, error, silent); }
    int Resume(snd_pcm_t* pcm) override { return snd_pcm_resume(pcm); }

    int Status(snd_pcm_t* pcm, AlsaStatus& status) override {
        snd_pcm_status_t* raw;
        // Stack storage that ends with this call, so the values must be copied out before
        // returning.
        snd_pcm_status_alloca(&raw);
        int result = snd_pcm_status(pcm, raw);
        if (result < 0) return result;
        status.state = snd_pcm_status_get_state(raw);
        status.avail = snd_pcm_status_get_avail(raw);
        // Both stamps come from the same snapshot as state and avail, so now minus trigger is the
        // age of the last state change at that moment.
        snd_pcm_status_get_trigger_htstamp(raw, &status.trigger);
        snd_pcm_status_get_htstamp(raw, &status.now);
        return 0;
    }

    int PollDescriptorsCount(snd_pcm_t* pcm) override { return snd_pcm_poll_descriptors_count(pcm); }
    int PollDescriptors(snd_pcm_t* pcm, pollfd* fds, unsigned count) override {
        return snd_pcm_poll_descriptors(pcm, fds, count);
    }
    int PollDescriptorsRevents(snd_pcm_t* pcm, pollfd* fds, unsigned count, unsigned short* revents) override {
        return snd_pcm_poll_descriptors_revents(pcm, fds, count, revents);
    }
};

}  // namespace

std::shared_ptr<AlsaApi> RealAlsaApi() {
    // Built on the first call, once even if several threads arrive together, so the error handler
    // is installed then and not at program start.
    static const std::shared_ptr<AlsaApi> api = std::make_shared<RealAlsa>();
    return api;
}

}  // namespace VelmoraNative
