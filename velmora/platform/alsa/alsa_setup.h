// Puts an open capture PCM into the capture format: interleaved, S16_LE (or
// U8), the channel count and exactly the sample rate (converting PCMs such
// as plughw: and pulse resample; hw: must have the rate itself). Periods of
// at most the frames the ring's notifications are apart, a buffer of about
// four periods (never over half a second), woken one period at a time.
// On the thread that opened the PCM.
#pragma once

#include "velmora/platform/alsa/alsa_api.h"
#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraNative {

struct AlsaLayout {
    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_uframes_t bufferFrames = 0;
};

// S_OK; DSERR_BADFORMAT when the device cannot capture in the format;
// E_FAIL for any other refusal.
HRESULT ConfigureCapture(AlsaApi& api, snd_pcm_t* pcm, const CaptureFormat& format,
                         snd_pcm_uframes_t maxPeriodFrames, AlsaLayout& layout);

}  // namespace VelmoraNative
