// A stand-in for libusb-1.0, loaded in place of the real one (it is built as
// libusb-1.0.so.0 into its own folder; only test processes that put that
// folder on LD_LIBRARY_PATH see it). It provides the libusb calls that
// libftdi1 and our probe code make, with the simulated board's FT2232H on a
// simulated bus behind them. WEXEL_USB_SIM selects the chip and the faults
// (see src/sim/README.md); pcap=FILE records every transfer for Wireshark.
//
// The bus and the host-side state the operating system keeps are in
// sim_bus.*, the device's own behaviour in ft2232h_device.*; here are the
// libusb objects (context, device, handle, transfer) over them.
#include <libusb.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "usb/sim_bus.h"
#include "usb/stand_in_counts.h"

using usbsim::DoControl;
using usbsim::Port;
using usbsim::Transfer;

// These calls give libusb's interface over a simulated bus: the claims and kernel-driver flags of
// each Port are host state kept here, and whatever reaches the wire goes to the port's chip. A
// program initialises, which builds the bus, then lists devices, opens one, claims an interface
// and transfers. Synchronous and submitted bulk transfers both go through RunBulk, which asks the
// chip, updates the bus's counts and writes the capture. A submitted transfer runs at once and is
// then queued on its context, and the event calls later take it off the queue and run its
// callback. The counts on the bus, above all the number in flight, tie submission and event
// handling together.
struct libusb_context {
    std::deque<libusb_transfer*> done;  // submitted transfers whose callback is due
};

// Made anew by each device listing, so two listings give different pointers for one port. It
// starts with one reference, the list's, and its share in the Port keeps that alive for as long as
// the device object lives.
struct libusb_device {
    int refs = 1;
    libusb_context* ctx = nullptr;
    std::shared_ptr<Port> port;
};

struct libusb_device_handle {
    // The handle holds its own reference on the device, taken in libusb_open and given back in
    // libusb_close.
    libusb_device* dev = nullptr;
    bool autoDetach = false;
    // Set for an interface when claiming it took the kernel driver off, so that only that detach
    // is undone on release.
    bool reattach[2] = {false, false};
};

namespace {

// Stands for a null context pointer. It is static, so it is not deleted on exit as the allocated
// ones are.
libusb_context gDefaultContext;
// Counts explicit and default contexts alike; the bus may be rebuilt only while this is zero, so
// that settings do not change under a context in use.
int gLiveContexts = 0;
int gDefaultUsers = 0;

libusb_context* ContextOf(libusb_context* ctx) {
    return ctx ? ctx : &gDefaultContext;
}

Port& PortOf(libusb_device_handle* h) {
    return *h->dev->port;
}

// Bit 7 of an endpoint address means IN, so 0x81 and 0x02 are the two directions of interface 0.
// An unknown address gives -1, which RunBulk turns into LIBUSB_ERROR_NOT_FOUND.
int InterfaceOfEndpoint(unsigned char endpoint) {
    switch (endpoint) {
        case 0x81:
        case 0x02:
            return 0;
        case 0x83:
        case 0x04:
            return 1;
        default:
            return -1;
    }
}

// Callers must have checked that h owns interface i, as the owner is cleared without a look at who
// it is.
void ReleaseInterface(libusb_device_handle* h, int i) {
    Port& port = PortOf(h);
    port.owner[i] = nullptr;
    if (h->reattach[i]) {
        port.kernelDriver[i] = true;  // the driver that was detached for us comes back
        h->reattach[i] = false;
    }
}

}  // namespace

