/*
 * Holds the workshop's built-in tables of categories, chassis platforms, parts and recorded robot
 * configurations, and answers questions about them. standard() builds the tables once; the lookups
 * then hand out pointers into that catalogue, with null for an unknown id. Ids tie the tables
 * together: a part names its category, a platform its supported categories, a configuration its
 * platform and fitted products. From a robot's id, verifiedProfile() finds configuration and
 * platform, which listedParts() and upgradeCount() then need to decide what is on offer. The free
 * functions at the end hold the compatibility rules and the text formats.
 */
#include "workshop/partscatalogue.h"

#include <algorithm>

namespace pelorin::workshop {

namespace {

using Tone = PartFigure::Tone;

// These ids have to match those in standardCategories() and in the part rows. A category missing
// here disappears from the park platforms, since listedParts() returns nothing for it. The list is
// initialised at program start, so standard() must not be called from a static initialiser in
// another source file, which might run earlier.
const QStringList kAllCategories = {
    QStringLiteral("chassis"), QStringLiteral("motors"),  QStringLiteral("headlights"), QStringLiteral("camera"),
    QStringLiteral("battery"), QStringLiteral("antenna"), QStringLiteral("microphone"), QStringLiteral("speaker"),
};

// The first string of each entry is the id that parts and platforms refer to; changing it here
// alone would cut them off. The sign at the end is what a part card shows when the part has no
// picture.
QList<PartCategory> standardCategories() {
  return {
      {"chassis", "BODY SHELLS",
       "3D-printed body shells in different materials, finishes, colors, and service configurations.", Pictogram::Box},
      {"motors", "MOTORS",
       "Matched drive pairs selected by speed, torque, efficiency, thermal performance, and duty cycle.",
       Pictogram::Gauge},
      {"headlights", "LIGHTS",
       "Headlights, floodlights, and service lamps for different brightness, beam angles, colors, and operating "
       "roles.",
       Pictogram::LightBulb},
      {"camera", "CAMERAS",
       "Camera modules for different image quality, mission roles, viewing angles, latency, and low-light "
       "performance.",
       Pictogram::Camera},
      {"battery", "BATTERIES",
       "Battery packs differentiated by cell manufacturer, cell quality, capacity, discharge performance, weight, "
       "and charging profile.",
       Pictogram::ChargingBattery},
      {"antenna", "ANTENNAS",
       "High-gain teleoperation antennas for long-range Wi-Fi, 4G/LTE, mesh data, and RF telemetry link.",
       Pictogram::RadioMast},
      {"microphone", "MICROPHONES",
       "Microphones selected by sensitivity, pickup pattern, noise rejection, sealing, and intended recording role.",
       Pictogram::Microphone},
      {"speaker", "SPEAKERS",
       "External speakers for different loudness, speech clarity, frequency response, weather protection, and power "
       "draw.",
       Pictogram::Loudspeaker},
  };
}

// The custom entry leaves out chassis and motors, the two categories whose rows are marked kPark,
// and has no picture path. A new park platform also has to be added to the id list in part(), or
// park-only parts will not fit it.
QList<ChassisPlatform> standardPlatforms() {
  return {
      {"park-01", "P-01", "COMPACT TRACK", "PARK STANDARD / LIGHT",
       "Compact twin-track chassis for observation and short-range operation.", true, "6.5 KG PAYLOAD",
       "08 PARK HARDPOINTS", kAllCategories, "/assets/parts/platform-park-01.png"},
      {"park-02", "P-02", "MERIDAN", "PARK STANDARD / UTILITY",
       "Wide service chassis with a flat deck and increased component volume.", true, "12 KG PAYLOAD",
       "12 PARK HARDPOINTS", kAllCategories, "/assets/parts/platform-park-02.png"},
      {"park-03", "P-03", "HIGH CLEARANCE", "PARK STANDARD / TERRAIN",
       "Raised tracked chassis for uneven routes and heavier drive systems.", true, "18 KG PAYLOAD",
       "14 PARK HARDPOINTS", kAllCategories, "/assets/parts/platform-park-03.png"},
      {"custom", "CUSTOM", "CUSTOM CHASSIS", "OPERATOR-BUILT CHASSIS",
       "Universal attachments with a mandatory fit and electrical review.", false, "PROFILE REQUIRED",
       "OPEN MOUNT MATRIX", QStringList{"headlights", "camera", "battery", "antenna", "microphone", "speaker"},
       QString()},
  };
}

// One catalogue row. Parts of the first six categories have a picture named after their id.
CatalogPart part(const char* id, const char* category, const char* sku, const char* name, int price, int warranty,
                 int minutes, bool parkOnly, const char* accent, std::array<PartFigure, 3> figures,
                 const char* description) {
  // Names and texts are decoded as UTF-8 because some contain characters such as the degree sign.
  // The accent is a plain ASCII colour code, so Latin-1 is enough for it.
  CatalogPart p;
  p.id = QString::fromUtf8(id);
  p.categoryId = QString::fromUtf8(category);
  p.sku = QString::fromUtf8(sku);
  p.name = QString::fromUtf8(name);
  p.description = QString::fromUtf8(description);
  p.priceMinor = price;
  p.warrantyMonths = warranty;
  p.installMinutes = minutes;
  // One flag sets three fields. A park-only part gets the explicit platform list and needs no
  // custom assessment; any other part is universal, keeps the list as it was and does need one.
  p.compatibility.universal = !parkOnly;
  if (parkOnly) p.compatibility.platformIds = {"park-01", "park-02", "park-03"};
  p.customAssessmentRequired = !parkOnly;
  p.visualAccent = QString::fromLatin1(accent);
  // For the two categories without pictures the URL stays empty, which makes PartCard draw the
  // category's sign instead. For shell-sand the path becomes /assets/parts/shell-sand.png, so a
  // renamed id needs a renamed image.
  if (p.categoryId != QLatin1String("microphone") && p.categoryId != QLatin1String("speaker"))
    p.imageUrl = QStringLiteral("/assets/parts/") + p.id + QStringLiteral(".png");
  p.figures = std::move(figures);
  return p;
}

// The tone decides the colour of the value on a card; left out, it is plain.
PartFigure figure(const char* label, const char* value, Tone tone = Tone::Plain) {
  return {QString::fromUtf8(label), QString::fromUtf8(value), tone};
}

// Named values for the bool in the rows below, where a bare true or false would say nothing.
constexpr bool kPark = true;
constexpr bool kUniversal = false;

// The numbers in a row are price in cents, warranty in months and installation in minutes:
// shell-graphite costs €185.00, has 18 months and takes 90 minutes. Rows of one category are
// listed in the order they have here. Ids have to be unique, because partById() stops at the first
// match and a second row with the same id could not be reached through it.
QList<CatalogPart> standardParts() {
  return {
      part("shell-graphite", "chassis", "SH-PARK-GR", "KELVARD G1", 18500, 18, 90, kPark, "#2f3430",
           {figure("MATERIAL", "PETG-CF"), figure("MASS", "0.82 KG"), figure("PRINT CYCLE", "14 H")},
           "Carbon-filled PETG body with a matte service finish."),
      part("shell-sand", "chassis", "SH-PARK-SA", "KELVARD S2", 17500, 12, 90, kPark, "#b69a6a",
           {figure("MATERIAL", "PETG+"), figure("MASS", "0.79 KG"), figure("PRINT CYCLE", "12 H")},
           "Low-reflection field shell for high-exposure outdoor routes."),
      part("shell-orange", "chassis", "SH-PARK-OR", "KELVARD V4", 18000, 12, 90, kPark, "#d86c35",
           {figure("MATERIAL", "ASA+"), figure("MASS", "0.84 KG"), figure("UV RATING", "HIGH", Tone::Positive)},
           "High-visibility shell for public demonstrations and service work."),
      part("shell-green", "chassis", "SH-PARK-CO", "KELVARD C4", 19500, 18, 105, kPark, "#17875b",
           {figure("MATERIAL", "ASA-CF"), figure("MASS", "0.86 KG"), figure("PANELS", "MODULAR", Tone::Positive)},
           "Corporate atelier finish with replaceable maintenance panels."),
      part("motor-torque", "motors", "DRV-37-T110", "TORVEN T110", 14800, 12, 120, kPark, "#b88b43",
           {figure("OUTPUT", "110 RPM"), figure("TORQUE", "34 KG·CM", Tone::Positive), figure("POWER", "72 W")},
           "Low-speed drive pair for payload work and stable hill starts."),
      part("motor-balance", "motors", "DRV-37-B210", "TORVEN TB210", 17200, 18, 120, kPark, "#d2a454",
           {figure("OUTPUT", "210 RPM"), figure("TORQUE", "22 KG·CM"), figure("POWER", "84 W")},
           "Balanced park drive for mixed patrol and operator control."),
      part("motor-sprint", "motors", "DRV-37-S330", "TORVEN S330", 20500, 12, 150, kPark, "#d76b3e",
           {figure("OUTPUT", "330 RPM", Tone::Positive), figure("TORQUE", "14 KG·CM"),
            figure("POWER", "96 W", Tone::Warning)},
           "High-RPM drive pair for light builds and fast paved routes."),
      part("light-flood", "headlights", "LGT-F1600", "HALVERN F110", 9600, 12, 60, kUniversal, "#f1c56e",
           {figure("OUTPUT", "1600 LM"), figure("BEAM", "110° FLOOD"), figure("COLOR", "4300 K")},
           "Wide near-field illumination for service and night navigation."),
      part("light-drive", "headlights", "LGT-D2200", "HALVERN D48", 12200, 18, 75, kUniversal, "#f5dfad",
           {figure("OUTPUT", "2200 LM"), figure("BEAM", "48° DRIVE"), figure("COLOR", "5000 K")},
           "Focused forward beam with a neutral white field profile."),
      part("light-dual", "headlights", "LGT-X2800", "HALVERN X90", 16800, 18, 90, kUniversal, "#fff0c7",
           {figure("OUTPUT", "2800 LM", Tone::Positive), figure("BEAM", "20° / 90°"), figure("COLOR", "5200 K")},
           "Switchable spot and flood array with sealed park wiring."),
      part("camera-standard", "camera", "CAM-OV5647-S", "OV5647 STANDARD 66°", 11800, 12, 60, kUniversal, "#b28a49",
           {figure("SENSOR", "OV5647 5MP"), figure("FIELD OF VIEW", "66° STD"), figure("LENS MOUNT", "M12 STOCK")},
           "Standard 5MP OV5647 sensor module with a stock M12 lens for teleoperation."),
      part("camera-wide", "camera", "CAM-OV5647-W", "OV5647 FISHEYE 160°", 14600, 12, 75, kUniversal, "#d1aa62",
           {figure("SENSOR", "OV5647 5MP"), figure("FIELD OF VIEW", "160° WIDE", Tone::Positive),
            figure("LENS MOUNT", "FISHEYE M12")},
           "Ultra wide-angle 160° fisheye lens module for panoramic obstacle detection."),
      part("camera-night", "camera", "CAM-OV5647-N", "OV5647 NIGHT-IR 75°", 18400, 18, 90, kUniversal, "#8e7449",
           {figure("SENSOR", "OV5647 5MP"), figure("FIELD OF VIEW", "75° IR"),
            figure("NIGHT VISION", "AUTO IR-CUT", Tone::Positive)},
           "IR-Cut automatic night vision module with dual infrared flood emitters."),
      part("battery-6", "battery", "PWR-SM9-32", "SAMSUNG S9", 36500, 24, 105, kUniversal, "#c49b50",
           {figure("MANUFACTURER", "SAMSUNG"), figure("CELL CAPACITY", "3200 MAH", Tone::Positive),
            figure("PACK ENERGY", "69 WH")},
           "Compact premium-cell pack with higher usable energy and stronger cycle stability than larger economy "
           "packs."),
      part("battery-9", "battery", "PWR-OEM12-15", "OEM VALUE E12", 22000, 12, 90, kUniversal, "#8b764e",
           {figure("MANUFACTURER", "GENERIC OEM"), figure("CELL CAPACITY", "1500 MAH", Tone::Warning),
            figure("PACK ENERGY", "50 WH")},
           "Lower-cost replacement pack with more cells but lower individual capacity and shorter expected service "
           "life."),
      part("battery-12", "battery", "PWR-ML9-28", "MOLICEL E9", 59000, 24, 135, kUniversal, "#e3b85e",
           {figure("MANUFACTURER", "MOLICEL"), figure("CELL CAPACITY", "2800 MAH"),
            figure("PACK ENERGY", "121 WH", Tone::Positive)},
           "High-capacity premium pack for long operation and sustained motor loads, with increased mass and "
           "charging time."),
      part("antenna-installed", "antenna", "ANT-OMNI-5", "WAVELIN OMNI 5", 4800, 12, 30, kUniversal, "#c49b50",
           {figure("GAIN", "5 dBi"), figure("FREQUENCY", "2.4 GHz"), figure("TYPE", "OMNI")},
           "Standard 5 dBi omnidirectional whip antenna for short-range park telemetry."),
      part("antenna-dual-8", "antenna", "ANT-DUAL-8", "WAVELIN DUAL-BAND 8", 6800, 18, 35, kUniversal, "#d2a454",
           {figure("GAIN", "8 dBi"), figure("FREQUENCY", "2.4 / 5.8 GHz", Tone::Positive), figure("TYPE", "DUAL-BAND")},
           "High-performance 2.4/5.8 GHz dual-band antenna for stable video streaming."),
      part("antenna-lte-mesh", "antenna", "ANT-LTE-M", "WAVELIN LTE MESH", 9200, 18, 45, kUniversal, "#e3b85e",
           {figure("GAIN", "10 dBi", Tone::Positive), figure("NETWORK", "4G / LTE"), figure("SEALING", "IP67")},
           "Reinforced 4G/5G cellular antenna with internal ground plane."),
      part("antenna-puck", "antenna", "ANT-PUCK-3", "WAVELIN PUCK 3", 5600, 12, 30, kUniversal, "#8b764e",
           {figure("GAIN", "3 dBi"), figure("PROFILE", "LOW PUCK"), figure("MOUNT", "SURFACE")},
           "Low-profile surface mount antenna for low-clearance chassis."),
      part("antenna-helical-12", "antenna", "ANT-HEL-12", "WAVELIN HELICAL 12", 11500, 24, 50, kUniversal, "#f5dfad",
           {figure("GAIN", "12 dBi", Tone::Positive), figure("BEAM", "45° DIRECTIONAL"), figure("RANGE", "LONG")},
           "Directional helical array for maximum penetration in dense industrial sectors."),
      part("antenna-flex-6", "antenna", "ANT-FLEX-6", "WAVELIN FLEX ROD 6", 6200, 18, 30, kUniversal, "#b58d4c",
           {figure("GAIN", "6 dBi"), figure("BODY", "FLEX RUBBER"), figure("IMPACT", "HIGH")},
           "Flexible rubberized antenna designed to absorb impacts on terrain routes."),
      part("mic-contact", "microphone", "AUD-C42", "ECHORAN C42", 4500, 12, 45, kUniversal, "#94733e",
           {figure("SENSITIVITY", "-42 DB"), figure("SNR", "65 DB"), figure("PATTERN", "OMNI")},
           "Compact ambient microphone with mechanical isolation."),
      part("mic-directional", "microphone", "AUD-D26", "ECHORAN D26", 6800, 18, 60, kUniversal, "#b58d4c",
           {figure("SENSITIVITY", "-26 DB"), figure("SNR", "68 DB"), figure("SEALING", "IP54")},
           "Directional pickup for operator voice and forward events."),
      part("mic-array", "microphone", "AUD-A72", "ECHORAN A72", 11200, 18, 75, kUniversal, "#c89d56",
           {figure("SENSITIVITY", "-26 DB"), figure("SNR", "72 DB", Tone::Positive), figure("PROCESSING", "BEAMFORM")},
           "Beamforming pair for clear capture around motor and track noise."),
      part("speaker-compact", "speaker", "SPK-C82", "VOXELLE C82", 5200, 12, 45, kUniversal, "#8c7446",
           {figure("MAX OUTPUT", "82 DB"), figure("FREQUENCY", "300 HZ–16 KHZ"), figure("POWER", "3 W")},
           "Compact speaker for status tones, local voice feedback, and close-range operator communication."),
      part("speaker-field", "speaker", "SPK-F96", "VOXELLE F96", 8900, 18, 60, kUniversal, "#b28b4d",
           {figure("MAX OUTPUT", "96 DB", Tone::Positive), figure("FREQUENCY", "180 HZ–20 KHZ"),
            figure("SEALING", "IP54")},
           "Balanced outdoor speaker for clear speech, alerts, and public interaction around the Brontal."),
      part("speaker-command", "speaker", "SPK-H108", "VOXELLE H108", 14800, 18, 75, kUniversal, "#d3a14e",
           {figure("MAX OUTPUT", "108 DB", Tone::Positive), figure("VOICE CLARITY", "HIGH"), figure("SEALING", "IP65")},
           "Weather-sealed high-output speaker for intelligible announcements and warnings in noisy open areas."),
  };
}

// The product id is what links the entry to a catalogue part. The other three texts are stored as
// given and are not looked up in the parts table.
InstalledComponent fitted(const char* productId, const char* sku, const char* label, const char* detail) {
  return {QString::fromUtf8(productId), QString::fromUtf8(sku), QString::fromUtf8(label), QString::fromUtf8(detail)};
}

// Describes a robot as recorded: its platform and the component fitted in each category. The
// platform id has to exist in standardPlatforms(), otherwise verifiedProfile() yields nothing for
// the robot.
QMap<QString, RobotConfiguration> standardConfigurations() {
  RobotConfiguration brt1851;
  brt1851.brontalId = QStringLiteral("BRT-1851");
  brt1851.platformId = QStringLiteral("park-02");
  brt1851.customBuild = false;
  brt1851.profileStatus = QStringLiteral("PARK CONFIGURATION VERIFIED");
  brt1851.recordedAt = QStringLiteral("14 JULIUS 3148 // 21:46 OST");
  // The keys are category ids. upgradeCount() looks up the fitted part here and leaves it out of
  // its count, so a mistyped key would make the fitted part count as an upgrade.
  brt1851.installedByCategory = {
      {"chassis", fitted("shell-sand", "SH-PARK-SA", "KELVARD S2", "PETG+ // MATTE SAND")},
      {"motors", fitted("motor-balance", "DRV-37-B210", "TORVEN B210", "210 RPM // 84 W")},
      {"headlights", fitted("light-drive", "LGT-D2200", "HALVERN D48", "2200 LM // 48°")},
      {"camera", fitted("camera-standard", "CAM-OV5640-S", "OPTERIN C66", "5 MP // 66° FOV")},
      {"battery", fitted("battery-9", "PWR-OEM9-15", "OEM VALUE E9", "GENERIC 1500 // 50 WH")},
      {"antenna", fitted("antenna-installed", "ANT-OMNI-5", "WAVELIN OMNI 5", "5 dBi // 2.4 GHz")},
      {"microphone", fitted("mic-contact", "AUD-C42", "ECHORAN C42", "-42 DB // OMNI")},
      {"speaker", fitted("speaker-compact", "SPK-C82", "VOXELLE C82", "82 DB // 3 W")},
  };
  // Taking the key from the record itself keeps the two equal, which verifiedProfile() insists on.
  return {{brt1851.brontalId, brt1851}};
}

}  // namespace

// Takes the tables by value and moves them in, so a caller that passes temporaries pays for no
// copies. Nothing is checked here: ids that match no entry only show up as null or empty results
// in the lookups.
PartsCatalogue::PartsCatalogue(QList<PartCategory> categories, QList<ChassisPlatform> platforms,
                               QList<CatalogPart> parts, QMap<QString, RobotConfiguration> configurations)
    : categories_(std::move(categories)),
      platforms_(std::move(platforms)),
      parts_(std::move(parts)),
      configurations_(std::move(configurations)) {}

// The table is built on the first call, which C++ makes safe against concurrent first calls, and
// lives until the program ends. Pointers and references to its entries can therefore be kept by
// widgets, which would not hold for a temporary catalogue.
const PartsCatalogue& PartsCatalogue::standard() {
  static const PartsCatalogue table(standardCategories(), standardPlatforms(), standardParts(),
                                    standardConfigurations());
  return table;
}

// Gives a catalogue with the same categories, platforms and parts but other robots, and leaves
// this one unchanged. The lists are copied cheaply, since QList shares its storage until one copy
// is modified. The new configurations replace the old ones entirely and are not merged with them.
PartsCatalogue PartsCatalogue::withConfigurations(QMap<QString, RobotConfiguration> configurations) const {
  return PartsCatalogue(categories_, platforms_, parts_, std::move(configurations));
}

// Searches from the front, comparing ids exactly, including case. The pointer refers to the
// catalogue's own entry, so it must not be used after the catalogue is gone; the two lookups below
// work the same way.
const PartCategory* PartsCatalogue::categoryById(const QString& id) const {
  for (const auto& c : categories_)
    if (c.id == id) return &c;
  return nullptr;
}

const ChassisPlatform* PartsCatalogue::platformById(const QString& id) const {
  for (const auto& p : platforms_)
    if (p.id == id) return &p;
  return nullptr;
}

const CatalogPart* PartsCatalogue::partById(const QString& id) const {
  for (const auto& p : parts_)
    if (p.id == id) return &p;
  return nullptr;
}

// constFind() neither inserts an entry for an unknown robot nor detaches the shared map, so the
// pointer leads to the stored value.
const RobotConfiguration* PartsCatalogue::configurationFor(const QString& brontalId) const {
  const auto it = configurations_.constFind(brontalId);
  return it == configurations_.constEnd() ? nullptr : &it.value();
}

// Keeps the table's order; the standard tables give park-01, park-02 and park-03.
QStringList PartsCatalogue::parkPlatformIds() const {
  QStringList ids;
  for (const auto& p : platforms_)
    if (p.parkPlatform) ids << p.id;
  return ids;
}

// Gives a profile only if the robot is recorded and its platform is known, so a caller that has
// one can use both pointers without testing them. BRT-1851 leads to park-02; an unknown id gives
// nullopt. The profile points into this catalogue and must not outlive it.
std::optional<WorkshopProfile> PartsCatalogue::verifiedProfile(const QString& brontalId) const {
  const RobotConfiguration* configuration = configurationFor(brontalId);
  // The second test matters for maps handed to withConfigurations(), where a record could be filed
  // under an id other than its own. Such a record is treated as missing.
  if (!configuration || configuration->brontalId != brontalId) return std::nullopt;
  const ChassisPlatform* platform = platformById(configuration->platformId);
  if (!platform) return std::nullopt;
  return WorkshopProfile{configuration, platform};
}

// Lists what may be shown for a category, in table order and with the fitted part included if it
// is offered. The pointers refer to this catalogue's parts.
QList<const CatalogPart*> PartsCatalogue::listedParts(const QString& categoryId, const ChassisPlatform& platform,
                                                      const RobotConfiguration& configuration) const {
  QList<const CatalogPart*> listed;
  // Leaves early for an unsupported category: motors on the custom platform give an empty list
  // without a walk through the parts.
  if (!platform.supportedCategories.contains(categoryId)) return listed;
  for (const auto& p : parts_)
    if (p.categoryId == categoryId && isPartOffered(p, platform, configuration)) listed << &p;
  return listed;
}

// Counts the offered parts other than the fitted one. For BRT-1851 with no product restriction,
// the motors category lists three parts, one of them the fitted motor-balance, so the result is 2.
int PartsCatalogue::upgradeCount(const QString& categoryId, const ChassisPlatform& platform,
                                 const RobotConfiguration& configuration) const {
  const auto fitted = configuration.installedByCategory.constFind(categoryId);
  // With nothing recorded for the category the id stays null. It then equals no id in the standard
  // table, and the whole list counts as upgrades.
  const QString fittedId =
      fitted == configuration.installedByCategory.constEnd() ? QString() : fitted.value().productId;
  const auto listed = listedParts(categoryId, platform, configuration);
  // If the fitted part isn't offered, nothing is subtracted. That is why the parts are compared
  // one by one instead of taking the list's size less one.
  return int(std::count_if(listed.begin(), listed.end(), [&](const CatalogPart* p) { return p->id != fittedId; }));
}

// The platform has to support the category first; being universal doesn't override that. After
// that a part fits if it is universal or names the platform: shell-sand fits park-02 through its
// list, while light-flood fits any platform that supports headlights.
bool isPartCompatible(const CatalogPart& part, const ChassisPlatform& platform) {
  if (!platform.supportedCategories.contains(part.categoryId)) return false;
  return part.compatibility.universal || part.compatibility.platformIds.contains(platform.id);
}

// Narrows compatibility by the robot's own product list. Without a list every compatible part is
// offered; with an empty one none is, so unset and empty must not be confused. The list can't
// admit a part that fails the compatibility test.
bool isPartOffered(const CatalogPart& part, const ChassisPlatform& platform, const RobotConfiguration& configuration) {
  if (!isPartCompatible(part, platform)) return false;
  return !configuration.compatibleProductIds || configuration.compatibleProductIds->contains(part.id);
}

// Turns cents into euros with two decimals and a point, whatever the locale: 18500 becomes
// €185.00. The sign is written separately after the currency mark, because -5 cents has a whole
// part of 0 and would lose it; the result is €-0.05.
QString formatPrice(qint64 cents) {
  const bool negative = cents < 0;
  // Negating in unsigned arithmetic also works for the smallest qint64, whose positive counterpart
  // doesn't fit the signed type.
  const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
  // The remainder is padded to two digits, so 1205 cents reads €12.05 and not €12.5.
  return QStringLiteral("€") + (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) +
         QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

// Splits minutes into hours and minutes: 105 becomes 01H 45M. Hours aren't carried over into days,
// so 6000 gives 100H 00M.
QString formatAtelierTime(int minutes) {
  // Negative durations count as zero and read 00H 00M.
  const int m = std::max(0, minutes);
  return twoDigits(m / 60) + QStringLiteral("H ") + twoDigits(m % 60) + QLatin1Char('M');
}

// Two is the least width, not a limit: 8 gives 08, while 100 keeps its three digits.
QString twoDigits(int count) {
  return QStringLiteral("%1").arg(count, 2, 10, QLatin1Char('0'));
}

}  // namespace pelorin::workshop
