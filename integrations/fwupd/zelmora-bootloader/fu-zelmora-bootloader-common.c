/*
 * Copyright 2026 ZELMORA BootLoader developers
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

#include "config.h"

#include "fu-zelmora-bootloader-common.h"

/*
 * Nothing is erased unless the whole image can be written and read back: writing starts at
 * ImageStart and covers at most one offset range; reading starts at zero and goes no further
 * than the image nor than ReadLength; and at least one written byte must fall below VerifyEnd,
 * or the update could never be verified.
 */
FuZelmoraBootloaderRefusal
fu_zelmora_bootloader_image_refusal(guint32 image_start,
				    guint32 read_length,
				    guint32 verify_end,
				    gsize image_size)
{
	/* an image with bytes to write but none to compare is refused for that first */
	if (image_size > image_start && MIN((gsize)verify_end, image_size) <= image_start)
		return FU_ZELMORA_BOOTLOADER_REFUSAL_NOTHING_TO_COMPARE;
	if ((guint64)image_size > (guint64)image_start + FU_ZELMORA_BOOTLOADER_MAX_TRANSFER)
		return FU_ZELMORA_BOOTLOADER_REFUSAL_TOO_LARGE;
	if (image_size == 0)
		return FU_ZELMORA_BOOTLOADER_REFUSAL_EMPTY_IMAGE;
	if (image_size <= image_start)
		return FU_ZELMORA_BOOTLOADER_REFUSAL_NOTHING_TO_WRITE;
	if (MIN((gsize)read_length, image_size) > FU_ZELMORA_BOOTLOADER_MAX_TRANSFER)
		return FU_ZELMORA_BOOTLOADER_REFUSAL_BAD_READ_LENGTH;
	return FU_ZELMORA_BOOTLOADER_REFUSAL_NONE;
}

gboolean
fu_zelmora_bootloader_image_check(guint32 image_start,
				  guint32 read_length,
				  guint32 verify_end,
				  gsize image_size,
				  GError **error)
{
	FuZelmoraBootloaderRefusal refusal =
	    fu_zelmora_bootloader_image_refusal(image_start, read_length, verify_end, image_size);

	switch (refusal) {
	case FU_ZELMORA_BOOTLOADER_REFUSAL_NONE:
		return TRUE;
	case FU_ZELMORA_BOOTLOADER_REFUSAL_TOO_LARGE:
		g_set_error(error,
			    FWUPD_ERROR,
			    FWUPD_ERROR_INVALID_FILE,
			    "image of 0x%x bytes is too large: the device takes at most 0x%x",
			    (guint)image_size,
			    (guint)(image_start + FU_ZELMORA_BOOTLOADER_MAX_TRANSFER));
		return FALSE;
	case FU_ZELMORA_BOOTLOADER_REFUSAL_EMPTY_IMAGE:
		g_set_error_literal(error, FWUPD_ERROR, FWUPD_ERROR_INVALID_FILE, "image is empty");
		return FALSE;
	case FU_ZELMORA_BOOTLOADER_REFUSAL_NOTHING_TO_WRITE:
		g_set_error(error,
			    FWUPD_ERROR,
			    FWUPD_ERROR_INVALID_FILE,
			    "image of 0x%x bytes ends before the image start 0x%x: nothing to write",
			    (guint)image_size,
			    image_start);
		return FALSE;
	case FU_ZELMORA_BOOTLOADER_REFUSAL_BAD_READ_LENGTH:
		g_set_error(error,
			    FWUPD_ERROR,
			    FWUPD_ERROR_NOT_SUPPORTED,
			    "read length 0x%x cannot be read back whole",
			    read_length);
		return FALSE;
	case FU_ZELMORA_BOOTLOADER_REFUSAL_NOTHING_TO_COMPARE:
		g_set_error(error,
			    FWUPD_ERROR,
			    FWUPD_ERROR_NOT_SUPPORTED,
			    "nothing to compare: verify end 0x%x is not past the image start 0x%x",
			    verify_end,
			    image_start);
		return FALSE;
	default:
		break;
	}
	g_set_error(error,
		    FWUPD_ERROR,
		    FWUPD_ERROR_INTERNAL,
		    "unknown refusal %s",
		    fu_zelmora_bootloader_refusal_to_string(refusal));
	return FALSE;
}

/* the bootloader's own version is carried in characters 4 and 5 of the serial number */
gchar *
fu_zelmora_bootloader_version_from_serial(const gchar *serial)
{
	if (serial == NULL || strlen(serial) < 5)
		return NULL;
	return g_strdup_printf("%c.%c", serial[3], serial[4]);
}
