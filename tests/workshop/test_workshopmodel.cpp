/*
 * Drives the workshop model through the calls its view would make and checks texts, selection,
 * sounds and leaving. Each test builds a Rig, which looks up a robot's profile in a catalogue,
 * creates the model from it and collects the cues and leave requests the model emits. The usual
 * pattern is to act, compare the state, then take() the cues, which empties the list for the next
 * step. Robots that the standard catalogue lacks come from catalogues built in the test, above all
 * an operator-built one on the custom platform.
 */
#include <QtTest>

#include <memory>

#include "workshop/workshopmodel.h"

using namespace pelorin;
using namespace pelorin::workshop;

namespace {

// The record's id has to match the configuration's; the Rig uses one id for both.
account::BrontalRecord brontal(const QString& id) {
  account::BrontalRecord r;
  r.id = id;
  r.name = "Unit " + id;
  r.availability = "online";
  return r;
}

// An operator-built robot on the custom platform, with a battery fitted.
RobotConfiguration customBuild() {
  RobotConfiguration c;
  c.brontalId = "BRT-0900";
  c.platformId = "custom";
  c.customBuild = true;
  c.imageUrl = "/assets/parts/platform-park-01.png";
  // Only the battery bay is filled, so the other categories count as empty. "battery-9" is the
  // catalogue part, and "FIELD PACK" is the recorded label that the work order shows.
  c.installedByCategory = {{"battery", {"battery-9", "PWR-X", "FIELD PACK", "50 WH"}}};
  return c;
}

// A model for one robot, with the cues it asked for.
struct Rig {
  // The signal handlers capture `this`, so a Rig has to stay where it was built. They are
  // connected after the model exists, so anything it emits while being constructed is not
  // recorded.
  explicit Rig(const QString& id = "BRT-1851", const PartsCatalogue& table = PartsCatalogue::standard())
      : catalogue(table) {
    // Looked up in the Rig's own copy and not in the `table` argument, so what the profile points
    // to lives as long as the Rig, even when the argument was a temporary.
    const auto profile = catalogue.verifiedProfile(id);
    if (!profile) qFatal("no profile for %s", qPrintable(id));
    model = std::make_unique<WorkshopModel>(catalogue, brontal(id), *profile->configuration, *profile->platform);
    QObject::connect(model.get(), &WorkshopModel::cue, [this](Cue c) { cues << c; });
    QObject::connect(model.get(), &WorkshopModel::leaveRequested, [this] { ++leaves; });
  }
  WorkshopModel& m() { return *model; }
  // Hands over the cues and leaves the list empty, so each check covers only what happened since
  // the previous take().
  QList<Cue> take() { return std::exchange(cues, {}); }

  // Declared before the model and therefore destroyed after it, since the model was built from
  // this catalogue's data.
  PartsCatalogue catalogue;
  std::unique_ptr<WorkshopModel> model;
  QList<Cue> cues;
  int leaves = 0;
};

// Keeps the order of the parts, so the comparisons below also check sorting.
QStringList ids(const QList<const CatalogPart*>& parts) {
  QStringList out;
  for (const CatalogPart* p : parts) out << p->id;
  return out;
}

}  // namespace

class TestWorkshopModel : public QObject {
  Q_OBJECT
 private slots:
  void openingViewOfTheConfiguredRobot() {
    Rig rig;
    WorkshopModel& m = rig.m();
    QCOMPARE(m.currentCategory().label, QString("BODY SHELLS"));
    // The list includes the fitted shell-sand; it is only left out of the upgrade count, which
    // makes 4 - 1 = 3 in the text below.
    QCOMPARE(ids(m.listedParts("chassis")),
             (QStringList{"shell-graphite", "shell-sand", "shell-orange", "shell-green"}));
    QVERIFY(m.isFitted(*m.catalogue().partById("shell-sand")));
    QCOMPARE(m.upgradesText(), QString("03 UPGRADES AVAILABLE"));
    QStringList badges;
    for (const auto& c : m.catalogue().categories()) badges << m.badge(c.id);
    // Upgrade counts in category order, padded to two digits; the 05 is the antenna, with six
    // parts listed and one of them fitted.
    QCOMPARE(badges, (QStringList{"03", "02", "02", "02", "02", "05", "02", "02"}));
    for (const auto& c : m.catalogue().categories()) QVERIFY(!m.isLocked(c.id));
    QCOMPARE(m.platform().name, QString("MERIDAN"));

    QVERIFY(!m.hasSelection());
    QCOMPARE(m.selectedCountText(), QString("00"));
    QCOMPARE(m.emptyOrderText(),
             QString("Select a compatible replacement for BRT-1851 to prepare the installed quote."));
    // With nothing selected, time and warranty show dashes, because a zero would read as a real
    // quote.
    QCOMPARE(m.fittingTimeText(), QString("--H --M"));
    QCOMPARE(m.warrantyText(), QString("-- MONTHS"));
    QCOMPARE(m.totalTitle(), QString("INSTALLED TOTAL"));
    QCOMPARE(m.submitCaption(), QString("CONFIRM WORK ORDER"));
    QVERIFY(m.submitRefused());
    QVERIFY(!m.anyModalOpen());
    QCOMPARE(m.galleryIndex(), 0);
  }

