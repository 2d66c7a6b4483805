// An open PCM, closed through the API that opened it. Move-only. Used by
// one thread at a time, as alsa-lib requires of a PCM.
#pragma once

#include <memory>
#include <utility>

#include "velmora/platform/alsa/alsa_api.h"

namespace VelmoraNative {

class AlsaPcm {
public:
    AlsaPcm() = default;
    AlsaPcm(std::shared_ptr<AlsaApi> api, snd_pcm_t* pcm) : api_(std::move(api)), pcm_(pcm) {}
    ~AlsaPcm() { Reset(); }
    AlsaPcm(AlsaPcm&& other) noexcept
        : api_(std::move(other.api_)), pcm_(std::exchange(other.pcm_, nullptr)) {}
    AlsaPcm& operator=(AlsaPcm&& other) noexcept {
        if (this != &other) {
            Reset();
            api_ = std::move(other.api_);
            pcm_ = std::exchange(other.pcm_, nullptr);
        }
        return *this;
    }
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    snd_pcm_t* get() const { return pcm_; }
    AlsaApi& Api() const { return *api_; }
    explicit operator bool() const { return pcm_ != nullptr; }

private:
    void Reset() {
        if (pcm_) api_->Close(pcm_);
        pcm_ = nullptr;
    }

    std::shared_ptr<AlsaApi> api_;
    snd_pcm_t* pcm_ = nullptr;
};

}  // namespace VelmoraNative
