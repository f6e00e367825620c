/*
 * Shows the details of what is selected on the city map as one scrolling form, always built afresh
 * from the model. When the model reports a selection or route change, rebuild() drops the old page
 * and builds a structure form, a district form or a general one, in that order of preference.
 * Clicks go the other way: the buttons call the model, and its change signal leads back to
 * rebuild(), so the panel keeps no copy of the selection. The picture plate, the row button and
 * the wrapping badge layout are private parts of these forms.
 */
#include "city/citydetailspanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "city/citydata.h"
#include "city/citymapmodel.h"
#include "city/citypalette.h"
#include "city/citywidgets.h"
#include "city/sitepicture.h"
#include "shell/soundmanager.h"

namespace pelorin::city {

namespace {

// The picture area: the site picture covering the area, placed by a background position, under
// a dark gradient, with a caption and a code.
class ImagePlate : public QWidget {
 public:
  ImagePlate(ImagePosition position, QString caption, QString code, QWidget* parent)
      : QWidget(parent), position_(position), caption_(std::move(caption)), code_(std::move(code)) {
    setFixedHeight(128);
    setAccessibleName(caption_ + QStringLiteral(" ") + code_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette::kGraphite);
    const QPixmap picture = sitePicture(this);
    if (!picture.isNull()) {
      // Like a covering background: scaled to fill, the overflow split by the percentages.
      const QSize scaled = picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      // The scaled picture is at least as large as the plate, so both offsets are zero or
      // negative. A 400 x 200 picture in a 300 x 128 plate scales to 300 x 150; with y at 50 the
      // offset is (128 - 150) * 50 / 100 = -11, which cuts 11 pixels from the top and 11 from the
      // bottom.
      const int x = (width() - scaled.width()) * position_.x / 100;
      const int y = (height() - scaled.height()) * position_.y / 100;
      p.drawPixmap(QRect(QPoint(x, y), scaled), picture);
    }
    // The shade thickens from alpha 90 to 235 towards the bottom, where the two texts are drawn,
    // so they stay readable over a bright picture.
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(10, 12, 9, 90));
    shade.setColorAt(1, QColor(10, 12, 9, 235));
    p.fillRect(rect(), shade);
    p.setPen(palette::kLine);
    // A one-pixel outline reaches one pixel past the rectangle's width and height; without the
    // adjustment its right and bottom edges would fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(palette::monoFont(10));
    p.setPen(palette::kAmber);
    const QRect text = rect().adjusted(10, 0, -10, -8);
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, caption_);
    p.setPen(palette::kIvory);
    p.drawText(text, Qt::AlignRight | Qt::AlignBottom, code_);
  }

 private:
  ImagePosition position_;
  QString caption_;
  QString code_;
};

// One structure of a district: code, name and a status dot.
class SectorRowButton : public CityButton {
 public:
  SectorRowButton(const CitySector& sector, shell::SoundManager& sound, QWidget* parent)
      : CityButton(sector.name, "sectorRow", sound, parent), sector_(sector) {
    // The status is painted only as a coloured dot, so it is put into words here for screen
    // readers.
    setAccessibleName(sector.code + QStringLiteral(" ") + sector.name + QStringLiteral(", ") +
                      statusLabel(sector.status));
    setFixedHeight(34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus lights the row just as the mouse does, because this paint code replaces the
    // usual focus frame.
    const bool lit = underMouse() || hasFocus();
    p.fillRect(rect(), lit ? QColor(0x26, 0x28, 0x20) : QColor(0x16, 0x19, 0x15));
    p.setPen(lit ? palette::kBrightAmber : palette::kLine);
    // With antialiasing on, a one-pixel line along whole coordinates would smear over two pixels;
    // the half-pixel inset centres it on one.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(palette::monoFont(10));
    p.setPen(palette::kAmber);
    p.drawText(rect().adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, sector_.code);
    p.setFont(palette::uiFont(12, true));
    p.setPen(palette::kIvory);
    // Names start at a fixed 82 pixels so that they line up whatever the code's length. The text
    // area ends 26 pixels before the right edge, clear of the dot, which covers 17.5 to 10.5
    // pixels from that edge.
    p.drawText(rect().adjusted(82, 0, -26, 0), Qt::AlignLeft | Qt::AlignVCenter, sector_.name);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::statusColour(sector_.status));
    p.drawEllipse(QPointF(width() - 14, height() / 2.0), 3.5, 3.5);
  }

