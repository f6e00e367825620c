/*
 * Builds the start screen and keeps it in step with the session, the clock and the window size.
 * Session changes go through refreshOperator into the model, whose operatorChanged signal leads to
 * loadAvatar; a picture that arrives is handed to the operator control. Clock ticks go to the
 * status panel, and menu presses to AppRoot, which navigates or exits. A resize picks the layout
 * density and drops the cached background, which the next paint renders again.
 */
#include "shell/mainmenuscreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "account/sessionapi.h"
#include "core/logging.h"
#include "shell/approot.h"
#include "shell/crtflicker.h"
#include "shell/gradientlabel.h"
#include "shell/mainmenumodel.h"
#include "shell/menuitembutton.h"
#include "shell/operatorcontrol.h"
#include "shell/picturefetch.h"
#include "shell/soundmanager.h"
#include "shell/statuspanel.h"
#include "shell/theme.h"

namespace pelorin::shell {

namespace {

constexpr int kLogoPx = 64;

// The logo, rendered once.
QPixmap logoPixmap(qreal dpr) {
  // Sized in device pixels: at a ratio of 2 this is 128x128, while the painter below still works
  // in 64x64 units.
  QPixmap pm(QSize(kLogoPx, kLogoPx) * dpr);
  pm.setDevicePixelRatio(dpr);
  // A new pixmap's content is undefined, and the logo need not cover all of it.
  pm.fill(Qt::transparent);
  QSvgRenderer svg(QStringLiteral(":/assets/logo.svg"));
  svg.setViewBox(QRectF(0, 0, 64, 64));
  QPainter p(&pm);
  svg.render(&p, QRectF(0, 0, kLogoPx, kLogoPx));
  return pm;
}

}  // namespace

// A non-empty QT_REDUCED_MOTION decides alone: "0" means full motion, any other value reduced.
// Otherwise gsettings is asked once per process and the answer is kept; if it cannot start, takes
// longer than 500 ms or exits with an error, motion stays on.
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

MainMenuScreen::MainMenuScreen(AppRoot& root, core::Clock& clock, host::HostServices* host, QWidget* parent)
    : QWidget(parent), root_(root), model_(new MainMenuModel(clock, this)), host_(host) {
  setObjectName(QStringLiteral("MainMenuScreen"));
  // paintEvent covers the whole exposed area from the background pixmap, so Qt need not erase it
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(theme::pointerCursor());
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
  auto* logo = new QLabel(brand);
  logo->setPixmap(logoPixmap(devicePixelRatioF()));
  logo->setFixedSize(kLogoPx, kLogoPx);
  brandLayout->addWidget(logo);
  auto* brandTexts = new QVBoxLayout;
  brandTexts->setSpacing(0);
  brandName_ = new GradientLabel(QStringLiteral("OSTELMAR"), brand);
  QFont brandFont = theme::font(34, false, 700);
  brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  brandName_->setFont(brandFont);
  brandName_->setObjectName(QStringLiteral("brandName"));
  brandSubtitle_ = theme::label(QStringLiteral("OPERATOR DECK"), 12, theme::kMuted, brand, true);
  brandTexts->addWidget(brandName_);
  brandTexts->addWidget(brandSubtitle_);
  brandLayout->addLayout(brandTexts);
  header->addWidget(brand);
  header->addStretch(1);
  // Why a press was refused, beside the control that fixes it.
  signInNotice_ = theme::label(QString(), 13, theme::kWarm, this, true, 700);
  signInNotice_->setObjectName(QStringLiteral("signInNotice"));
  signInNotice_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const auto showNotice = [this] {
    signInNotice_->setText(root_.signInNotice());
    signInNotice_->setVisible(!root_.signInNotice().isEmpty());
  };
  // The root may already hold a notice when the screen is built, and no change signal would come
  // for that one.
  showNotice();
  connect(&root_, &AppRoot::signInNoticeChanged, this, showNotice);
  header->addWidget(signInNotice_, 0, Qt::AlignVCenter);
  header->addSpacing(16);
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
    std::optional<Screen> screen;  // none: the exit
  };
  static const Item kItems[] = {
      {"BRONTAL CONTROL", "VIEW LIVE VIDEO STREAM AND REMOTE CONTROL YOUR ROBOTS", Screen::Deck},
      {"UPGRADE WORKSHOP", "BROWSE AVAILABLE PARTS, PURCHASE, AND SCHEDULE INSTALLATION", Screen::Workshop},
      {"TECHNOPARK MAP", "VIEW ALL STREETS, BUILDINGS, AND ADDRESSES WITHIN OSTELMAR", Screen::CityMap},
      {"QUELLOR SETTINGS", "ADJUST LANGUAGE, AUDIO, INTERFACE, AND CONNECTION OPTIONS", Screen::Settings},
      {"EXIT APP", "TERMINATE SESSION, KEEP BRONTAL ONLINE, DISABLE LIVE VIDEO", std::nullopt},
  };
  for (const Item& item : kItems) {
    const std::optional<Screen> target = item.screen;
    // An item without a target is the exit; it is passed as `danger`, which gives it the red
    // accent.
    auto* button = new MenuItemButton(QString::fromLatin1(item.title), QString::fromLatin1(item.description), !target,
                                      sound, reducedMotion_, items_);
    // Menu items are made with PressCue::None, so the cue is chosen here, before the action runs.
    connect(button, &QPushButton::clicked, this, [this, target] {
      if (!target) {
        root_.sound().playWarning();  // no confirmation
        root_.exitApp();
        return;
      }
      root_.sound().playClick();
      root_.navigate(*target);
    });
    itemsLayout->addWidget(button);
    itemButtons_ << button;
  }
  middle->addWidget(items_, 3);
  middle->addStretch(1);
  panel_ = new StatusPanel(this);
  middle->addWidget(panel_, 0, Qt::AlignBottom);
  outer->addLayout(middle);
  outer->addSpacing(24);

