/*
 * Assembles the map screen around one CityMapModel and keeps its widgets in step with it. Clicks
 * and typing become calls on the model; its changed signal comes back to refresh() with flags
 * naming the aspects to redraw, so the widgets show the model's state instead of keeping their
 * own. The search result list is a child in no layout: it floats over the map and is sized and
 * placed by hand whenever its contents or the window change. The build functions fill members that
 * later steps use by pointer or by index, so their order, and the order of the button lists, has
 * to stay as it is.
 */
#include "city/citymapscreen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "account/records.h"
#include "account/sessionapi.h"
#include "city/citydetailspanel.h"
#include "city/citymapaccessible.h"
#include "city/citymapmodel.h"
#include "city/citymapstage.h"
#include "city/citypalette.h"
#include "city/citywidgets.h"
#include "core/clock.h"
#include "shell/announcer.h"
#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"

namespace pelorin::city {

namespace {

using palette::monoFont;
using palette::uiFont;

// A button whose look follows the model rather than its own clicks.
class StateButton : public CityButton {
 public:
  StateButton(const QString& text, const char* role, shell::SoundManager& sound, QWidget* parent)
      : CityButton(text, role, sound, parent) {
    exposeStateButton(this);
  }

 protected:
  // A click on a checkable button runs this hook, and Qt's default flips the checked state. Left
  // empty, it lets a click on the shown district keep its button pressed, and the state changes
  // only when refresh() calls setChecked().
  void nextCheckState() override {}
  bool lit() const { return underMouse() || hasFocus(); }
};

// The keyboard's place on a button that draws itself: a two-pixel ivory ring inside its edge.
void paintFocusRing(QPainter& p, const QWidget& w) {
  // Callers draw the ring last, so that no fill or text covers it.
  if (!w.hasFocus()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(palette::kIvory, 2));
  p.setBrush(Qt::NoBrush);
  // A two-pixel pen is centred on its path, so an inset of 2 covers pixels 1 and 2 from the edge
  // and leaves the one-pixel border at pixel 0 in view.
  p.drawRect(QRectF(w.rect()).adjusted(2, 2, -2, -2));
  p.restore();
}

// One district of the rail: code, name, structure count and area, in its status colour;
// pressed while it is the shown district.
class RailDistrictButton : public StateButton {
 public:
  // Keeps a reference to the district, not a copy, so the district must outlive the button;
  // buildRail() passes the elements of cityDistricts().
  RailDistrictButton(const CityDistrict& district, shell::SoundManager& sound, QWidget* parent)
      : StateButton(district.name, "railDistrict", sound, parent), district_(district) {
    setCheckable(true);
    // Put together once, as the count and the area do not change while the button lives; the same
    // text is painted and given to assistive tools.
    details_ = CityMapModel::twoDigits(sectorsOfDistrict(district.id).size()) + QStringLiteral(" STRUCTURES // ") +
               district.areaLabel;
    setAccessibleName(district.code + QStringLiteral(" ") + district.shortName());
    setAccessibleDescription(details_);
    setToolTip(district.name);  // the rail may cut the name
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return {180, 54}; }
  QSize minimumSizeHint() const override { return {120, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the antialiased one-pixel border on pixel centres; on whole
    // coordinates it would blur over two pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill(0x17, 0x1a, 0x16);
    // This replaces the dark fill and is not laid over it: with alpha 0x80 the checked button
    // blends with whatever its parent has painted. Being checked wins over hover, so the pointer
    // does not change the look of the shown district.
    if (isChecked()) fill = QColor(0x71, 0x5a, 0x31, 0x80);
    if (lit() && !isChecked()) fill = QColor(0x26, 0x28, 0x20);
    p.fillRect(rect(), fill);
    p.setPen(isChecked() || hasFocus() ? palette::kBrightAmber : lit() ? palette::kAmber : palette::kLine);
    p.drawRect(r);
    const QColor status = palette::statusColour(district_.status);
    p.fillRect(QRectF(0, 0, 3, height()), status);
    // Three text bands share the height. At the preferred 54 pixels a band is 18 high and they
    // start at 2, 18 and 34; at the minimum of 40 a band is 13 and they start at 2, 13 and 24. The
    // outer two are shifted inwards by 2, away from the border.
    const int line = height() / 3;
    p.setFont(monoFont(10));
    p.setPen(palette::kAmber);
    p.drawText(QRect(12, 2, width() - 20, line), Qt::AlignLeft | Qt::AlignVCenter, district_.code);
    p.setFont(uiFont(13, true));
    p.setPen(palette::kIvory);
    // The metrics come from the painter's current font, so setFont() has to run before the text is
    // cut.
    p.drawText(QRect(12, line, width() - 20, line), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(district_.shortName(), Qt::ElideRight, width() - 20));
    p.setFont(monoFont(9));
    p.setPen(palette::kMuted);
    p.drawText(QRect(12, 2 * line - 2, width() - 20, line), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(details_, Qt::ElideRight, width() - 20));
    paintFocusRing(p, *this);
  }

 private:
  const CityDistrict& district_;
  QString details_;
};

// A layer switch: the key in capitals and ON or OFF.
class LayerButton : public StateButton {
 public:
  LayerButton(const QString& key, shell::SoundManager& sound, QWidget* parent)
      : StateButton(key, "layer", sound, parent), key_(key) {
    setCheckable(true);
    setFixedHeight(30);
  }
  // The one place where the switch changes. The painting uses key_ and the checked state, not
  // text(), so the text set here, such as "ROADS ON", has to be kept equal to what is drawn.
  void present(bool on) {
    setChecked(on);
    setText(key_ + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), lit() ? QColor(0x26, 0x28, 0x20) : QColor(0x17, 0x1a, 0x16));
    p.setPen(hasFocus() ? palette::kBrightAmber : palette::kLine);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(monoFont(10));
    p.setPen(palette::kIvory);
    p.drawText(rect().adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, key_);
    p.setPen(isChecked() ? palette::kGreen : palette::kMuted);
    p.drawText(rect().adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter,
               isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF"));
  }