 private:
  // Held by reference and read at each repaint, so the sector must outlive the row; a row made
  // from a temporary copy would dangle.
  const CitySector& sector_;
};

QLabel* badge(const QString& text, QWidget* parent, std::optional<SiteStatus> status = std::nullopt) {
  QLabel* label = cityLabel(text, "badge", parent);
  // A style sheet can select on this property, whose value is the plain name such as "limited"
  // rather than the badge's text. It is set before the badge is first shown, and badges without a
  // status do not have it.
  if (status) label->setProperty("status", statusName(*status));
  return label;
}

// A form's column of sections.
QVBoxLayout* column(QWidget* box) {
  auto* v = new QVBoxLayout(box);
  // No margins here, since rebuild() already gives the page its own.
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  return v;
}

// A framed block of short lines (the robot on site, the route preview).
QVBoxLayout* block(const char* name, QWidget* parent, QVBoxLayout* into) {
  auto* frame = new QWidget(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setAttribute(Qt::WA_StyledBackground, true);
  auto* b = new QVBoxLayout(frame);
  b->setContentsMargins(12, 10, 12, 10);
  b->setSpacing(3);
  into->addWidget(frame);
  // The frame is already in the outer column at this point, so blocks appear in the order of the
  // calls; the caller only fills the layout inside.
  return b;
}

// Lays out the heading shared by the two detail forms: kicker, title, subtitle and a close button.
QWidget* heading(const QString& kicker, const QString& title, const QString& subtitle, CityButton* close,
                 QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(cityLabel(kicker, "kicker", box));
  texts->addWidget(cityLabel(title, "heading", box, true));
  texts->addWidget(cityLabel(subtitle, "muted", box, true));
  row->addLayout(texts, 1);
  // Aligned to the top so that the key stays beside the kicker when a long title or subtitle
  // wraps. A null close gives a heading without a key.
  if (close) row->addWidget(close, 0, Qt::AlignTop);
  return box;
}

// Lays its items out left to right and wraps them onto further rows when the width runs out,
// so long badges never widen the panel.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(int spacing) { setSpacing(spacing); }
  // QLayout leaves its items to the subclass, so they are deleted here. The badges themselves
  // belong to their parent widget.
  ~FlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_ << item; }
  int count() const override { return int(items_.size()); }
  // An index out of range must give null, which is how Qt finds the end of a layout's items;
  // value() does that, where at() would assert.
  QLayoutItem* itemAt(int i) const override { return items_.value(i); }
  QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // A trial run of the same arithmetic that places the items, so the height asked for always
  // matches the rows that setGeometry() produces for that width.
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override { return minimumSize(); }
  // Only as wide as the widest single item, which lets the panel shrink until each badge has its
  // own row. The sum of the widths would force the panel wider.
  QSize minimumSize() const override {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }

 private:
  // Places the items, or with place false only measures them, and returns the height used. With no
  // margins, a width of 200, spacing 6 and items 90, 80 and 70 wide and 20 high, the first two
  // start at 0 and 96. The third would start at 182 and end at 252, so it moves to a row at y 26,
  // and the height is 46.
  int arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : items_) {
      const QSize hint = item->sizeHint();
      // The first item of a row never wraps, so one wider than the area takes a row of its own
      // instead of leaving an empty row above it. QRect::right() is the last pixel inside, hence
      // the + 1.
      if (x > area.x() && x + hint.width() > area.right() + 1) {
        x = area.x();
        y += rowHeight + spacing();
        rowHeight = 0;
      }
      if (place) item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + spacing();
      rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + contentsMargins().bottom();
  }

  QList<QLayoutItem*> items_;
};

QLayout* badgeRow(const QList<QLabel*>& badges) {
  // The layout has no parent yet; the caller's addLayout() takes it over.
  auto* row = new FlowLayout(6);
  for (QLabel* b : badges) row->addWidget(b);
  return row;
}

}  // namespace

CityDetailsPanel::CityDetailsPanel(CityMapModel& model, shell::SoundManager& sound, QWidget* parent)
    : QWidget(parent), model_(model), sound_(sound) {
  setObjectName(QStringLiteral("cityDetails"));
  // A QWidget subclass does not paint its style sheet background by itself; this attribute makes
  // it do so.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("cityDetailsScroll"));
  scroll_->setAccessibleName(QStringLiteral("Selection details"));  // a Tab stop: the keys scroll it
  // The page follows the viewport's width, so long texts wrap; with the horizontal bar off,
  // anything wider would be out of reach.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_);
  connect(&model_, &CityMapModel::changed, this, [this](CityMapModel::Aspects aspects) {
    // Other changes leave the form alone, since a rebuild replaces every control and scrolls back
    // to the top.
    if (aspects & (CityMapModel::Selection | CityMapModel::Route)) rebuild();
  });
  // The state the model already holds sends no signal, so the first form is built directly.
  rebuild();
}

