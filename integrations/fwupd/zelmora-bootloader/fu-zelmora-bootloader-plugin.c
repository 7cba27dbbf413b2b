/*
 * Copyright 2026 ZELMORA BootLoader developers
 *
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

#include "config.h"

#include "fu-zelmora-bootloader-device.h"
#include "fu-zelmora-bootloader-plugin.h"

/* Ties the hidraw udev subsystem to the bootloader's device type within fwupd. Class init installs
   the constructed hook, which makes both registrations for each plugin instance. */
struct _FuZelmoraBootloaderPlugin {
	/* Must stay the first member: GObject casts between instance and parent by address. */
	FuPlugin parent_instance;
};

G_DEFINE_TYPE(FuZelmoraBootloaderPlugin, fu_zelmora_bootloader_plugin, FU_TYPE_PLUGIN)

static void
fu_zelmora_bootloader_plugin_init(FuZelmoraBootloaderPlugin *self)
{
}

static void
fu_zelmora_bootloader_plugin_constructed(GObject *obj)
{
	FuPlugin *plugin = FU_PLUGIN(obj);
	fu_plugin_add_udev_subsystem(plugin, "hidraw");
	fu_plugin_add_device_gtype(plugin, FU_TYPE_ZELMORA_BOOTLOADER_DEVICE);
}

static void
fu_zelmora_bootloader_plugin_class_init(FuZelmoraBootloaderPluginClass *klass)
{
	FuPluginClass *plugin_class = FU_PLUGIN_CLASS(klass);
	plugin_class->constructed = fu_zelmora_bootloader_plugin_constructed;
}
