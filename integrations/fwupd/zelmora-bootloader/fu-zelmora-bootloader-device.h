/*
 * Copyright 2026 ZELMORA BootLoader developers
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

#pragma once

#include <fwupdplugin.h>

/* Declares the bootloader's device as a final GObject type derived from FuHidrawDevice, which the
   plugin registers by its GType. */
#define FU_TYPE_ZELMORA_BOOTLOADER_DEVICE (fu_zelmora_bootloader_device_get_type())
G_DECLARE_FINAL_TYPE(FuZelmoraBootloaderDevice,
		     fu_zelmora_bootloader_device,
		     FU,
		     ZELMORA_BOOTLOADER_DEVICE,
		     FuHidrawDevice)
