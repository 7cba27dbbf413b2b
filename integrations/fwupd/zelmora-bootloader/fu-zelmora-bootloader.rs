// Copyright 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#[derive(ToString)]
#[repr(u8)]
enum FuZelmoraBootloaderCmd {
    Info = 0x80,
    Erase = 0x81,
    Write = 0x82,
    Read = 0x83,
}

// why an image is refused before anything is sent to the device
#[derive(ToString, FromString)]
enum FuZelmoraBootloaderRefusal {
    None,
    TooLarge,
    EmptyImage,
    NothingToWrite,
    BadReadLength,
    NothingToCompare,
}

// output report: report ID 0 (none), then the 64-byte payload
#[derive(New, Getters, Default)]
#[repr(C, packed)]
struct FuStructZelmoraBootloaderReq {
    report_id: u8 == 0x00,
    cmd: u8,
    offset: u16le,
    count: u8,
    data: [u8; 60],
}

// input payload of the info reply: code, then 24-bit little-endian values
#[derive(Parse, Default)]
#[repr(C, packed)]
struct FuStructZelmoraBootloaderInfoRes {
    cmd: u8 == 0x80,
    image_start: u24le,
    read_length: u24le,
    // the verify end is at byte 12, not next to the read length
    reserved: [u8; 5],
    verify_end: u24le,
}
