/*
 * Turns compiled-in rows of literals into the site's Qt tables and derives from them what the map
 * draws and selects. Each table is built on first use, kept in a function-local static and handed
 * out by const reference, so pointers into it stay good for the run. Asking for the sectors builds
 * the structures first, then passes each one through deriveSector(), which shrinks its footprint
 * to a marker around the same centre. Districts, structures and the robot refer to one another by
 * matching id text, so renaming an id means changing it wherever it is spelled. The rest are small
 * conversions for labels, layer flags, zoom steps and path text.
 */
#include "city/citydata.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace pelorin::city {

namespace {

using S = SiteStatus;

QString text(const char* utf8) {
  // The literals hold characters beyond ASCII, such as the degree sign in the climate readings, so
  // they must reach this call as UTF-8 bytes. A null pointer gives a null string, which texts()
  // and makeStructures() have to allow for.
  return QString::fromUtf8(utf8);
}

// Taking the array by reference lets the compiler deduce its length, so the loop visits every
// slot, filled or not. The structure rows fill all three of their function slots; a row with two
// would leave a null pointer in the third, which text() turns into an empty string, and the
// details panel would show a blank list line for it.
template <std::size_t N>
QStringList texts(const char* const (&items)[N]) {
  QStringList out;
  for (const char* item : items) out << text(item);
  return out;
}

// Rounded to two decimals, halves away from zero as the recorded figures are.
double round2(double v) {
  // 0.125 becomes 12.5, rounds to 13 and returns 0.13; -0.125 returns -0.13. The result is the
  // double nearest to the two-decimal figure, so shortest() prints it without a tail of stray
  // digits.
  return std::round(v * 100) / 100;
}

// The shortest decimal text that reads back as the same number.
QString shortest(double v) {
  // 195.0 is written as 195 and 99.22 as 99.22. QString::number uses the C locale, so the decimal
  // point stays a dot whatever the user's language, which path text needs.
  return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// One structure as plain literals, filled by position in makeStructures(). The order of the fields
// is therefore the order of the values in each row, and moving or inserting a field means editing
// them all. Neighbouring fields often share a type, so two swapped strings or numbers still
// compile.
struct StructureRow {
  const char* id;
  const char* code;
  // Has to equal an id from makeDistricts(), since sectorsOfDistrict() compares the two as text.
  // Nothing checks this at build time; a misspelt id would leave the structure out of its
  // district's list.
  const char* districtId;
  const char* name;
  const char* category;
  // The footprint in site metres. The Senate House row reads 88, 184, 24, 23, so it spans x 88 to
  // 112 and y 184 to 207.
  double x, y, width, height;
  StructureShape shape;
  SiteStatus status;
  Access access;
  const char* address;
  ImagePosition imagePosition;
  const char* robotId;  // or nullptr
  const char* functions[3];
  const char* power;
  const char* climate;
  const char* network;
  const char* recordedAt;
  const char* description;
};

// Copies each local row into a CityDistrict. The row keeps its long texts, path and description,
// at the end, so its field order differs from that of CityDistrict and the copy has to reorder the
// values.
QList<CityDistrict> makeDistricts() {
  struct Row {
    const char *id, *code, *name, *role;
    S status;
    // Display text that nothing here computes with. The eight figures add up to 8.00 HA, which is
    // the 200 by 400 metre site, so a change to one needs a matching change elsewhere to keep that
    // sum.
    const char* area;
    // Two separate points in site metres. For REGIO MINERVALIS, whose outline runs from y 8 to y
    // 150, the caption is anchored low at 43, 133 while focusing centres the view on 52, 78.
    QPointF label, focus;
    double zoom;
    ImagePosition image;
    const char *path, *description;
  };
  static const Row rows[] = {
      {"capitolina",
       "D-01",
       "REGIO CAPITOLINA",
       "CIVIC AND GOVERNMENT CORE",
       S::Operational,
       "0.91 HA",
       {100, 240},
       {100, 199},
       1.72,
       {52, 34},
       "M76 144 H124 L144 165 V226 L124 250 H76 L56 226 V166 Z",
       "The central civic district containing the Senate, Custodia command, Forum, and principal public squares."},
      {"colossealis",
       "D-02",
       "REGIO COLOSSEALIS",
       "ARENA AND PUBLIC EVENTS",
       S::Limited,
       "0.82 HA",
       {170, 242},
       {166, 195},
       1.64,
       {75, 40},
       "M145 143 L192 132 V251 H152 L134 228 V166 Z",
       "Arena infrastructure for exhibitions, sport, public demonstrations, and controlled competition events."},
      {"minervalis",
       "D-03",
       "REGIO MINERVALIS",
       "INDUSTRY AND LOGISTICS",
       S::Operational,
       "1.31 HA",
       {43, 133},
       {52, 78},
       1.46,
       {25, 35},
       "M8 8 H96 V133 L80 150 H8 Z",
       "Production halls, robotics workshops, heavy fabrication, stores, and internal freight operations."},
      {"cereris",
       "D-04",
       "REGIO CERERIS",
       "AGRICULTURE AND WATER",
       S::Maintenance,
       "1.24 HA",
       {154, 132},
       {150, 74},
       1.48,
       {65, 30},
       "M104 8 H192 V124 L174 142 H104 Z",
       "Greenhouses, feed systems, water preparation, and food infrastructure supporting animals and residents."},
      {"modesta",
       "D-05",
       "REGIO MODESTA",
       "PRESTIGE RESIDENTIAL",
       S::Restricted,
       "0.54 HA",
       {34, 216},
       {35, 183},
       1.94,
       {18, 45},
       "M8 143 H57 L68 157 V213 L56 228 H8 Z",
       "A quiet, restrained residential quarter with low-density, higher-class domus compounds."},
      {"insularis",
       "D-06",
       "REGIO INSULARIS",
       "WORKING RESIDENTIAL",
       S::Operational,
       "1.62 HA",
       {136, 336},
       {135, 302},
       1.4,
       {72, 66},
       "M80 258 L104 247 L128 257 H192 V335 L174 342 H78 V278 Z",
       "The largest district: dense affordable housing for working families, mechanics, and technopark staff."},
      {"portalis",
       "D-07",
       "REGIO PORTALIS",
       "ARRIVAL AND ACCESS",
       S::Operational,
       "0.84 HA",
       {100, 386},
       {101, 369},
       1.72,
       {50, 83},
       "M8 346 H70 L83 358 H173 L192 344 V392 H8 Z",
       "The Ostelmar gates, access control, guest reception, parking, and inbound service checkpoints."},
      {"ingeniosa",
       "D-08",
       "REGIO INGENIOSA",
       "MIXED RESIDENTIAL",
       S::Operational,
       "0.72 HA",
       {39, 327},
       {39, 287},
       1.55,
       {22, 66},
       "M8 236 H59 L76 252 V338 H8 Z",
       "A middle-class quarter of family domus, garages, small workshops, and creative suburban yards."},
  };
  QList<CityDistrict> out;
  for (const Row& r : rows) {
    // The values follow the declaration order of CityDistrict, not that of the row: description
    // and path move ahead of the points, and status comes after the zoom. Several neighbours are
    // plain strings, so exchanging path and description would compile and show only as a broken
    // outline.
    out.append({text(r.id), text(r.code), text(r.name), text(r.role), text(r.description), text(r.path), r.label,
                r.focus, r.zoom, r.status, text(r.area), r.image});
  }
  return out;
}

QList<CityRoad> makeRoads() {
  struct Row {
    const char *id, *name;
    RoadKind kind;
    // Empty for a road without a caption, which is the case for FORUM RING alone, so code that
    // draws captions has to test for a value first.
    std::optional<RoadLabel> label;
    const char* path;
  };
  // A path may hold more than one M and so more than one stroke. VIA PRINCIPALIS stops at y 145,
  // above the top of FORUM RING at y 153, and starts again at y 256 where the ring reaches its
  // lowest point, so the road does not cross the forum. The ring is the one closed path, ending in
  // Z.
  static const Row rows[] = {
      {"via-principalis", "VIA PRINCIPALIS", RoadKind::Primary, RoadLabel{{105, 105}, 88},
       "M100 0 C98 54 103 105 100 145 M100 256 C98 294 99 326 101 350"},
      {"decumanus", "DECUMANUS VESTRANAE", RoadKind::Primary, RoadLabel{{19, 151}, -3},
       "M0 157 C34 150 59 154 78 168 C92 178 109 178 125 167 C148 151 171 151 200 158"},
      {"forum-ring", "FORUM RING", RoadKind::Ring, std::nullopt,
       "M100 153 C126 153 146 174 146 201 C146 230 126 252 100 256 C74 252 54 230 54 201 C54 174 74 153 100 153 Z"},
      {"via-minervae", "VIA MINERVAE", RoadKind::Secondary, RoadLabel{{47, 116}, 70},
       "M69 174 C71 146 76 112 76 73 C76 48 65 31 52 20"},
      {"via-cereris", "VIA CERERIS", RoadKind::Secondary, RoadLabel{{158, 110}, -70},
       "M131 174 C143 146 180 135 182 105 C184 75 184 43 176 20"},
      {"via-insularis", "VIA INSULARIS", RoadKind::Secondary, RoadLabel{{127, 276}, 2},
       "M101 254 C102 270 114 278 134 277 C164 276 181 295 176 319 C171 344 145 358 111 354 C89 351 72 339 70 320"},
      {"via-porta", "VIA PORTA", RoadKind::Primary, RoadLabel{{106, 378}, 90}, "M101 351 L101 400"},
  };
  QList<CityRoad> out;
  for (const Row& r : rows) out.append({text(r.id), text(r.name), r.kind, r.label, text(r.path)});
  return out;
}

// Builds the structures with their full footprints; the marker-sized rectangles come later from
// deriveSector(). Row order carries through citySectors() to the lists that sectorsOfDistrict()
// returns, so it decides the order of structures within a district.
QList<CityStructure> makeStructures() {
  using Sh = StructureShape;
  using A = Access;
  // Two rows use this id, custodia-command and brontal-atelier, so both list the robot in
  // robotIds. siteBrontal() spells the id again and names brontal-atelier alone as its building; a
  // changed id has to be entered in both places.
  static const char kBrt[] = "BRT-1851";
  static const StructureRow rows[] = {
      {"senate-house",
       "BLD-C01",
       "capitolina",
       "SENATE HOUSE",
       "CIVIC GOVERNANCE",
       88,
       184,
       24,
       23,
       Sh::Court,
       S::Operational,
       A::Public,
       "Forum Principalis 01",
       {52, 34},
       nullptr,
       {"Senate chamber", "Public hearings", "Civic planning"},
       "GRID / 93%",
       "23.8°C / 48%",
       "MESH 04 / LIVE",
       "14 JULIUS 3148 // 21:46",
       "Primary assembly chamber for technopark governance, planning, and public programme review."},
      {"custodia-command",
       "BLD-C02",
       "capitolina",
       "CUSTODIA COMMAND",
       "PARK OPERATIONS",
       72,
       211,
       21,
       13,
       Sh::Block,
       S::Restricted,
       A::Restricted,
       "Forum Principalis 04",
       {48, 38},
       kBrt,
       {"Park security", "Incident coordination", "Brontal dispatch"},
       "DUAL FEED / 100%",
       "22.6°C / 43%",
       "SECURE MESH / LIVE",
       "14 JULIUS 3148 // 21:46",
       "Protected command building coordinating access, safety response, and rover operations across Ostelmar."},
      {"forum-hall",
       "BLD-C03",
       "capitolina",
       "FORUM HALL",
       "PUBLIC ASSEMBLY",
       108,
       213,
       22,
       12,
       Sh::Block,
       S::Operational,
       A::Public,
       "Forum Principalis 07",
       {56, 39},
       nullptr,
       {"Exhibitions", "Citizen services", "Programme briefings"},
       "GRID / 88%",
       "24.1°C / 51%",
       "PUBLIC MESH / LIVE",
       "14 JULIUS 3148 // 21:45",
       "Open civic hall connected to the central square, exhibitions, and public programme events."},
      {"colosseum-arena",
       "BLD-K01",
       "colossealis",
       "COLOSSEUM ARENA",
       "EVENT COMPLEX",
       151,
       169,
       31,
       42,
       Sh::Arena,
       S::Limited,
       A::Public,
       "Via Colossealis 01",
       {76, 42},
       nullptr,
       {"Rover exhibitions", "Sport events", "Safety trials"},
       "EVENT GRID / 74%",
       "OUTDOOR / 31.4°C",
       "ARENA MESH / LIVE",
       "14 JULIUS 3148 // 21:44",
       "Controlled arena for rover demonstrations, sporting events, trials, and public technical shows."},
      {"event-hangar",
       "BLD-K02",
       "colossealis",
       "EVENT HANGAR",
       "STAGING AND SERVICE",
       153,
       218,
       28,
       13,
       Sh::Block,
       S::Maintenance,
       A::Staff,
       "Via Colossealis 08",
       {82, 45},
       nullptr,
       {"Event staging", "Equipment stores", "Technical preparation"},
       "SERVICE GRID / 61%",
       "28.0°C / 55%",
       "NODE K02 / STALE",
       "14 JULIUS 3148 // 21:31",
       "Back-of-house preparation hall for temporary stages, barriers, rover props, and event equipment."},
      {"brontal-atelier",
       "BLD-M01",
       "minervalis",
       "BRONTAL ATELIER",
       "ROBOTICS WORKSHOP",
       19,
       53,
       31,
       18,
       Sh::Block,
       S::Operational,
       A::Staff,
       "Via Minervae 14",
       {29, 35},
       kBrt,
       {"Upgrade installation", "Platform service", "Warranty inspection"},
       "WORKSHOP BUS / 96%",
       "26.7°C / 46%",
       "ATELIER MESH / LIVE",
       "14 JULIUS 3148 // 21:46",
       "Main installation and maintenance atelier for Brontal platforms, upgrades, inspection, and warranty "
       "service."},
      {"fabrication-hall",
       "BLD-M02",
       "minervalis",
       "FABRICATION HALL",
       "HEAVY PRODUCTION",
       19,
       82,
       43,
       18,
       Sh::Block,
       S::Operational,
       A::Staff,
       "Via Minervae 22",
       {35, 39},
       nullptr,
       {"3D printing", "Machining", "Shell finishing"},
       "INDUSTRIAL BUS / 89%",
       "29.2°C / 41%",
       "FAB NODE / LIVE",
       "14 JULIUS 3148 // 21:45",
       "Additive manufacturing, machining, body-shell production, and structural component preparation."},
      {"logistics-depot",
       "BLD-M03",
       "minervalis",
       "LOGISTICS DEPOT",
       "STORAGE AND FREIGHT",
       19,
       109,
       48,
       14,
       Sh::Block,
       S::Operational,
       A::Staff,
       "Via Minervae 31",
       {37, 42},
       nullptr,
       {"Parts receiving", "Secure storage", "Internal logistics"},
       "GRID / 82%",
       "27.6°C / 49%",
       "LOG NODE / LIVE",
       "14 JULIUS 3148 // 21:43",
       "Inbound parts, secure component storage, internal delivery scheduling, and outbound equipment handling."},
      {"greenhouse-alpha",
       "BLD-R01",
       "cereris",
       "GREENHOUSE ALPHA",
       "CONTROLLED AGRICULTURE",
       127,
       35,
       48,
       16,
       Sh::Greenhouse,
       S::Operational,
       A::Staff,
       "Via Cereris 05",
       {64, 31},
       nullptr,
       {"Crop cultivation", "Climate research", "Food supply"},
       "SOLAR / 78%",
       "27.9°C / 68%",
       "AGRO MESH / LIVE",
       "14 JULIUS 3148 // 21:46",
       "Climate-controlled cultivation hall supplying demonstration crops and animal-support food production."},
      {"water-preparation",
       "BLD-R02",
       "cereris",
       "WATER PREPARATION",
       "WATER SYSTEMS",
       137,
       65,
       35,
       18,
       Sh::Block,
       S::Maintenance,
       A::Restricted,
       "Via Cereris 12",
       {69, 35},
       nullptr,
       {"Filtration", "Quality control", "Distribution"},
       "UTILITY BUS / 72%",
       "25.0°C / 63%",
       "WATER NODE / STALE",
       "14 JULIUS 3148 // 21:27",
       "Filtration, storage, quality monitoring, and distribution for agriculture and animal facilities."},
      {"feed-laboratory",
       "BLD-R03",
       "cereris",
       "FEED LABORATORY",
       "ANIMAL SUPPORT",
       126,
       94,
       42,
       15,
       Sh::Block,
       S::Operational,
       A::Staff,
       "Via Cereris 18",
       {62, 39},
       nullptr,
       {"Feed preparation", "Quality testing", "Cold storage"},
       "GRID / 85%",
       "19.4°C / 44%",
       "LAB MESH / LIVE",
       "14 JULIUS 3148 // 21:45",
       "Preparation, testing, and storage of feeds for animals living within the technopark programme."},
      {"domus-aurelia",
       "BLD-D01",
       "modesta",
       "DOMUS AURELIA",
       "PRESTIGE RESIDENCE",
       18,
       166,
       27,
       18,
       Sh::Court,
       S::Restricted,
       A::Residents,
       "Via Modesta 03",
       {19, 45},
       nullptr,
       {"Residential", "Private courtyard", "Guest suite"},
       "RESIDENTIAL / 67%",
       "24.3°C / 50%",
       "PRIVATE NODE / LIVE",
       "14 JULIUS 3148 // 21:42",
       "Low-density courtyard residence representing the restrained premium housing model of Regio Modesta."},
      {"quiet-court",
       "BLD-D02",
       "modesta",
       "QUIET COURT",
       "RESIDENTIAL COMMONS",
       21,
       194,
       25,
       12,
       Sh::Court,
       S::Operational,
       A::Residents,
       "Via Modesta 09",
       {24, 49},
       nullptr,
       {"Resident services", "Shared garden", "Quiet workspace"},
       "RESIDENTIAL / 74%",
       "OUTDOOR / 30.6°C",
       "PRIVATE NODE / LIVE",
       "14 JULIUS 3148 // 21:44",
       "Landscaped shared court and resident services hub with low traffic and controlled access."},
      {"insula-workers",
       "BLD-I01",
       "insularis",
       "WORKERS INSULA",
       "AFFORDABLE RESIDENTIAL",
       92,
       286,
       29,
       22,
       Sh::Court,
       S::Operational,
       A::Residents,
       "Via Insularis 11",
       {58, 66},
       nullptr,
       {"Family housing", "Shared utilities", "Community rooms"},
       "RESIDENTIAL / 81%",
       "25.7°C / 53%",
       "COMMUNITY MESH / LIVE",
       "14 JULIUS 3148 // 21:45",
       "Dense modular housing for mechanics, technicians, and working families based inside Ostelmar."},
      {"mechanics-yard",
       "BLD-I02",
       "insularis",
       "MECHANICS YARD",
       "COMMUNITY WORKSHOP",
       132,
       284,
       39,
       17,
       Sh::Block,
       S::Operational,
       A::Public,
       "Via Insularis 18",
       {76, 65},
       nullptr,
       {"Community repair", "Tool library", "Technical training"},
       "WORKSHOP / 79%",
       "28.3°C / 48%",
       "YARD MESH / LIVE",
       "14 JULIUS 3148 // 21:44",
       "Shared repair yard for resident mechanics, small vehicle maintenance, tools, and technical training."},
      {"service-commons",
       "BLD-I03",
       "insularis",
       "SERVICE COMMONS",
       "DISTRICT SERVICES",
       128,
       313,
       37,
       14,
       Sh::Block,
       S::Operational,
       A::Public,
       "Via Insularis 24",
       {70, 72},
       nullptr,
       {"District services", "Food hall", "Community administration"},
       "GRID / 84%",
       "25.1°C / 51%",
       "PUBLIC MESH / LIVE",
       "14 JULIUS 3148 // 21:43",
       "Food, laundry, administration, and social services for the technopark’s largest residential district."},
      {"garage-cooperative",
       "BLD-G01",
       "ingeniosa",
       "GARAGE COOPERATIVE",
       "SMALL WORKSHOPS",
       18,
       257,
       39,
       17,
       Sh::Block,
       S::Operational,
       A::Residents,
       "Via Ingeniosa 06",
       {22, 61},
       nullptr,
       {"Resident garages", "Small fabrication", "Project storage"},
       "MIXED GRID / 78%",
       "27.4°C / 47%",
       "GARAGE MESH / LIVE",
       "14 JULIUS 3148 // 21:43",
       "A row of shared garages and compact workshops for residents, makers, and independent technical projects."},
      {"makers-court",
       "BLD-G02",
       "ingeniosa",
       "MAKERS COURT",
       "CREATIVE COMMONS",
       22,
       286,
       31,
       18,
       Sh::Court,
       S::Operational,
       A::Public,
       "Via Ingeniosa 13",
       {26, 67},
       nullptr,
       {"Prototype studios", "Shared tools", "Public workshops"},
       "MIXED GRID / 73%",
       "26.8°C / 49%",
       "MAKER MESH / LIVE",
       "14 JULIUS 3148 // 21:45",
       "Neighbourhood prototyping court combining small studios, shared tools, and public demonstration space."},
      {"family-domus",
       "BLD-G03",
       "ingeniosa",
       "FAMILY DOMUS",
       "MIXED RESIDENTIAL",
       18,
       313,
       35,
       13,
       Sh::Court,
       S::Operational,
       A::Residents,
       "Via Ingeniosa 21",
       {19, 73},
       nullptr,
       {"Family housing", "Home garages", "Flexible studios"},
       "RESIDENTIAL / 76%",
       "24.8°C / 52%",
       "HOME MESH / LIVE",
       "14 JULIUS 3148 // 21:41",
       "Medium-density family housing with integrated home garages and flexible work rooms."},
      {"gate-control",
       "BLD-P01",
       "portalis",
       "GATE CONTROL",
       "ACCESS CONTROL",
       86,
       361,
       30,
       13,
       Sh::Gate,
       S::Operational,
       A::Restricted,
       "Porta Ostelmare 01",
       {50, 83},
       nullptr,
       {"Access verification", "Vehicle screening", "Arrival coordination"},
       "DUAL FEED / 100%",
       "27.1°C / 47%",
       "GATE MESH / LIVE",
       "14 JULIUS 3148 // 21:46",
       "Primary identity, vehicle, and goods checkpoint at the southern entrance to Ostelmar."},
      {"visitor-reception",
       "BLD-P02",
       "portalis",
       "VISITOR RECEPTION",
       "GUEST SERVICES",
       27,
       361,
       35,
       15,
       Sh::Block,
       S::Operational,
       A::Public,
       "Porta Ostelmare 03",
       {34, 82},
       nullptr,
       {"Guest reception", "Safety briefing", "Programme orientation"},
       "GRID / 91%",
       "23.7°C / 46%",
       "GUEST MESH / LIVE",
       "14 JULIUS 3148 // 21:44",
       "Guest check-in, safety briefing, programme orientation, and escorted access coordination."},
      {"mobility-hub",
       "BLD-P03",
       "portalis",
       "MOBILITY HUB",
       "PARKING AND TRANSFER",
       137,
       361,
       34,
       15,
       Sh::Block,
       S::Operational,
       A::Public,
       "Porta Ostelmare 06",
       {68, 82},
       nullptr,
       {"Visitor parking", "Shuttle transfer", "Charging points"},
       "CHARGE BUS / 69%",
       "OUTDOOR / 31.1°C",
       "MOBILITY MESH / LIVE",
       "14 JULIUS 3148 // 21:42",
       "Arrival parking, internal shuttle transfer, charging points, and accessible visitor movement."},
  };
  QList<CityStructure> out;
  for (const StructureRow& r : rows) {
    CityStructure s;
    s.id = text(r.id);
    s.code = text(r.code);
    s.districtId = text(r.districtId);
    s.name = text(r.name);
    s.category = text(r.category);
    s.description = text(r.description);
    s.shape = r.shape;
    s.status = r.status;
    s.access = r.access;
    s.address = text(r.address);
    s.functions = texts(r.functions);
    s.imagePosition = r.imagePosition;
    // The test keeps the list empty for a structure without a robot. Appending unconditionally
    // would store one empty id, and the list would no longer tell the two cases apart by its size.
    if (r.robotId) s.robotIds << text(r.robotId);
    // Four strings in the order power, climate, network, recordedAt, so a swap would compile. The
    // time keeps its JULIUS spelling here; deriveSector() changes it in the sector's copy only.
    s.telemetry = {text(r.power), text(r.climate), text(r.network), text(r.recordedAt)};
    s.footprint = QRectF(r.x, r.y, r.width, r.height);
    out.append(s);
  }
  return out;
}

// A linear search in which the first of several equal ids wins. The result points into the list
// passed in, so that list has to outlive it: the callers pass the static tables, whereas a
// temporary list would leave the pointer dangling.
template <typename Row>
const Row* findById(const QList<Row>& rows, const QString& id) {
  // An empty id means that nothing is chosen, as with districtId in CityMapView, so it is answered
  // without a search and could not match a row whose id was left blank.
  if (id.isEmpty()) return nullptr;
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == id; });
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

// With no default case, compilers that warn about unhandled enumerators point here when SiteStatus
// grows. A value outside the enum reaches the end and gives a null string. The wording is not just
// statusName() in capitals: Limited reads LIMITED PROGRAMME here and limited there.
QString statusLabel(SiteStatus status) {
  switch (status) {
    case SiteStatus::Operational:
      return QStringLiteral("OPERATIONAL");
    case SiteStatus::Limited:
      return QStringLiteral("LIMITED PROGRAMME");
    case SiteStatus::Maintenance:
      return QStringLiteral("MAINTENANCE");
    case SiteStatus::Restricted:
      return QStringLiteral("RESTRICTED");
  }
  return {};
}

// An identifier rather than a caption: badge() in the details panel stores it as a widget
// property, so changing a spelling also affects whatever matches on that property.
QString statusName(SiteStatus status) {
  switch (status) {
    case SiteStatus::Operational:
      return QStringLiteral("operational");
    case SiteStatus::Limited:
      return QStringLiteral("limited");
    case SiteStatus::Maintenance:
      return QStringLiteral("maintenance");
    case SiteStatus::Restricted:
      return QStringLiteral("restricted");
  }
  return {};
}

// The details panel puts this in capitals and appends ACCESS, so Residents is shown as RESIDENTS
// ACCESS. A value outside the enum gives a null string, which would leave that badge with the
// suffix alone.
QString accessName(Access access) {
  switch (access) {
    case Access::Public:
      return QStringLiteral("public");
    case Access::Staff:
      return QStringLiteral("staff");
    case Access::Restricted:
      return QStringLiteral("restricted");
    case Access::Residents:
      return QStringLiteral("residents");
  }
  return {};
}

// REGIO CAPITOLINA gives CAPITOLINA. The prefix includes its trailing space, so no blank is left
// in front, and the match is case-sensitive. A name without the prefix comes back whole instead of
// losing its first six characters.
QString CityDistrict::shortName() const {
  static const QString prefix = QStringLiteral("REGIO ");
  return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

// A new MapLayer needs a case both here and in set(); without them it reads as off and ignores
// writes.
bool MapLayers::on(MapLayer layer) const {
  switch (layer) {
    case MapLayer::Roads:
      return roads;
    case MapLayer::Buildings:
      return buildings;
    case MapLayer::Brontal:
      return brontal;
  }
  return false;
}

// Changes one flag, leaves the other two alone and tells nobody. A caller that has to react to a
// real change can compare the whole value before and after with operator==.
void MapLayers::set(MapLayer layer, bool value) {
  switch (layer) {
    case MapLayer::Roads:
      roads = value;
      return;
    case MapLayer::Buildings:
      buildings = value;
      return;
    case MapLayer::Brontal:
      brontal = value;
      return;
  }
}

// The static is initialised on the first call, once even if several threads arrive together, and
// is const from then on. Building on demand also avoids relying on the order in which static
// objects of different source files are set up.
const QList<CityDistrict>& cityDistricts() {
  static const QList<CityDistrict> table = makeDistricts();
  return table;
}

const QList<CityRoad>& cityRoads() {
  static const QList<CityRoad> table = makeRoads();
  return table;
}

const QList<CityStructure>& cityStructures() {
  static const QList<CityStructure> table = makeStructures();
  return table;
}

const QList<CitySector>& citySectors() {
  // The lambda calls cityStructures() and so builds that table first. Neither it nor
  // deriveSector() may call citySectors(), because re-entering the initialiser of a function-local
  // static is undefined behaviour.
  static const QList<CitySector> table = [] {
    QList<CitySector> out;
    for (const CityStructure& s : cityStructures()) out.append(deriveSector(s));
    return out;
  }();
  return table;
}

const SiteBrontalMarker& siteBrontal() {
  // The position lies inside the recorded atelier, which spans x 19 to 50 and y 53 to 71, but just
  // outside its sector rectangle, which spans x 34 to 35 and y 61.7 to 62.3. The heading of 124
  // degrees points between east at 90 and south at 180.
  static const SiteBrontalMarker marker{QStringLiteral("BRT-1851"), QStringLiteral("ATELIER UNIT"),   {35.6, 62.7}, 124,
                                        QStringLiteral("active"),   QStringLiteral("brontal-atelier")};
  return marker;
}

// Matches exact ids, so renaming one of these structures means renaming it here too; otherwise the
// long side of its marker drops from 1 to 0.8 metres. deriveSector() asks only about structures
// outside REGIO CAPITOLINA, which has sizes of its own.
bool isSpecialSector(const QString& id) {
  return id == QLatin1String("colosseum-arena") || id == QLatin1String("brontal-atelier") ||
         id == QLatin1String("greenhouse-alpha") || id == QLatin1String("gate-control");
}

const CityDistrict* findDistrict(const QString& id) {
  return findById(cityDistricts(), id);
}

const CitySector* findSector(const QString& id) {
  return findById(citySectors(), id);
}

QList<const CitySector*> sectorsOfDistrict(const QString& districtId) {
  QList<const CitySector*> out;
  // The loop variable has to be a reference: the pointers collected are to the entries of the
  // static table, and the address of a copy would dangle after each turn. An unknown district
  // gives an empty list.
  for (const CitySector& s : citySectors())
    if (s.districtId == districtId) out << &s;
  return out;
}

double clampValue(double v, double lo, double hi) {
  // The order of the calls settles the odd cases. If lo is above hi, hi wins: for v 5, lo 8 and hi
  // 3 the inner call gives 8 and the outer one 3, where std::clamp would be undefined. A NaN for v
  // compares false and yields lo when the range is in order.
  return std::min(hi, std::max(lo, v));
}

QString fixMonthName(const QString& source) {
  QString out = source;
  // In 14 JULIUS 3148 // 21:46 the match is at index 3, and replacing that one character gives 14
  // IULIUS 3148 // 21:46. Text without the word, including text already changed, passes through as
  // it is, so applying this twice to a recorded time does no harm.
  const qsizetype at = out.indexOf(QLatin1String("JULIUS"));
  if (at >= 0) out.replace(at, 1, QLatin1Char('I'));
  return out;
}

double zoomStep(double zoom) {
  // The limits belong to the coarser step: 2.75 moves by 0.25, exactly 3 by 1 and exactly 7 by 2.
  // The result is a distance, not a new zoom, so keeping within kMinZoom and kMaxZoom is left to
  // the caller.
  if (zoom < 3) return 0.25;
  if (zoom < 7) return 1;
  return 2;
}

QString structureOutlinePath(const QRectF& r) {
  const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  // The cut is the same on both axes, which makes it 45 degrees. A 2 by 1 rectangle gives the
  // smallest of 3, 0.28 and 0.22, so 0.22; a 31 by 42 one gives 4.34 and 9.24 and is capped at 3.
  // Both factors are below one half, so cuts at opposite ends of a side of positive length cannot
  // meet.
  const double a = std::min({3.0, 0.14 * w, 0.22 * h});
  const auto n = shortest;
  // Runs clockwise on screen from the left end of the top edge; Z draws the last cut, from the
  // left side back to the start. All twelve strings go into a single arg() call, which matches
  // them to the numbers in one pass, so their order must follow %1 to %12.
  return QStringLiteral("M%1 %2 H%3 L%4 %5 V%6 L%7 %8 H%9 L%10 %11 V%12 Z")
      .arg(n(x + a), n(y), n(x + w - a), n(x + w), n(y + a), n(y + h - a), n(x + w - a), n(y + h), n(x + a), n(x),
           n(y + h - a), n(y + a));
}

QPointF rectCentre(const QRectF& r) {
  return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

// Works out a marker of fixed size from the district, the id and the proportions of the footprint;
// the footprint's own dimensions do not carry over. For fabrication-hall, at 19, 82 and 43 by 18,
// the centre is 40.5, 91 and the marker 0.8 by 0.6, so the rectangle starts at 40.1, 90.7 and
// covers 0.48 square metres.
CitySector deriveSector(const CityStructure& structure) {
  CitySector sector;
  // Assigns only the base part that both types share, so a field added to StructureInfo is carried
  // over without a change here. It has to come before the recorded time is set below, or it would
  // overwrite it.
  static_cast<StructureInfo&>(sector) = structure;
  const QRectF& f = structure.footprint;
  const double cx = f.x() + f.width() / 2;
  const double cy = f.y() + f.height() / 2;
  double w = 0, h = 0;
  // This district is decided first, so its markers cover 2 square metres whatever
  // isSpecialSector() says. The Senate House, centred on 100, 195.5, becomes 2 by 1 starting at
  // 99, 195, while custodia-command stands upright at 1 by 2.
  if (structure.districtId == QLatin1String("capitolina")) {
    const bool custodia = structure.id == QLatin1String("custodia-command");
    w = custodia ? 1 : 2;
    h = custodia ? 2 : 1;
  } else {
    const double s = isSpecialSector(structure.id) ? 1 : 0.8;
    // The long side of the marker follows that of the footprint, and a square counts as landscape.
    // The Colosseum Arena is 31 by 42, so it takes 0.6 by 1.
    const bool landscape = f.width() >= f.height();
    w = landscape ? s : 0.6;
    h = landscape ? 0.6 : s;
  }
  // Only the corner is rounded, as the sizes are already short decimals. Subtracting half a size
  // can leave binary residue, which shortest() would spell out in full in the path text.
  sector.rect = QRectF(round2(cx - w / 2), round2(cy - h / 2), w, h);
  sector.areaM2 = round2(w * h);
  sector.telemetry.recordedAt = fixMonthName(structure.telemetry.recordedAt);
  return sector;
}

}  // namespace pelorin::city