 private:
  QString key_;
};

// One row of the search list: the name over its code and address or role.
class ResultRow : public CityButton {
 public:
  ResultRow(shell::SoundManager& sound, QWidget* parent) : CityButton(QString(), "result", sound, parent) {
    setFixedHeight(40);
    // Promises Qt that paintEvent() covers the whole row, so nothing beneath is painted first. The
    // row's fill must therefore stay opaque and span the full rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void present(const SearchResult& result) {
    // One more typed letter often leaves a row with the same result; returning here saves the
    // repaint and the accessible name change.
    if (result.primary == primary_ && result.secondary == secondary_) return;
    primary_ = result.primary;
    secondary_ = result.secondary;
    setText(primary_);
    setAccessibleName(primary_ + QStringLiteral(", ") + secondary_);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool lit = underMouse() || hasFocus();
    p.fillRect(rect(), lit ? QColor(0x26, 0x28, 0x20) : palette::kPanel);
    if (hasFocus()) {
      p.setPen(palette::kBrightAmber);
      // A one-pixel outline of an integer rectangle reaches one pixel past its width and height,
      // so both are reduced by 1 to keep the right and bottom edges inside the widget.
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    p.setFont(uiFont(12, true));
    p.setPen(palette::kIvory);
    p.drawText(QRect(10, 3, width() - 20, 18), Qt::AlignLeft | Qt::AlignVCenter, primary_);
    p.setFont(monoFont(10));
    p.setPen(palette::kAmber);
    p.drawText(QRect(10, 20, width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(secondary_, Qt::ElideRight, width() - 20));
  }

 private:
  QString primary_;
  QString secondary_;
};

// The search result list over the map. It paints every pixel, so the map under it is not
// painted again for each keystroke.
class ResultsPopup : public QWidget {
 public:
  explicit ResultsPopup(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    // Filling the exposed part is enough to keep the opaque promise, since painting is clipped to
    // it anyway. The rows paint themselves on top.
    p.fillRect(event->rect(), palette::kPanel);
    p.setPen(palette::kAmber);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// "EXIT" emphasised, then " MAP".
class ExitButton : public CityButton {
 public:
  ExitButton(shell::SoundManager& sound, QWidget* parent)
      : CityButton(QStringLiteral("EXIT MAP"), "exit", sound, parent) {
    setFixedSize(104, 34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool lit = underMouse() || hasFocus();
    p.fillRect(rect(), lit ? QColor(0x26, 0x28, 0x20) : palette::kPanel);
    p.setPen(lit ? palette::kBrightAmber : palette::kAmber);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFont strong = monoFont(12, true), rest = monoFont(12);
    const QString a = QStringLiteral("EXIT"), b = QStringLiteral(" MAP");
    // The two parts have different weights, so each is measured in its own font and the pair is
    // centred as one. With widths of 30 and 32 in the 104-pixel button, x is (104 - 62) / 2 = 21
    // and " MAP" starts at 51.
    const int wa = QFontMetrics(strong).horizontalAdvance(a), wb = QFontMetrics(rest).horizontalAdvance(b);
    const int x = (width() - wa - wb) / 2;
    p.setFont(strong);
    p.setPen(palette::kBrightAmber);
    p.drawText(QRect(x, 0, wa, height()), Qt::AlignVCenter | Qt::AlignLeft, a);
    p.setFont(rest);
    p.setPen(palette::kIvory);
    // The two extra pixels leave room behind the last glyph, which would otherwise be cut at the
    // rectangle's edge.
    p.drawText(QRect(x + wa, 0, wb + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, b);
    paintFocusRing(p, *this);
  }
};

// A status dot before a text, as the footer and the legend use.
class StatusDot : public QWidget {
 public:
  StatusDot(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(8, 8); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    // The circle is 6 pixels wide in an 8-pixel widget; the free pixel around it holds the soft
    // antialiased edge.
    p.drawEllipse(QRectF(1, 1, 6, 6));
  }

 private:
  QColor colour_;
};

// A caption over its value, joined in one widget so that applyDensity() can hide both with a
// single call. The parent owns the result.
QWidget* figure(const QString& name, const QString& value, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(1);
  v->addWidget(cityLabel(name, "muted", box));
  v->addWidget(cityLabel(value, "figure", box));
  return box;
}

}  // namespace

// The model is created in the initialiser list because the build functions connect to it.
// buildResults() needs search_ and clearSearch_ from buildHeader(); refresh() and applyDensity()
// come last because they use widgets from all the build steps without null checks.
CityMapScreen::CityMapScreen(shell::AppRoot& root, CityMapView& view, QWidget* parent)
    : QWidget(parent), root_(root), model_(new CityMapModel(root.sound(), view, this)) {
  setObjectName(QStringLiteral("CityMapScreen"));
  setProperty("class", QStringLiteral("technopark-map"));
  // A QWidget subclass does not draw its style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  setCursor(shell::theme::pointerCursor());

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  header_ = buildHeader();
  outer->addWidget(header_);
  auto* main = new QHBoxLayout;
  main->setSpacing(0);
  rail_ = buildRail();
  main->addWidget(rail_);
  main->addWidget(buildMapPanel(), 1);
  details_ = new CityDetailsPanel(*model_, root_.sound(), this);
  main->addWidget(details_);
  outer->addLayout(main, 1);
  footer_ = buildFooter();
  outer->addWidget(footer_);
  buildResults();

  // Carries the selection text for assistive tools. It has zero size instead of being hidden, so
  // it takes no room yet still counts as a shown widget. Plain text keeps markup characters in a
  // name from being interpreted.
  live_ = new QLabel(this);
  live_->setObjectName(QStringLiteral("cityLiveRegion"));
  live_->setTextFormat(Qt::PlainText);
  live_->setGeometry(0, 0, 0, 0);

  connect(model_, &CityMapModel::changed, this, [this](CityMapModel::Aspects aspects) { refresh(int(aspects)); });
  connect(model_, &CityMapModel::backRequested, &root_, &shell::AppRoot::back);
  connect(model_, &CityMapModel::sectorBrontalRequested, &root_, &shell::AppRoot::selectSectorBrontal);
  // Gives the model a note on a robot's access: "ACCESS EXPIRED" if the roster entry has run out,
  // an empty string if it is still valid, and the roster text if no entry has that id. Roster and
  // clock are read at each call, so the answer can change while the map is open.
  model_->setAccessNote([this](const QString& id) -> QString {
    for (const auto& robot : root_.session().robots())
      if (robot.id == id)
        return account::isExpired(robot, root_.clock().nowMs()) ? QStringLiteral("ACCESS EXPIRED") : QString();
    return QStringLiteral("NOT IN YOUR ROSTER");
  });
  // The view may already hold a zoom, a selection or a search from an earlier visit, so all four
  // aspects are filled once by hand instead of waiting for a change.
  refresh(CityMapModel::View | CityMapModel::Selection | CityMapModel::Layers | CityMapModel::Search);
  applyDensity();
}

QWidget* CityMapScreen::buildHeader() {
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("cityHeader"));
  header->setAttribute(Qt::WA_StyledBackground, true);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(18, 0, 18, 0);
  h->setSpacing(16);

  auto* logo = new QSvgWidget(QStringLiteral(":/assets/logo.svg"), header);
  // Maps a 64 by 64 unit square of the drawing onto the widget, whatever view box the SVG itself
  // declares.
  logo->renderer()->setViewBox(QRectF(0, 0, 64, 64));
  logo->setFixedSize(38, 38);
  h->addWidget(logo);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->addStretch(1);
  titles->addWidget(cityLabel(QStringLiteral("OSTELMAR SITE OPERATIONS"), "kicker", header));
  titles->addWidget(cityLabel(QStringLiteral("TECHNOPARK MAP"), "title", header));
  titles->addStretch(1);
  h->addLayout(titles);

  auto* figures = new QWidget(header);
  figures->setAccessibleName(QStringLiteral("Technopark dimensions"));
  auto* f = new QHBoxLayout(figures);
  f->setContentsMargins(12, 0, 0, 0);
  f->setSpacing(22);
  // The order counts: applyDensity() hides entries 1 and 2 on narrow windows and leaves the site
  // plan at 0 in place.
  figures_ = {figure(QStringLiteral("SITE PLAN"), QString::fromUtf8("200 \u00d7 400 M"), figures),
              figure(QStringLiteral("TOTAL AREA"), QString::fromUtf8("80,000 M\u00b2 / 8.0 HA"), figures),
              figure(QStringLiteral("DISTRICTS"), QStringLiteral("08 REGIONES"), figures)};
  for (int i = 0; i < figures_.size(); ++i) {
    figures_[i]->setObjectName(QStringLiteral("cityFigure%1").arg(i + 1));
    f->addWidget(figures_[i]);
  }
  h->addWidget(figures);
  h->addStretch(1);

  search_ = new QLineEdit(header);
  search_->setObjectName(QStringLiteral("citySearch"));
  search_->setProperty("city", QStringLiteral("search"));
  search_->setPlaceholderText(QStringLiteral("SEARCH STRUCTURE OR ADDRESS"));
  search_->setAccessibleName(QStringLiteral("Search structure or district"));
  search_->setMinimumWidth(220);
  search_->setMaximumWidth(340);
  search_->setFixedHeight(32);
  // textEdited fires for the user's edits but not for setText(), so when refresh() writes the
  // model's text into the field it does not come back here as a new search.
  connect(search_, &QLineEdit::textEdited, model_, &CityMapModel::setSearchText);
  h->addWidget(search_, 2);
  clearSearch_ = new CityButton(QString::fromUtf8("\u00d7"), "clear", root_.sound(), header);
  clearSearch_->setObjectName(QStringLiteral("clearSearch"));
  clearSearch_->setAccessibleName(QStringLiteral("Clear search"));
  clearSearch_->setFixedSize(32, 32);
  // Clears the model, not the field; refresh() then copies the empty text into the field and
  // closes the list. Focus returns to the field so that typing can go on at once.
  connect(clearSearch_, &QPushButton::clicked, this, [this] {
    model_->setSearchText(QString());
    search_->setFocus(Qt::OtherFocusReason);
  });
  h->addWidget(clearSearch_);

  mapData_ = figure(QStringLiteral("MAP DATA"), QStringLiteral("RECORDED DEMO // READY"), header);
  mapData_->setObjectName(QStringLiteral("cityMapData"));
  h->addWidget(mapData_);
  auto* exit = new ExitButton(root_.sound(), header);
  exit->setObjectName(QStringLiteral("exitMap"));
  connect(exit, &QPushButton::clicked, &root_, &shell::AppRoot::back);  // no cue: the root's own
  h->addWidget(exit);
  return header;
}

QWidget* CityMapScreen::buildRail() {
  auto* rail = new QWidget(this);
  rail->setObjectName(QStringLiteral("cityRail"));
  rail->setAttribute(Qt::WA_StyledBackground, true);
  auto* v = new QVBoxLayout(rail);
  v->setContentsMargins(12, 14, 12, 12);
  v->setSpacing(6);
  v->addWidget(cityLabel(QStringLiteral("DISTRICT INDEX"), "kicker", rail));
  v->addWidget(cityLabel(QStringLiteral("08 REGIONES"), "muted", rail));

  auto* list = new QWidget(rail);
  list->setAccessibleName(QStringLiteral("Technopark districts"));
  auto* l = new QVBoxLayout(list);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(5);
  // refresh() pairs button i with district i, so the buttons must be appended in the order of
  // cityDistricts(), with none left out.
  for (const CityDistrict& d : cityDistricts()) {
    auto* button = new RailDistrictButton(d, root_.sound(), list);
    button->setObjectName(QStringLiteral("district:") + d.id);
    const QString id = d.id;
    connect(button, &QPushButton::clicked, model_, [this, id] { model_->selectDistrict(id, true); });
    l->addWidget(button, 1);
    districtButtons_ << button;
  }
  v->addWidget(list, 1);
  v->addSpacing(8);
  v->addWidget(cityLabel(QStringLiteral("MAP LAYERS"), "kicker", rail));
  // refresh() has its own array of the same three layers in the same order; a layer added or moved
  // here must be added or moved there as well.
  const QPair<MapLayer, QString> layers[] = {{MapLayer::Roads, QStringLiteral("ROADS")},
                                             {MapLayer::Buildings, QStringLiteral("BUILDINGS")},
                                             {MapLayer::Brontal, QStringLiteral("BRONTAL")}};
  for (const auto& [layer, key] : layers) {
    auto* button = new LayerButton(key, root_.sound(), rail);
    button->setObjectName(QStringLiteral("layer:") + key.toLower());
    // A plain copy for the lambda, because C++17 does not allow a structured binding to be
    // captured.
    const MapLayer which = layer;
    connect(button, &QPushButton::clicked, model_, [this, which] { model_->toggleLayer(which); });
    v->addWidget(button);
    layerButtons_ << button;
  }
  return rail;
}

QWidget* CityMapScreen::buildMapPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("cityMapPanel"));
  panel->setAccessibleName(QStringLiteral("Interactive technopark site plan"));
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto* toolbar = new QWidget(panel);
  toolbar->setObjectName(QStringLiteral("cityToolbar"));
  toolbar->setAttribute(Qt::WA_StyledBackground, true);
  auto* t = new QHBoxLayout(toolbar);
  t->setContentsMargins(14, 6, 14, 6);
  t->setSpacing(6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(cityLabel(QStringLiteral("ORTHOGRAPHIC SITE PLAN"), "kicker", toolbar));
  texts->addWidget(cityLabel(QStringLiteral("NORTH-UP // TRUE-SCALE STRUCTURES"), "muted", toolbar));
  t->addLayout(texts);
  t->addStretch(1);
  auto* zoomOut = new CityButton(QString::fromUtf8("\u2212"), "tool", root_.sound(), toolbar);
  zoomOut->setObjectName(QStringLiteral("zoomOut"));
  zoomOut->setAccessibleName(QStringLiteral("Zoom out"));
  zoomOut->setFixedSize(30, 28);
  connect(zoomOut, &QPushButton::clicked, model_, &CityMapModel::zoomOut);
  zoomLabel_ = cityLabel(QString(), "zoom", toolbar);
  zoomLabel_->setObjectName(QStringLiteral("zoomPercent"));
  zoomLabel_->setAlignment(Qt::AlignCenter);
  // The fixed width keeps the buttons beside the label from shifting as the percentage gains or
  // loses a digit.
  zoomLabel_->setFixedWidth(52);
  auto* zoomIn = new CityButton(QStringLiteral("+"), "tool", root_.sound(), toolbar);
  zoomIn->setObjectName(QStringLiteral("zoomIn"));
  zoomIn->setAccessibleName(QStringLiteral("Zoom in"));
  zoomIn->setFixedSize(30, 28);
  connect(zoomIn, &QPushButton::clicked, model_, &CityMapModel::zoomIn);
  auto* fit = new CityButton(QStringLiteral("FIT PARK"), "tool", root_.sound(), toolbar);
  fit->setObjectName(QStringLiteral("fitPark"));
  fit->setFixedHeight(28);
  connect(fit, &QPushButton::clicked, model_, &CityMapModel::fitPark);
  t->addWidget(zoomOut);
  t->addWidget(zoomLabel_);
  t->addWidget(zoomIn);
  t->addSpacing(6);
  t->addWidget(fit);
  v->addWidget(toolbar);

  stage_ = new CityMapStage(*model_, panel);
  v->addWidget(stage_, 1);
  return panel;
}

// Holds constant texts, so refresh() has nothing to do here and no pointers to the labels are
// kept.
QWidget* CityMapScreen::buildFooter() {
  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("cityFooter"));
  footer->setAttribute(Qt::WA_StyledBackground, true);
  auto* h = new QHBoxLayout(footer);
  h->setContentsMargins(18, 0, 18, 0);
  h->setSpacing(8);
  h->addWidget(cityLabel(QStringLiteral("OSTELMAR TECHNOPARK // CARTOGRAPHIC REGISTER v. 0.1.00"), "footer", footer));
  h->addStretch(1);
  h->addWidget(cityLabel(QStringLiteral("ARROW KEYS PAN // +/- ZOOM // HOME FIT PARK"), "footer", footer));
  h->addStretch(1);
  h->addWidget(new StatusDot(palette::kGreen, footer));
  h->addWidget(cityLabel(QStringLiteral(" STATIC GEOMETRY READY"), "footer", footer));
  return footer;
}

// Creates the largest number of rows once; refreshResults() then fills, shows and hides them, so
// typing creates no widgets. Row i asks the model for result i, which is why rows and results must
// keep the same order.
void CityMapScreen::buildResults() {
  results_ = new ResultsPopup(this);
  results_->setObjectName(QStringLiteral("citySearchResults"));
  results_->setAccessibleName(QStringLiteral("Map search results"));
  auto* v = new QVBoxLayout(results_);
  v->setContentsMargins(1, 1, 1, 1);
  v->setSpacing(1);
  QWidget* previous = clearSearch_;
  for (int i = 0; i < CityMapModel::kMaxSearchResults; ++i) {
    auto* row = new ResultRow(root_.sound(), results_);
    row->setObjectName(QStringLiteral("result:%1").arg(i));
    connect(row, &QPushButton::clicked, model_, [this, i] { model_->chooseResult(i); });
    v->addWidget(row);
    resultRows_ << row;
    // The filter sees Up and Down before the row does; a focused button would otherwise use the
    // arrow keys for its own focus movement.
    row->installEventFilter(this);
    setTabOrder(previous, row);
    previous = row;
  }
  // Together with the calls in the loop this makes Tab run from the search field to the clear
  // button and then down the rows; hidden rows are skipped.
  setTabOrder(search_, clearSearch_);
  search_->installEventFilter(this);
  noResults_ = cityLabel(QStringLiteral("NO MATCHING PARK OBJECTS"), "muted", results_);
  noResults_->setObjectName(QStringLiteral("noResults"));
  noResults_->setContentsMargins(10, 10, 10, 10);
  v->addWidget(noResults_);
  // Without an explicit hide() the list would appear together with the screen.
  results_->hide();
}

// isHidden() asks for the row's own flag, as set by refreshResults(). isVisible() would also
// depend on the list and the screen being shown, and would report no rows before then.
QList<QWidget*> CityMapScreen::searchRows() const {
  QList<QWidget*> rows;
  for (CityButton* row : resultRows_)
    if (!row->isHidden()) rows << row;
  return rows;
}

// Updates just the parts named by the flags, which may be combined. They arrive as an int because
// the header only forward-declares CityMapModel and so cannot name its nested flag type.
void CityMapScreen::refresh(int aspects) {
  if (aspects & CityMapModel::View) zoomLabel_->setText(model_->zoomText());
  if (aspects & CityMapModel::Selection) {
    const CityDistrict* shown = model_->shownDistrict();
    const auto& districts = cityDistricts();
    for (qsizetype i = 0; i < districts.size(); ++i)
      districtButtons_[i]->setChecked(shown && shown->id == districts[i].id);
    const QString live = model_->liveText();
    live_->setText(live);
    live_->setAccessibleName(live);
    if (isVisible()) shell::announce(this, QStringLiteral("city.selection"), live);  // not on opening
  }
  if (aspects & CityMapModel::Layers) {
    const MapLayer order[] = {MapLayer::Roads, MapLayer::Buildings, MapLayer::Brontal};
    // The cast relies on buildRail() putting nothing but LayerButtons in this list.
    for (int i = 0; i < 3; ++i) static_cast<LayerButton*>(layerButtons_[i])->present(model_->layers().on(order[i]));
  }
  if (aspects & CityMapModel::Search) {
    // While the user types, the field normally holds this text already. Setting it again would
    // throw the cursor to the end, which disturbs an edit in the middle of a word.
    if (search_->text() != model_->searchText()) search_->setText(model_->searchText());
    refreshResults();
  }
}

// Row visibility, the "no match" label and the size are settled in this order because
// placeResults() measures what is visible at that moment; the list itself is shown last, already
// in its final place.
void CityMapScreen::refreshResults() {
  const QList<SearchResult>& results = model_->searchResults();
  for (int i = 0; i < resultRows_.size(); ++i) {
    auto* row = static_cast<ResultRow*>(resultRows_[i]);
    if (i < results.size()) row->present(results[i]);
    row->setVisible(i < results.size());
  }
  const bool open = !model_->searchText().isEmpty();
  // Has to be worked out before the label and the stored count change, as it compares the old
  // state with the new. Going from 3 results to 3 others keeps the size; going from 3 to 0 does
  // not. The initial count of -1 makes the first pass count as a change.
  const bool resized = noResults_->isVisibleTo(results_) != results.isEmpty() || lastResultCount_ != results.size();
  lastResultCount_ = results.size();
  noResults_->setVisible(results.isEmpty());
  // The second condition covers a list that was closed: a first letter without matches can leave
  // the count at 0 as before, yet the list still has to be placed before it opens.
  if (open && (resized || !results_->isVisible())) {
    placeResults();
    results_->raise();
  }
  results_->setVisible(open);
}

void CityMapScreen::placeResults() {
  const QPoint at = search_->mapTo(this, QPoint(0, search_->height() + 4));
  // For example, a field of 340 and the clear button of 32 give a list 380 wide.
  const int w = search_->width() + clearSearch_->width() + 8;
  results_->setFixedWidth(w);
  // Takes the height from the layout, so the width has to be fixed first. Three rows of 40 with
  // 1-pixel gaps and margins come to 120 + 2 + 2 = 124.
  results_->adjustSize();
  results_->move(at);
}

// Picks the fixed sizes from the window size. Height is tested first: at 820 or less the narrower
// columns apply at any width, so 1600 by 800 gives a rail of 172 and a panel of 328.
void CityMapScreen::applyDensity() {
  const int w = width(), h = height();
  const bool shortWindow = h <= 820;
  // These values survive only in a window taller than 820 and wider than 1550, where the panel
  // takes 21 percent of the width: 1600 gives 336, while 1920 would give 403 and is held at 390.
  int railWidth = 190, panelWidth = std::clamp(int(std::lround(w * 0.21)), 330, 390);
  if (shortWindow) {
    railWidth = w <= 1220 ? 150 : 172;
    panelWidth = w <= 1220 ? 292 : 328;
  } else if (w <= 1220) {
    railWidth = 155;
    panelWidth = 300;
  } else if (w <= 1550) {
    railWidth = 178;
    panelWidth = 340;
  }
  rail_->setFixedWidth(railWidth);
  details_->setFixedWidth(panelWidth);
  header_->setFixedHeight(shortWindow ? 57 : 66);
  footer_->setFixedHeight(shortWindow ? 15 : 18);
  // The header's extras depend on width alone. At 1550 or less the map data goes, and at 1220 or
  // less the area and district figures go too, which leaves room for the search field.
  mapData_->setVisible(w > 1550);
  figures_[1]->setVisible(w > 1220);
  figures_[2]->setVisible(w > 1220);
}

void CityMapScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyDensity();
  // No layout moves the list, so an open one has to be put back under the search field here.
  if (results_->isVisible()) placeResults();
}

// Installed on the search field and the result rows. Keys other than Up and Down, and any key
// while the list is closed, go on to the widget untouched.
bool CityMapScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !results_ || !results_->isVisible())
    return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Down && key != Qt::Key_Up) return QWidget::eventFilter(watched, event);
  QList<QWidget*> shown;
  for (QWidget* row : resultRows_)
    if (row->isVisibleTo(results_)) shown << row;
  // The field counts as position -1, just above row 0, so one sum serves both: Down from the field
  // gives 0, and Up from row 0 gives -1, which leads back to the field.
  const int at = watched == search_ ? -1 : int(shown.indexOf(static_cast<QWidget*>(watched)));
  // A row that is no longer shown has no position to move from, so its key is handled as usual.
  if (watched != search_ && at < 0) return QWidget::eventFilter(watched, event);
  const int next = key == Qt::Key_Down ? at + 1 : at - 1;
  // Past the last row nothing moves: with 3 rows, Down on row 2 gives 3, which matches neither
  // branch. The key is still consumed below.
  if (next >= 0 && next < shown.size())
    shown[next]->setFocus(Qt::TabFocusReason);
  else if (next < 0)
    search_->setFocus(Qt::BacktabFocusReason);
  return true;
}

// Receives keys that the focused child left unhandled.
void CityMapScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  // Repeats from a held key are accepted but ignored, so one press makes one step back and does
  // not run on from clearing something to leaving the map.
  if (!event->isAutoRepeat()) model_->escape();  // may leave the map: nothing after this
}

}  // namespace pelorin::city
