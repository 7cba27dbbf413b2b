/*
 * Copyright 2026 ZELMORA BootLoader developers
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

#include "config.h"

#include "fu-zelmora-bootloader-common.h"
#include "fu-zelmora-bootloader-struct.h"

/* Runs three GLib tests over the plugin's device-independent code. The first feeds each line of a
   shared text file to both image_refusal and image_check, so that the two must agree. The second
   takes bootloader versions out of serial numbers, and the third parses a hand-written info reply.
   No device is needed, but main has to set the source folder before the first test can find its
   file. */
static guint32
fu_zelmora_bootloader_test_number(const gchar *text)
{
	guint64 value = 0;
	g_autoptr(GError) error = NULL;
	/* g_strstrip edits in place, hence the copy. It returns the pointer it was given, so the
	   result can be freed. */
	g_autofree gchar *stripped = g_strstrip(g_strdup(text));
	gboolean ret = fu_strtoull(stripped, &value, 0, G_MAXUINT32, FU_INTEGER_BASE_AUTO, &error);
	g_assert_no_error(error);
	g_assert_true(ret);
	return (guint32)value;
}

/* the cases live in a file that the program's own tests read as well */
static void
fu_zelmora_bootloader_refusals_func(void)
{
	gboolean ret;
	guint cases = 0;
	g_autofree gchar *data = NULL;
	g_autofree gchar *path = g_test_build_filename(G_TEST_DIST, "tests", "refusals.txt", NULL);
	g_auto(GStrv) lines = NULL;
	g_autoptr(GError) error = NULL;

	ret = g_file_get_contents(path, &data, NULL, &error);
	g_assert_no_error(error);
	g_assert_true(ret);
	lines = g_strsplit(data, "\n", -1);
	for (guint i = 0; lines[i] != NULL; i++) {
		FuZelmoraBootloaderRefusal refusal;
		g_autofree gchar *expected = NULL;
		g_auto(GStrv) fields = NULL;
		g_autoptr(GError) error_local = NULL;

		/* A final newline makes g_strsplit return an empty last string, which is skipped here like
		   a blank line. */
		if (lines[i][0] == '\0' || lines[i][0] == '#')
			continue;
		fields = g_strsplit(lines[i], ";", -1);
		/* Name; image start; read length; verify end; image size; expected refusal. */
		g_assert_cmpint(g_strv_length(fields), ==, 6);
		expected = g_strstrip(g_strdup(fields[5]));
		refusal = fu_zelmora_bootloader_image_refusal(
		    fu_zelmora_bootloader_test_number(fields[1]),
		    fu_zelmora_bootloader_test_number(fields[2]),
		    fu_zelmora_bootloader_test_number(fields[3]),
		    fu_zelmora_bootloader_test_number(fields[4]));
		g_debug("%s: %s", fields[0], fu_zelmora_bootloader_refusal_to_string(refusal));
		g_assert_cmpstr(fu_zelmora_bootloader_refusal_to_string(refusal), ==, expected);

		/* every refusal is an error with a message, every other case passes */
		ret = fu_zelmora_bootloader_image_check(fu_zelmora_bootloader_test_number(fields[1]),
							fu_zelmora_bootloader_test_number(fields[2]),
							fu_zelmora_bootloader_test_number(fields[3]),
							fu_zelmora_bootloader_test_number(fields[4]),
							&error_local);
		/* image_check must return TRUE exactly when image_refusal gives NONE. */
		g_assert_cmpint(ret, ==, refusal == FU_ZELMORA_BOOTLOADER_REFUSAL_NONE);
		if (!ret)
			g_assert_nonnull(error_local);
		cases++;
	}
	/* A file with nothing but comments would otherwise pass without testing anything. */
	g_assert_cmpint(cases, >, 0);
}

static void
fu_zelmora_bootloader_version_func(void)
{
	/* "KX312" has '1' and '2' at indexes 3 and 4, giving "1.2"; "KX31" is one character too short
	   and gives NULL. */
	struct {
		const gchar *serial;
		const gchar *version;
	} cases[] = {
	    {"KX312", "1.2"},
	    {"AB045678", "4.5"},
	    {"KX31", NULL},
	    {"", NULL},
	    {NULL, NULL},
	};
	for (guint i = 0; i < G_N_ELEMENTS(cases); i++) {
		g_autofree gchar *version =
		    fu_zelmora_bootloader_version_from_serial(cases[i].serial);
		g_assert_cmpstr(version, ==, cases[i].version);
	}
}

/* an info reply as the bootloader sends it: each value where the device puts it */
static void
fu_zelmora_bootloader_info_reply_func(void)
{
	/* The values are 24 bits, lowest byte first: 2C 00 01 is 0x01002C. The 0xEE filler shows up in
	   a value if a field is read from the wrong place. */
	const guint8 res[64] = {
	    0x80,		/* code */
	    0x00, 0x08, 0x00,	/* image start 0x000800 */
	    0x70, 0x1F, 0x00,	/* read length 0x001f70 */
	    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, /* not a value */
	    0x2C, 0x00, 0x01,	/* verify end 0x01002c */
	};
	g_autoptr(FuStructZelmoraBootloaderInfoRes) st = NULL;
	g_autoptr(GError) error = NULL;

	st = fu_struct_zelmora_bootloader_info_res_parse(res, sizeof(res), 0x0, &error);
	g_assert_no_error(error);
	g_assert_nonnull(st);
	g_assert_cmpuint(fu_struct_zelmora_bootloader_info_res_get_image_start(st), ==, 0x800);
	g_assert_cmpuint(fu_struct_zelmora_bootloader_info_res_get_read_length(st), ==, 0x1F70);
	g_assert_cmpuint(fu_struct_zelmora_bootloader_info_res_get_verify_end(st), ==, 0x1002C);
}

int
main(int argc, char **argv)
{
	(void)g_setenv("G_TEST_SRCDIR", SRCDIR, FALSE);
	/* g_test_init picks up G_TEST_SRCDIR, so it is set first; FALSE lets a value already in the
	   environment win. */
	g_test_init(&argc, &argv, NULL);
	g_test_add_func("/zelmora-bootloader/refusals", fu_zelmora_bootloader_refusals_func);
	g_test_add_func("/zelmora-bootloader/version", fu_zelmora_bootloader_version_func);
	g_test_add_func("/zelmora-bootloader/info-reply", fu_zelmora_bootloader_info_reply_func);
	return g_test_run();
}
