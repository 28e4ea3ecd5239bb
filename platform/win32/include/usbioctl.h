// USB hub control codes and the connection records a hub answers about one of its ports.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"
#include "winioctl.h"

#define FILE_DEVICE_USB 0x00000022
#define USB_GET_NODE_CONNECTION_INFORMATION_EX 274
#define USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 279
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, METHOD_BUFFERED, FILE_ANY_ACCESS)

typedef enum _USB_DEVICE_SPEED { UsbLowSpeed = 0, UsbFullSpeed, UsbHighSpeed, UsbSuperSpeed } USB_DEVICE_SPEED;
typedef enum _USB_CONNECTION_STATUS { NoDeviceConnected = 0, DeviceConnected } USB_CONNECTION_STATUS;

#pragma pack(push, 1)
typedef struct _USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR;

typedef struct _USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
} USB_ENDPOINT_DESCRIPTOR;

typedef struct _USB_PIPE_INFO {
  USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
  ULONG ScheduleOffset;
} USB_PIPE_INFO;

typedef struct _USB_NODE_CONNECTION_INFORMATION_EX {
  ULONG ConnectionIndex;  // in: the port, from 1
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  UCHAR CurrentConfigurationValue;
  UCHAR Speed;  // USB_DEVICE_SPEED
  BOOLEAN DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  USB_CONNECTION_STATUS ConnectionStatus;
  USB_PIPE_INFO PipeList[1];
} USB_NODE_CONNECTION_INFORMATION_EX, *PUSB_NODE_CONNECTION_INFORMATION_EX;
#pragma pack(pop)

// Bit 0 USB 1.1, bit 1 USB 2.0, bit 2 USB 3.0: what the caller understands.
typedef union _USB_PROTOCOLS {
  ULONG ul;
} USB_PROTOCOLS;

// Bit 0 operating at SuperSpeed or higher, bit 1 SuperSpeed capable or higher, bit 2 operating at
// SuperSpeedPlus or higher, bit 3 SuperSpeedPlus capable or higher.
typedef union _USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS {
  ULONG ul;
} USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS;

typedef struct _USB_NODE_CONNECTION_INFORMATION_EX_V2 {
  ULONG ConnectionIndex;  // in: the port
  ULONG Length;           // in: sizeof this record
  USB_PROTOCOLS SupportedUsbProtocols;
  USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS Flags;
} USB_NODE_CONNECTION_INFORMATION_EX_V2, *PUSB_NODE_CONNECTION_INFORMATION_EX_V2;

static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == 35 + sizeof(USB_PIPE_INFO));
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2) == 16);

// A hub opens through its interface path ("\\?\usb#root_hub30#...#{f18a0e88-...}") with CreateFileW.
// Linux: DeviceIoControl on a hub answers both codes from the machine's device tree (a disk record's
// usb: ids, speed "1.1" full, "2.0" high, "3.x" super; the V2 flags from speed and capable); the
// record must be at least the fixed part (else ERROR_INSUFFICIENT_BUFFER); a port without a device
// answers NoDeviceConnected with zero ids; ports past the last ERROR_INVALID_PARAMETER.
