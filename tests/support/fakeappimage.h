#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>

// A `size`-byte file shaped as an AppImage for the installer's check (the same shape as the
// simulator's Linux packages): a 64-bit x86-64 ELF header whose program ends after its 64 bytes,
// then a SquashFS superblock that uses the rest of the file, then `fill`. Nothing of it runs.
inline QByteArray fakeAppImage(qint64 size, char fill = 'p') {
  QByteArray bytes(size, fill);
  char* d = bytes.data();
  std::memset(d, 0, 160);
  std::memcpy(d,
              "\x7f"
              "ELF\x02\x01\x01",
              7);
  qToLittleEndian<quint16>(2, d + 16);   // e_type: executable
  qToLittleEndian<quint16>(62, d + 18);  // e_machine: x86-64
  qToLittleEndian<quint32>(1, d + 20);   // e_version
  qToLittleEndian<quint64>(64, d + 40);  // e_shoff: right after the header, no entries
  qToLittleEndian<quint16>(64, d + 52);  // e_ehsize
  qToLittleEndian<quint16>(56, d + 54);  // e_phentsize
  qToLittleEndian<quint16>(64, d + 58);  // e_shentsize
  std::memcpy(d + 64, "hsqs", 4);
  qToLittleEndian<quint64>(quint64(size - 64), d + 64 + 40);  // bytes used by the image
  return bytes;
}
