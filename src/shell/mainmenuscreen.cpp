#include "shell/mainmenuscreen.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "account/sessionapi.h"
#include "core/logging.h"
#include "shell/approot.h"
#include "shell/icons.h"
#include "shell/mainmenumodel.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"

namespace pelorin::shell {

namespace {

const QColor kNeonGreen(0x39, 0xff, 0x9c);
const QColor kNeonCyan(0x3d, 0xe8, 0xff);
const QColor kNeonRed(0xff, 0x4d, 0x5e);

// Colours go through the style sheet so the application's sheet cannot override them.
void setColour(QLabel* label, const QColor& colour) {
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
}

QLabel* makeText(const QString& t, int px, const QColor& colour, QWidget* parent, bool mono = false, int weight = 400) {
  auto* l = new QLabel(t, parent);
  QFont f(QString::fromLatin1(mono ? theme::kMonoFont : theme::kUiFont));
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, mono ? 0.5 : 1.5);
  l->setFont(f);
  setColour(l, colour);
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

void setPixelSize(QLabel* label, int px) {
  QFont f = label->font();
  f.setPixelSize(px);
  label->setFont(f);
}

// The pointer over the menu: the image with its hot spot at (8, 8), or a crosshair.
QCursor menuCursor() {
  QSvgRenderer svg(QStringLiteral(":/assets/pointer-aaa.svg"));
  if (!svg.isValid()) return QCursor(Qt::CrossCursor);
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  svg.render(&p);
  return QCursor(pm, 8, 8);
}

// Green-to-cyan lettering.
class GradientLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, kNeonGreen);
    g.setColorAt(1, kNeonCyan);
    p.setPen(QPen(QBrush(g), 1));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()), text());
  }
};

}  // namespace

// One menu item: title, one-line description and a marker line; hover and focus brighten it
// and shift it 12 px to the right.
class MenuItemButton : public QPushButton {
 public:
  MenuItemButton(const QString& title, const QString& description, bool danger, SoundManager& sound, bool reducedMotion,
                 QWidget* parent)
      : QPushButton(parent), sound_(sound), danger_(danger) {
    setAccessibleName(title);
    setAccessibleDescription(description);
    setCursor(menuCursor());
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 10, 16, 10);
    layout->setSpacing(3);
    title_ = makeText(title, 22, theme::kText, this, false, 700);
    description_ = makeText(description, 12, theme::kMuted, this, true);
    description_->setWordWrap(true);  // narrow windows wrap the line instead of widening the menu
    layout->addWidget(title_);
    layout->addWidget(description_);
    shift_.setDuration(reducedMotion ? 1 : 160);
    shift_.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&shift_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      offset_ = v.toReal();
      layout_()->setContentsMargins(22 + int(offset_), 10, 16, 10);
      update();
    });
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }
  bool isLit() const { return lit_; }
  void setDensity(int density) {
    setPixelSize(title_, density >= 2 ? 16 : density == 1 ? 19 : 22);
    setPixelSize(description_, density >= 2 ? 10 : 12);
  }

 protected:
  void enterEvent(QEnterEvent* e) override {
    sound_.playHover();
    setLit(true);
    QPushButton::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    sound_.playUnhover();
    if (!hasFocus()) setLit(false);
    QPushButton::leaveEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    setLit(true);
    QPushButton::focusInEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    if (!underMouse()) setLit(false);
    QPushButton::focusOutEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = danger_ ? kNeonRed : kNeonGreen;
    QColor fill(10, 24, 30, lit_ ? 215 : 150);
    p.fillRect(rect().adjusted(int(offset_), 0, 0, 0), fill);
    p.fillRect(QRect(int(offset_), 0, 3, height()), lit_ ? accent : QColor(0x1d, 0x3b, 0x40));
    if (lit_) {
      QLinearGradient glow(offset_, 0, width(), 0);
      glow.setColorAt(0, QColor(accent.red(), accent.green(), accent.blue(), 40));
      glow.setColorAt(1, Qt::transparent);
      p.fillRect(rect().adjusted(int(offset_), 0, 0, 0), glow);
    }
  }

 private:
  QLayout* layout_() { return layout(); }
  void setLit(bool on) {
    if (lit_ == on) return;
    lit_ = on;
    setColour(title_, on ? (danger_ ? kNeonRed : QColor(Qt::white)) : theme::kText);
    setColour(description_, on ? (danger_ ? kNeonRed : kNeonCyan) : theme::kMuted);
    shift_.stop();
    shift_.setStartValue(offset_);
    shift_.setEndValue(on ? 12.0 : 0.0);
    shift_.start();
  }

  SoundManager& sound_;
  bool danger_;
  bool lit_ = false;
  qreal offset_ = 0;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QVariantAnimation shift_;
};

