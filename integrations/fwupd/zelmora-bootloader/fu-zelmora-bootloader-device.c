/*
 * Copyright 2026 ZELMORA BootLoader developers
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

#include "config.h"

#include "fu-zelmora-bootloader-common.h"
#include "fu-zelmora-bootloader-device.h"
#include "fu-zelmora-bootloader-struct.h"

/* Updates a bootloader over its hidraw node by erasing, writing and reading back. Probe accepts
   the device by its USB strings alone, then setup asks it for ImageStart, ReadLength and VerifyEnd
   and keeps them in the instance. Writing firmware relies on those three values, so setup has to
   succeed first: they decide whether the image is refused, where its payload begins, how much is
   read back and which bytes are compared. Every command goes through one transfer function, which
   sends a request and waits for the reply with the same code. */
#define FU_ZELMORA_BOOTLOADER_DEVICE_MANUFACTURER "ZELMORA"
#define FU_ZELMORA_BOOTLOADER_DEVICE_PRODUCT	  "BOOTLOADER"

/* Also the budget for a whole exchange: the time spent sending is taken off the time left for the
   reply. */
#define FU_ZELMORA_BOOTLOADER_DEVICE_REPLY_TIMEOUT 5000 /* ms */
#define FU_ZELMORA_BOOTLOADER_DEVICE_INPUT_SIZE	   64	/* bytes, no report ID */
/* Four bytes of header and a full chunk of 60 make exactly the 64 bytes of an input report. */
#define FU_ZELMORA_BOOTLOADER_DEVICE_READ_DATA	   4	/* offset of data in a read reply */

/* The values come from the info reply and stay zero until setup has run. image_start is the image
   position where writing begins, read_length counts from position zero, and verify_end is
   exclusive. */
struct _FuZelmoraBootloaderDevice {
	FuHidrawDevice parent_instance;
	guint32 image_start;
	guint32 read_length;
	guint32 verify_end;
};

/* Also defines the parent_class pointer through which probe and setup call the FuHidrawDevice
   versions they override. */
G_DEFINE_TYPE(FuZelmoraBootloaderDevice, fu_zelmora_bootloader_device, FU_TYPE_HIDRAW_DEVICE)

static void
fu_zelmora_bootloader_device_to_string(FuDevice *device, guint idt, GString *str)
{
	FuZelmoraBootloaderDevice *self = FU_ZELMORA_BOOTLOADER_DEVICE(device);
	fwupd_codec_string_append_hex(str, idt, "ImageStart", self->image_start);
	fwupd_codec_string_append_hex(str, idt, "ReadLength", self->read_length);
	fwupd_codec_string_append_hex(str, idt, "VerifyEnd", self->verify_end);
}

/* sends one request and waits for the reply to it; the device answers each report before it
 * takes the next, and input reports with another code are not the awaited reply */
