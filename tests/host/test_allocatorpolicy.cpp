// The process's allocator policy: large blocks (decoded video frames) keep mappings of their own
// on every thread, however many large blocks were freed before, so freeing one gives its memory
// back to the system instead of leaving it in a streaming thread's arena.
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "host/allocatorpolicy.h"

using namespace pelorin;

namespace {

#ifdef __GLIBC__
// How many blocks have a mapping of their own, and how many bytes they hold.
struct Mapped {
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};

Mapped mapped() {
  const struct mallinfo2 info = mallinfo2();
  return {info.hblks, info.hblkhd};
}

void* volatile sink = nullptr;  // keeps the compiler from eliding a malloc/free pair

void* touched(std::size_t size) {
  void* block = std::malloc(size);
  if (block) std::memset(block, 0x5a, size);
  sink = block;
  return block;
}
#endif

}  // namespace

class TestAllocatorPolicy : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
#ifdef __GLIBC__
    QVERIFY(host::keepLargeBlocksInOwnMappings());
#else
    QSKIP("glibc only");
#endif
  }

  void largeBlockHasItsOwnMappingAfterLargerOnesWereFreed_data() {
    QTest::addColumn<bool>("onAnotherThread");
    QTest::addColumn<qsizetype>("freedFirst");
    QTest::addColumn<qsizetype>("size");
    // Without the policy, freeing the first block raises glibc's threshold past it, and the second
    // comes from an arena (and stays there once freed).
    QTest::newRow("720p I420 frame after a 1080p one") << false << qsizetype(3110400) << qsizetype(1382400);
    QTest::newRow("720p RGBA image, streaming thread") << true << qsizetype(8294400) << qsizetype(3686400);
    QTest::newRow("720p I420 frame, streaming thread") << true << qsizetype(3110400) << qsizetype(1382400);
    QTest::newRow("just above the threshold, streaming thread")
        << true << qsizetype(4 << 20) << qsizetype(host::kOwnMappingFrom + 64 * 1024);
  }

  void largeBlockHasItsOwnMappingAfterLargerOnesWereFreed() {
#ifdef __GLIBC__
    QFETCH(bool, onAnotherThread);
    QFETCH(qsizetype, freedFirst);
    QFETCH(qsizetype, size);
    Mapped before, during, after;
    auto run = [&] {
      for (int round = 0; round < 3; ++round) std::free(touched(std::size_t(freedFirst)));
      before = mapped();
      void* block = touched(std::size_t(size));
      during = mapped();
      std::free(block);
      after = mapped();
    };
    if (onAnotherThread) {
      std::thread thread(run);
      thread.join();
    } else {
      run();
    }
    QCOMPARE(during.blocks, before.blocks + 1);
    QVERIFY(during.bytes >= before.bytes + std::size_t(size));
    QCOMPARE(after.blocks, before.blocks);  // freed: the mapping went back
    QCOMPARE(after.bytes, before.bytes);
#endif
  }
};

QTEST_GUILESS_MAIN(TestAllocatorPolicy)
#include "test_allocatorpolicy.moc"
