/*
 * Presents the terminal to assistive clients as a tree of virtual nodes addressed by text keys;
 * apart from the QR code, they have no widget of their own. childKeys decides which keys exist in
 * the model's current view, and nodeInfo reads a node's role, texts and state from the model at
 * each request, so nodes hold no copy that could go stale. The terminal's interface creates the
 * node interfaces on first use and keeps them across views. The factory has to be installed before
 * the terminal's interface is first built. After a change, terminalAccessibilityChanged compares
 * the active node with what was last told and sends at most one event.
 */
#include "deck/terminal/terminalaccessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "deck/terminal/inputrules.h"
#include "deck/terminal/qrgridwidget.h"
#include "deck/terminal/terminaltext.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deck/terminal/vostrelterminalwidget.h"

namespace pelorin::terminal {

namespace {

// A node of the terminal is named by its path: "heading", "line:2", "list", "list/0",
// "list/0/signal", "switch", "entry", "qr" (the QR code's own widget), "keys", "keys/back".
struct NodeInfo {
  QAccessible::Role role = QAccessible::StaticText;
  QString name;
  QString description;
  QString value;
  QAccessible::State state;
};

// Cuts the last path step: "list/0/signal" gives "list/0", and a key without a slash gives the
// empty key, which stands for the terminal itself.
QString parentKey(const QString& key) {
  return key.section(QLatin1Char('/'), 0, -2);
}

// The N of "line:N" and of "list/N".
int indexIn(const QString& key) {
  // A key without a number gives -1, which the callers' range checks turn away. "list/3/signal"
  // gives 3, since only the second path step is read.
  bool ok = false;
  const int i = (key.startsWith(QLatin1String("line:")) ? key.mid(5) : key.section(QLatin1Char('/'), 1, 1)).toInt(&ok);
  return ok ? i : -1;
}

// An empty roster or menu has no list node; childKeys then offers the body's first line in its
// place.
bool listed(const VostrelTerminalModel& m) {
  return (m.view() == TerminalView::Roster && !m.devices().isEmpty()) ||
         (m.view() == TerminalView::Menu && !m.currentItems().isEmpty());
}

// The range is half open, so a `to` at or below `from` gives no keys; callers may pass rows - 1
// even when there are no rows.
QStringList bodyKeys(int from, int to) {
  QStringList keys;
  for (int i = from; i < to; ++i) keys << QStringLiteral("line:") + QString::number(i);
  return keys;
}

// The one definition of the tree: child counts, indexes and most validity checks derive from it,
// so the order here is the reading order and a new node has to be added here first.
QStringList childKeys(const VostrelTerminalWidget& w, const QString& key) {
  const VostrelTerminalModel& m = w.model();
  if (key.isEmpty()) {
    QStringList keys{QStringLiteral("heading")};
    const int rows = w.rowCount();
    switch (m.view()) {
      case TerminalView::Roster:
      case TerminalView::Menu:
        keys << (listed(m) ? QStringList{QStringLiteral("list")} : bodyKeys(0, 1));
        break;
      case TerminalView::Request:
      case TerminalView::Toggle:
        // The last body row is left out because the switch node stands for it; the input view does
        // the same with its entry.
        keys << bodyKeys(0, rows - 1) << QStringLiteral("switch");
        break;
      case TerminalView::Input:
        if (rows > 0) keys << bodyKeys(0, rows - 1) << QStringLiteral("entry");
        break;
      case TerminalView::Payment:
        // The code sits before the last row: with 3 rows the order is line:0, line:1, qr, line:2.
        if (rows > 0) keys << bodyKeys(0, rows - 1) << QStringLiteral("qr") << bodyKeys(rows - 1, rows);
        break;
      case TerminalView::Feedback:
      case TerminalView::Transit:
        keys << bodyKeys(0, rows);
        break;
    }
    keys << QStringLiteral("keys");
    return keys;
  }
  if (key == QLatin1String("list") && listed(m)) {
    const qsizetype n = m.view() == TerminalView::Roster ? m.devices().size() : m.currentItems().size();
    QStringList keys;
    keys.reserve(n);
    for (qsizetype i = 0; i < n; ++i) keys << QStringLiteral("list/") + QString::number(i);
    return keys;
  }
  // Only a device row has a child; the single slash keeps "list/0/signal" from getting a signal of
  // its own.
  if (key.startsWith(QLatin1String("list/")) && key.count(QLatin1Char('/')) == 1 && m.view() == TerminalView::Roster)
    return {key + QStringLiteral("/signal")};
  if (key == QLatin1String("keys")) return {QStringLiteral("keys/back"), QStringLiteral("keys/enter")};
  return {};
}

// The node the screen reader follows as the terminal's focus: the row under the cursor, the
// switch, the input; none (the terminal itself) in the other views.
QString activeKey(const VostrelTerminalWidget& w) {
  const VostrelTerminalModel& m = w.model();
  switch (m.view()) {
    case TerminalView::Roster:
      return listed(m) ? QStringLiteral("list/") + QString::number(m.rosterCursor()) : QString();
    case TerminalView::Menu:
      return listed(m) ? QStringLiteral("list/") + QString::number(m.menuCursor()) : QString();
    case TerminalView::Request:
    case TerminalView::Toggle:
      return QStringLiteral("switch");
    case TerminalView::Input:
      return m.inputEntry() ? QStringLiteral("entry") : QString();
    default:
      return {};
  }
}

// Returns nothing for a key that does not exist in the current view. Node interfaces outlive view
// changes, so callers have to expect that at each call.
std::optional<NodeInfo> nodeInfo(const VostrelTerminalWidget& w, const QString& key) {
  const VostrelTerminalModel& m = w.model();
  // Gone with its view? (A row is checked by its index alone: a menu may have thousands.)
  if (key.startsWith(QLatin1String("list/"))) {
    const qsizetype rows = !listed(m)                         ? 0
                           : m.view() == TerminalView::Roster ? m.devices().size()
                                                              : m.currentItems().size();
    const bool signal = key.endsWith(QLatin1String("/signal"));
    // A row key kept from the roster is valid again in a menu that has that index, but its signal
    // is not, as menu items have no gauge.
    if (indexIn(key) < 0 || indexIn(key) >= rows || (signal && m.view() != TerminalView::Roster)) return std::nullopt;
  } else if (!childKeys(w, parentKey(key)).contains(key)) {
    return std::nullopt;
  }
  NodeInfo n;
  // A node counts as focused only while the widget really has the keyboard focus; the cursor alone
  // is not enough.
  const bool active = w.hasFocus() && key == activeKey(w);
  if (key == QLatin1String("heading")) {
    n.role = QAccessible::Heading;
    n.name = m.heading();
  } else if (key.startsWith(QLatin1String("line:"))) {
    // Asks for this one row instead of building the whole body.
    const QList<VostrelTerminalWidget::Row> row = w.rows(indexIn(key), 1);
    if (row.isEmpty()) return std::nullopt;
    n.name = row.first().text;
    if (m.view() == TerminalView::Payment && indexIn(key) == 0) n.description = QStringLiteral("Payment amount");
  } else if (key == QLatin1String("list")) {
    n.role = QAccessible::List;
    n.name = m.view() == TerminalView::Roster ? QStringLiteral("Vostrel devices") : QStringLiteral("Menu items");
  } else if (key.startsWith(QLatin1String("list/"))) {
    const int i = indexIn(key);
    const bool roster = m.view() == TerminalView::Roster;
    // In the menu, `i` counts items, so the devices must not be indexed with it.
    const int bars = roster ? signalBars(m.devices().at(i).rssi) : 0;
    const QString gauge = QStringLiteral("Signal strength %1 of 4").arg(bars);
    if (key.endsWith(QLatin1String("/signal"))) {
      n.role = QAccessible::Indicator;
      n.name = gauge;
      n.value = QString::number(bars);
      // The gauge leaves here, before the row states below would make it selectable and focusable.
      return n;
    }
    n.role = QAccessible::ListItem;
    n.state.selectable = true;
    n.state.focusable = true;
    // Selection follows the model's cursor even without keyboard focus, unlike the focused state.
    n.state.selected = i == (roster ? m.rosterCursor() : m.menuCursor());
    n.state.focused = active;
    if (roster) {
      const BleDevice& d = m.devices().at(i);
      // A nameless device is read by its id. With an rssi of -65 the description then ends in
      // "Signal strength 3 of 4".
      n.name = oneLine(d.name.isEmpty() ? d.id : d.name);
      n.description = oneLine(d.id) + QStringLiteral(", ") + gauge;
    } else {
      const VostrelMenuItem item = m.currentItems().at(i);
      n.name = oneLine(item.label);
      n.description = item.children ? QStringLiteral("SUBMENU") : oneLine(item.rowLabel, 12);
    }
  } else if (key == QLatin1String("switch")) {
    const bool request = m.view() == TerminalView::Request;
    const bool on = request ? m.chatAccept() : m.toggleValue();
    n.role = QAccessible::CheckBox;
    n.name =
        request ? QStringLiteral("Chat request response") : oneLine(m.currentItem().label) + QStringLiteral(" state");
    n.value = request ? (on ? QStringLiteral("ACCEPT") : QStringLiteral("DECLINE"))
                      : (on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    n.description = request ? QStringLiteral("Up Arrow accepts, Down Arrow declines, Enter answers")
                            : QStringLiteral("Up Arrow sets it on, Down Arrow off, Enter sends");
    n.state.checkable = true;
    n.state.checked = on;
    n.state.focusable = true;
    n.state.focused = active;
  } else if (key == QLatin1String("entry")) {
    const InputEntry* entry = m.inputEntry();
    if (!entry) return std::nullopt;
    n.role = QAccessible::EditableText;
    n.name = oneLine(m.currentItem().label) + QStringLiteral(" input");
    // The entry's own limit replaces oneLine's default of 120, which would cut the value of a
    // longer input.
    n.value = oneLine(entry->text(), entry->maxLength());
    n.description = entry->isValid() ? QStringLiteral("VALID, Enter sends") : QStringLiteral("INCOMPLETE");
    n.state.invalid = !entry->isValid();
    n.state.editable = true;
    n.state.focusable = true;
    n.state.focused = active;
  } else if (key == QLatin1String("keys")) {
    n.role = QAccessible::Grouping;
    n.name = QStringLiteral("Vostrel keyboard controls");
  } else if (key.startsWith(QLatin1String("keys/"))) {
    const bool back = key.endsWith(QLatin1String("back"));
    // In transit neither key is reported as pressed, whatever soft key the model holds.
    const SoftKey lit = m.view() == TerminalView::Transit ? SoftKey::None : m.softKey();
    n.role = QAccessible::Button;
    n.name = back ? QStringLiteral("BACK") : QStringLiteral("ENTER");
    n.description = back ? QStringLiteral("Left Arrow") : QStringLiteral("Enter");
    n.state.pressed = lit == (back ? SoftKey::Back : SoftKey::Enter);
  } else {
    return std::nullopt;
  }
  return n;
}

class TerminalAccessible;

// One virtual node: a key plus a guarded pointer to the terminal. Its texts, role and state are
// looked up anew at each call, so the same object can serve several views, and it reports itself
// invalid while its key is absent.
class NodeAccessible final : public QAccessibleInterface {
 public:
  NodeAccessible(VostrelTerminalWidget* terminal, QString key) : terminal_(terminal), key_(std::move(key)) {}

  const QString& key() const { return key_; }
  bool isValid() const override { return terminal_ && nodeInfo(*terminal_, key_).has_value(); }
  // Null because no QObject stands behind a node; both indexOfChild methods rely on this to tell
  // nodes from the QR code's widget.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return terminal_ ? terminal_->window()->windowHandle() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override { return terminal_ ? int(childKeys(*terminal_, key_).size()) : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text t) const override {
    const auto n = terminal_ ? nodeInfo(*terminal_, key_) : std::nullopt;
    if (!n) return {};
    switch (t) {
      case QAccessible::Name:
        return n->name;
      case QAccessible::Description:
        return n->description;
      case QAccessible::Value:
        return n->value;
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  // Nodes have no geometry of their own: each reports the whole terminal's rectangle, and childAt
  // finds none by position.
  QRect rect() const override {
    return terminal_ ? QRect(terminal_->mapToGlobal(QPoint(0, 0)), terminal_->size()) : QRect();
  }
  QAccessible::Role role() const override {
    const auto n = terminal_ ? nodeInfo(*terminal_, key_) : std::nullopt;
    return n ? n->role : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    const auto n = terminal_ ? nodeInfo(*terminal_, key_) : std::nullopt;
    QAccessible::State s = n ? n->state : QAccessible::State();
    // A client may still hold a node whose view is gone; it is reported as invisible rather than
    // with a default, visible state.
    if (!n) s.invisible = true;
    return s;
  }

 private:
  // Turns null when the widget is destroyed, which the methods check before they read the model.
  QPointer<VostrelTerminalWidget> terminal_;
  QString key_;
};

// The root of the tree and the owner of its node interfaces, keyed by path. It also remembers what
// was last announced, so that a repeated call without a change sends no event.
class TerminalAccessible final : public QAccessibleWidget {
 public:
  explicit TerminalAccessible(VostrelTerminalWidget* terminal) : QAccessibleWidget(terminal, QAccessible::Grouping) {}
  ~TerminalAccessible() override {
    // Nodes were registered with Qt's accessibility cache, so they are deleted through it by id; a
    // plain delete would leave the cache with dangling entries.
    for (NodeAccessible* node : std::as_const(nodes_))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
  }

  // The cast holds only if terminalFactory built the interface, hence the need to install the
  // factory first.
  static TerminalAccessible* of(VostrelTerminalWidget* terminal) {
    return static_cast<TerminalAccessible*>(QAccessible::queryAccessibleInterface(terminal));
  }

  // The interface of a node (the QR code's widget for "qr").
  QAccessibleInterface* node(const QString& key) const {
    // The empty key is the parent of the top-level nodes, so walking up from "list/0/signal"
    // passes "list/0" and "list" and ends at the terminal.
    if (key.isEmpty()) return const_cast<TerminalAccessible*>(this);
    if (key == QLatin1String("qr")) return QAccessible::queryAccessibleInterface(terminal()->qrGrid());
    // Looking up a missing key inserts a null slot, which is filled at once. Entries stay until
    // the destructor, so a client sees the same object for the same key.
    NodeAccessible*& slot = nodes_[key];
    if (!slot) {
      slot = new NodeAccessible(terminal(), key);
      QAccessible::registerAccessibleInterface(slot);  // the cache owns it until we drop it
    }
    return slot;
  }
  int indexOf(const QString& key) const { return int(childKeys(*terminal(), parentKey(key)).indexOf(key)); }

  int childCount() const override { return int(childKeys(*terminal(), {}).size()); }
  QAccessibleInterface* child(int index) const override {
    const QStringList keys = childKeys(*terminal(), {});
    return index >= 0 && index < keys.size() ? node(keys.at(index)) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    // The QR code is a real widget with its own interface and is not in nodes_, so it is
    // recognised by its object.
    if (child->object() == terminal()->qrGrid()) return indexOf(QStringLiteral("qr"));
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it)
      if (it.value() == child) return parentKey(it.key()).isEmpty() ? indexOf(it.key()) : -1;
    // Nested nodes such as "list/0" also end in -1, as they are not direct children of the
    // terminal.
    return -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override {
    const QString key = activeKey(*terminal());
    return terminal()->hasFocus() && !key.isEmpty() ? node(key) : nullptr;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.busy = terminal()->model().view() == TerminalView::Transit;
    return s;
  }

  // What the bus was last told: the active node and its switch or input.
  QString toldKey;
  TerminalView toldView = TerminalView::Roster;
  QString toldValue;

 private:
  VostrelTerminalWidget* terminal() const { return static_cast<VostrelTerminalWidget*>(widget()); }
  mutable QHash<QString, NodeAccessible*> nodes_;
};

QAccessibleInterface* NodeAccessible::parent() const {
  return terminal_ ? TerminalAccessible::of(terminal_)->node(parentKey(key_)) : nullptr;
}

QAccessibleInterface* NodeAccessible::child(int index) const {
  if (!terminal_) return nullptr;
  const QStringList keys = childKeys(*terminal_, key_);
  return index >= 0 && index < keys.size() ? TerminalAccessible::of(terminal_)->node(keys.at(index)) : nullptr;
}

int NodeAccessible::indexOfChild(const QAccessibleInterface* child) const {
  // An interface with an object is no NodeAccessible, so it has to be turned away before the cast
  // below.
  if (!terminal_ || !child || child->object()) return -1;
  const QString& key = static_cast<const NodeAccessible*>(child)->key();
  return parentKey(key) == key_ ? int(childKeys(*terminal_, key_).indexOf(key)) : -1;
}

QAccessibleInterface* terminalFactory(const QString&, QObject* object) {
  if (!object) return nullptr;
  // Compares the exact class, which makes the casts valid; for other objects the null result lets
  // Qt go on to its other factories.
  if (object->metaObject() == &VostrelTerminalWidget::staticMetaObject)
    return new TerminalAccessible(static_cast<VostrelTerminalWidget*>(object));
  if (object->metaObject() == &QrGridWidget::staticMetaObject)
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
  return nullptr;
}

}  // namespace

void installTerminalAccessibility() {
  // A function-local static runs its initialiser once, so later calls do not install the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(terminalFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void terminalAccessibilityChanged(VostrelTerminalWidget* terminal) {
  // Without an assistive client no interfaces are built and nothing is remembered.
  if (!QAccessible::isActive() || !terminal) return;
  TerminalAccessible* iface = TerminalAccessible::of(terminal);
  const TerminalView view = terminal->model().view();
  const QString key = activeKey(*terminal);
  QAccessibleInterface* active = key.isEmpty() ? nullptr : iface->node(key);
  const QString value = active ? active->text(QAccessible::Value) : QString();
  // The view is compared as well, because the key may stay the same across views: "switch" serves
  // both the request and the toggle, and "list/0" both lists.
  const bool moved = key != iface->toldKey || view != iface->toldView;
  if (active && terminal->hasFocus() && moved) {
    QAccessibleEvent focus(active, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  } else if (active && value != iface->toldValue && key == QLatin1String("switch")) {
    QAccessible::State checked;
    // In a state change event the bits name which states changed, not their new values; the client
    // reads the new value from state(), so checked is set here for a flip to off too.
    checked.checked = true;
    QAccessibleStateChangeEvent flipped(active, checked);
    QAccessible::updateAccessibility(&flipped);
  }
  // Recorded even when no event went out, so the next call compares with this call's state.
  iface->toldKey = key;
  iface->toldView = view;
  iface->toldValue = value;
}

}  // namespace pelorin::terminal