static gboolean
fu_zelmora_bootloader_device_transfer(FuZelmoraBootloaderDevice *self,
				      FuStructZelmoraBootloaderReq *st_req,
				      guint8 *res,
				      gsize resz,
				      gsize *res_len,
				      GError **error)
{
	/* Replies are matched by this code alone, in their first byte, so a second request must not be
	   sent while one is still waiting. */
	guint8 cmd = fu_struct_zelmora_bootloader_req_get_cmd(st_req);
	/* Started before the write, so that ignored reports cannot extend the wait: each one uses up
	   part of the same 5000 ms. */
	g_autoptr(GTimer) timer = g_timer_new();

	if (!fu_udev_device_write(FU_UDEV_DEVICE(self),
				  st_req->buf->data,
				  st_req->buf->len,
				  FU_ZELMORA_BOOTLOADER_DEVICE_REPLY_TIMEOUT,
				  FU_IO_CHANNEL_FLAG_NONE,
				  error)) {
		g_prefix_error(error,
			       "failed to send %s: ",
			       fu_zelmora_bootloader_cmd_to_string(cmd));
		return FALSE;
	}
	while (TRUE) {
		gsize bytes_read = 0;
		guint elapsed_ms = (guint)(g_timer_elapsed(timer, NULL) * 1000);
		g_autoptr(GError) error_local = NULL;

		/* Tested before the read because the time left is an unsigned subtraction, which would
		   wrap once the budget is spent. After 1200 ms the next read may still wait 3800 ms. */
		if (elapsed_ms >= FU_ZELMORA_BOOTLOADER_DEVICE_REPLY_TIMEOUT) {
			g_set_error(error,
				    FWUPD_ERROR,
				    FWUPD_ERROR_TIMED_OUT,
				    "no reply to %s within %u ms",
				    fu_zelmora_bootloader_cmd_to_string(cmd),
				    (guint)FU_ZELMORA_BOOTLOADER_DEVICE_REPLY_TIMEOUT);
			return FALSE;
		}
		/* Clears what an ignored report left behind, so that a short reply is followed by zeros
		   and not by old bytes. */
		memset(res, 0x0, resz);
		if (!fu_udev_device_read(FU_UDEV_DEVICE(self),
					 res,
					 resz,
					 &bytes_read,
					 FU_ZELMORA_BOOTLOADER_DEVICE_REPLY_TIMEOUT - elapsed_ms,
					 FU_IO_CHANNEL_FLAG_SINGLE_SHOT,
					 &error_local)) {
			/* Not reported here: the next round finds the budget spent and gives the error that
			   names the command. If a little time is left, it simply reads again. */
			if (g_error_matches(error_local, FWUPD_ERROR, FWUPD_ERROR_TIMED_OUT))
				continue;
			g_propagate_prefixed_error(error,
						   g_steal_pointer(&error_local),
						   "failed to read reply to %s: ",
						   fu_zelmora_bootloader_cmd_to_string(cmd));
			return FALSE;
		}
		/* The length is tested first, since the zeroed buffer says nothing about a read that
		   returned no bytes. */
		if (bytes_read > 0 && res[0] == cmd) {
			if (res_len != NULL)
				*res_len = bytes_read;
			return TRUE;
		}
		g_debug("ignoring input report 0x%02x while waiting for %s",
			(guint)(bytes_read > 0 ? res[0] : 0x0),
			fu_zelmora_bootloader_cmd_to_string(cmd));
	}
}

/* Asks the bootloader for its three values. The fields are replaced only after both the exchange
   and the parsing have succeeded, so a failure leaves them as they were. */
static gboolean
fu_zelmora_bootloader_device_ensure_info(FuZelmoraBootloaderDevice *self, GError **error)
{
	guint8 res[FU_ZELMORA_BOOTLOADER_DEVICE_INPUT_SIZE] = {0x0};
	g_autoptr(FuStructZelmoraBootloaderReq) st_req = fu_struct_zelmora_bootloader_req_new();
	g_autoptr(FuStructZelmoraBootloaderInfoRes) st_res = NULL;

	fu_struct_zelmora_bootloader_req_set_cmd(st_req, FU_ZELMORA_BOOTLOADER_CMD_INFO);
	if (!fu_zelmora_bootloader_device_transfer(self, st_req, res, sizeof(res), NULL, error))
		return FALSE;
	st_res = fu_struct_zelmora_bootloader_info_res_parse(res, sizeof(res), 0x0, error);
	if (st_res == NULL)
		return FALSE;
	self->image_start = fu_struct_zelmora_bootloader_info_res_get_image_start(st_res);
	self->read_length = fu_struct_zelmora_bootloader_info_res_get_read_length(st_res);
	self->verify_end = fu_struct_zelmora_bootloader_info_res_get_verify_end(st_res);
	return TRUE;
}

