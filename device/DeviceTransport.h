// The registry of opened devices and the three operations callers use on it.
//
// A handle is valid from a successful DeviceOpen until its DeviceClose. Every request and
// close first finds the handle in the registry, so a stale or foreign handle is refused.
// All three operations may be called from several threads at once: a device is never
// deleted while a request on it is in flight, and requests to different devices do not wait
// for each other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/protocol/DeviceStatus.h"
#include "device/protocol/DriverProtocol.h"

namespace velora {

class CDfuDevice;

// Opens the device at `path` and registers it. DEV_BAD_PARAMETER for a null or empty path or
// a null out-parameter; otherwise the status of CDfuDevice::Open.
DeviceStatus DeviceOpen(const wchar_t* path, CDfuDevice** device);

// Carries one control transfer; `data` holds at least request->length bytes (the payload
// of a host-to-device request, the space for the reply of a device-to-host one).
DeviceStatus DeviceRequest(CDfuDevice* device, const TransferRequest* request, void* data);

// Whether DeviceRequest could carry this transfer on this device, asked without sending it:
// DEV_OK, or DEV_REQUEST_FAILED when the platform would refuse it before the wire (the
// refusal is reported as a driver failure, DriverFailure.h); DEV_BAD_PARAMETER for an
// unregistered handle. A "yes" is no promise that the device accepts it.
DeviceStatus DeviceCheckRequest(CDfuDevice* device, const TransferRequest* request);

// Closes and forgets a registered device; anything else is ignored. Always DEV_OK.
DeviceStatus DeviceClose(CDfuDevice* device);

// Number of devices currently registered (diagnostics and tests).
std::size_t DeviceRegistryCount();

// Why the driver refused the calling thread's last refused request: the platform's last-error
// value on Windows, one kept per thread by the back-ends elsewhere. Read it right after a
// failed DeviceRequest; the transport itself never sets it.
std::uint32_t DeviceLastError();

}  // namespace velora
