#pragma once

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace pelorin::deck {

// The figures of the link to the robot that an operator reads over the video, each with its limit:
// the round trip to the hub, the video's round trip and loss (from the peer connection's
// statistics), the received bitrate, the decoded frame rate, the age of the newest frame where it
// can be known and the age of the newest telemetry. Each figure is over its limit or not, and the
// link is in warning while any is; the warning starts at once and ends once every figure has been
// within its limit for kWarningHoldMs, so that a figure that hovers at its limit does not make the
// log flicker. The start and the end of a warning are logged with every figure.
enum class LinkFigure { HubRoundTrip, VideoRoundTrip, VideoLoss, Bitrate, FrameRate, FrameAge, TelemetryAge };
inline constexpr int kLinkFigureCount = 7;

// The video stream's counters as the peer connection's statistics report them: totals since the
// stream began, read at `atMs` on the deck's clock. Counters that go backwards (a new stream)
// restart the rates.
struct MediaCounters {
  std::int64_t atMs = 0;
  std::optional<std::int64_t> packetsReceived;
  std::optional<std::int64_t> packetsLost;
  std::optional<std::int64_t> bytesReceived;
  std::optional<std::int64_t> framesDecoded;
  std::optional<double> roundTripMs;
  std::optional<double> frameAgeMs;
};

class LinkFigures {
 public:
  static constexpr std::int64_t kWarningHoldMs = 3000;
  // Figures not refreshed for this long are unknown again (a stalled statistics source).
  static constexpr std::int64_t kFreshMs = 5000;

  struct Limit {
    double value = 0;
    bool lowIsBad = false;  // the figure is over its limit below `value` (bitrate, frame rate)
  };

  // One figure as the display draws it: "LOSS" and "6.2 %", and whether it is over its limit.
  struct Cell {
    LinkFigure figure;
    QString label;
    QString value;  // "--" when unknown
    bool over = false;
    bool operator==(const Cell&) const = default;
  };

  explicit LinkFigures(std::function<void(const QString&)> log = {}) : log_(std::move(log)) {}

  // What the chosen video profile needs: the bitrate and frame rate below which the picture
  // suffers. Without them (no profile), those two figures have no limit.
  void setProfileNeeds(std::optional<double> kbps, std::optional<double> fps);
  struct Needs {
    std::optional<double> kbps, fps;
  };
  // What a video profile of the robot ("544p25", "720p30", "1080p30") needs; nothing for others.
  static Needs needsOf(const QString& profile);
  Limit limitOf(LinkFigure figure) const;

  void hubRoundTrip(double ms, std::int64_t nowMs);
  void telemetryAge(std::optional<std::int64_t> ageMs, std::int64_t nowMs);
  void mediaCounters(const MediaCounters& counters);
  // A new link or session: every figure unknown, a warning in progress ends (and is logged so).
  void reset(std::int64_t nowMs);
  // Re-evaluates ages and the warning at `nowMs` (the display's refresh calls it).
  void update(std::int64_t nowMs);

  std::optional<double> value(LinkFigure figure) const;
  bool isOver(LinkFigure figure) const;
  bool warning() const { return warning_; }
  QList<Cell> cells() const;
  // "HUB 42 MS · VIDEO RTT 30 MS · LOSS 0.4 % · 2.10 MBIT/S · 30 FPS · FRAME AGE 80 MS · TLM AGE 0.2 S"
  QString summary() const;

 private:
  struct Reading {
    std::optional<double> value;
    std::int64_t atMs = 0;
  };
  void set(LinkFigure figure, std::optional<double> value, std::int64_t nowMs);

  std::function<void(const QString&)> log_;
  std::array<Reading, kLinkFigureCount> readings_{};
  std::optional<double> neededKbps_, neededFps_;
  std::optional<MediaCounters> last_;
  bool warning_ = false;
  std::optional<std::int64_t> withinSinceMs_;
};

}  // namespace pelorin::deck