/* Returns a new string that the caller frees, or NULL with an error naming the attribute. */
static gchar *
fu_zelmora_bootloader_device_read_usb_string(FuDevice *device_usb,
					     const gchar *attr,
					     GError **error)
{
	gchar *value = fu_udev_device_read_sysfs(FU_UDEV_DEVICE(device_usb),
						 attr,
						 FU_UDEV_DEVICE_ATTR_READ_TIMEOUT_DEFAULT,
						 error);
	if (value == NULL) {
		g_prefix_error(error, "failed to read %s: ", attr);
		return NULL;
	}
	return value;
}

/* Decides from sysfs strings whether this is a bootloader, without sending it a report. A missing
   manufacturer or product is a failure, while a missing serial number is not. */
static gboolean
fu_zelmora_bootloader_device_probe(FuDevice *device, GError **error)
{
	g_autofree gchar *manufacturer = NULL;
	g_autofree gchar *product = NULL;
	g_autofree gchar *serial = NULL;
	g_autofree gchar *version = NULL;
	g_autoptr(FuDevice) device_usb = NULL;

	/* FuHidrawDevice->probe */
	if (!FU_DEVICE_CLASS(fu_zelmora_bootloader_device_parent_class)->probe(device, error))
		return FALSE;

	/* the USB ids are not this protocol's own: the strings tell a bootloader apart */
	device_usb = fu_device_get_backend_parent_with_subsystem(device, "usb:usb_device", error);
	if (device_usb == NULL)
		return FALSE;
	manufacturer =
	    fu_zelmora_bootloader_device_read_usb_string(device_usb, "manufacturer", error);
	if (manufacturer == NULL)
		return FALSE;
	product = fu_zelmora_bootloader_device_read_usb_string(device_usb, "product", error);
	if (product == NULL)
		return FALSE;
	/* Both strings are stripped in place, then must match exactly, including case. The product is
	   only stripped and compared when the manufacturer matches. */
	if (g_strcmp0(g_strstrip(manufacturer), FU_ZELMORA_BOOTLOADER_DEVICE_MANUFACTURER) != 0 ||
	    g_strcmp0(g_strstrip(product), FU_ZELMORA_BOOTLOADER_DEVICE_PRODUCT) != 0) {
		g_set_error(error,
			    FWUPD_ERROR,
			    FWUPD_ERROR_NOT_SUPPORTED,
			    "not a bootloader: %s %s",
			    manufacturer,
			    product);
		return FALSE;
	}

	/* the serial number carries the bootloader's version, never the firmware's */
	serial = fu_udev_device_read_sysfs(FU_UDEV_DEVICE(device_usb),
					   "serial",
					   FU_UDEV_DEVICE_ATTR_READ_TIMEOUT_DEFAULT,
					   NULL);
	/* The read above passes no error pointer, because a device without a serial number is still
	   accepted; it just gets no serial or bootloader version. */
	if (serial != NULL) {
		/* Stripping comes before the version is taken, since that goes by character position: "
		   KX312" with its leading space would give 3.1 instead of 1.2. */
		g_strstrip(serial);
		fu_device_set_serial(device, serial);
		version = fu_zelmora_bootloader_version_from_serial(serial);
	}
	/* Still NULL when the serial number is missing or shorter than five characters. */
	if (version != NULL)
		fu_device_set_version_bootloader(device, version);

	/* success */
	return TRUE;
}

/* Runs the parent's setup and then the first exchange with the device. If the info request fails
   the device is not set up, so no update can start with limits of zero. */
static gboolean
fu_zelmora_bootloader_device_setup(FuDevice *device, GError **error)
{
	FuZelmoraBootloaderDevice *self = FU_ZELMORA_BOOTLOADER_DEVICE(device);

	/* FuHidrawDevice->setup */
	if (!FU_DEVICE_CLASS(fu_zelmora_bootloader_device_parent_class)->setup(device, error))
		return FALSE;

	if (!fu_zelmora_bootloader_device_ensure_info(self, error)) {
		g_prefix_error_literal(error, "failed to get device values: ");
		return FALSE;
	}

	/* the bootloader cannot tell which firmware it holds */
	fu_device_set_version(device, "0.0.0");

	/* success */
	return TRUE;
}

