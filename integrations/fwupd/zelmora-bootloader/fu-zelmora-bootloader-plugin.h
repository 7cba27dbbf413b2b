/*
 * Copyright 2026 ZELMORA BootLoader developers
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

#pragma once

#include <fwupdplugin.h>

G_DECLARE_FINAL_TYPE(FuZelmoraBootloaderPlugin,
		     fu_zelmora_bootloader_plugin,
		     FU,
		     ZELMORA_BOOTLOADER_PLUGIN,
		     FuPlugin)
