#pragma once
#include <QString>

// The operating system's message text for an error code, in the user's language where the
// system has one.
QString systemErrorText(int code);

// The same text with every trailing blank, control character and period removed, ready to be
// quoted inside a sentence of ours.
QString trimmedSystemErrorText(int code);