/* Sends the erase command with no offset, count or data set. It returns once the matching reply
   arrives, and the caller must not write before that. */
static gboolean
fu_zelmora_bootloader_device_erase(FuZelmoraBootloaderDevice *self, GError **error)
{
	guint8 res[FU_ZELMORA_BOOTLOADER_DEVICE_INPUT_SIZE] = {0x0};
	g_autoptr(FuStructZelmoraBootloaderReq) st_req = fu_struct_zelmora_bootloader_req_new();

	fu_struct_zelmora_bootloader_req_set_cmd(st_req, FU_ZELMORA_BOOTLOADER_CMD_ERASE);
	return fu_zelmora_bootloader_device_transfer(self, st_req, res, sizeof(res), NULL, error);
}

/* Sends the chunks in order, each waiting for its reply before the next goes out. Chunk addresses
   count from the start of the payload, not of the image: a payload of 130 bytes goes out as 60, 60
   and 10 bytes at offsets 0, 60 and 120. */
static gboolean
fu_zelmora_bootloader_device_write_chunks(FuZelmoraBootloaderDevice *self,
					  FuChunkArray *chunks,
					  FuProgress *progress,
					  GError **error)
{
	fu_progress_set_id(progress, G_STRLOC);
	fu_progress_set_steps(progress, fu_chunk_array_length(chunks));
	for (guint i = 0; i < fu_chunk_array_length(chunks); i++) {
		guint8 res[FU_ZELMORA_BOOTLOADER_DEVICE_INPUT_SIZE] = {0x0};
		g_autoptr(FuChunk) chk = NULL;
		g_autoptr(FuStructZelmoraBootloaderReq) st_req =
		    fu_struct_zelmora_bootloader_req_new();

		chk = fu_chunk_array_index(chunks, i, error);
		if (chk == NULL)
			return FALSE;
		fu_struct_zelmora_bootloader_req_set_cmd(st_req, FU_ZELMORA_BOOTLOADER_CMD_WRITE);
		/* Fits the 16-bit field because image_check has limited the payload to 65580 bytes, which
		   puts the last chunk at 65520 (0xFFF0) at most. */
		fu_struct_zelmora_bootloader_req_set_offset(st_req, fu_chunk_get_address(chk));
		fu_struct_zelmora_bootloader_req_set_count(st_req, fu_chunk_get_data_sz(chk));
		if (!fu_struct_zelmora_bootloader_req_set_data(st_req,
							       fu_chunk_get_data(chk),
							       fu_chunk_get_data_sz(chk),
							       error))
			return FALSE;
		if (!fu_zelmora_bootloader_device_transfer(self, st_req, res, sizeof(res), NULL, error)) {
			/* This is the write offset; add ImageStart to get the position in the image. */
			g_prefix_error(error,
				       "failed at offset 0x%x: ",
				       (guint)fu_chunk_get_address(chk));
			return FALSE;
		}
		fu_progress_step_done(progress);
	}
	return TRUE;
}

/* a read at offset k returns the device's position k, counted from zero not ImageStart; the
 * reads are the chunks of ReadLength, and stop once the wanted positions are covered */
