#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace pelorin::workshop {

// The drawn sign of a category, used in the category rail and where a part has no picture.
enum class Pictogram { Box, Gauge, LightBulb, Camera, ChargingBattery, RadioMast, Microphone, Loudspeaker };

struct PartCategory {
  QString id;
  QString label;
  QString description;
  Pictogram pictogram = Pictogram::Box;
};

struct ChassisPlatform {
  QString id;
  QString code;
  QString name;
  QString classLabel;
  QString description;
  bool parkPlatform = false;
  QString payloadLabel;
  QString hardpointsLabel;
  QStringList supportedCategories;
  QString imageUrl;  // empty: the platform has no picture
};

struct PartFigure {
  enum class Tone { Plain, Positive, Warning };
  QString label;
  QString value;
  Tone tone = Tone::Plain;
};

// Which platforms can take a part: every platform, or the listed ones.
struct PartCompatibility {
  bool universal = false;
  QStringList platformIds;
};

struct CatalogPart {
  QString id;
  QString categoryId;
  QString sku;
  QString name;
  QString description;
  int priceMinor = 0;  // installed price in euro cents
  int warrantyMonths = 0;
  int installMinutes = 0;
  PartCompatibility compatibility;
  bool customAssessmentRequired = false;
  QString visualAccent;  // "#rrggbb"
  QString imageUrl;      // a path under "/assets/parts/", empty when the part has none
  std::array<PartFigure, 3> figures;
};

// The part fitted in one category of a robot, as the robot's record has it. `sku` and `label`
// belong to the record and need not match the catalogue's values for `productId`.
struct InstalledComponent {
  QString productId;
  QString sku;
  QString label;
  QString detail;
};

struct RobotConfiguration {
  QString brontalId;
  QString platformId;
  bool customBuild = false;
  QString imageUrl;
  std::optional<QStringList> compatibleProductIds;  // when set, only these parts are offered
  QString profileStatus;
  QString recordedAt;
  QMap<QString, InstalledComponent> installedByCategory;  // a category without an entry is an empty bay
};

// A robot's verified configuration and the platform it is built on.
struct WorkshopProfile {
  const RobotConfiguration* configuration = nullptr;
  const ChassisPlatform* platform = nullptr;
};

// The parts catalogue: categories, chassis platforms, parts and the robot configurations, as
// static data. Immutable once built; the records it hands out live as long as the catalogue.
class PartsCatalogue {
 public:
  PartsCatalogue(QList<PartCategory> categories, QList<ChassisPlatform> platforms, QList<CatalogPart> parts,
                 QMap<QString, RobotConfiguration> configurations);

  // The table compiled into the program.
  static const PartsCatalogue& standard();
  // The same categories, platforms and parts with another table of robot configurations.
  PartsCatalogue withConfigurations(QMap<QString, RobotConfiguration> configurations) const;

  const QList<PartCategory>& categories() const { return categories_; }
  const QList<ChassisPlatform>& platforms() const { return platforms_; }
  const QList<CatalogPart>& parts() const { return parts_; }
  // Keyed by robot id; a record's `brontalId` should equal its key.
  const QMap<QString, RobotConfiguration>& configurations() const { return configurations_; }

  const PartCategory* categoryById(const QString& id) const;
  const ChassisPlatform* platformById(const QString& id) const;
  const CatalogPart* partById(const QString& id) const;
  const RobotConfiguration* configurationFor(const QString& brontalId) const;
  // The park platforms, in table order: the compatibility list of every body shell and motor.
  QStringList parkPlatformIds() const;

  // The configuration recorded for `brontalId` and its platform, or nothing when either is
  // missing or the record names another robot.
  std::optional<WorkshopProfile> verifiedProfile(const QString& brontalId) const;

  // Offering: the parts of a category that the robot may be offered, in catalogue order (none
  // when the platform does not support the category), and how many of them are not the fitted one.
  QList<const CatalogPart*> listedParts(const QString& categoryId, const ChassisPlatform& platform,
                                        const RobotConfiguration& configuration) const;
  int upgradeCount(const QString& categoryId, const ChassisPlatform& platform,
                   const RobotConfiguration& configuration) const;

 private:
  QList<PartCategory> categories_;
  QList<ChassisPlatform> platforms_;
  QList<CatalogPart> parts_;
  QMap<QString, RobotConfiguration> configurations_;
};

// The platform supports the part's category, and the part fits every platform or lists this one.
bool isPartCompatible(const CatalogPart& part, const ChassisPlatform& platform);
// Compatible, and named by the configuration's own list when it has one.
bool isPartOffered(const CatalogPart& part, const ChassisPlatform& platform, const RobotConfiguration& configuration);

// "€185.00": euros with exactly two decimals, no grouping; worked in whole cents.
QString formatPrice(qint64 cents);
// "01H 30M": whole hours and the remaining minutes, each at least two digits.
QString formatAtelierTime(int minutes);
// A count with at least two digits ("03", "12").
QString twoDigits(int count);

}  // namespace pelorin::workshop
