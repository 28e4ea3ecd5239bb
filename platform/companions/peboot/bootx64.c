// The USB PE package's UEFI boot loader stand-in: says which package the firmware started and
// waits there, so that a boot test can read the line and end the machine.
#include <efi.h>
#include <efilib.h>

EFI_STATUS EFIAPI efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeLib(image, system);
  // ConOut: the firmware sends it to the screen and to its serial console alike.
  Print(L"QXReNew PE UEFI\r\n");
  UINTN index;
  uefi_call_wrapper(BS->WaitForEvent, 3, 1, &ST->ConIn->WaitForKey, &index);
  return EFI_SUCCESS;
}