static GByteArray *
fu_zelmora_bootloader_device_read_back(FuZelmoraBootloaderDevice *self,
				       gsize wanted,
				       GByteArray *carried,
				       FuProgress *progress,
				       GError **error)
{
	/* The cap keeps every offset below within 16 bits, the highest being 65520. */
	gsize read_length = MIN((gsize)self->read_length, FU_ZELMORA_BOOTLOADER_MAX_TRANSFER);
	g_autoptr(GByteArray) buf = g_byte_array_new();

	/* Both arrays are indexed by image position and cover all wanted bytes, even those past
	   ReadLength. A zero in carried means that no reply brought that position, which a zero in buf
	   could not tell. */
	fu_byte_array_set_size(buf, wanted, 0x0);
	fu_byte_array_set_size(carried, wanted, 0x0);
	fu_progress_set_id(progress, G_STRLOC);
	/* Rounded up to match the number of rounds of the loop: for 130 bytes, (130 + 59) / 60 gives 3
	   steps, at offsets 0, 60 and 120. */
	fu_progress_set_steps(progress,
			      (MIN(wanted, read_length) + FU_ZELMORA_BOOTLOADER_CHUNK_SIZE - 1) /
				  FU_ZELMORA_BOOTLOADER_CHUNK_SIZE);
	for (gsize offset = 0; offset < wanted && offset < read_length;
	     offset += FU_ZELMORA_BOOTLOADER_CHUNK_SIZE) {
		guint8 res[FU_ZELMORA_BOOTLOADER_DEVICE_INPUT_SIZE] = {0x0};
		gsize res_len = 0;
		gsize take;
		/* Cut short by ReadLength only, not by the wanted size. With 70 bytes wanted and a
		   ReadLength of 200, the second request still asks for 60 bytes, and 10 of them are kept. */
		gsize count = MIN((gsize)FU_ZELMORA_BOOTLOADER_CHUNK_SIZE, read_length - offset);
		g_autoptr(FuStructZelmoraBootloaderReq) st_req =
		    fu_struct_zelmora_bootloader_req_new();

		fu_struct_zelmora_bootloader_req_set_cmd(st_req, FU_ZELMORA_BOOTLOADER_CMD_READ);
		fu_struct_zelmora_bootloader_req_set_offset(st_req, (guint16)offset);
		fu_struct_zelmora_bootloader_req_set_count(st_req, (guint8)count);
		if (!fu_zelmora_bootloader_device_transfer(self,
							   st_req,
							   res,
							   sizeof(res),
							   &res_len,
							   error)) {
			g_prefix_error(error, "failed at offset 0x%x: ", (guint)offset);
			return NULL;
		}

		/* only the bytes the reply really carried count as read */
		take = MIN(count, wanted - offset);
		/* A reply no longer than its header has no data, and subtracting the header from it would
		   wrap. A reply of 34 bytes brings 30. */
		if (res_len <= FU_ZELMORA_BOOTLOADER_DEVICE_READ_DATA)
			take = 0;
		else
			take = MIN(take, res_len - FU_ZELMORA_BOOTLOADER_DEVICE_READ_DATA);
		if (!fu_memcpy_safe(buf->data,
				    buf->len,
				    offset,
				    res,
				    sizeof(res),
				    FU_ZELMORA_BOOTLOADER_DEVICE_READ_DATA,
				    take,
				    error))
			return NULL;
		/* Marks just the bytes copied above. Whatever a short reply left out stays zero and is
		   counted as a difference by the comparison. */
		memset(carried->data + offset, 0x1, take);
		fu_progress_step_done(progress);
	}
	/* Ownership passes to the caller; on the error paths the buffer is freed here. */
	return g_steal_pointer(&buf);
}

/* compared: ImageStart up to VerifyEnd - 1, and no further than the image */
static gboolean
fu_zelmora_bootloader_device_compare(FuZelmoraBootloaderDevice *self,
				     GBytes *image,
				     GByteArray *read_back,
				     GByteArray *carried,
				     GError **error)
{
	gsize image_size = 0;
	const guint8 *image_buf = g_bytes_get_data(image, &image_size);
	/* Bounded by the image size, which is also the size of read_back and carried, so one index
	   serves all three. For an ImageStart of 0x800, a VerifyEnd of 0x1002C and an image of 0x1000
	   bytes, positions 0x800 to 0xFFF are compared. */
	gsize end = MIN((gsize)self->verify_end, image_size);
	guint differing = 0;
	gsize first_difference = 0;

	/* image_check has made sure that this range holds at least one byte; an empty one would pass
	   without comparing anything. */
	for (gsize i = self->image_start; i < end; i++) {
		/* a position no reply carried differs, whatever the image holds there */
		if (carried->data[i] != 0x0 && image_buf[i] == read_back->data[i])
			continue;
		/* The old count is zero only at the first difference, so its position is kept while the
		   rest are merely counted. */
		if (differing++ == 0)
			first_difference = i;
	}
	if (differing > 0) {
		g_set_error(error,
			    FWUPD_ERROR,
			    FWUPD_ERROR_WRITE,
			    "verification failed: %u bytes differ, the first at 0x%x",
			    differing,
			    (guint)first_difference);
		return FALSE;
	}
	return TRUE;
}

