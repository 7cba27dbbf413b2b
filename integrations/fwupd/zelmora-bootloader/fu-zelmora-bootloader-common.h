/*
 * Copyright 2026 ZELMORA BootLoader developers
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

#pragma once

#include <fwupdplugin.h>

#include "fu-zelmora-bootloader-struct.h"

/* a data command moves at most this many bytes */
#define FU_ZELMORA_BOOTLOADER_CHUNK_SIZE 60
/* the offset field is 16 bits and rises in steps of one chunk: past this it wraps to zero */
#define FU_ZELMORA_BOOTLOADER_MAX_TRANSFER ((0xFFFF / 60) * 60 + 60)

FuZelmoraBootloaderRefusal
fu_zelmora_bootloader_image_refusal(guint32 image_start,
				    guint32 read_length,
				    guint32 verify_end,
				    gsize image_size);
gboolean
fu_zelmora_bootloader_image_check(guint32 image_start,
				  guint32 read_length,
				  guint32 verify_end,
				  gsize image_size,
				  GError **error) G_GNUC_WARN_UNUSED_RESULT;
gchar *
fu_zelmora_bootloader_version_from_serial(const gchar *serial);