extern "C" {

int libusb_init(libusb_context** ctx) {
    const char* env = std::getenv("WEXEL_USB_SIM");
    const std::string settings = env ? env : "";
    // The variable is read at each init, but a bus with the same settings is kept, its running
    // counts included. A caller that needs counts from zero therefore has to use a settings string
    // that differs from the last one.
    if (gLiveContexts == 0 && (!usbsim::TheBus() || usbsim::TheBus()->settings != settings)) {
        // A failed build returns before the context is counted or allocated, so the caller has
        // nothing to exit.
        if (int rc = usbsim::BuildBus(settings); rc != 0) {
            return rc;
        }
    }
    ++gLiveContexts;
    if (ctx) {
        *ctx = new libusb_context;
    } else {
        ++gDefaultUsers;
    }
    return 0;
}

void libusb_exit(libusb_context* ctx) {
    if (ctx) {
        delete ctx;
    } else if (gDefaultUsers > 0) {
        --gDefaultUsers;
    }
    // Stops at zero: a surplus exit that took the count below it would keep the next init from
    // seeing zero and rebuilding the bus.
    if (gLiveContexts > 0) {
        --gLiveContexts;
    }
}

ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    std::vector<libusb_device*> found;
    // Needs a bus, so libusb_init must have succeeded first. Chips that are gone are left out, as
    // an unplugged device would be.
    for (auto& port : usbsim::TheBus()->ports) {
        if (!port->chip->gone()) {
            auto* dev = new libusb_device;
            dev->ctx = ContextOf(ctx);
            dev->port = port;
            found.push_back(dev);
        }
    }
    *list = new libusb_device*[found.size() + 1];
    std::copy(found.begin(), found.end(), *list);
    (*list)[found.size()] = nullptr;
    // The count leaves out the null entry at the end, which libusb_free_device_list relies on to
    // find where the list stops.
    return ssize_t(found.size());
}

void libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (!list) {
        return;
    }
    // Without this flag only the array goes; the devices keep their list reference and the caller
    // must drop each one.
    if (unref_devices) {
        for (libusb_device** d = list; *d; ++d) {
            libusb_unref_device(*d);
        }
    }
    delete[] list;
}

libusb_device* libusb_ref_device(libusb_device* dev) {
    ++dev->refs;
    return dev;
}

void libusb_unref_device(libusb_device* dev) {
    if (dev && --dev->refs == 0) {
        delete dev;
    }
}

uint8_t libusb_get_bus_number(libusb_device* dev) {
    return dev->port->chip->bus();
}

uint8_t libusb_get_device_address(libusb_device* dev) {
    return dev->port->chip->address();
}

libusb_device* libusb_get_device(libusb_device_handle* h) {
    return h->dev;
}

int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
    const std::vector<uint8_t> d = dev->port->chip->DeviceDescriptor();
    // Descriptor words are little-endian: bytes 03 04 at offset 8 give 0x0403.
    auto u16 = [&](size_t at) { return uint16_t(d[at] | d[at + 1] << 8); };
    desc->bLength = d[0];
    desc->bDescriptorType = d[1];
    desc->bcdUSB = u16(2);
    desc->bDeviceClass = d[4];
    desc->bDeviceSubClass = d[5];
    desc->bDeviceProtocol = d[6];
    desc->bMaxPacketSize0 = d[7];
    desc->idVendor = u16(8);
    desc->idProduct = u16(10);
    desc->bcdDevice = u16(12);
    desc->iManufacturer = d[14];
    desc->iProduct = d[15];
    desc->iSerialNumber = d[16];
    desc->bNumConfigurations = d[17];
    return 0;
}

