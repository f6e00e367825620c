#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

namespace pelorin::deck {

class KeyCapButton;

// A radio group of key caps (or lamps) under one accessible name. The chosen cap is the model's:
// a click reports chosen(id) and the owner calls setCurrent() with what the model then holds.
class KeyCapGroup final : public QWidget {
  Q_OBJECT
 public:
  struct Choice {
    int id = 0;
    QString text;            // what the cap shows
    QString accessibleName;  // "" reads the text
    QString toolTip;
    QColor jewel;  // valid: a lamp in this colour instead of a cap
  };

  KeyCapGroup(const QString& accessibleName, const QList<Choice>& choices, Qt::Orientation orientation,
              QWidget* parent = nullptr);

  // Checks the cap of `id` alone (none when no cap has it).
  void setCurrent(int id);
  int current() const { return current_; }
  KeyCapButton* button(int id) const;
  const QList<KeyCapButton*>& buttons() const { return buttons_; }

 signals:
  void chosen(int id);

 private:
  QList<KeyCapButton*> buttons_;
  QList<int> ids_;
  int current_ = 0;
};

}  // namespace pelorin::deck
