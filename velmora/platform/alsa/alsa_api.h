// The seam between the ALSA back-end and alsa-lib: one virtual method per
// snd_* call the back-end makes, with the real library behind RealAlsaApi()
// and a scripted one in the tests (busy devices, xruns, suspends, removal,
// short reads). Methods take and return what the snd_* call does.
//
// Threads: the real implementation is as thread-safe as alsa-lib: one PCM is
// used by one thread at a time; hints may be read on any thread.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace VelmoraNative {

// One entry of snd_device_name_hint(-1, "pcm", …); absent fields are empty.
struct AlsaHint {
    std::string name;
    std::string description;  // DESC: may hold two lines
    std::string ioid;         // "Input", "Output", or empty for both
};

// What snd_pcm_status reports that the back-end uses.
struct AlsaStatus {
    snd_pcm_state_t state = SND_PCM_STATE_OPEN;
    snd_pcm_uframes_t avail = 0;
    timespec trigger{};  // when the state last changed (e.g. the xrun)
    timespec now{};      // when the status was taken, same clock
};

class AlsaApi {
public:
    virtual ~AlsaApi() = default;

    virtual std::vector<AlsaHint> PcmHints() = 0;

    virtual int Open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) = 0;
    virtual int Close(snd_pcm_t* pcm) = 0;

    virtual int HwParamsAny(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) = 0;
    virtual int HwParamsSetAccess(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_access_t access) = 0;
    virtual int HwParamsSetFormat(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_format_t format) = 0;
    virtual int HwParamsSetChannels(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, unsigned channels) = 0;
    virtual int HwParamsSetRateResample(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, unsigned allow) = 0;
    virtual int HwParamsSetRate(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, unsigned rate, int dir) = 0;
    virtual int HwParamsSetPeriodSizeMax(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t* frames,
                                         int* dir) = 0;
    virtual int HwParamsSetPeriodSizeNear(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t* frames,
                                          int* dir) = 0;
    virtual int HwParamsSetBufferSizeNear(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t* frames) = 0;
    virtual int HwParams(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) = 0;

    virtual int SwParamsCurrent(snd_pcm_t* pcm, snd_pcm_sw_params_t* sw) = 0;
    virtual int SwParamsSetAvailMin(snd_pcm_t* pcm, snd_pcm_sw_params_t* sw, snd_pcm_uframes_t frames) = 0;
    virtual int SwParams(snd_pcm_t* pcm, snd_pcm_sw_params_t* sw) = 0;

    virtual int Prepare(snd_pcm_t* pcm) = 0;
    virtual int Start(snd_pcm_t* pcm) = 0;
    virtual int Drop(snd_pcm_t* pcm) = 0;
    virtual snd_pcm_sframes_t ReadInterleaved(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames) = 0;
    virtual int Recover(snd_pcm_t* pcm, int error, int silent) = 0;
    virtual int Resume(snd_pcm_t* pcm) = 0;
    virtual int Status(snd_pcm_t* pcm, AlsaStatus& status) = 0;

    virtual int PollDescriptorsCount(snd_pcm_t* pcm) = 0;
    virtual int PollDescriptors(snd_pcm_t* pcm, pollfd* fds, unsigned count) = 0;
    virtual int PollDescriptorsRevents(snd_pcm_t* pcm, pollfd* fds, unsigned count, unsigned short* revents) = 0;
};

// alsa-lib itself; one shared instance.
std::shared_ptr<AlsaApi> RealAlsaApi();

}  // namespace VelmoraNative
