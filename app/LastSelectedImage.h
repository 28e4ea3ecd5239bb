// appset.ini in the data folder: the image last chosen on the online-reinstall page
// ([OnlineRenew]) and on the USB-maker page ([UDiskRenew]), stored as UTF-16, held as UTF-8.
#pragma once
#include <string>

struct SelectedSystemInfo;

// The chosen image's id as "last_selected_image"; a missing appset.ini is made in UTF-16LE.
bool SaveLastSelectedImage(const SelectedSystemInfo& selected);
bool SaveLastSelectedImageUDisk(const SelectedSystemInfo& selected);
// The stored id, empty when the key or the file is missing.
std::string ReadLastSelectedImage();
std::string ReadLastSelectedImageUDisk();