  auto* footer = theme::label(QStringLiteral("OSTELMAR PELORIN // v") + QString::fromLatin1(kUiVersion), 11,
                              theme::kMuted, this, true);
  footer->setObjectName(QStringLiteral("versionLine"));
  outer->addWidget(footer);

  connect(model_, &MainMenuModel::ticked, this, &MainMenuScreen::refreshClock);
  connect(model_, &MainMenuModel::operatorChanged, this, [this] {
    loadAvatar();
    // The kept picture is passed only if it was loaded for the current address; otherwise a new
    // operator would appear with the previous one's picture.
    control_->present(*model_, avatarLoadedFor_ == model_->avatarUrl() ? avatar_ : QPixmap());
  });
  connect(&root_.session(), &account::SessionApi::changed, this, &MainMenuScreen::refreshOperator);
  // Called after the connections above, so an operatorChanged raised by this first fill already
  // reaches loadAvatar.
  refreshOperator();
  refreshClock();
}

MainMenuScreen::~MainMenuScreen() {
  // As a child of the screen it would otherwise live until the QWidget base is destroyed, after
  // the members its handlers use are gone.
  delete avatarFetch_.data();  // cancels the request; nothing is reported any more
}

QLabel* MainMenuScreen::clockLabel() const {
  return panel_->clockLabel();
}
QLabel* MainMenuScreen::dateLabel() const {
  return panel_->dateLabel();
}

// Presents the control directly instead of relying on operatorChanged, so a click that changes
// nothing in the session still gets its pressed state put right.
void MainMenuScreen::refreshOperator() {
  account::SessionApi& s = root_.session();
  model_->setOperator(s.isAuthenticated(), s.operatorName(), s.avatarUrl());
  control_->present(*model_, avatarLoadedFor_ == model_->avatarUrl() ? avatar_ : QPixmap());
  CrtFlicker::notifyChanged(control_);
}

void MainMenuScreen::refreshClock() {
  panel_->setTime(model_->clock(), model_->isoInstant(), model_->date());
}