namespace {

// libusb_config_descriptor first, so that the block is found again from it.
struct ConfigBlock {
    libusb_config_descriptor config;
    // The three vectors own what config points into: interfaces point at settings, settings at
    // endpoints. They must live and die with config, and the block must not be copied, since the
    // copy's pointers would still lead into the original.
    std::vector<libusb_interface> interfaces;
    std::vector<libusb_interface_descriptor> settings;
    std::vector<libusb_endpoint_descriptor> endpoints;
};

// Walks the descriptor bytes: configuration, then each interface followed by
// its endpoints (one alternate setting each).
ConfigBlock* ParseConfig(const std::vector<uint8_t>& d) {
    auto* b = new ConfigBlock{};
    libusb_config_descriptor& c = b->config;
    c.bLength = d[0];
    c.bDescriptorType = d[1];
    c.wTotalLength = uint16_t(d[2] | d[3] << 8);
    c.bNumInterfaces = d[4];
    c.bConfigurationValue = d[5];
    c.iConfiguration = d[6];
    c.bmAttributes = d[7];
    c.MaxPower = d[8];
    b->interfaces.reserve(c.bNumInterfaces);
    b->settings.reserve(c.bNumInterfaces);
    // An endpoint descriptor takes 7 bytes, so this is an upper bound: 55 bytes reserve room for
    // 7, where two interfaces with two endpoints each need 4.
    b->endpoints.reserve(d.size() / 7);
    std::vector<size_t> firstEndpoint;
    // Starts behind the configuration header and steps by each descriptor's own length byte, which
    // must not be zero or the walk would stand still. Descriptors of other types are stepped over.
    for (size_t at = d[0]; at + 1 < d.size(); at += d[at]) {
        if (d[at + 1] == LIBUSB_DT_INTERFACE) {
            libusb_interface_descriptor s{};
            s.bLength = d[at];
            s.bDescriptorType = d[at + 1];
            s.bInterfaceNumber = d[at + 2];
            s.bAlternateSetting = d[at + 3];
            s.bNumEndpoints = d[at + 4];
            s.bInterfaceClass = d[at + 5];
            s.bInterfaceSubClass = d[at + 6];
            s.bInterfaceProtocol = d[at + 7];
            s.iInterface = d[at + 8];
            b->settings.push_back(s);
            // Kept as an index because the endpoint vector is still growing. Two interfaces with
            // two endpoints each give 0 and 2.
            firstEndpoint.push_back(b->endpoints.size());
        } else if (d[at + 1] == LIBUSB_DT_ENDPOINT) {
            libusb_endpoint_descriptor e{};
            e.bLength = d[at];
            e.bDescriptorType = d[at + 1];
            e.bEndpointAddress = d[at + 2];
            e.bmAttributes = d[at + 3];
            e.wMaxPacketSize = uint16_t(d[at + 4] | d[at + 5] << 8);
            e.bInterval = d[at + 6];
            b->endpoints.push_back(e);
        }
    }
    // Pointers are taken only now that settings and endpoints are complete, as a later push_back
    // could move the elements they lead to.
    for (size_t i = 0; i < b->settings.size(); ++i) {
        b->settings[i].endpoint = b->endpoints.data() + firstEndpoint[i];
        b->interfaces.push_back({&b->settings[i], 1});
    }
    c.interface = b->interfaces.data();
    return b;
}

}  // namespace

int libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                 struct libusb_config_descriptor** config) {
    if (config_index != 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    *config = &ParseConfig(dev->port->chip->ConfigDescriptor())->config;
    return 0;
}

void libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
    // The pointer must come from libusb_get_config_descriptor: the cast relies on config standing
    // at the start of its block. Deleting the block frees the interface, setting and endpoint
    // arrays too; null does nothing.
    delete reinterpret_cast<ConfigBlock*>(config);
}

int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    const Port& port = *dev->port;
    if (port.chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // The fault touches only the port marked wexel, and only at opening: the device still appears
    // in the list and its descriptors can be read.
    if (port.wexel && port.chip->faults().noAccess) {
        return LIBUSB_ERROR_ACCESS;  // the device node is root's: no udev rule
    }
    auto* h = new libusb_device_handle;
    // With a reference of its own the handle outlives the list, so a caller may free the list and
    // unreference its devices right after opening.
    h->dev = libusb_ref_device(dev);
    *handle = h;
    return 0;
}

void libusb_close(libusb_device_handle* h) {
    if (!h) {
        return;
    }
    // Interfaces still claimed are released first, while h->dev is valid, because PortOf reaches
    // the port through it. Otherwise the port would keep an owner pointer to a deleted handle.
    for (int i = 0; i < 2; ++i) {
        if (PortOf(h).owner[i] == h) {
            ReleaseInterface(h, i);
        }
    }
    libusb_unref_device(h->dev);
    delete h;
}

