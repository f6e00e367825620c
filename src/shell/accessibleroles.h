#pragma once

class QAbstractButton;
class QString;
class QWidget;

namespace pelorin::shell {

// Roles that widgets drawn by the console itself do not carry. Set right after the widget is
// made, before anything asks for its accessible interface (a button's setText() does: make it
// without its text and set the text afterwards).

// A layer drawn inside the window that covers a screen while it is open (the setup editor, the
// speaker dialog, the key list): a dialog named `name`, modal.
void exposeModalDialog(QWidget* layer, const QString& name);

// A checkable button that picks a page: a page tab named `name` (its shown text may carry a
// glyph), selected while checked. Its one action is Press, a click: the owner checks the tab of
// the page the click chose, so no action flips it on its own.
void exposePageTab(QAbstractButton* tab, const QString& name);

// A checkable button that stands for one choice of a model (the owner checks the one the model
// holds): a radio button named `name`, checked while checked; Press and Toggle are a click.
void exposeModelChoice(QAbstractButton* choice, const QString& name);

}  // namespace pelorin::shell