// The page returned is good only until the next rebuild(), which replaces it and deletes the old
// one later; don't keep the pointer.
QWidget* CityDetailsPanel::content() const {
  return scroll_->widget();
}

// Focus is carried over by object name, because the controls are all new. When a press on
// toggleRoute changes the route, its key is replaced, and the new key of that name gets the focus,
// so a keyboard user keeps their place.
void CityDetailsPanel::rebuild() {
  // The old form may be running the click that asked for this rebuild: delete it later.
  QString focusedName;
  // Only a focus inside the old page is remembered; otherwise a selection made on the map would
  // pull the focus into the panel.
  if (QWidget* f = QApplication::focusWidget(); f && scroll_->widget() && scroll_->widget()->isAncestorOf(f))
    focusedName = f->objectName();
  // Taken out before the new page goes in, because setWidget() would delete the old page at once.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("cityDetailsPage"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(18, 16, 18, 18);
  layout->setSpacing(12);
  QWidget* form = nullptr;
  // The structure is asked for first because a district can be shown along with it; the structure
  // form then names that district in its heading.
  if (model_.selectedSector()) {
    form_ = Form::Sector;
    form = buildSector(page);
  } else if (model_.shownDistrict()) {
    form_ = Form::District;
    form = buildDistrict(page);
  } else {
    form_ = Form::Overview;
    form = buildOverview(page);
  }
  layout->addWidget(form);
  layout->addStretch(1);
  // The scroll area takes ownership here. The page must have its layout by now, or it would not be
  // shown properly.
  scroll_->setWidget(page);
  scroll_->verticalScrollBar()->setValue(0);
  if (!focusedName.isEmpty()) {
    // The name may be absent from the new form, as a sector row is from a structure's form; then
    // no control is given the focus here.
    if (auto* again = page->findChild<QWidget*>(focusedName)) again->setFocus(Qt::OtherFocusReason);
  }
}

CityButton* CityDetailsPanel::closeButton(const QString& accessibleName, QWidget* parent) {
  auto* close = new CityButton(QString::fromUtf8("\u00d7"), "close", sound_, parent);
  // Both detail forms use this name, so the focus can pass from one form's close key to the
  // other's.
  close->setObjectName(QStringLiteral("closeDetails"));
  close->setAccessibleName(accessibleName);
  return close;
}