// ---------------------------------------------------------------------------------------------

OperatorControl::OperatorControl(SoundManager& sound, QWidget* parent) : QPushButton(parent), sound_(sound) {
  setCheckable(true);
  setFlat(true);
  setCursor(menuCursor());
  setObjectName(QStringLiteral("OperatorControl"));
  setStyleSheet(
      QStringLiteral("#OperatorControl { background: rgba(7,16,21,200); border: 1px solid #1d3b40; padding: 6px 14px; }"
                     "#OperatorControl:hover, #OperatorControl:focus { border-color: #5de6c8; }"
                     "#OperatorControl[class~=\"is-authenticated\"] { border-color: #2f8f77; }"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 16, 6);
  layout->setSpacing(12);
  picture_ = new QLabel(this);
  picture_->setFixedSize(44, 44);
  picture_->setAccessibleName(QStringLiteral("Operator Avatar"));
  silhouette_ = new LineIcon(LineIcon::Kind::User, 44, theme::kAccent, this);
  layout->addWidget(picture_);
  layout->addWidget(silhouette_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  kicker_ = makeText(QStringLiteral("OPERATOR"), 10, theme::kMuted, this, true);
  title_ = makeText(QString(), 17, theme::kText, this, false, 700);
  texts->addWidget(kicker_);
  texts->addWidget(title_);
  layout->addLayout(texts);
  setMinimumHeight(60);
}

void OperatorControl::present(const MainMenuModel& model, const QPixmap& avatar) {
  setChecked(model.authenticated());
  setProperty("class", model.authenticated() ? QStringLiteral("is-authenticated") : QString());
  style()->unpolish(this);
  style()->polish(this);
  kicker_->setText(model.kicker());
  kicker_->setVisible(!model.kicker().isEmpty());
  title_->setText(model.title());
  setAccessibleName(model.title());
  const bool withPicture = model.showAvatar() && !avatar.isNull();
  if (withPicture) {
    // Cropped to fill the square.
    const QPixmap scaled = avatar.scaled(44, 44, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    picture_->setPixmap(scaled.copy((scaled.width() - 44) / 2, (scaled.height() - 44) / 2, 44, 44));
  }
  picture_->setVisible(withPicture);
  silhouette_->setVisible(!withPicture);
}

QString OperatorControl::titleText() const {
  return title_->text();
}
QString OperatorControl::kickerText() const {
  return kicker_->isVisibleTo(this) ? kicker_->text() : QString();
}
bool OperatorControl::showsAvatar() const {
  return picture_->isVisibleTo(this);
}

void OperatorControl::enterEvent(QEnterEvent* e) {
  sound_.playHover();
  QPushButton::enterEvent(e);
}
void OperatorControl::leaveEvent(QEvent* e) {
  sound_.playUnhover();
  QPushButton::leaveEvent(e);
}

// ---------------------------------------------------------------------------------------------

bool MainMenuScreen::systemPrefersReducedMotion() {
  const QString forced = qEnvironmentVariable("QT_REDUCED_MOTION");
  if (!forced.isEmpty()) return forced != QLatin1String("0");
  static const bool gtk = [] {
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                          QStringLiteral("enable-animations")});
    if (!p.waitForFinished(500)) return false;
    return p.exitCode() == 0 && p.readAllStandardOutput().trimmed() == "false";
  }();
  return gtk;
}

MainMenuScreen::MainMenuScreen(AppRoot& root, core::Clock& clock, QNetworkAccessManager* network, QWidget* parent)
    : QWidget(parent), root_(root), model_(new MainMenuModel(clock, this)), network_(network) {
  setObjectName(QStringLiteral("MainMenuScreen"));
  setCursor(menuCursor());
  reducedMotion_ = systemPrefersReducedMotion();
  hero_.load(QStringLiteral(":/assets/hero.jpg"));
  SoundManager& sound = root_.sound();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(56, 36, 56, 28);
  outer->setSpacing(0);

  // Header: brand and operator control.
  auto* header = new QHBoxLayout;
  auto* brand = new QWidget(this);
  brand->setAccessibleName(QStringLiteral("Ostelmar Operator Deck"));
  auto* brandLayout = new QHBoxLayout(brand);
  brandLayout->setContentsMargins(0, 0, 0, 0);
  brandLayout->setSpacing(14);
  auto* logo = new QSvgWidget(QStringLiteral(":/assets/logo.svg"), brand);
  logo->setFixedSize(64, 64);
  logo->renderer()->setViewBox(QRectF(0, 0, 64, 64));
  brandLayout->addWidget(logo);
  auto* brandTexts = new QVBoxLayout;
  brandTexts->setSpacing(0);
  brandName_ = new GradientLabel(QStringLiteral("OSTELMAR"), brand);
  {
    QFont f(QString::fromLatin1(theme::kUiFont));
    f.setPixelSize(34);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    brandName_->setFont(f);
  }
  brandName_->setObjectName(QStringLiteral("brandName"));
  brandSubtitle_ = makeText(QStringLiteral("OPERATOR DECK"), 12, theme::kMuted, brand, true);
  brandTexts->addWidget(brandName_);
  brandTexts->addWidget(brandSubtitle_);
  brandLayout->addLayout(brandTexts);
  header->addWidget(brand);
  header->addStretch(1);
  control_ = new OperatorControl(sound, this);
  connect(control_, &QPushButton::clicked, this, [this] {
    root_.sound().playClick();
    root_.session().toggleAuthentication();
    refreshOperator();  // the pressed state follows the session, not the click
  });
  header->addWidget(control_, 0, Qt::AlignTop);
  outer->addLayout(header);
  outer->addStretch(1);

  // Middle: the menu items and the status panel.
  auto* middle = new QHBoxLayout;
  middle->setSpacing(32);
  items_ = new QWidget(this);
  items_->setAccessibleName(QStringLiteral("Quellor navigation"));
  auto* itemsLayout = new QVBoxLayout(items_);
  itemsLayout->setContentsMargins(0, 0, 0, 0);
  itemsLayout->setSpacing(10);
  struct Item {
    const char* title;
    const char* description;
    int screen;
  };
  static const Item kItems[] = {
      {"BRONTAL CONTROL", "VIEW LIVE VIDEO STREAM AND REMOTE CONTROL YOUR ROBOTS", 1},
      {"UPGRADE WORKSHOP", "BROWSE AVAILABLE PARTS, PURCHASE, AND SCHEDULE INSTALLATION", 2},
      {"TECHNOPARK MAP", "VIEW ALL STREETS, BUILDINGS, AND ADDRESSES WITHIN OSTELMAR", 3},
      {"QUELLOR SETTINGS", "ADJUST LANGUAGE, AUDIO, INTERFACE, AND CONNECTION OPTIONS", 4},
      {"EXIT APP", "TERMINATE SESSION, KEEP BRONTAL ONLINE, DISABLE LIVE VIDEO", -1},
  };
  for (const Item& item : kItems) {
    const bool exit = item.screen < 0;
    auto* button = new MenuItemButton(QString::fromLatin1(item.title), QString::fromLatin1(item.description), exit,
                                      sound, reducedMotion_, items_);
    const int target = item.screen;
    connect(button, &QPushButton::clicked, this, [this, target] {
      if (target < 0) {
        root_.sound().playWarning();  // no confirmation
        root_.exitApp();
        return;
      }
      root_.sound().playClick();
      root_.navigate(target);
    });
    itemsLayout->addWidget(button);
    itemButtons_ << button;
  }
  middle->addWidget(items_, 3);
  middle->addStretch(1);
  panel_ = buildStatusPanel();
  middle->addWidget(panel_, 0, Qt::AlignBottom);
  outer->addLayout(middle);
  outer->addSpacing(24);

  auto* footer = makeText(QStringLiteral("OSTELMAR PELORIN // v") + QString::fromLatin1(kUiVersion), 11, theme::kMuted,
                          this, true);
  footer->setObjectName(QStringLiteral("versionLine"));
  outer->addWidget(footer);

  connect(model_, &MainMenuModel::ticked, this, &MainMenuScreen::refreshClock);
  connect(model_, &MainMenuModel::operatorChanged, this, [this] {
    loadAvatar();
    control_->present(
        *model_, avatarLoadedFor_ == model_->avatarUrl() ? control_->property("avatar").value<QPixmap>() : QPixmap());
  });
  connect(&root_.session(), &account::SessionApi::changed, this, &MainMenuScreen::refreshOperator);
  refreshOperator();
  refreshClock();
}

MainMenuScreen::~MainMenuScreen() {
  if (avatarReply_) avatarReply_->abort();
}

QWidget* MainMenuScreen::buildStatusPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("statusPanel"));
  panel->setAccessibleName(QStringLiteral("Technopark status"));
  panel->setAttribute(Qt::WA_StyledBackground, true);
  panel->setStyleSheet(QStringLiteral("#statusPanel { background: rgba(4,10,13,215); border: 1px solid #1d3b40; }"));
  panel->setFixedWidth(360);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(20, 18, 20, 18);
  v->setSpacing(10);
  v->addWidget(makeText(QStringLiteral("TECHNOPARK STATUS"), 13, theme::kAccent, panel, false, 700));

  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(new LineIcon(LineIcon::Kind::Clock, 16, theme::kMuted, panel));
  timeRow->addWidget(makeText(QStringLiteral("OSTELMAR TIME"), 11, theme::kMuted, panel, true));
  timeRow->addStretch(1);
  v->addLayout(timeRow);
  clock_ = makeText(QString(), 44, theme::kText, panel, true, 500);
  clock_->setObjectName(QStringLiteral("clock"));
  v->addWidget(clock_);
  auto* dateRow = new QHBoxLayout;
  dateRow->addWidget(new LineIcon(LineIcon::Kind::Calendar, 16, theme::kWarm, panel));
  date_ = makeText(QString(), 14, theme::kWarm, panel, true);
  date_->setObjectName(QStringLiteral("date"));
  dateRow->addWidget(date_);
  dateRow->addStretch(1);
  v->addLayout(dateRow);

  auto* solar = new QHBoxLayout;
  solar->addWidget(new LineIcon(LineIcon::Kind::Sun, 34, theme::kWarm, panel));
  auto* solarTexts = new QVBoxLayout;
  solarTexts->setSpacing(0);
  solarTexts->addWidget(makeText(QStringLiteral("SUN VECTOR // SW"), 10, theme::kMuted, panel, true));
  solarTexts->addWidget(makeText(QStringLiteral("HIGH / SOUTHWEST"), 14, theme::kText, panel, false, 700));
  solarTexts->addWidget(makeText(QString::fromUtf8("AZ 238° · EL 41°"), 11, theme::kMuted, panel, true));
  solar->addLayout(solarTexts);
  solar->addStretch(1);
  v->addLayout(solar);

  auto* channels = new QWidget(panel);
  channels->setAccessibleName(QStringLiteral("Environmental telemetry channels"));
  auto* grid = new QVBoxLayout(channels);
  grid->setContentsMargins(0, 4, 0, 4);
  grid->setSpacing(4);
  struct Channel {
    LineIcon::Kind icon;
    const char* name;
    const char* value;
    const char* unit;
  };
  static const Channel kChannels[] = {
      {LineIcon::Kind::Thermometer, "AIR TEMPERATURE", "31.4", "°C"},
      {LineIcon::Kind::Droplets, "RELATIVE HUMIDITY", "18", "%"},
      {LineIcon::Kind::Wind, "WIND VECTOR", "12", "KM/H"},
      {LineIcon::Kind::Sun, "UV EXPOSURE", "6.2", "INDEX"},
  };
  for (const Channel& c : kChannels) {
    auto* row = new QHBoxLayout;
    row->addWidget(new LineIcon(c.icon, 16, theme::kAccent, channels));
    row->addWidget(makeText(QString::fromLatin1(c.name), 11, theme::kMuted, channels, true));
    row->addStretch(1);
    row->addWidget(makeText(QString::fromUtf8(c.value), 15, theme::kText, channels, true, 600));
    row->addWidget(makeText(QString::fromUtf8(c.unit), 10, theme::kMuted, channels, true));
    grid->addLayout(row);
  }
  v->addWidget(channels);

  auto* daylight = new QHBoxLayout;
  daylight->addWidget(makeText(QStringLiteral("ACTIVE SOLAR WINDOW"), 10, theme::kMuted, panel, true));
  daylight->addStretch(1);
  daylight->addWidget(makeText(QStringLiteral("03H 24M"), 13, theme::kText, panel, true, 600));
  v->addLayout(daylight);
  // The track, filled to 69 % with a diamond marker.
  class Track : public QWidget {
   public:
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const int y = height() / 2;
      p.fillRect(0, y - 1, width(), 3, QColor(0x1d, 0x3b, 0x40));
      const int x = width() * 69 / 100;
      p.fillRect(0, y - 1, x, 3, theme::kWarm);
      QPainterPath diamond;
      diamond.moveTo(x, y - 6);
      diamond.lineTo(x + 6, y);
      diamond.lineTo(x, y + 6);
      diamond.lineTo(x - 6, y);
      diamond.closeSubpath();
      p.fillPath(diamond, theme::kWarm);
    }
  };
  auto* track = new Track(panel);
  track->setFixedHeight(14);
  v->addWidget(track);
  auto* marks = new QHBoxLayout;
  marks->addWidget(makeText(QStringLiteral("SUNRISE 06:18"), 10, theme::kMuted, panel, true));
  marks->addStretch(1);
  marks->addWidget(makeText(QStringLiteral("DAYLIGHT / ACTIVE"), 10, theme::kAccent, panel, true));
  marks->addStretch(1);
  marks->addWidget(makeText(QStringLiteral("SUNSET 19:41"), 10, theme::kMuted, panel, true));
  v->addLayout(marks);
  return panel;
}

