#pragma once

#include <QLoggingCategory>

// One logging category per subsystem. Tokens, cookies and signatures are never logged.
Q_DECLARE_LOGGING_CATEGORY(lcHost)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcSound)
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
Q_DECLARE_LOGGING_CATEGORY(lcHub)
Q_DECLARE_LOGGING_CATEGORY(lcDeck)
Q_DECLARE_LOGGING_CATEGORY(lcWorkshop)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