void MainMenuScreen::loadAvatar() {
  const QString url = model_->avatarUrl();
  // If the address becomes empty while a fetch is running, this returns and the fetch runs on; its
  // handlers then find a different address and drop the answer.
  if (url.isEmpty() || !model_->showAvatar() || avatarLoadedFor_ == url) return;
  delete avatarFetch_.data();  // the address changed: the older answer is not wanted
  auto* fetch = new PictureFetch(host_, QUrl(url), this);
  avatarFetch_ = fetch;
  connect(fetch, &PictureFetch::failed, this, [this, fetch, url](const QString& why) {
    // Deleted later because this runs inside the fetch's own signal.
    fetch->deleteLater();
    if (url != model_->avatarUrl()) return;  // the address changed meanwhile
    qCInfo(lcShell).noquote() << "operator avatar unavailable:" << why.left(300);
    // While this mark stands, showAvatar() is false and loadAvatar does not ask for the same
    // address again.
    model_->markAvatarFailed();
  });
  connect(fetch, &PictureFetch::loaded, this, [this, fetch, url](const QPixmap& pixmap) {
    fetch->deleteLater();
    if (url != model_->avatarUrl()) return;
    avatarLoadedFor_ = url;
    avatar_ = pixmap;
    control_->present(*model_, avatar_);
    CrtFlicker::notifyChanged(control_);
  });
  // Started only once both handlers are connected, so even an immediate answer is received.
  fetch->start();
}

void MainMenuScreen::applyDensity() {
  const int w = width(), h = height();
  // The limits are inclusive: 940 px gives 2, 941 to 1180 give 1, and 1181 gives 0.
  const int density = (w <= 940 ? 2 : w <= 1180 ? 1 : 0);
  const bool shortWindow = h <= 820;
  // Packs both steps into one number from 0 to 5: a 1000x800 window gives 1 * 2 + 1 = 3. density()
  // returns this number, not the width step alone. The initial -1 matches none of them, so the
  // first resize always applies the layout.
  const int code = density * 2 + (shortWindow ? 1 : 0);
  if (code == density_) return;
  density_ = code;
  brandSubtitle_->setVisible(density < 2);
  theme::setPixelSize(brandName_, density >= 2 ? 24 : density == 1 ? 28 : 34);
  panel_->setDensity(density, shortWindow);
  items_->setMaximumWidth(density >= 2 ? 460 : density == 1 ? 560 : 720);
  for (auto* item : itemButtons_) item->setDensity(density);
  if (auto* l = qobject_cast<QVBoxLayout*>(items_->layout())) l->setSpacing(shortWindow ? 6 : 10);
  if (auto* l = qobject_cast<QVBoxLayout*>(layout()))
    l->setContentsMargins(density >= 2 ? 28 : 56, shortWindow ? 20 : 36, density >= 2 ? 28 : 56, shortWindow ? 16 : 28);
}

void MainMenuScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyDensity();
  background_ = QPixmap();  // drawn again at the next paint
}

void MainMenuScreen::renderBackground() {
  const qreal dpr = devicePixelRatioF();
  background_ = QPixmap(size() * dpr);
  background_.setDevicePixelRatio(dpr);
  QPainter p(&background_);
  p.fillRect(rect(), theme::kBgDarker);
  if (!hero_.isNull()) {
    // Centred and cropped to cover.
    const QSize scaled = hero_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 1600x900 picture in a 1000x900 window keeps its size and starts at x = -300, losing 300 px
    // on either side.
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, hero_);
  }
  // Darkest at the left, behind the menu items, and lightest just past the middle, where more of
  // the picture shows.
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
  // The faint scan lines: one-pixel rectangles, far cheaper than lines with an alpha pen.
  const QColor scan(60, 255, 160, 10);
  for (int y = 0; y < height(); y += 3) p.fillRect(0, y, width(), 1, scan);
}

void MainMenuScreen::paintEvent(QPaintEvent* event) {
  // The size test also catches a changed device pixel ratio, which may come without a resize. Both
  // sides round the same product, so a fractional ratio does not cause a redraw at every paint.
  if (background_.isNull() || background_.size() != size() * devicePixelRatioF()) renderBackground();
  QPainter p(this);
  // The target is in logical units and the source in the pixmap's device pixels: at a ratio of
  // 1.5, an exposed area at (10, 20) of 100x40 is read from (15, 30) at 150x60.
  p.drawPixmap(event->rect(), background_,
               QRectF(QPointF(event->rect().topLeft()) * devicePixelRatioF(),
                      QSizeF(event->rect().size()) * devicePixelRatioF()));
}

}  // namespace pelorin::shell