void MainMenuScreen::refreshOperator() {
  account::SessionApi& s = root_.session();
  model_->setOperator(s.isAuthenticated(), s.operatorName(), s.avatarUrl());
  control_->present(
      *model_, avatarLoadedFor_ == model_->avatarUrl() ? control_->property("avatar").value<QPixmap>() : QPixmap());
}

void MainMenuScreen::refreshClock() {
  clock_->setText(model_->clock());
  clock_->setToolTip(model_->isoInstant());  // the full instant, for machines and the curious
  clock_->setAccessibleDescription(model_->isoInstant());
  date_->setText(model_->date());
}

void MainMenuScreen::loadAvatar() {
  const QString url = model_->avatarUrl();
  if (url.isEmpty() || !model_->showAvatar() || avatarLoadedFor_ == url || !network_) return;
  if (avatarReply_) avatarReply_->abort();
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  avatarReply_ = network_->get(request);
  QNetworkReply* reply = avatarReply_;
  connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
    reply->deleteLater();
    if (url != model_->avatarUrl()) return;  // the address changed meanwhile
    QPixmap pixmap;
    if (reply->error() != QNetworkReply::NoError || !pixmap.loadFromData(reply->readAll())) {
      model_->markAvatarFailed();
      return;
    }
    avatarLoadedFor_ = url;
    control_->setProperty("avatar", pixmap);
    control_->present(*model_, pixmap);
  });
}

