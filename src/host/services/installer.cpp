/*
 * Replaces the program's AppImage file on disk with a package held in memory. The package is first
 * parsed as an ELF program followed by a SquashFS image, and a non-empty text from that check ends
 * the installation before the target is opened. The new bytes then go through a temporary file
 * that takes the target's place in one step. Both the check and the installation return an empty
 * string for success, otherwise the reason.
 */
#include "host/services/installer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <elf.h>

#include <cstring>

#include "core/logging.h"

namespace pelorin::host {
namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#else
// The ELF machine field is an unsigned 16-bit number, so -1 matches no package and other
// architectures refuse them all.
constexpr int kMachine = -1;
#endif

constexpr qint64 kSquashSuperblockBytes = 96;

template <typename T>
bool readAt(const QByteArray& bytes, quint64 offset, T* out) {
  // Subtracting after the first test keeps a huge offset from wrapping round, as offset +
  // sizeof(T) could.
  if (offset > quint64(bytes.size()) || quint64(bytes.size()) - offset < sizeof(T)) return false;
  // Copied rather than cast, since the offset may not be aligned for T.
  std::memcpy(out, bytes.constData() + offset, sizeof(T));
  return true;
}

}  // namespace

QString appImageProblem(const QByteArray& package) {
  const QString prefix = QStringLiteral("the update package is not an AppImage: ");
  Elf64_Ehdr eh{};
  if (!readAt(package, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != kMachine) {
    return prefix + QStringLiteral("it is not a program for this machine");
  }
  // Where the program ends: its section header table, its sections, its segments (each of
  // which must lie inside the file).
  const quint64 size = quint64(package.size());
  const QString cut = prefix + QStringLiteral("the program is cut short");
  auto inside = [size](quint64 offset, quint64 length) { return offset <= size && length <= size - offset; };
  if (!inside(eh.e_shoff, quint64(eh.e_shentsize) * eh.e_shnum)) return cut;
  quint64 end = eh.e_shoff + quint64(eh.e_shentsize) * eh.e_shnum;
  for (quint64 i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh{};
    if (!readAt(package, eh.e_shoff + i * eh.e_shentsize, &sh)) return cut;
    // Such a section (.bss) takes no bytes in the file, so its offset and size may point past the
    // end of an intact one.
    if (sh.sh_type == SHT_NOBITS) continue;
    if (!inside(sh.sh_offset, sh.sh_size)) return cut;
    end = std::max<quint64>(end, sh.sh_offset + sh.sh_size);
  }
  for (quint64 i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    if (!inside(eh.e_phoff, quint64(i) * eh.e_phentsize) || !readAt(package, eh.e_phoff + i * eh.e_phentsize, &ph) ||
        !inside(ph.p_offset, ph.p_filesz)) {
      return cut;
    }
    end = std::max<quint64>(end, ph.p_offset + ph.p_filesz);
  }
  char superblock[kSquashSuperblockBytes];
  // Every range merged into `end` passed inside(), so `end` never exceeds `size` and this cannot
  // wrap.
  if (size - end < sizeof superblock) {
    return prefix + QStringLiteral("no file system image follows the program");
  }
  std::memcpy(superblock, package.constData() + end, sizeof superblock);
  if (std::memcmp(superblock, "hsqs", 4) != 0)
    return prefix + QStringLiteral("no file system image follows the program");
  quint64 used = 0;
  // Reads the little-endian 64-bit image length at offset 40, highest byte first: bytes 00 10
  // followed by six zeros give 0x10, then 0x1000, or 4096.
  for (int i = 7; i >= 0; --i) used = (used << 8) | quint8(superblock[40 + i]);
  // Bytes after the image are accepted; only a shortfall is refused.
  if (used > size - end) return prefix + QStringLiteral("its file system image is incomplete");
  return {};
}

AppImageInstaller::AppImageInstaller(QString targetPath) : target_(std::move(targetPath)) {}

QString AppImageInstaller::targetPath() const {
  return target_.isEmpty() ? qEnvironmentVariable("APPIMAGE") : target_;
}

QString AppImageInstaller::install(const QByteArray& package, const QString& version) {
  const QString target = targetPath();
  if (target.isEmpty()) {
    return QStringLiteral("this build does not run from an AppImage and cannot replace itself");
  }
  const QString problem = appImageProblem(package);
  if (!problem.isEmpty()) return problem;
  const QFileInfo info(target);
  if (!info.exists() || !info.isFile()) {
    return QStringLiteral("the program file to replace was not found");
  }
  // Taken before the commit, while the path still names the old file.
  const QFileDevice::Permissions keep = info.permissions();

  QSaveFile file(target);
  file.setDirectWriteFallback(false);  // all or nothing
  if (!file.open(QIODevice::WriteOnly)) {
    return QStringLiteral("the program file cannot be replaced: ") + file.errorString();
  }
  if (file.write(package) != package.size()) {
    file.cancelWriting();
    return QStringLiteral("the update package could not be written: ") + file.errorString();
  }
  if (!file.commit()) {
    return QStringLiteral("the update package could not be written: ") + file.errorString();
  }
  QFile::setPermissions(
      target, keep | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ReadOwner | QFileDevice::ReadUser);
  qCInfo(lcHost) << "update installed:" << version;
  return {};
}

}  // namespace pelorin::host