// Needs a selected sector, which rebuild() has checked; the pointer is dereferenced without a
// test. The district may be null, and then the kicker is empty.
QWidget* CityDetailsPanel::buildSector(QWidget* parent) {
  const CitySector& s = *model_.selectedSector();
  const CityDistrict* district = model_.shownDistrict();
  auto* box = new QWidget(parent);
  QVBoxLayout* v = column(box);
  CityButton* close = closeButton(QStringLiteral("Close building details"), box);
  connect(close, &QPushButton::clicked, &model_, &CityMapModel::closeSectorDetails);
  const QString kicker = district ? district->code + QStringLiteral(" // ") + district->name : QString();
  v->addWidget(heading(kicker, s.name, s.code + QStringLiteral(" // ") + s.category, close, box));
  v->addWidget(new ImagePlate(s.imagePosition, QStringLiteral("RECORDED SITE IMAGE // DEMO"), s.code, box));
  v->addLayout(badgeRow({badge(statusLabel(s.status), box, s.status),
                         badge(accessName(s.access).toUpper() + QStringLiteral(" ACCESS"), box),
                         badge(QStringLiteral("BRONTAL-SCALE STRUCTURE"), box)}));
  v->addWidget(cityLabel(s.description, "body", box, true));

  auto* facts = new QGridLayout;
  facts->setHorizontalSpacing(12);
  facts->setVerticalSpacing(4);
  const QPair<QString, QString> rows[] = {
      {QStringLiteral("ADDRESS"), s.address},
      {QStringLiteral("COORDINATES"), CityMapModel::coordinatesText(s)},
      {QStringLiteral("BASE FOOTPRINT"), CityMapModel::footprintText(s)},
  };
  int r = 0;
  for (const auto& [name, value] : rows) {
    facts->addWidget(cityLabel(name, "muted", box), r, 0);
    // The row number moves on only with the second cell, so a name and its value share a row.
    facts->addWidget(cityLabel(value, "value", box), r++, 1);
  }
  // Spare width goes to the values; the names keep their natural width.
  facts->setColumnStretch(1, 1);
  v->addLayout(facts);

  v->addWidget(cityLabel(QStringLiteral("PRIMARY FUNCTIONS"), "section", box));
  for (const QString& function : s.functions) v->addWidget(cityLabel(function, "listItem", box));

  auto* systemsHead = new QHBoxLayout;
  systemsHead->addWidget(cityLabel(QStringLiteral("RECORDED STRUCTURE SYSTEMS"), "section", box), 1);
  systemsHead->addWidget(cityLabel(QStringLiteral("14 IULIUS 3148"), "muted", box));
  v->addLayout(systemsHead);
  auto* systems = new QGridLayout;
  systems->setHorizontalSpacing(12);
  systems->setVerticalSpacing(4);
  const QPair<QString, QString> readings[] = {{QStringLiteral("POWER"), s.telemetry.power},
                                              {QStringLiteral("CLIMATE"), s.telemetry.climate},
                                              {QStringLiteral("NETWORK"), s.telemetry.network}};
  // The counter is reused for the second grid, which starts again at row 0.
  r = 0;
  for (const auto& [name, value] : readings) {
    systems->addWidget(cityLabel(name, "muted", box), r, 0);
    systems->addWidget(cityLabel(value, "value", box), r++, 1);
  }
  systems->setColumnStretch(1, 1);
  v->addLayout(systems);
  v->addWidget(cityLabel(QStringLiteral("LAST SYNC // ") + fixMonthName(s.telemetry.recordedAt), "muted", box));

  // Null unless the model places the robot on this structure, and then neither this block nor the
  // control key below is built.
  if (const SiteBrontalMarker* robot = model_.robotOnSelectedSector()) {
    QVBoxLayout* b = block("cityRobotBlock", box, v);
    b->addWidget(cityLabel(model_.robotPresenceText(), "kicker", box));
    b->addWidget(cityLabel(robot->id + QStringLiteral(" // ") + robot->label, "value", box));
    b->addWidget(cityLabel(robot->status.toUpper(), "online", box));
  }
  if (const QString route = model_.routeSummaryText(); !route.isEmpty()) {
    QVBoxLayout* b = block("cityRouteBlock", box, v);
    b->addWidget(cityLabel(QStringLiteral("ILLUSTRATIVE ROUTE ACTIVE"), "kicker", box));
    b->addWidget(cityLabel(route, "value", box));
  }

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  auto* focus = new CityButton(QStringLiteral("FOCUS ON MAP"), "action", sound_, box);
  focus->setObjectName(QStringLiteral("focusSector"));
  // Copied for the lambda, which runs after this function has returned and its local references
  // are gone.
  const QString id = s.id;
  connect(focus, &QPushButton::clicked, &model_, [this, id] { model_.focusSector(id); });
  // Read once, while building. The key's text stays right because a route change rebuilds the
  // whole form.
  const bool routed = model_.routeTargetId() == s.id;
  auto* route =
      new CityButton(routed ? QStringLiteral("CANCEL ROUTE") : QStringLiteral("PREVIEW ROUTE"), "action", sound_, box);
  route->setObjectName(QStringLiteral("toggleRoute"));
  connect(route, &QPushButton::clicked, &model_, &CityMapModel::toggleRoute);
  actions->addWidget(focus);
  actions->addWidget(route);
  v->addLayout(actions);
  if (const SiteBrontalMarker* robot = model_.robotOnSelectedSector()) {
    const QString title = QStringLiteral("OPEN ") + robot->id + QStringLiteral(" CONTROL");
    auto* open = new CityButton(title + QStringLiteral("\nREMOTE OPERATION QUELLOR"), "primary", sound_, box);
    open->setObjectName(QStringLiteral("openControl"));
    // The visible text has a second line; assistive tools get only the action itself as the name.
    open->setAccessibleName(title);
    connect(open, &QPushButton::clicked, &model_, &CityMapModel::openControl);
    v->addWidget(open);
    // Said beside the key, so that a refused press is not only the warning cue.
    const QString note = model_.selectedRobotAccessNote();
    // The key stays enabled even when there is a note, so a press still reaches openControl().
    if (!note.isEmpty()) {
      QLabel* why = cityLabel(note, "kicker", box, true);
      why->setObjectName(QStringLiteral("openControlNote"));
      // The note is attached to the key as well, so that a screen reader gives the reason when the
      // key has the focus, without having to find the label.
      open->setAccessibleDescription(note);
      v->addWidget(why);
    }
  }
  return box;
}