void MainMenuScreen::applyDensity() {
  const int w = width(), h = height();
  const int density = (w <= 940 ? 2 : w <= 1180 ? 1 : 0);
  const bool shortWindow = h <= 820;
  const int code = density * 2 + (shortWindow ? 1 : 0);
  if (code == density_ && brandSubtitle_->isVisibleTo(this) == (density < 2)) return;
  density_ = code;
  brandSubtitle_->setVisible(density < 2);
  setPixelSize(brandName_, density >= 2 ? 24 : density == 1 ? 28 : 34);
  setPixelSize(clock_, shortWindow ? 32 : 44);
  panel_->setFixedWidth(density >= 2 ? 270 : density == 1 ? 310 : 360);
  items_->setMaximumWidth(density >= 2 ? 460 : density == 1 ? 560 : 720);
  for (auto* item : itemButtons_) item->setDensity(density);
  if (auto* l = qobject_cast<QVBoxLayout*>(items_->layout())) l->setSpacing(shortWindow ? 6 : 10);
  if (auto* l = qobject_cast<QVBoxLayout*>(layout()))
    l->setContentsMargins(density >= 2 ? 28 : 56, shortWindow ? 20 : 36, density >= 2 ? 28 : 56, shortWindow ? 16 : 28);
}

void MainMenuScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyDensity();
}

void MainMenuScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::kBgDarker);
  if (!hero_.isNull()) {
    // Centred and cropped to cover.
    const QSize scaled = hero_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.drawPixmap(target, hero_);
  }
  QLinearGradient horizontal(0, 0, width(), 0);
  horizontal.setColorAt(0, QColor(2, 6, 8, 235));
  horizontal.setColorAt(0.55, QColor(2, 6, 8, 150));
  horizontal.setColorAt(1, QColor(2, 6, 8, 215));
  p.fillRect(rect(), horizontal);
  QLinearGradient vertical(0, 0, 0, height());
  vertical.setColorAt(0, QColor(2, 6, 8, 170));
  vertical.setColorAt(0.4, QColor(2, 6, 8, 40));
  vertical.setColorAt(1, QColor(2, 6, 8, 230));
  p.fillRect(rect(), vertical);
  p.setPen(QColor(60, 255, 160, 10));
  for (int y = 0; y < height(); y += 3) p.drawLine(0, y, width(), y);
}

}  // namespace pelorin::shell
