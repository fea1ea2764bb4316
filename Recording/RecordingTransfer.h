#pragma once

#include <QObject>
#include <QString>

// Sends recordings to controllers and holds the vocabulary of the
// subsystem's messages. Producers write their messages in one fixed language;
// the window that shows one passes it through localizeMessage first.
class RecordingTransfer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The message in the current UI language (topLevel()->language: 1
    // Chinese, 2 English; none or 0: unchanged). Any thread.
    static QString localizeMessage(const QString& message);
};
