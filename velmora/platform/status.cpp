/*
 * Maps each status to a string literal, so the caller must not free the result.
 */
#include "velmora/platform/status.h"

namespace VelmoraNative {

const char* StatusName(HRESULT status) {
    switch (status) {
        case S_OK: return "ok";
        case S_FALSE: return "false";
        case E_FAIL: return "general failure";
        case E_NOINTERFACE: return "no such interface";
        // DSERR_OUTOFMEMORY has this same value and so lands here; a case of its own would be a
        // duplicate label and not compile.
        case E_OUTOFMEMORY: return "out of memory";
        case DSERR_INVALIDPARAM: return "invalid parameter";
        case DSERR_ALLOCATED: return "allocated";
        case DSERR_INVALIDCALL: return "invalid call";
        case DSERR_BADFORMAT: return "bad format";
        case DSERR_NODRIVER: return "no driver";
        case DSERR_UNINITIALIZED: return "uninitialized";
        default: return "unknown status";
    }
}

}  // namespace VelmoraNative