/* Carries out the whole update: check, erase, write, read back, compare. The order matters,
   because the check is the last chance to refuse while the old contents are still there. */
static gboolean
fu_zelmora_bootloader_device_write_firmware(FuDevice *device,
					    FuFirmware *firmware,
					    FuProgress *progress,
					    FwupdInstallFlags flags,
					    GError **error)
{
	FuZelmoraBootloaderDevice *self = FU_ZELMORA_BOOTLOADER_DEVICE(device);
	gsize image_size = 0;
	g_autoptr(GBytes) image = NULL;
	g_autoptr(GBytes) payload = NULL;
	g_autoptr(GByteArray) read_back = NULL;
	g_autoptr(GByteArray) carried = g_byte_array_new();
	g_autoptr(FuChunkArray) chunks = NULL;

	/* progress */
	fu_progress_set_id(progress, G_STRLOC);
	/* The weights are estimates of each phase's share of the time and add up to 100. */
	fu_progress_add_flag(progress, FU_PROGRESS_FLAG_GUESSED);
	fu_progress_add_step(progress, FWUPD_STATUS_DEVICE_ERASE, 5, NULL);
	fu_progress_add_step(progress, FWUPD_STATUS_DEVICE_WRITE, 50, NULL);
	fu_progress_add_step(progress, FWUPD_STATUS_DEVICE_VERIFY, 45, NULL);

	image = fu_firmware_get_bytes(firmware, error);
	if (image == NULL)
		return FALSE;
	/* The check on this size also guarantees that it is greater than ImageStart, so the
	   subtraction that sizes the payload further down cannot wrap. */
	image_size = g_bytes_get_size(image);

	/* refuse before erasing what cannot be written whole */
	if (!fu_zelmora_bootloader_image_check(self->image_start,
					       self->read_length,
					       self->verify_end,
					       image_size,
					       error))
		return FALSE;

	/* erase */
	if (!fu_zelmora_bootloader_device_erase(self, error)) {
		g_prefix_error_literal(error, "failed to erase: ");
		return FALSE;
	}
	/* The old contents are gone from here on. A later failure is returned as an error and nothing
	   is restored, so the image has to be written again. */
	fu_progress_step_done(progress);

	/* the image's bytes from ImageStart on go to write offset zero */
	payload = fu_bytes_new_offset(image, self->image_start, image_size - self->image_start, error);
	if (payload == NULL)
		return FALSE;
	/* Addresses start at zero and no page size is set, so the offsets rise by 60 without gaps.
	   Only the last chunk can be shorter. */
	chunks = fu_chunk_array_new_from_bytes(payload,
					       0x0,
					       FU_CHUNK_PAGESZ_NONE,
					       FU_ZELMORA_BOOTLOADER_CHUNK_SIZE);
	if (!fu_zelmora_bootloader_device_write_chunks(self,
						       chunks,
						       fu_progress_get_child(progress),
						       error)) {
		g_prefix_error_literal(error, "failed to write: ");
		return FALSE;
	}
	fu_progress_step_done(progress);

	/* read back no further than the image, nor than ReadLength */
	read_back = fu_zelmora_bootloader_device_read_back(self,
							   image_size,
							   carried,
							   fu_progress_get_child(progress),
							   error);
	if (read_back == NULL) {
		g_prefix_error_literal(error, "failed to read back: ");
		return FALSE;
	}
	/* Compares against the whole image, not the payload, because read-back positions count from
	   zero while write offsets count from ImageStart. */
	if (!fu_zelmora_bootloader_device_compare(self, image, read_back, carried, error))
		return FALSE;
	fu_progress_step_done(progress);

	/* success */
	return TRUE;
}

