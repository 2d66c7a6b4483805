// The capture interface the engine is written against, with DirectSound's
// semantics: a ring of exactly the requested bytes, read and capture cursors,
// one or two pieces per lock, and events signalled when the read cursor passes
// each armed offset. The objects are reference counted and released through
// Release().
#pragma once

#include <cstdint>

#include "velmora/platform/status.h"
#include "velmora/platform/types.h"

namespace VelmoraNative {

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The PCM wave format record.
struct tWAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
using WAVEFORMATEX = tWAVEFORMATEX;

struct _DSCEFFECTDESC;

// Capture buffer description. dwSize must be sizeof(_DSCBUFFERDESC).
struct _DSCBUFFERDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    tWAVEFORMATEX* lpwfxFormat;
    uint32_t dwFXCount;
    _DSCEFFECTDESC* lpDSCFXDesc;
};
using DSCBUFFERDESC = _DSCBUFFERDESC;

// One notification position: the event is signalled when the read cursor
// passes dwOffset.
struct _DSBPOSITIONNOTIFY {
    uint32_t dwOffset;
    HANDLE hEventNotify;
};
using DSBPOSITIONNOTIFY = _DSBPOSITIONNOTIFY;

inline constexpr uint32_t DSCBSTART_LOOPING = 0x1;
inline constexpr uint32_t DSCBSTATUS_CAPTURING = 0x1;
inline constexpr uint32_t DSCBSTATUS_LOOPING = 0x2;

struct IUnknown {
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;  // objects go through Release()
};

struct IDirectSoundNotify : IUnknown {
    // Replaces the armed positions. Only while the buffer is stopped.
    virtual HRESULT SetNotificationPositions(uint32_t count, const _DSBPOSITIONNOTIFY* positions) = 0;

protected:
    ~IDirectSoundNotify() = default;
};

struct IDirectSoundCaptureBuffer : IUnknown {
    // Byte offsets in the ring: capture runs ahead; only bytes before the read
    // cursor are complete.
    virtual HRESULT GetCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) = 0;
    virtual HRESULT GetFormat(tWAVEFORMATEX* format, uint32_t sizeAllocated, uint32_t* sizeWritten) = 0;
    virtual HRESULT GetStatus(uint32_t* status) = 0;
    // The range as one piece, or two when it passes the end of the ring
    // (piece 2 then starts at offset 0; otherwise it is null with length 0).
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** piece1, uint32_t* length1, void** piece2,
                         uint32_t* length2, uint32_t flags) = 0;
    virtual HRESULT Start(uint32_t flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* piece1, uint32_t length1, void* piece2, uint32_t length2) = 0;

protected:
    ~IDirectSoundCaptureBuffer() = default;
};

struct IDirectSoundCapture : IUnknown {
    virtual HRESULT CreateCaptureBuffer(const _DSCBUFFERDESC* description, IDirectSoundCaptureBuffer** buffer,
                                        IUnknown* outer) = 0;

protected:
    ~IDirectSoundCapture() = default;
};

extern const GUID IID_IDirectSoundNotify;
extern const GUID IID_IDirectSoundCaptureBuffer;

// Opens the capture device with this identity; null or all-zero opens the
// default device. An identity that no present device has: DSERR_NODRIVER.
HRESULT DirectSoundCaptureCreate(const GUID* device, IDirectSoundCapture** capture, IUnknown* outer);

// Called once per capture device on the calling thread, the default device
// first with a null identity. Description and module are valid only during
// the call. Returning false ends the enumeration.
using LPDSENUMCALLBACKA = bool (*)(GUID* guid, const char* description, const char* module, void* context);
HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void* context);

// Capture objects (devices, buffers, notification interfaces) alive now,
// process-wide (leak checks).
int LiveCaptureObjectCount();

}  // namespace VelmoraNative