// Needs a shown district, which rebuild() has checked. It is reached only when no sector is
// selected.
QWidget* CityDetailsPanel::buildDistrict(QWidget* parent) {
  const CityDistrict& d = *model_.shownDistrict();
  auto* box = new QWidget(parent);
  QVBoxLayout* v = column(box);
  CityButton* close = closeButton(QStringLiteral("Close district details"), box);
  connect(close, &QPushButton::clicked, &model_, &CityMapModel::closeDistrictDetails);
  v->addWidget(heading(d.code + QStringLiteral(" // DISTRICT OVERVIEW"), d.name, d.role, close, box));
  v->addWidget(new ImagePlate(d.imagePosition, QStringLiteral("REGIO REFERENCE FRAME"), d.code, box));
  v->addLayout(badgeRow({badge(statusLabel(d.status), box, d.status), badge(d.areaLabel, box)}));
  v->addWidget(cityLabel(d.description, "body", box, true));

  const QList<const CitySector*> sectors = model_.districtSectors();
  auto* head = new QHBoxLayout;
  head->addWidget(cityLabel(QStringLiteral("SELECT STRUCTURE"), "section", box), 1);
  head->addWidget(cityLabel(CityMapModel::twoDigits(sectors.size()) + QStringLiteral(" REGISTERED"), "muted", box));
  v->addLayout(head);
  for (const CitySector* s : sectors) {
    auto* row = new SectorRowButton(*s, sound_, box);
    // The id makes each row's name distinct, so that rebuild() gives the focus back to the same
    // structure and not just to the first row.
    row->setObjectName(QStringLiteral("sector:") + s->id);
    const QString id = s->id;
    connect(row, &QPushButton::clicked, &model_, [this, id] { model_.selectSector(id, false); });
    v->addWidget(row);
  }
  auto* focus = new CityButton(QStringLiteral("FOCUS DISTRICT"), "action", sound_, box);
  focus->setObjectName(QStringLiteral("focusDistrict"));
  const QString id = d.id;
  connect(focus, &QPushButton::clicked, &model_, [this, id] { model_.focusDistrict(id); });
  v->addWidget(focus);
  return box;
}

QWidget* CityDetailsPanel::buildOverview(QWidget* parent) {
  auto* box = new QWidget(parent);
  QVBoxLayout* v = column(box);
  v->addWidget(cityLabel(QStringLiteral("OSTELMAR SITE PLAN"), "kicker", box));
  v->addWidget(cityLabel(QStringLiteral("SELECT A DISTRICT OR BUILDING"), "heading", box, true));
  // The area is fixed text that agrees with the site constants: 200 x 400 m is 80,000 square
  // metres, or 8.0 hectares. A change to the site's size must be made here too.
  v->addWidget(cityLabel(QStringLiteral("Inspect roads, structures, access, recorded systems, and assigned Brontal "
                                        "units across the full 8.0 hectare technopark."),
                         "body", box, true));
  auto* counts = new QHBoxLayout;
  counts->setSpacing(8);
  // The first two figures are counted from the tables and follow them; the robot's is fixed text.
  const QPair<QString, QString> figures[] = {
      {CityMapModel::twoDigits(cityDistricts().size()), QStringLiteral("DISTRICTS")},
      {CityMapModel::twoDigits(citySectors().size()), QStringLiteral("STRUCTURES")},
      {QStringLiteral("01"), QStringLiteral("BRONTAL")},
  };
  for (const auto& [number, name] : figures) {
    auto* cell = new QWidget(box);
    cell->setObjectName(QStringLiteral("cityCount"));
    cell->setAttribute(Qt::WA_StyledBackground, true);
    auto* c = new QVBoxLayout(cell);
    c->setContentsMargins(10, 8, 10, 8);
    c->setSpacing(2);
    c->addWidget(cityLabel(number, "count", cell));
    c->addWidget(cityLabel(name, "muted", cell));
    // Equal stretch shares the width evenly between the cells.
    counts->addWidget(cell, 1);
  }
  v->addLayout(counts);
  return box;
}

}  // namespace pelorin::city
