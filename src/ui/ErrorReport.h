#pragma once
#include <QString>

// The application's error report text: the failure's message with a period added, unless
// it is empty or already ends in a period or a character that sorts before it.
QString errorReportText(const QString& message);
