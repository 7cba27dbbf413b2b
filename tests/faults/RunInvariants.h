// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The rules every programming run keeps whatever the device or the file does, checked from
// what the device recorded and holds rather than from what the log claims. Shared by the
// fault matrix, the soak run and the fuzz targets, so all three judge a run the same way.

#include "Protocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace runcheck {

inline const QString kDeviceLineStart = QStringLiteral("Wykryto BootLoader wersja ");
inline const QString kLoadStep = QStringLiteral("Wczytywanie pliku...        ");
inline const QString kEraseStep = QStringLiteral("Kasowanie pamięci...       ");
inline const QString kWriteStep = QStringLiteral("Programowanie...             ");
inline const QString kReadStep = QStringLiteral("Odczyt...                          ");
inline const QString kVerifyStep = QStringLiteral("Weryfikacja...                  ");
inline const QString kDone = QStringLiteral("Zakończono.");
inline const QString kGood = QStringLiteral("Weryfikacja poprawna.");
inline const QString kBadPrefix = QStringLiteral("Weryfikacja nieporawna! Ilosc błedów: ");
inline const QString kEnd = QStringLiteral("KONIEC.");
inline const QString kAborted = QStringLiteral("PRZERWANO.");
inline const QString kNoReply = QStringLiteral("Brak odpowiedzi urządzenia.");
inline const QString kDetached = QStringLiteral("Urządzenie zostało odłączone.");
inline const QString kNoBootloader =
    QStringLiteral("Brak bootloadera.Urządzenie niepodłączone lub nie działa.");
inline const QString kNothingToWrite = QStringLiteral("Brak danych do zapisu.");
inline const QString kTooLarge = QStringLiteral("Plik jest za duży dla bootloadera.");
inline const QString kBadReadLength = QStringLiteral("Nieprawidłowa długość odczytu bootloadera.");
inline const QString kWriteErrorPrefix = QStringLiteral("Błąd zapisu do USB: ");

// The write-error line for system error `code`, built from the C library's own text.
QString writeErrorLine(int code);

// What one run left behind.
struct RunView
{
    QByteArray image;                      // the file's bytes (empty when nothing was loaded)
    protocol::InfoValues values;           // the device values when the run was started
    std::vector<protocol::Report> reports; // every report the device accepted during the run
    std::vector<std::uint8_t> flash;       // the device's memory afterwards, image positions
    QStringList log;                       // the status log when the run returned
};

// Positions the verification compares: first..last inclusive; empty when last < first.
struct Range
{
    std::int64_t first = 0;
    std::int64_t last = -1;
    bool empty() const { return last < first; }
};
Range verifiedRange(const protocol::InfoValues& values, std::size_t imageSize);

// The number of errors the log's verification line reports: 0 for the success text, nothing
// when the log has no verification result.
std::optional<std::int64_t> reportedErrors(const QStringList& log);

// Report-level rules: erase first and alone, writes and reads each rising from offset 0 in
// contiguous chunks of at most 60 bytes that never wrap, write data equal to the image from
// ImageStart on, no erase unless the whole image can be written and read back, no read before
// every byte was written. Returns one text per rule broken.
QStringList checkReports(const RunView& run);

// What the device's read replies delivered, one entry per position from 0 on. A position a
// reply did not carry (a short reply, or none read at all) holds nothing: no byte the device
// never sent may pass for read back.
using Delivered = std::vector<std::optional<std::uint8_t>>;

// Verification rules, given what the read replies delivered: the count equals the differing
// bytes of the verified range, where a position never delivered always differs, and success is
// claimed only when every byte of that range also equals the device's memory.
QStringList checkVerification(const RunView& run, const Delivered& delivered);

// What honest read replies deliver: the device's memory for positions 0 .. ReadLength - 1,
// no further than the image's length.
Delivered honestReadBack(const RunView& run);

// The closing line expected of a run that reached the device, from its last line but one.
// Returns a text when the log does not end in one of the defined ways.
QString checkClosing(const QStringList& log);

int countCommand(const std::vector<protocol::Report>& reports, protocol::CommandCode code);

} // namespace runcheck