/* All the weight is on the write step, since erasing, writing and verifying happen inside
   write_firmware and this class sets no detach or attach of its own. */
static void
fu_zelmora_bootloader_device_set_progress(FuDevice *self, FuProgress *progress)
{
	fu_progress_set_id(progress, G_STRLOC);
	fu_progress_add_flag(progress, FU_PROGRESS_FLAG_GUESSED);
	fu_progress_add_step(progress, FWUPD_STATUS_DECOMPRESSING, 0, "prepare-fw");
	fu_progress_add_step(progress, FWUPD_STATUS_DEVICE_RESTART, 0, "detach");
	fu_progress_add_step(progress, FWUPD_STATUS_DEVICE_WRITE, 100, "write");
	fu_progress_add_step(progress, FWUPD_STATUS_DEVICE_RESTART, 0, "attach");
	fu_progress_add_step(progress, FWUPD_STATUS_DEVICE_BUSY, 0, "reload");
}

/* Sets what holds for every such device before it is probed; what differs between devices is
   filled in by probe and setup. */
static void
fu_zelmora_bootloader_device_init(FuZelmoraBootloaderDevice *self)
{
	/* Matches the fixed "0.0.0" that setup reports. */
	fu_device_set_version_format(FU_DEVICE(self), FWUPD_VERSION_FORMAT_TRIPLET);
	fu_device_add_protocol(FU_DEVICE(self), "com.zelmora.bootloader");
	fu_device_add_flag(FU_DEVICE(self), FWUPD_DEVICE_FLAG_IS_BOOTLOADER);
	fu_device_add_flag(FU_DEVICE(self), FWUPD_DEVICE_FLAG_UPDATABLE);
	fu_device_add_flag(FU_DEVICE(self), FWUPD_DEVICE_FLAG_UNSIGNED_PAYLOAD);
	/* the version stays 0.0.0 after an update: the read-back is what proves it */
	fu_device_add_flag(FU_DEVICE(self), FWUPD_DEVICE_FLAG_INSTALL_SKIP_VERSION_CHECK);
	fu_device_add_icon(FU_DEVICE(self), FU_DEVICE_ICON_USB_RECEIVER);
	/* Leaves the size limit to image_check, because the real one is ImageStart plus 65580 bytes
	   and ImageStart is known only after setup. */
	fu_device_set_firmware_size_max(FU_DEVICE(self), G_MAXUINT32);
	/* Requests are written to the same node that replies are read from, so it has to be opened for
	   writing too. */
	fu_udev_device_add_open_flag(FU_UDEV_DEVICE(self), FU_IO_CHANNEL_OPEN_FLAG_WRITE);
	fu_udev_device_add_open_flag(FU_UDEV_DEVICE(self), FU_IO_CHANNEL_OPEN_FLAG_NONBLOCK);
}

static void
fu_zelmora_bootloader_device_class_init(FuZelmoraBootloaderDeviceClass *klass)
{
	FuDeviceClass *device_class = FU_DEVICE_CLASS(klass);
	/* Probe and setup replace the parent's versions and therefore call them first themselves.
	   Operations not set here keep the behaviour they inherit. */
	device_class->to_string = fu_zelmora_bootloader_device_to_string;
	device_class->probe = fu_zelmora_bootloader_device_probe;
	device_class->setup = fu_zelmora_bootloader_device_setup;
	device_class->write_firmware = fu_zelmora_bootloader_device_write_firmware;
	device_class->set_progress = fu_zelmora_bootloader_device_set_progress;
}
