/*
 * Negotiates a capture configuration with an open PCM in two stages: hardware parameters (format,
 * rate, period, buffer), then the software wake-up threshold. Each setter narrows what the earlier
 * ones left possible, so the order decides what wins: the sample format, channels and rate are
 * fixed before the period, and the period before the buffer. Refused traces a rejection and hands
 * back the status its caller chose.
 */
#include "velmora/platform/alsa/alsa_setup.h"

#include <algorithm>
#include <memory>

#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* hw) const { snd_pcm_hw_params_free(hw); }
};
struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* sw) const { snd_pcm_sw_params_free(sw); }
};

HRESULT Refused(const char* what, int error, HRESULT status) {
    if (TraceListening()) TraceLine(std::string("alsa: the device refuses ") + what + ": " + snd_strerror(error));
    return status;
}

}  // namespace

HRESULT ConfigureCapture(AlsaApi& api, snd_pcm_t* pcm, const CaptureFormat& format,
                         snd_pcm_uframes_t maxPeriodFrames, AlsaLayout& layout) {
    snd_pcm_format_t sampleFormat;
    if (format.bitsPerSample == 16)
        sampleFormat = SND_PCM_FORMAT_S16_LE;
    else if (format.bitsPerSample == 8)
        sampleFormat = SND_PCM_FORMAT_U8;
    else
        return DSERR_BADFORMAT;

    snd_pcm_hw_params_t* rawHw = nullptr;
    if (snd_pcm_hw_params_malloc(&rawHw) < 0) return E_OUTOFMEMORY;
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(rawHw);

    int error;
    // Fills hw with everything the PCM supports; the setters below need this starting point to
    // narrow.
    if ((error = api.HwParamsAny(pcm, hw.get())) < 0) return Refused("any configuration", error, E_FAIL);
    if ((error = api.HwParamsSetAccess(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return Refused("interleaved access", error, DSERR_BADFORMAT);
    if ((error = api.HwParamsSetFormat(pcm, hw.get(), sampleFormat)) < 0)
        return Refused("the sample format", error, DSERR_BADFORMAT);
    if ((error = api.HwParamsSetChannels(pcm, hw.get(), format.channels)) < 0)
        return Refused("the channel count", error, DSERR_BADFORMAT);
    // Only converting PCMs can resample; for the others this changes nothing.
    api.HwParamsSetRateResample(pcm, hw.get(), 1);
    // Direction 0 demands exactly this rate; a near one is refused.
    if ((error = api.HwParamsSetRate(pcm, hw.get(), format.sampleRate, 0)) < 0)
        return Refused("the sample rate", error, DSERR_BADFORMAT);

    snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(maxPeriodFrames, 1);
    int dir = 0;
    // A device whose smallest period is larger still works: reads stay one
    // ring period long, only the wake-ups are further apart.
    if ((error = api.HwParamsSetPeriodSizeMax(pcm, hw.get(), &period, &dir)) < 0)
        Refused("periods this short", error, S_OK);
    // The call above may have changed period and dir, so both are set back before the nearest size
    // is requested.
    period = std::max<snd_pcm_uframes_t>(maxPeriodFrames, 1);
    dir = 0;
    if ((error = api.HwParamsSetPeriodSizeNear(pcm, hw.get(), &period, &dir)) < 0)
        return Refused("the period size", error, E_FAIL);
    // Four periods, capped at half a second, but at least two periods, which wins over the cap. At
    // 48000 Hz a period of 480 gives 1920 frames; 8000 gives 24000 instead of 32000; 16000 is
    // first capped to 24000, then raised to 32000.
    snd_pcm_uframes_t buffer = std::min<snd_pcm_uframes_t>(4 * period, format.sampleRate / 2);
    buffer = std::max(buffer, 2 * period);
    if ((error = api.HwParamsSetBufferSizeNear(pcm, hw.get(), &buffer)) < 0)
        return Refused("the buffer size", error, E_FAIL);
    // Up to here only hw was edited; this call applies it to the device, and the software
    // parameters depend on it having succeeded.
    if ((error = api.HwParams(pcm, hw.get())) < 0) return Refused("the configuration", error, DSERR_BADFORMAT);

    snd_pcm_sw_params_t* rawSw = nullptr;
    if (snd_pcm_sw_params_malloc(&rawSw) < 0) return E_OUTOFMEMORY;
    std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(rawSw);
    // Starts from the PCM's current settings so that only the threshold changes: a wait ends once
    // a full period is available.
    if ((error = api.SwParamsCurrent(pcm, sw.get())) < 0 ||
        (error = api.SwParamsSetAvailMin(pcm, sw.get(), period)) < 0 || (error = api.SwParams(pcm, sw.get())) < 0)
        return Refused("the wake-up threshold", error, E_FAIL);

    // Written only on success, with the sizes alsa-lib settled on, which may differ from those
    // requested.
    layout = {period, buffer};
    if (TraceListening())
        TraceLine("alsa: period {0} frames, buffer {1} frames, {2} Hz", {period, buffer, format.sampleRate});
    return S_OK;
}

}  // namespace VelmoraNative
