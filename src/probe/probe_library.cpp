#include "probe/probe_library.h"

const char* ProbeErrorText(ProbeStatus status) {
    switch (status) {
        case kProbeOk:
            return "Success";
        case kProbeInvalidHandle:
            return "Invalid handle: the probe is not open";
        case kProbeDeviceNotFound:
            return "Device not found: check that the Wexel probe is plugged in";
        case kProbeDeviceNotOpened:
            return "Device not opened: the probe is in use or was unplugged";
        case kProbeIoError:
            return "USB I/O error: a transfer to or from the probe failed";
        case kProbeInvalidParameter:
            return "Invalid parameter";
        case kProbeBufferTooSmall:
            return "Buffer too small for the answer";
        case kProbeEngineError:
            return "The probe's MPSSE engine answered unexpectedly; replug the probe";
        case kProbeNoPermission:
            return "No permission to open the USB device: install udev/60-wexel-probe.rules "
                   "and replug the probe";
        case kProbeQueueOverflow:
            return "Too many queued scans: run the queue first";
        case kProbeNoDriver:
            return "The probe's USB driver is not installed";
        case kProbeInterrupted:
            return "Interrupted by Ctrl-C";
        case kProbeNotSupported:
            return "Not supported by this probe library";
        default:
            return "Unknown status";
    }
}
