/*
 * Defines the categories that the header declares; the strings are the names Qt's logging rules
 * match, as in "pelorin.host.debug=false".
 */
#include "core/logging.h"

Q_LOGGING_CATEGORY(lcHost, "pelorin.host")
Q_LOGGING_CATEGORY(lcStore, "pelorin.store")
Q_LOGGING_CATEGORY(lcShell, "pelorin.shell")
Q_LOGGING_CATEGORY(lcSound, "pelorin.sound")
Q_LOGGING_CATEGORY(lcAccount, "pelorin.account")
Q_LOGGING_CATEGORY(lcHub, "pelorin.hub")
Q_LOGGING_CATEGORY(lcDeck, "pelorin.deck")
Q_LOGGING_CATEGORY(lcWorkshop, "pelorin.workshop")
Q_LOGGING_CATEGORY(lcSettings, "pelorin.settings")
