// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// JSON Lines on a stream: one compact object per line, each carrying the schema version, each
// flushed at once so that a script reading the pipe sees events as they happen. Keys and
// values are fixed English words, never translated.

#include <QJsonObject>

#include <cstdio>

inline constexpr int kJsonSchema = 1;

class JsonLines
{
public:
    explicit JsonLines(std::FILE* stream) : stream_(stream) {}
    // Adds "schema" and "event" and writes the object as one line.
    void write(const QString& event, QJsonObject object);
    // Every line also carries "time": UTC, ISO 8601 with milliseconds (automatic mode).
    void setTimed(bool timed) { timed_ = timed; }

private:
    std::FILE* stream_;
    bool timed_ = false;
};