int libusb_get_configuration(libusb_device_handle* h, int* config) {
    if (PortOf(h).chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    *config = 1;
    return 0;
}

int libusb_set_configuration(libusb_device_handle* h, int configuration) {
    Port& port = PortOf(h);
    if (port.chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // A claim by any handle blocks this, the calling one included, so the configuration has to be
    // set before claiming.
    if (port.owner[0] || port.owner[1]) {
        return LIBUSB_ERROR_BUSY;
    }
    Transfer t = DoControl(port, 0x00, LIBUSB_REQUEST_SET_CONFIGURATION, uint16_t(configuration), 0,
                           nullptr, 0);
    return t.status == 0 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_claim_interface(libusb_device_handle* h, int interface_number) {
    Port& port = PortOf(h);
    if (interface_number < 0 || interface_number > 1) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    if (port.chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const int i = interface_number;
    // Claiming twice with one handle succeeds and changes nothing; this must come before the busy
    // test, which would refuse any owner.
    if (port.owner[i] == h) {
        return 0;
    }
    // The channelABusy fault makes interface 0 look taken although no handle in this process owns
    // it.
    if (port.owner[i] || (i == 0 && port.chip->faults().channelABusy)) {
        return LIBUSB_ERROR_BUSY;  // another program has it
    }
    // An attached kernel driver blocks the claim unless the handle asked for automatic detaching
    // or the driver was detached explicitly beforehand.
    if (port.kernelDriver[i]) {
        if (!h->autoDetach) {
            return LIBUSB_ERROR_BUSY;
        }
        port.kernelDriver[i] = false;
        h->reattach[i] = true;
    }
    port.owner[i] = h;
    return 0;
}

int libusb_release_interface(libusb_device_handle* h, int interface_number) {
    // The range test comes first, so that owner is not indexed outside its two entries.
    if (interface_number < 0 || interface_number > 1 || PortOf(h).owner[interface_number] != h) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    ReleaseInterface(h, interface_number);
    return 0;
}

int libusb_kernel_driver_active(libusb_device_handle* h, int interface_number) {
    if (interface_number < 0 || interface_number > 1) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    return PortOf(h).kernelDriver[interface_number] ? 1 : 0;
}

int libusb_detach_kernel_driver(libusb_device_handle* h, int interface_number) {
    Port& port = PortOf(h);
    if (interface_number < 0 || interface_number > 1 || !port.kernelDriver[interface_number]) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    // Unlike the automatic detach in libusb_claim_interface this leaves reattach alone, so release
    // and close do not bring the driver back; that takes libusb_attach_kernel_driver.
    port.kernelDriver[interface_number] = false;
    return 0;
}

int libusb_attach_kernel_driver(libusb_device_handle* h, int interface_number) {
    Port& port = PortOf(h);
    if (interface_number < 0 || interface_number > 1) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    if (port.owner[interface_number]) {
        return LIBUSB_ERROR_BUSY;
    }
    port.kernelDriver[interface_number] = true;
    return 0;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle* h, int enable) {
    h->autoDetach = enable != 0;
    return 0;
}

int libusb_control_transfer(libusb_device_handle* h, uint8_t request_type, uint8_t bRequest,
                            uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                            unsigned int /*timeout*/) {
    Port& port = PortOf(h);
    if (port.chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    Transfer t = DoControl(port, request_type, bRequest, wValue, wIndex, data, wLength);
    // A nonzero status is already a libusb error code and is passed on as it is; a success returns
    // the number of bytes moved instead.
    if (t.status != 0) {
        return t.status;
    }
    // For IN the answer is copied out and its real length returned, which may be short of wLength;
    // data must have room for the whole answer.
    if ((request_type & LIBUSB_ENDPOINT_IN) != 0) {
        std::copy(t.in.begin(), t.in.end(), data);
        return int(t.in.size());
    }
    return wLength;
}

}  // extern "C"

namespace {

double CpuSeconds() {
    timespec ts{};
    // CPU time of the whole process, not wall time, so time spent asleep does not count.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One bulk transfer on the wire, recorded and counted.
int RunBulk(libusb_device_handle* h, unsigned char endpoint, unsigned char* data, int length,
            int* transferred, unsigned int timeout) {
    Port& port = PortOf(h);
    *transferred = 0;
    // Transfers refused here or by the claim test below never reach the chip and leave the bulk
    // counts and the capture untouched.
    if (port.chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const int i = InterfaceOfEndpoint(endpoint);
    if (i < 0 || port.owner[i] != h) {
        return LIBUSB_ERROR_NOT_FOUND;  // not an endpoint of an interface this handle claimed
    }
    usbsim::Counts& counts = usbsim::TheBus()->counts;
    const double start = CpuSeconds();
    Transfer t;
    if ((endpoint & LIBUSB_ENDPOINT_IN) != 0) {
        t = port.chip->BulkIn(endpoint, size_t(length), timeout);
        std::copy(t.in.begin(), t.in.end(), data);
        *transferred = int(t.in.size());
        // Counted whatever the status, so a timed-out or stalled transfer is one too. The bytes
        // include the chip's two status bytes per packet: a 5-byte answer in one packet adds 7.
        ++counts.bulkIn;
        counts.bytesIn += t.in.size();
    } else {
        t = port.chip->BulkOut(endpoint, data, size_t(length));
        *transferred = int(t.outDone);
        ++counts.bulkOut;
        counts.bytesOut += t.outDone;
    }
    // Recorded once the outcome is known, with the length asked for beside the bytes that moved.
    // It lies within the timed stretch, so insideSeconds includes the CPU cost of recording.
    usbsim::TheBus()->pcap.Bulk(port.chip->bus(), port.chip->address(), endpoint, uint32_t(length),
                                data, uint32_t(*transferred), t.status);
    counts.insideSeconds += CpuSeconds() - start;
    return t.status;
}

// A transfer the host submits while none of its others is in flight finds
// the chip idle: the host waits a USB round trip for it.
void CountWait() {
    usbsim::Counts& counts = usbsim::TheBus()->counts;
    // Must run before the new transfer is added to inFlight. An OUT and an IN submitted back to
    // back count one wait: the OUT finds 0 in flight, the IN finds 1.
    if (counts.inFlight == 0) {
        ++counts.waits;
    }
}

}  // namespace

extern "C" {

int libusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                         int length, int* transferred, unsigned int timeout) {
    // A synchronous transfer never enters inFlight, so two in a row with nothing submitted count
    // two waits.
    CountWait();
    return RunBulk(h, endpoint, data, length, transferred, timeout);
}

int libusb_clear_halt(libusb_device_handle* h, unsigned char endpoint) {
    Port& port = PortOf(h);
    if (port.chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // Request type 0x02 addresses an endpoint, named in wIndex; feature 0 is the endpoint halt. No
    // claim is checked.
    Transfer t = DoControl(port, 0x02, LIBUSB_REQUEST_CLEAR_FEATURE, 0, endpoint, nullptr, 0);
    return t.status;
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* h, uint8_t desc_index,
                                       unsigned char* data, int length) {
    Port& port = PortOf(h);
    // Index 0 holds the language list, not a string, and a length below 1 leaves no room for the
    // closing zero.
    if (desc_index == 0 || length <= 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (port.chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // First the language list, then the string in the first language.
    Transfer langs = DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_STRING << 8, 0,
                               nullptr, 255);
    // Four bytes are the two-byte header and one language id. A shorter answer that succeeded has
    // no error code of its own, so it becomes LIBUSB_ERROR_IO.
    if (langs.status != 0 || langs.in.size() < 4) {
        return langs.status != 0 ? langs.status : LIBUSB_ERROR_IO;
    }
    const uint16_t lang = uint16_t(langs.in[2] | langs.in[3] << 8);
    Transfer s = DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR,
                           uint16_t(LIBUSB_DT_STRING << 8 | desc_index), lang, nullptr, 255);
    if (s.status != 0 || s.in.size() < 2 || s.in[1] != LIBUSB_DT_STRING) {
        return s.status != 0 ? s.status : LIBUSB_ERROR_IO;
    }
    int n = 0;
    // The string is UTF-16LE behind a two-byte header; each unit of 0x80 or more becomes a
    // question mark. One byte is kept for the closing zero: with length 4, the 12-byte answer for
    // ABCDE gives ABC and returns 3.
    for (size_t at = 2; at + 1 < s.in.size() && n < length - 1; at += 2) {
        const unsigned c = s.in[at] | s.in[at + 1] << 8;
        data[n++] = c < 0x80 ? (unsigned char)c : '?';
    }
    data[n] = 0;
    return n;
}

// Asynchronous transfers run at once; their callbacks wait for the next
// libusb_handle_events_timeout[_completed] of the device's context, which
// hands them over in the order they were submitted until the one the host
// waits for (its completed flag) is done: a transfer submitted after that
// one is still in flight, as on a real bus.
struct libusb_transfer* libusb_alloc_transfer(int iso_packets) {
    // The packet descriptors lie directly behind the transfer in one block. Zeroed memory means no
    // flags and a null callback until the caller fills them in.
    const size_t size =
        sizeof(libusb_transfer) + size_t(iso_packets) * sizeof(libusb_iso_packet_descriptor);
    return static_cast<libusb_transfer*>(std::calloc(1, size));
}

void libusb_free_transfer(struct libusb_transfer* transfer) {
    if (!transfer) {
        return;
    }
    // The buffer goes to std::free, so this flag is only for buffers from malloc and its kin.
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0) {
        std::free(transfer->buffer);
    }
    std::free(transfer);
}

int libusb_submit_transfer(struct libusb_transfer* t) {
    if (t->type != LIBUSB_TRANSFER_TYPE_BULK) {
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    // An error returned from here or from the type test means that nothing was queued and no
    // callback will come.
    if (PortOf(t->dev_handle).chip->gone()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    CountWait();
    int rc = RunBulk(t->dev_handle, t->endpoint, t->buffer, t->length, &t->actual_length,
                     t->timeout);
    // Once the transfer has run, a failure is reported in its status and the submission itself
    // succeeds, so the callback still comes. An endpoint that is not claimed ends up in the
    // default case.
    switch (rc) {
        case 0:
            t->status = LIBUSB_TRANSFER_COMPLETED;
            break;
        case LIBUSB_ERROR_TIMEOUT:
            t->status = LIBUSB_TRANSFER_TIMED_OUT;
            break;
        case LIBUSB_ERROR_PIPE:
            t->status = LIBUSB_TRANSFER_STALL;
            break;
        case LIBUSB_ERROR_NO_DEVICE:
            t->status = LIBUSB_TRANSFER_NO_DEVICE;
            break;
        default:
            t->status = LIBUSB_TRANSFER_ERROR;
            break;
    }
    // Queued on the context the device was listed with; handling events of another context will
    // not deliver it.
    t->dev_handle->dev->ctx->done.push_back(t);
    // Raised only after CountWait has looked, or the transfer would hide its own wait.
    ++usbsim::TheBus()->counts.inFlight;
    return 0;
}

int libusb_cancel_transfer(struct libusb_transfer* /*transfer*/) {
    return LIBUSB_ERROR_NOT_FOUND;  // every transfer has already completed
}

int libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* /*tv*/,
                                           int* completed) {
    std::deque<libusb_transfer*>& done = ContextOf(ctx)->done;
    // The flag is tested before each callback: with three queued and the second one setting it,
    // two are delivered and the third stays in flight. A null flag drains the queue, including
    // transfers that callbacks submit meanwhile. An empty queue returns at once, whatever the
    // timeout.
    while (!done.empty() && !(completed && *completed)) {
        libusb_transfer* t = done.front();
        done.pop_front();
        // Lowered before the callback, so that a transfer submitted from inside it counts a wait
        // if no other is left in flight.
        --usbsim::TheBus()->counts.inFlight;
        // Read before the callback runs, because a callback may free the transfer itself.
        const bool freeIt = (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
        if (t->callback) {
            t->callback(t);
        }
        if (freeIt) {
            libusb_free_transfer(t);
        }
    }
    return 0;
}

int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int wexel_usb_sim_counts(WexelUsbSimCounts* out) {
    usbsim::Bus* bus = usbsim::TheBus();
    // There is no bus until the first successful libusb_init, so asking earlier fails with -1.
    if (!bus || !out) {
        return -1;
    }
    // Apart from inFlight, which is the present level, these are running totals; a caller measures
    // a stretch of work by subtracting two snapshots.
    const usbsim::Counts& c = bus->counts;
    *out = WexelUsbSimCounts{};
    out->bulkOut = c.bulkOut;
    out->bulkIn = c.bulkIn;
    out->bytesOut = c.bytesOut;
    out->bytesIn = c.bytesIn;
    out->control = c.control;
    out->waits = c.waits;
    out->inFlight = c.inFlight;
    out->insideSeconds = c.insideSeconds;
    // tckCycles comes from the chip rather than the bus counts, and stays 0 when no port is marked
    // wexel.
    for (const auto& port : bus->ports) {
        if (port->wexel) {
            out->tckCycles = port->chip->counters().tckCycles;
        }
    }
    return 0;
}

}  // extern "C"