  // The work order names what is replaced by the robot's recorded label, found by category.
  void recordedLabels_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("replaces");
    QTest::newRow("same as catalogue") << "chassis"
                                       << "BODY SHELLS // REPLACES KELVARD S2";
    QTest::newRow("recorded name differs") << "camera"
                                           << "CAMERAS // REPLACES OPTERIN C66";
    QTest::newRow("recorded name differs too") << "battery"
                                               << "BATTERIES // REPLACES OEM VALUE E9";
    QTest::newRow("motor as recorded") << "motors"
                                       << "MOTORS // REPLACES TORVEN B210";
  }
  void recordedLabels() {
    QFETCH(QString, category);
    QFETCH(QString, replaces);
    Rig rig;
    QCOMPARE(rig.m().replacesText(category), replaces);
  }

  // The label comes from the robot's recorded parts: nothing is recorded for the lights, so the
  // text falls back to EMPTY BAY.
  void emptyBay() {
    const auto table = PartsCatalogue::standard().withConfigurations({{"BRT-0900", customBuild()}});
    Rig rig("BRT-0900", table);
    QCOMPARE(rig.m().replacesText("headlights"), QString("LIGHTS // REPLACES EMPTY BAY"));
    QCOMPARE(rig.m().replacesText("battery"), QString("BATTERIES // REPLACES FIELD PACK"));
  }

  void totals_data() {
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("warranty");
    QTest::newRow("shell and premium battery")
        << QStringList{"shell-graphite", "battery-12"} << QStringList{"shell-graphite", "battery-12"} << "€775.00"
        << "03H 45M"
        << "18 MONTHS";
    // The order's warranty is that of its weakest part: battery-6 and antenna-puck in place of
    // battery-12 bring it down from 18 to 12 months.
    QTest::newRow("least warranty wins") << QStringList{"shell-graphite", "battery-6", "antenna-puck"}
                                         << QStringList{"shell-graphite", "battery-6", "antenna-puck"} << "€606.00"
                                         << "03H 45M"
                                         << "12 MONTHS";
    QTest::newRow("category order, not press order")
        << QStringList{"speaker-field", "light-flood", "shell-green"}
        << QStringList{"shell-green", "light-flood", "speaker-field"} << "€380.00"
        << "03H 45M"
        << "12 MONTHS";
    // The second shell takes the first one's place, so the price is that of shell-orange alone and
    // not the sum of the two.
    QTest::newRow("one per category") << QStringList{"shell-graphite", "shell-orange"} << QStringList{"shell-orange"}
                                      << "€180.00"
                                      << "01H 30M"
                                      << "12 MONTHS";
    // Pressing a selected part again takes it out. The price then falls to zero, while time and
    // warranty go back to dashes.
    QTest::newRow("second press removes") << QStringList{"shell-graphite", "shell-graphite"} << QStringList{} << "€0.00"
                                          << "--H --M"
                                          << "-- MONTHS";
  }
  void totals() {
    QFETCH(QStringList, presses);
    QFETCH(QStringList, selected);
    QFETCH(QString, price);
    QFETCH(QString, time);
    QFETCH(QString, warranty);
    Rig rig;
    for (const QString& id : presses) rig.m().pressPart(id);
    // Each press sounds the same cue, whether it adds a part, replaces one or removes it, so the
    // number of cues equals the number of presses and not the number of selected parts.
    QCOMPARE(rig.take(), QList<Cue>(presses.size(), Cue::Upgrade));
    QCOMPARE(ids(rig.m().selectedParts()), selected);
    QCOMPARE(formatPrice(rig.m().componentsPrice()), price);
    QCOMPARE(rig.m().fittingTimeText(), time);
    QCOMPARE(rig.m().warrantyText(), warranty);
    // Pads the number to two decimal digits: 2 becomes "02", and an empty order gives "00".
    QCOMPARE(rig.m().selectedCountText(), QString("%1").arg(selected.size(), 2, 10, QChar('0')));
  }

  // A selection changes only the badge of its own category, and only what the badge shows;
  // upgradeCount() still answers 5 for the antennas.
  void badgeShowsTheSelection() {
    Rig rig;
    rig.m().pressPart("antenna-helical-12");
    QCOMPARE(rig.m().badge("antenna"), QString("✓"));
    QCOMPARE(rig.m().badge("chassis"), QString("03"));
    QCOMPARE(rig.m().upgradeCount("antenna"), 5);  // the count stays what is offered
  }

  // Refused presses sound the warning and change nothing.
  void refusals_data() {
    // The robot id picks one of the configurations built in refusals(): BRT-0900 is the custom
    // build, BRT-0901 is offered light-flood only, and BRT-0902 has a catalogue without platform
    // pictures. The action is a kind with an optional argument after a colon.
    QTest::addColumn<QString>("robot");
    QTest::addColumn<QString>("action");
    QTest::newRow("fitted part") << "BRT-1851"
                                 << "part:shell-sand";
    QTest::newRow("locked category") << "BRT-0900"
                                     << "category:chassis";
    QTest::newRow("other locked category") << "BRT-0900"
                                           << "category:motors";
    QTest::newRow("part of a locked category") << "BRT-0900"
                                               << "part:motor-torque";
    QTest::newRow("part not offered") << "BRT-0901"
                                      << "part:light-dual";
    QTest::newRow("fitted part on a custom build") << "BRT-0900"
                                                   << "part:battery-9";
    QTest::newRow("empty order") << "BRT-1851"
                                 << "submit";
    QTest::newRow("order already requested") << "BRT-1851"
                                             << "submit-twice";
    QTest::newRow("gallery without pictures") << "BRT-0902"
                                              << "gallery";
  }
  void refusals() {
    QFETCH(QString, robot);
    QFETCH(QString, action);
    RobotConfiguration offeredOnly = *PartsCatalogue::standard().configurationFor("BRT-1851");
    // The id has to be changed along with the key, since verifiedProfile() refuses a configuration
    // filed under another robot and the Rig would then end the run.
    offeredOnly.brontalId = "BRT-0901";
    offeredOnly.compatibleProductIds = QStringList{"light-flood"};
    RobotConfiguration plain = offeredOnly;
    plain.brontalId = "BRT-0902";
    // Copied from the restricted robot, so the list of one part has to be dropped again.
    plain.compatibleProductIds.reset();
    QList<ChassisPlatform> platforms = PartsCatalogue::standard().platforms();
    // Pictures belong to the catalogue and not to the robot, so they are cleared only for the row
    // that needs an empty gallery; otherwise the other rows would run without them too.
    if (robot == "BRT-0902")
      for (auto& p : platforms) p.imageUrl.clear();
    const PartsCatalogue& base = PartsCatalogue::standard();
    const PartsCatalogue table(base.categories(), platforms, base.parts(),
                               {{"BRT-1851", *base.configurationFor("BRT-1851")},
                                {"BRT-0900", customBuild()},
                                {"BRT-0901", offeredOnly},
                                {"BRT-0902", plain}});
    Rig rig(robot, table);
    // The first submit happens here as preparation, and its cues are thrown away. The second one
    // comes from the "submit" branch further down, which this action also matches.
    if (action == "submit-twice") {
      rig.m().pressPart("shell-graphite");
      rig.m().pressSubmit();
      rig.take();
    }
    // The snapshot and the spies come after the preparation, so that the changes made by the first
    // submit do not count as effects of the refused action.
    const WorkOrderDraft before = rig.m().draft();
    QSignalSpy drafts(rig.model.get(), &WorkshopModel::draftChanged);
    QSignalSpy modals(rig.model.get(), &WorkshopModel::modalChanged);

    // The text after the first colon; empty for actions without one, such as "submit".
    const QString arg = action.section(':', 1);
    if (action.startsWith("part:")) rig.m().pressPart(arg);
    if (action.startsWith("category:")) rig.m().pressCategory(arg);
    if (action.startsWith("submit")) rig.m().pressSubmit();
    if (action == "gallery") {
      // Neither way of opening works without pictures, so the gallery stays closed; stepping is
      // refused as well, and the arrow key is reported as not handled.
      rig.m().openGallery(true);
      rig.m().openGallery(false);
      rig.m().stepGallery(1);
      QVERIFY(!rig.m().handleKey(Qt::Key_Right, false));
    }

    const QList<Cue> cues = rig.take();
    // The number of cues is left open because the gallery row makes several refused calls. The
    // check for an empty list matters: without it the loop below would pass for a refusal that
    // makes no sound.
    QVERIFY(!cues.isEmpty());
    for (Cue c : cues) QCOMPARE(c, Cue::Warning);
    QVERIFY(rig.m().draft() == before);
    QCOMPARE(drafts.count(), 0);
    QCOMPARE(modals.count(), 0);
    QCOMPARE(rig.leaves, 0);
  }

  // A custom build locks body shells and motors, whose badges show 00, and words its order as a
  // provisional request for review. Other categories work as usual, and submitting changes the
  // caption and icon.
  void operatorBuiltRobot() {
    const auto table = PartsCatalogue::standard().withConfigurations({{"BRT-0900", customBuild()}});
    Rig rig("BRT-0900", table);
    WorkshopModel& m = rig.m();
    QVERIFY(m.custom());
    QVERIFY(m.isLocked("chassis"));
    QVERIFY(m.isLocked("motors"));
    QVERIFY(!m.isLocked("headlights"));
    QVERIFY(m.listedParts("chassis").isEmpty());
    QCOMPARE(m.badge("chassis"), QString("00"));
    QCOMPARE(m.badge("battery"), QString("02"));
    QCOMPARE(m.totalTitle(), QString("PROVISIONAL TOTAL"));
    QCOMPARE(m.submitCaption(), QString("REQUEST FIT REVIEW"));
    m.pressPart("light-dual");
    m.pressSubmit();
    QCOMPARE(m.submitCaption(), QString("REQUEST CREATED"));
    QCOMPARE(m.submitIcon(), WorkshopModel::SubmitIcon::Check);
  }

  void draftActions() {
    Rig rig;
    WorkshopModel& m = rig.m();
    m.pressPart("shell-graphite");
    m.pressPart("battery-12");
    m.pressSubmit();
    QVERIFY(m.requested());
    // Two parts and the submit: an accepted order sounds the same cue as a selected part.
    QCOMPARE(rig.take(), (QList<Cue>{Cue::Upgrade, Cue::Upgrade, Cue::Upgrade}));

    // Showing another category keeps the request; changing the selection reopens the draft.
    m.pressCategory("battery");
    QCOMPARE(rig.take(), QList<Cue>{Cue::Click});
    QVERIFY(m.requested());
    // Takes no argument because it acts on the category being shown. That is the battery after the
    // press above, so battery-12 goes and the shell stays.
    m.removeSelection();
    QVERIFY(rig.take().isEmpty());
    QVERIFY(!m.requested());
    QCOMPARE(ids(m.selectedParts()), QStringList{"shell-graphite"});

    // An order line shows its category without a sound.
    m.pressOrderLine("chassis");
    QCOMPARE(m.currentCategory().id, QString("chassis"));
    QVERIFY(rig.take().isEmpty());

    m.resetBuild();
    QCOMPARE(rig.take(), QList<Cue>{Cue::Click});
    QVERIFY(!m.hasSelection());
    m.resetBuild();  // nothing to clear: the key is disabled, nothing happens
    QVERIFY(rig.take().isEmpty());
  }

  // pressCategory() refuses a locked category, but an order line switches to it all the same.
  // Nothing can be chosen there, as the list is empty and the count is 00.
  void orderLineHasNoLockCheck() {
    const auto table = PartsCatalogue::standard().withConfigurations({{"BRT-0900", customBuild()}});
    Rig rig("BRT-0900", table);
    rig.m().pressOrderLine("motors");
    QCOMPARE(rig.m().currentCategory().id, QString("motors"));
    QVERIFY(rig.m().listedParts("motors").isEmpty());
    QCOMPARE(rig.m().upgradesText(), QString("00 UPGRADES AVAILABLE"));
  }

  // Leaving: at once without an unsubmitted draft, else through the dialog.
  void leaveFlow() {
    Rig rig;
    WorkshopModel& m = rig.m();
    // The second argument tells whether the key press is an automatic repeat; the result says
    // whether the model used the key. With an empty draft Escape leaves directly.
    QVERIFY(m.handleKey(Qt::Key_Escape, false));
    QCOMPARE(rig.take(), QList<Cue>{Cue::Click});
    QCOMPARE(rig.leaves, 1);

    m.pressPart("shell-graphite");
    m.pressPart("battery-12");
    rig.take();
    QVERIFY(m.handleKey(Qt::Key_Escape, false));
    QVERIFY(m.leaveDialogOpen());
    QCOMPARE(rig.leaves, 1);
    QVERIFY(rig.take().isEmpty());
    // The repeat still counts as handled. If it acted like a fresh press, holding Escape would
    // open the dialog and close it again at once.
    QVERIFY(m.handleKey(Qt::Key_Escape, true));  // a repeat does nothing
    QVERIFY(m.leaveDialogOpen());
    QVERIFY(m.handleKey(Qt::Key_Escape, false));  // Escape closes the dialog, silently
    QVERIFY(!m.leaveDialogOpen());
    QVERIFY(rig.take().isEmpty());
    m.requestLeave();  // the header key
    QVERIFY(m.leaveDialogOpen());
    m.keepBuild();
    QVERIFY(!m.leaveDialogOpen());
    // The dialog's own key clicks, while closing it with Escape above made no sound.
    QCOMPARE(rig.take(), QList<Cue>{Cue::Click});
    QCOMPARE(rig.leaves, 1);

    // A requested order leaves at once; a later change makes the draft unsubmitted again.
    m.pressSubmit();
    rig.take();
    // The selection is still there, but it has been submitted, so no dialog appears and the second
    // leave request goes out.
    m.handleKey(Qt::Key_Escape, false);
    QCOMPARE(rig.take(), QList<Cue>{Cue::Click});
    QCOMPARE(rig.leaves, 2);
    m.pressPart("light-dual");
    m.handleKey(Qt::Key_Escape, false);
    QVERIFY(m.leaveDialogOpen());
    m.discardAndExit();
    // Upgrade comes from choosing the light and Warning from discarding; opening the dialog in
    // between adds nothing.
    QCOMPARE(rig.take(), (QList<Cue>{Cue::Upgrade, Cue::Warning}));
    // One request per real exit: the empty draft, the submitted order and now the discarded build.
    QCOMPARE(rig.leaves, 3);
    QVERIFY(!m.anyModalOpen());
  }

  void pictureView() {
    Rig rig;
    WorkshopModel& m = rig.m();
    m.openPicture("shell-orange");
    QCOMPARE(m.picturePart()->id, QString("shell-orange"));
    QVERIFY(!m.hasSelection());  // looking is not selecting
    m.openPicture("mic-array");  // no picture to show
    // A part without a picture is ignored: the open view keeps its part, and with no view open, as
    // at the end of this test, none appears.
    QCOMPARE(m.picturePart()->id, QString("shell-orange"));
    m.pressPart("shell-graphite");
    // Escape goes to the open picture before it can mean leaving. The draft is not submitted here,
    // so the dialog would have opened otherwise.
    m.handleKey(Qt::Key_Escape, false);  // closes the view; does not ask to leave
    QVERIFY(!m.picturePart());
    QVERIFY(!m.leaveDialogOpen());
    QCOMPARE(rig.leaves, 0);
    // Opening, choosing and closing give one cue each; the refused openPicture() gives none.
    QCOMPARE(rig.take(), (QList<Cue>{Cue::Click, Cue::Upgrade, Cue::Click}));
    m.openPicture("mic-array");
    QVERIFY(!m.picturePart());
  }

  // The robot stands on the second platform, index 1, so the pointer opens there, while the
  // keyboard opens at the last index, 0 in a new model. Steps wrap at both ends: "there and back"
  // goes 0, 2, 0, 1.
  void gallery_data() {
    QTest::addColumn<bool>("byPointer");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::newRow("pointer opens at the robot's platform") << true << QList<int>{} << 1 << "MERIDAN (P-02)";
    QTest::newRow("keyboard opens where it was left") << false << QList<int>{} << 0 << "COMPACT TRACK (P-01)";
    QTest::newRow("next") << true << QList<int>{Qt::Key_Right} << 2 << "HIGH CLEARANCE (P-03)";
    QTest::newRow("last to first") << true << QList<int>{Qt::Key_Right, Qt::Key_Right} << 0 << "COMPACT TRACK (P-01)";
    QTest::newRow("first to last") << false << QList<int>{Qt::Key_Left} << 2 << "HIGH CLEARANCE (P-03)";
    QTest::newRow("there and back") << false << QList<int>{Qt::Key_Left, Qt::Key_Right, Qt::Key_Right} << 1
                                    << "MERIDAN (P-02)";
  }
  void gallery() {
    QFETCH(bool, byPointer);
    QFETCH(QList<int>, keys);
    QFETCH(int, index);
    QFETCH(QString, title);
    Rig rig;
    rig.m().openGallery(byPointer);
    for (int key : keys) QVERIFY(rig.m().handleKey(key, true));  // repeats count in the gallery
    QVERIFY(rig.m().galleryOpen());
    QCOMPARE(rig.m().galleryIndex(), index);
    QCOMPARE(rig.m().galleryTitle(), title);
    // The index counts from 0 and the text from 1, so index 2 reads "3 OF 3".
    QCOMPARE(rig.m().galleryKicker(), QString("CHASSIS GALLERY // %1 OF 3").arg(index + 1));
    // One click for opening and one for each step, wrapped steps included.
    QCOMPARE(rig.take(), QList<Cue>(keys.size() + 1, Cue::Click));
  }

  // The index outlives closing: the keyboard comes back to platform 2, whereas the pointer moves
  // it to 1, the robot's own platform. Closing by the backdrop is dismissGallery(), which makes no
  // sound.
  void galleryRemembersItsPlace() {
    Rig rig;
    WorkshopModel& m = rig.m();
    m.openGallery(false);
    m.showGalleryPlatform(2);
    QVERIFY(!m.handleKey(Qt::Key_Up, false));    // not a gallery key
    QVERIFY(m.handleKey(Qt::Key_Escape, true));  // closes, repeat or not
    QVERIFY(!m.galleryOpen());
    QCOMPARE(rig.leaves, 0);
    m.openGallery(false);
    QCOMPARE(m.galleryIndex(), 2);
    m.dismissGallery();
    m.openGallery(true);
    QCOMPARE(m.galleryIndex(), 1);
    QCOMPARE(rig.take(), QList<Cue>(5, Cue::Click));  // open, jump, close, open, open: not the backdrop
  }

  // The step moves the index from 0 to 1 and closing keeps it. Opening by pointer then finds no
  // entry for the custom platform, so it has to leave the 1 alone and not jump to an invalid or
  // first index.
  void galleryOnAPlatformNotInIt() {
    const auto table = PartsCatalogue::standard().withConfigurations({{"BRT-0900", customBuild()}});
    Rig rig("BRT-0900", table);
    rig.m().openGallery(false);
    rig.m().stepGallery(1);
    rig.m().closeGallery();
    rig.m().openGallery(true);  // the custom platform is not in the gallery: the index stays
    QCOMPARE(rig.m().galleryIndex(), 1);
  }

  // A new record for the same robot replaces the old one and is announced once, and the parts
  // already chosen stay selected.
  void robotRecordRefreshKeepsTheDraft() {
    Rig rig;
    rig.m().pressPart("shell-graphite");
    QSignalSpy robotChanged(rig.model.get(), &WorkshopModel::robotChanged);
    account::BrontalRecord newer = brontal("BRT-1851");
    newer.availability = "maintenance";
    rig.m().updateRobot(newer);
    QCOMPARE(robotChanged.count(), 1);
    QCOMPARE(rig.m().robot().availability, QString("maintenance"));
    QCOMPARE(ids(rig.m().selectedParts()), QStringList{"shell-graphite"});
  }
};

// Provides main() for this test program, which is why each test file builds into its own
// executable.
QTEST_MAIN(TestWorkshopModel)
#include "test_workshopmodel.moc"
