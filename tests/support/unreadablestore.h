#pragma once

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "store/localstore.h"

// A real local store that cannot be read: its file is a folder.
struct UnreadableStore {
  QTemporaryDir dir;
  std::unique_ptr<pelorin::store::LocalStore> store;
  UnreadableStore() {
    QDir(dir.path()).mkdir(QStringLiteral("local-store.sqlite"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("local store unavailable"));
    store = std::make_unique<pelorin::store::LocalStore>(dir.path() + QStringLiteral("/local-store.sqlite"));
  }
};
